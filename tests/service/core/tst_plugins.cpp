// Plug-ins of the host service, with the test plug-in (tests/service/core/
// plugin) and the simulated modem in process: loading from "plugins", the
// plug-in settings, one console group per plug-in with one entry per device
// under the device's tag, switching a plug-in off and on, and the console's
// way out of the group of a device that goes.

#include "systemtestsupport.h"

#include "platform/ravonlib/ravonsim.h"
#include "service/console/cconsoleobject.h"
#include "service/device/ccvusb.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QtTest>

using namespace systemtest;

namespace {

// Both the QTRY waits for a device to appear or go and the waits for console output use this
// bound, in milliseconds.
const int ModemTimeout = 30000;
// The plug-in is always copied under this file name, and configXml maps a file name to the name
// the service gives the plug-in.
const char* const PluginFile = "cvtestplugin.so";

// The test plug-in appends one entry per call to this property of the application object. The
// tests expect each entry to be the plug-in name, the device tag and the instance id, joined by
// single spaces.
QStringList recordedCalls()
{
    return QCoreApplication::instance()->property("cvTestPluginCalls").toStringList();
}

// Puts the test plug-in into the plugins directory of the root.
bool installPlugin(const QString& root, const QString& relative = QStringLiteral("filesystem/plugins"))
{
    // mkpath also creates the missing parent directories. QFile::copy does not overwrite, so a
    // second install into the same directory returns false.
    const QString directory = root + QLatin1Char('/') + relative;
    return QDir().mkpath(directory) && QFile::copy(QStringLiteral(CV_TEST_PLUGIN), directory + "/" + PluginFile);
}

// Two modems, room for both, and the test plug-in loaded as "test".
bool startTwoModemsWithPlugin(RunningSystem& system)
{
    // The two modems need distinct serials, and max_devices 2 in the config gives room for both.
    loadWorld(world({modem(QStringLiteral("serial=\"RV0740000001\"")),
                     modem(QStringLiteral("serial=\"RV0740000002\""))}));
    return installPlugin(system.root())
           && system.start(configXml({{"max_devices", "2"}}, {{PluginFile, "test"}}));
}

// The tests connect to system.telnetPort() rather than to a fixed number. Extra settings come
// after the two telnet ones.
QList<QPair<QString, QString>> telnetOn(const QList<QPair<QString, QString>>& more = {})
{
    return QList<QPair<QString, QString>>{{"telnet_port", "0"}, {"telnet", "enabled"}} + more;
}

} // namespace

class tst_Plugins : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before every test function, so each test sees only the calls made during
    // that test.
    void init() { QCoreApplication::instance()->setProperty("cvTestPluginCalls", QStringList()); }

    void loading_data();
    void loading();
    void groupWithOneEntryPerDevice();
    void switchingOffAndOnCallsItAgain();
    void tagsStayUniqueAcrossSwitching();
    void consoleLeavesOnlyTheGroupOfTheRemovedDevice();
    void refusalIsReportedOnTheConsole();
    void unloadedNameStillBuildsItsGroup();
};

// A row with loaded false must produce its line in the log, with %1 replaced by the canonical
// plugins directory.
void tst_Plugins::loading_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loaded");
    // %1: the plugins directory.
    QTest::addColumn<QString>("line");
    QTest::newRow("plug-in") << PluginFile << "test" << true << QString();
    QTest::newRow("missing file") << "nothere.so" << "ghost" << false
                                  << "   %1/nothere.so is not a valid plugin (name = ghost).";
    QTest::newRow("not a library") << "notalib.so" << "text" << false
                                   << "   %1/notalib.so is not a valid plugin (name = text).";
    // The loading test puts a copy of the plug-in one level up, so this row fails because of the
    // path and not because the file is missing.
    QTest::newRow("outside plugins") << "../cvtestplugin.so" << "evil" << false
                                     << "   load %1/../cvtestplugin.so (name = evil) failed.";
    // A copy also exists in plugins/sub, so a name with a sub directory is refused even though the
    // file is there.
    QTest::newRow("sub directory") << "sub/cvtestplugin.so" << "deep" << false
                                   << "   load %1/sub/cvtestplugin.so (name = deep) failed.";
    // The file is valid here, so only the empty name makes the load fail.
    QTest::newRow("no name") << PluginFile << "" << false << "   load %1/cvtestplugin.so (name = ) failed.";
}

void tst_Plugins::loading()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(bool, loaded);
    QFETCH(QString, line);

    // The world has no devices, so any recorded call could only come from loading itself.
    loadWorld(world({}));
    RunningSystem system;
    QVERIFY(installPlugin(system.root()));
    // Copies where a name that leaves the directory would find them.
    QVERIFY(installPlugin(system.root(), "filesystem"));
    QVERIFY(installPlugin(system.root(), "filesystem/plugins/sub"));
    QFile text(system.root() + "/filesystem/plugins/notalib.so");
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a library\n") > 0);
    text.close();

    QVERIFY(system.start(configXml({}, {{file, name}})));
    // The path is canonical to match the form the service writes in the log, for example with
    // symbolic links resolved.
    const QString plugins = QDir(system.root() + "/filesystem/plugins").canonicalPath();
    const QStringList log = system.log();
    // In the log, index 1 must be "Loading plugins" and index 2 must be the line for the plug-in.
    QVERIFY2(log.indexOf("Loading plugins") == 1 && log.indexOf(" - Plugin : " + name) == 2, qPrintable(log.join('\n')));
    QVERIFY(log.indexOf(" - Plugin : " + name) < log.indexOf("System started"));
    CCv740Service* core = system.core();
    if (loaded) {
        QCOMPARE(core->pluginNames(), QStringList{name});
        // A loaded plug-in gets a property under its own name, set to "enabled", and a console
        // command of the same name.
        QCOMPARE(core->property(name.toLatin1().constData()).toString(), QStringLiteral("enabled"));
        QVERIFY(core->console().findCommand(name));
    } else {
        QVERIFY2(log.contains(line.arg(plugins)), qPrintable(log.join('\n')));
        QVERIFY(core->pluginNames().isEmpty());
        // The property check runs only for a non-empty name.
        if (!name.isEmpty())
            QVERIFY(!core->hasProperty(name.toLatin1().constData()));
        // A plug-in that failed to load is never called.
        QVERIFY(recordedCalls().isEmpty());
    }
}

void tst_Plugins::groupWithOneEntryPerDevice()
{
    RunningSystem system;
    QVERIFY(startTwoModemsWithPlugin(system));
    // One call per device must arrive before the group is inspected.
    QTRY_COMPARE_WITH_TIMEOUT(recordedCalls().size(), 2, ModemTimeout);

    CConsoleObject* group = system.core()->console().findCommand("test");
    QVERIFY(group);
    for (int modem = 1; modem <= 2; ++modem) {
        CCvUsb* device = system.device(modem);
        QVERIFY(device);
        const QString tag = device->property("tag").toString();
        QVERIFY(recordedCalls().contains("test " + tag + " " + instanceId(modem)));
        QVERIFY(group->findCommand(tag));
    }
    // Tags are numbered from dev0 in the order of the two devices.
    QCOMPARE(group->commandNames(), QStringList({"dev0", "dev1"}));

    // A device that goes takes its entry along.
    const QString tag = system.device(1)->property("tag").toString();
    // After modem 1 is unplugged, only its entry leaves the group, and one entry remains.
    QVERIFY(ravonsim::unplug(1));
    QTRY_VERIFY_WITH_TIMEOUT(!system.device(1), ModemTimeout);
    QVERIFY(!group->findCommand(tag));
    QCOMPARE(group->commandNames().size(), 1);
}

void tst_Plugins::switchingOffAndOnCallsItAgain()
{
    RunningSystem system;
    QVERIFY(startTwoModemsWithPlugin(system));
    QTRY_COMPARE_WITH_TIMEOUT(recordedCalls().size(), 2, ModemTimeout);
    const QStringList first = recordedCalls();
    CCv740Service* core = system.core();

    core->setProperty("test", QStringLiteral("disabled"));
    // Setting the property has no effect until slotConfigChanged is called for that name.
    // Switching off removes the whole group from the console.
    core->slotConfigChanged("test");
    QVERIFY(!core->console().findCommand("test"));

    core->setProperty("test", QStringLiteral("enabled"));
    core->slotConfigChanged("test");
    CConsoleObject* group = core->console().findCommand("test");
    QVERIFY(group);
    QCOMPARE(group->commandNames(), QStringList({"dev0", "dev1"}));
    // Called again for every device, with the tags the devices carry.
    QStringList again = recordedCalls().mid(2);
    QStringList before = first;
    again.sort();
    before.sort();
    QCOMPARE(again, before);
}

void tst_Plugins::tagsStayUniqueAcrossSwitching()
{
    // The modem plugged later comes first in the device map (instance ids in
    // order), while the plug-in is off.
    loadWorld(world({modem(QStringLiteral("serial=\"RV0740000001\" present=\"false\"")),
                     modem(QStringLiteral("serial=\"RV0740000002\""))}));
    RunningSystem system;
    QVERIFY(installPlugin(system.root()));
    QVERIFY(system.start(configXml({{"max_devices", "2"}, {"test", "disabled"}}, {{PluginFile, "test"}})));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(2), ModemTimeout);
    QVERIFY(ravonsim::plug(1));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    // While the plug-in is disabled, devices that appear cause no calls.
    QVERIFY(recordedCalls().isEmpty());

    CCv740Service* core = system.core();
    core->setProperty("test", QStringLiteral("enabled"));
    core->slotConfigChanged("test");
    const QString tag1 = system.device(1)->property("tag").toString();
    const QString tag2 = system.device(2)->property("tag").toString();
    // The modem present from the start holds dev0, and the modem plugged later holds dev1.
    QCOMPARE(tag2, QStringLiteral("dev0"));
    QCOMPARE(tag1, QStringLiteral("dev1"));
    QCOMPARE(core->console().findCommand("test")->commandNames(), QStringList({"dev0", "dev1"}));
    // The calls follow instance id order (modem 1, then modem 2), and each carries the tag its
    // device holds.
    QCOMPARE(recordedCalls(), QStringList({"test dev1 " + instanceId(1), "test dev0 " + instanceId(2)}));
}

void tst_Plugins::consoleLeavesOnlyTheGroupOfTheRemovedDevice()
{
    RunningSystem system;
    QVERIFY(startTwoModemsWithPlugin(system));
    QTRY_COMPARE_WITH_TIMEOUT(recordedCalls().size(), 2, ModemTimeout);
    CCv740TelnetConsole& console = system.core()->console();
    const QString tag1 = system.device(1)->property("tag").toString();
    const QString tag2 = system.device(2)->property("tag").toString();

    // Inside the group of the second device: the first one going changes nothing.
    console.setGroupPath("test " + tag2 + " ");
    QVERIFY(ravonsim::unplug(1));
    QTRY_VERIFY_WITH_TIMEOUT(!system.device(1), ModemTimeout);
    QCOMPARE(console.groupPath(), "test " + tag2 + " ");
    QVERIFY(!console.findCommand("test")->findCommand(tag1));

    // Inside its own group: back to the root.
    QVERIFY(ravonsim::unplug(2));
    QTRY_VERIFY_WITH_TIMEOUT(!system.device(2), ModemTimeout);
    // An empty path means the console is at its root.
    QCOMPARE(console.groupPath(), QString());
}

void tst_Plugins::refusalIsReportedOnTheConsole()
{
    // The modem is absent at start, so the telnet session is ready before the device arrives.
    loadWorld(world({modem(QStringLiteral("present=\"false\""))}));
    RunningSystem system;
    QVERIFY(installPlugin(system.root()));
    // The test plug-in is loaded under the name "refuser"; the console message checked below shows
    // that it refuses the device.
    QVERIFY(system.start(configXml(telnetOn(), {{PluginFile, "refuser"}})));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, system.telnetPort());
    QVERIFY(client.waitForConnected(5000));
    QByteArray received;
    // Data can arrive in pieces, so each poll adds to received. "=>" marks the prompt.
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("=>"), ModemTimeout);

    QVERIFY(ravonsim::plug(1));
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("Failed to load refuser cli extension.\r\n"),
                             ModemTimeout);
    // The refusing plug-in is still called once, but its group gets no entry for the device.
    QCOMPARE(recordedCalls(), QStringList{"refuser dev0 " + instanceId(1)});
    QVERIFY(system.core()->console().findCommand("refuser")->commandNames().isEmpty());
}

// A name that is not in the plug-in table: the group is built and added all
// the same, and each mapped device gets the message once.
void tst_Plugins::unloadedNameStillBuildsItsGroup()
{
    loadWorld(world({modem(QStringLiteral("serial=\"RV0740000001\"")),
                     modem(QStringLiteral("serial=\"RV0740000002\""))}));
    RunningSystem system;
    // No plug-in is installed and none is configured, so "ghost" is absent from the plug-in table.
    QVERIFY(system.start(configXml(telnetOn({{"max_devices", "2"}}))));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1) && system.device(2), ModemTimeout);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, system.telnetPort());
    QVERIFY(client.waitForConnected(5000));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("=>"), ModemTimeout);

    CCv740Service* core = system.core();
    // Enabling a name that is not loaded still returns 0 and adds an empty group.
    QCOMPARE(core->enableCliExtension("ghost", true), 0);
    CConsoleObject* group = core->console().findCommand("ghost");
    QVERIFY(group);
    QVERIFY(group->commandNames().isEmpty());
    // The line must match the console output byte for byte.
    const QByteArray line("ghost cli extenstion not loaded.\r\n");
    // There are two mapped devices, and each one gets the line once.
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).count(line) == 2, ModemTimeout);
    QVERIFY(recordedCalls().isEmpty());
    // Unlike a loaded plug-in, this name gets no property.
    QVERIFY(!core->hasProperty("ghost"));

    // Disabling removes the group again, still returning 0.
    QCOMPARE(core->enableCliExtension("ghost", false), 0);
    QVERIFY(!core->console().findCommand("ghost"));
}

QTEST_GUILESS_MAIN(tst_Plugins)
#include "tst_plugins.moc"
