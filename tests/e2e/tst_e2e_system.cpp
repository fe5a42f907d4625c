// The real cv740srv running its system loop over the simulated modem, driven
// through the simulator's control socket (RAVONLIB_CONTROL): a bare start to
// show time seen in the system log and by a diagnostics client, unplug and
// replug, line drop and retrain, interrupt records on the telnet console,
// suspend and resume, two modems under max_devices, a plug-in with its group
// per device, and the stop closing everything in order.
//
// Each test runs its own program from a private directory (a link to the
// built binary and to the firmware), so its file tree, log, control socket
// and single-instance lock are its own. Time runs 100 times faster
// (CV_TIME_SCALE=0.01); every wait is on a condition with a generous limit.

#include "../service/console/telnetclient.h"
#include "e2esupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace e2e;

namespace {

const QString HardwareId = QStringLiteral("USB\\VID_3A74&PID_0740&REV_0000");

// The body of the reply to a get request; empty when the answer is not a
// reply (notifications before it are kept).
QByteArray get(DiagClient& client, quint8 group, quint8 item)
{
    static quint8 sender = 0;
    const Packet reply = client.ask(request(group, item, ++sender));
    return reply.control == 0x54 ? reply.body : QByteArray();
}

// One cv740srv with its telnet console and diagnostics server.
class SystemService : public Service
{
public:
    SystemService() { QDir().mkpath(path("filesystem/plugins")); }

    // Starts with these settings and plug-in entries; modems empty: the
    // simulator's own modem. True once the log says "System started".
    bool start(const QByteArray& settings, const QByteArray& modems = QByteArray(),
               const QByteArray& plugins = QByteArray())
    {
        setEnv("CV_TEST_PLUGIN_LOG", path("plugin.log"));
        if (!modems.isEmpty() && !writeScenario(modems))
            return false;
        QByteArray lines = propertyLine("telnet_port", QByteArray::number(telnetPort))
                           + propertyLine("telnet", "enabled")
                           + propertyLine("diagnostics_port", QByteArray::number(diagnosticsPort))
                           + propertyLine("diagnostics", "enabled") + settings;
        if (!plugins.isEmpty())
            lines += "    <Plugins>\n" + plugins + "    </Plugins>\n";
        return writeConfig(configXml(lines)) && Service::start() && waitStarted();
    }

    std::unique_ptr<TelnetClient> console() const
    {
        std::unique_ptr<TelnetClient> client(new TelnetClient);
        if (!client->connectTo(telnetPort))
            return nullptr;
        if (!client->readUntil("=>").endsWith("=>"))
            return nullptr;
        return client;
    }

    const quint16 telnetPort = freePort();
    const quint16 diagnosticsPort = freePort();
};

QRegularExpression adsl(const QString& text)
{
    return QRegularExpression(QStringLiteral("^Device \\[USB\\\\VID_3A74&PID_0740\\\\[^\\]]+\\] : ADSL ")
                              + QRegularExpression::escape(text) + QLatin1Char('$'));
}

const QString Added = QStringLiteral("Device added : [pirlu1] ") + HardwareId;
const QString Removed = QStringLiteral("Device removed : ") + HardwareId;

} // namespace

class TestE2eSystem : public QObject
{
    Q_OBJECT

private slots:
    void bareStartReachesShowTime();
    void unplugAndReplug();
    void lineDropAndRetrain();
    void interruptShownOnTelnetConsole();
    void suspendAndResume();
    void twoModemsWithMaxDevices();
    void pluginAddsItsGroupPerDevice();
    void stopClosesEverythingInOrder();
};

void TestE2eSystem::bareStartReachesShowTime()
{
    SystemService service;
    QVERIFY(service.start(QByteArray()));
    QVERIFY2(service.waitLog(adsl("line up")), qPrintable(service.log().join('\n')));
    const QStringList log = service.log();
    const int added = log.indexOf(Added);
    QVERIFY(added > log.indexOf("System started"));
    int configured = -1;
    for (int i = 0; i < log.size() && configured < 0; ++i)
        configured = adsl("line configured").match(log.at(i)).hasMatch() ? i : -1;
    QVERIFY2(added >= 0 && configured > added, qPrintable(log.join('\n')));

    DiagClient client;
    QVERIFY(client.connectTo(service.diagnosticsPort));
    QVERIFY(client.waitEvent(1));   // device present
    quint32 state = 0;
    QElapsedTimer timer;
    timer.start();
    while (state != 5 && timer.elapsed() < Timeout) {
        const QByteArray body = get(client, 8, 1);
        QCOMPARE(body.size(), 4);
        state = be32(body, 0);
        if (state != 5)
            QTest::qWait(50);
    }
    QCOMPARE(state, 5u);
    // The cell counters grow.
    const QByteArray first = get(client, 2, 1);
    QCOMPARE(first.size(), 12);
    QTRY_VERIFY_WITH_TIMEOUT(be32(get(client, 2, 1), 0) > be32(first, 0), Timeout);
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::unplugAndReplug()
{
    SystemService service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));
    DiagClient client;
    QVERIFY(client.connectTo(service.diagnosticsPort));
    QVERIFY(client.waitEvent(1));

    QVERIFY(service.control("unplug"));
    QVERIFY2(service.waitLog(Removed), qPrintable(service.log().join('\n')));
    QVERIFY(client.waitEvent(2));   // device removed
    QVERIFY(service.control("plug"));
    QVERIFY(service.waitLog(Added, 2));
    QVERIFY(client.waitEvent(1));
    QVERIFY(service.waitLog(adsl("line up"), 2));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::lineDropAndRetrain()
{
    SystemService service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));

    QVERIFY(service.control("line down"));
    QVERIFY(service.waitLog(adsl("line down")));
    // The line manager is started again and waits for the line.
    QVERIFY(service.waitLog(adsl("line configured"), 2));
    QVERIFY(service.control("line up"));
    QVERIFY(service.waitLog(adsl("line up"), 2));

    // A retrain from show time, long enough for the once-a-second poll to see
    // the line leave show time even on a loaded machine (60 polls).
    QVERIFY(service.control("line training 60000"));
    QVERIFY(service.control("line retrain"));
    QVERIFY(service.waitLog(adsl("line down"), 2));
    QVERIFY2(service.waitLog(adsl("line up"), 3), qPrintable(service.log().join('\n')));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::interruptShownOnTelnetConsole()
{
    SystemService service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));
    std::unique_ptr<TelnetClient> console = service.console();
    QVERIFY(console);

    QVERIFY(service.control("irq 0102417E80FF"));
    const QByteArray expected = "IRQ : : 01 02 41 7E 80 FF 00 00 00 00 00 00 00 00 00 00 |..A~............|\r\n";
    const QByteArray received = console->readUntil(expected);
    QVERIFY2(received.endsWith(expected), received.constData());
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::suspendAndResume()
{
    SystemService service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));

    QVERIFY(service.control("power suspend"));
    QVERIFY(service.waitLog("System powering down, closing all open devices"));
    QVERIFY(service.waitLog(Removed));
    QVERIFY(service.waitOutput("Ready to go to suspend", 1));

    QVERIFY(service.control("power resume"));
    QVERIFY(service.waitLog("System resuming"));
    QVERIFY(service.waitLog(Added, 2));
    QVERIFY2(service.waitLog(adsl("line up"), 2), qPrintable(service.log().join('\n')));
    const QStringList log = service.log();
    QVERIFY(log.indexOf("System powering down, closing all open devices") < log.indexOf(Removed));
    QVERIFY(log.indexOf(Removed) < log.indexOf("System resuming"));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::twoModemsWithMaxDevices()
{
    SystemService service;
    QVERIFY(service.start(propertyLine("max_devices", "2"),
                          modem("serial=\"RV0740000001\"") + modem("serial=\"RV0740000002\"")
                              + modem("serial=\"RV0740000003\" present=\"false\"")));
    QVERIFY(service.logContains("Maximum supported devices : 2"));
    QVERIFY(service.waitLog(adsl("line up"), 2));
    QCOMPARE(service.logCount(Added), 2);

    // The map is full: a third modem arriving is not taken. The scan its
    // arrival brings checks the two mapped devices before the limit.
    const int scans = service.output().count("SlotDeviceNodeChanged.");
    QVERIFY(service.control("@3 plug"));
    QVERIFY(service.waitOutput("SlotDeviceNodeChanged.", scans + 1));
    const auto checksSinceArrival = [&service, scans] {
        const QByteArray output = service.output();
        int at = -1;
        for (int i = 0; i <= scans; ++i)
            at = output.indexOf("SlotDeviceNodeChanged.", at + 1);
        return at < 0 ? 0 : output.mid(at).count("Checking : ");
    };
    QTRY_VERIFY_WITH_TIMEOUT(checksSinceArrival() >= 2, Timeout);
    QCOMPARE(service.logCount(Added), 2);

    // Once one goes, the next scan takes it.
    QVERIFY(service.control("@1 unplug"));
    QVERIFY(service.waitLog(Removed));
    QVERIFY(service.waitLog(Added, 3));
    QVERIFY(service.waitLog(QRegularExpression("^Device \\[USB\\\\VID_3A74&PID_0740\\\\RV0740000003\\] : ADSL line up$")));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::pluginAddsItsGroupPerDevice()
{
    SystemService service;
    QVERIFY(QFile::copy(QStringLiteral(CV_TEST_PLUGIN), service.path("filesystem/plugins/cvtestplugin.so")));
    QVERIFY(service.start(propertyLine("max_devices", "2"),
                          modem("serial=\"RV0740000001\"") + modem("serial=\"RV0740000002\""),
                          "      <Load file=\"cvtestplugin.so\" name=\"testplugin\"/>\n"));
    QVERIFY(service.logContains(" - Plugin : testplugin"));
    QVERIFY(service.waitLog(Added, 2));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(service.path("plugin.log")).count('\n'), 2, Timeout);
    const QByteArray calls = readFile(service.path("plugin.log"));
    QVERIFY2(calls.contains("testplugin dev0 USB\\VID_3A74&PID_0740\\RV074000000"), calls.constData());
    QVERIFY2(calls.contains("testplugin dev1 USB\\VID_3A74&PID_0740\\RV074000000"), calls.constData());

    std::unique_ptr<TelnetClient> console = service.console();
    QVERIFY(console);
    console->command("testplugin", "]=>");
    const QByteArray listing = console->command("help", "]=>");
    QVERIFY2(listing.contains("dev0") && listing.contains("dev1"), listing.constData());
    const QByteArray id = console->command("dev1 id", "]=>");
    QVERIFY2(id.contains("USB\\VID_3A74&PID_0740\\RV074000000"), id.constData());

    // A device that goes takes its entry along.
    const QByteArray owner = calls.mid(calls.indexOf("testplugin dev0 ") + 16, 34);
    QVERIFY(service.control(owner.endsWith('1') ? "@1 unplug" : "@2 unplug"));
    QVERIFY(service.waitLog(Removed));
    const QByteArray after = console->command("help", "]=>");
    QVERIFY2(!after.contains("dev0") && after.contains("dev1"), after.constData());
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::stopClosesEverythingInOrder()
{
    SystemService service;
    QVERIFY(service.start(propertyLine("winhost", "enabled"), modem()));
    QVERIFY(service.waitLog(adsl("line up")));
    DiagClient diagnostics;
    QVERIFY(diagnostics.connectTo(service.diagnosticsPort));
    QVERIFY(diagnostics.waitEvent(1));
    std::unique_ptr<TelnetClient> console = service.console();
    QVERIFY(console);

    QCOMPARE(service.stop(), 0);
    const QStringList log = service.log();
    const QStringList tail = log.mid(log.indexOf("System stopping"));
    QCOMPARE(tail, QStringList({"System stopping", "Close management for " + HardwareId, Removed,
                                "Closing diagnostics interfaces", "Closing winhost interface",
                                "Closing telnet console", "System stopped"}));
    QVERIFY(diagnostics.waitClosed());
    QVERIFY(console->waitClosed());
    QVERIFY(service.output().contains("Service run ended."));
}

QTEST_GUILESS_MAIN(TestE2eSystem)
#include "tst_e2e_system.moc"
