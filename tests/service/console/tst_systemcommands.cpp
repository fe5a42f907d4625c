// The system commands as a telnet client sees them: the device list, system
// reboot, system stop, system info, the system log and saveall, against a
// system core in a temporary root with fake modems in its device map.

#include "servicefixture.h"

#include "../core/diagtestsupport.h"
#include "service/console/ccv740telnetconsole.h"
#include "service/console/fscommands.h"
#include "service/console/systemcommands.h"
#include "service/core/cdiagsocketserver.h"
#include "service/core/csysinfo.h"

#include <QDateTime>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace servicefixture;

namespace {

// Column layout that the row expectations below rely on: a 4-wide right-aligned ID and a blank,
// then description and state padded to 20, speed to 15 and mode to 10. So "Modem A" is followed by
// 13 blanks and "eShowTime" by 11.
const QByteArray ListHeader = "ID   Description         State               Usb Speed      Usb Mode  \r\n";

// A report with one category of two items, as the system information tool
// writes it.
const QByteArray Report =
    "<?xml version=\"1.0\"?>\n<MSInfo><Category name=\"System Summary\">"
    "<data><Item>OS Name</Item><Value>Linux</Value></data>"
    "<data><Item>System Type</Item><Value>x86_64</Value></data>"
    "</Category></MSInfo>\n";
// Tree printed for Report: an unnamed root line, then an object header per category, then one line
// per item. Each key is padded to 26 characters and each value is followed by a blank before
// "\r\n".
const QByteArray ReportTree =
    "[DATA  ] name                      =  \r\n"
    "[OBJECT] == System Summary ==\r\n"
    "[DATA  ] name                      = System Summary \r\n"
    "[DATA  ] OS Name                   = Linux \r\n"
    "[DATA  ] System Type               = x86_64 \r\n";
// Only the root line is left, which is what a report that does not exist produces.
const QByteArray EmptyTree = "[DATA  ] name                      =  \r\n";

} // namespace

// Test class that drives the system commands through a telnet client connected to a fresh
// ServiceFixture. It puts fake modems straight into the service's device map and checks the exact
// bytes sent back, prompt included.
class TestSystemCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every test function and every data row, so no test sees another test's service,
    // modems or device map.
    void init();
    // Reverses everything a test may have changed, including the clock and the tool variable, so
    // that a test that fails before its own restore does not leak into the next one.
    void cleanup();

    void restorePointName_data();
    void restorePointName();
    void deviceListRow_data();
    void deviceListRow();
    void deviceListInKeyOrder();
    void deviceListKeepsSimulatedModemApart();
    void deviceListWithoutDevices();

    void rebootReloadsAndResetsEveryModem();
    void rebootWithoutDevices();
    void rebootWithUnloadableConfigurationChangesNothing_data();
    void rebootWithUnloadableConfigurationChangesNothing();

    void stopRemovesDebugGroupOnlyWhenVariableSaysSo_data();
    void stopRemovesDebugGroupOnlyWhenVariableSaysSo();

    void infoReadsReportInsideFileSystem_data();
    void infoReadsReportInsideFileSystem();
    void infoRefusesFilesOutsideFileSystem_data();
    void infoRefusesFilesOutsideFileSystem();
    void infoReportsMalformedReport();
    void infoCollectsAndPrintsAfterPrompt();
    void infoPrintsCollectionFailure();

    void syslogShowPrintsLogAsIs();
    void syslogFlushEmptiesLog();
    void syslogThatIsNoPlainFile_data();
    void syslogThatIsNoPlainFile();

    void saveAllMakesRestorePointAndRewritesMainFile();
    void saveAllRefusedForConfigurationThatFailedToLoad_data();
    void saveAllRefusedForConfigurationThatFailedToLoad();
    void saveAllTwiceInOneWriteKeepsTheFirstRestorePoint();

    void commandsWithoutService_data();
    void commandsWithoutService();

private:
    // Wraps the fixture's setUp and prints its error text, so a failing QVERIFY(setUp(...)) shows
    // why the service did not start.
    bool setUp(const QByteArray& xml);
    // Every expected answer ends with the prompt "=>", so the whole reply up to the next prompt is
    // compared.
    QByteArray run(const QByteArray& line) { return m_fx->run(line); }
    // A fake modem in the service's device map under key, named name.
    diagtest::FakeModem* addModem(const QString& key, int modem, const QString& name);

    // Recreated in init and destroyed in cleanup; it holds the temporary root, the service and the
    // connected telnet client.
    std::unique_ptr<ServiceFixture> m_fx;
    // Owns the fake modems; the device map only refers to them, so they are deleted here after the
    // fixture is gone.
    QList<diagtest::FakeModem*> m_modems;
};

void TestSystemCommands::initTestCase()
{
    // Runs once before the first test, ahead of any fixture.
    diagtest::loadModems(2);
}

void TestSystemCommands::init()
{
    m_fx.reset(new ServiceFixture);
}

void TestSystemCommands::cleanup()
{
    // Puts back the real clock in case saveAllTwiceInOneWriteKeepsTheFirstRestorePoint failed
    // before its own reset.
    systemcommands::setClock(nullptr);
    // The fixture, and with it the service whose device map refers to the modems, goes first, so
    // the modems are not deleted while still in that map.
    m_fx.reset();
    qDeleteAll(m_modems);
    m_modems.clear();
    // Clears the tool path that the info and saveall tests set, so later tests do not pick up a
    // fake or missing tool.
    qunsetenv(CSysInfo::ToolVariable);
}

bool TestSystemCommands::setUp(const QByteArray& xml)
{
    const bool ok = m_fx->setUp(xml);
    if (!ok)
        qWarning("%s", qPrintable(m_fx->error));
    return ok;
}

diagtest::FakeModem* TestSystemCommands::addModem(const QString& key, int modem,
                                                  const QString& name)
{
    // Built from the modem number through instanceId, so two modems made with the same number
    // share a hardware id, as rebootReloadsAndResetsEveryModem depends on.
    auto* device = new diagtest::FakeModem(diagtest::instanceId(modem));
    device->setObjectName(name);
    m_modems.append(device);
    m_fx->service->deviceMap.insert(key, device);
    return device;
}

// --- saveall name and device list ---------------------------------------------

void TestSystemCommands::restorePointName_data()
{
    // The name is "Restore_" followed by day, month, four-digit year and time with no separators,
    // zero-padded on every field. For example, 21:59:00 becomes the suffix 215900, not a 12-hour
    // form.
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("name");
    QTest::newRow("morning") << QDateTime(QDate(2005, 2, 3), QTime(9, 5, 7))
                             << QString("Restore_03_02_2005_090507");
    QTest::newRow("evening is 24-hour") << QDateTime(QDate(2019, 12, 31), QTime(21, 59, 0))
                                        << QString("Restore_31_12_2019_215900");
}

void TestSystemCommands::restorePointName()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, name);
    QCOMPARE(systemcommands::restorePointName(when), name);
}

void TestSystemCommands::deviceListRow_data()
{
    // Data columns: state is the modem's numeric state, highSpeed chooses the speed column, and
    // alternate is the setting read for interface 1. alternateResult is the outcome of that read.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("highSpeed");
    QTest::addColumn<int>("alternate");
    QTest::addColumn<int>("alternateResult");
    QTest::addColumn<QByteArray>("row");

    // Taken together, the rows map states 0 to 6 onto eIdle, eInitialzing, eConfigured,
    // eModemReady, eLineSyncing, eShowTime and eNeedReboot. Alternate 0 to 5 maps to None, Bulk
    // and ISO1 to ISO4, and highSpeed chooses between "High (USB 2.0)" and "Full (USB 1.1)".
    QTest::newRow("show time, bulk") << 5 << true << 1 << 0
        << QByteArray("   1 Modem A             eShowTime           High (USB 2.0) Bulk      \r\n");
    QTest::newRow("idle, none") << 0 << false << 0 << 0
        << QByteArray("   1 Modem A             eIdle               Full (USB 1.1) None      \r\n");
    QTest::newRow("initialising, iso1") << 1 << false << 2 << 0
        << QByteArray("   1 Modem A             eInitialzing        Full (USB 1.1) ISO1      \r\n");
    QTest::newRow("configured, iso2") << 2 << false << 3 << 0
        << QByteArray("   1 Modem A             eConfigured         Full (USB 1.1) ISO2      \r\n");
    QTest::newRow("modem ready, iso3") << 3 << false << 4 << 0
        << QByteArray("   1 Modem A             eModemReady         Full (USB 1.1) ISO3      \r\n");
    QTest::newRow("line syncing, iso4") << 4 << false << 5 << 0
        << QByteArray("   1 Modem A             eLineSyncing        Full (USB 1.1) ISO4      \r\n");
    // An alternate setting outside 0 to 5 drops the mode column; the row then ends right after the
    // speed column's trailing blank.
    QTest::newRow("need reboot, unknown mode") << 6 << true << 6 << 0
        << QByteArray("   1 Modem A             eNeedReboot         High (USB 2.0) \r\n");
    // States 7 and 10 have no name in the list and print as "unknown", padded like any other
    // state.
    QTest::newRow("stopping is unknown") << 7 << true << 1 << 0
        << QByteArray("   1 Modem A             unknown             High (USB 2.0) Bulk      \r\n");
    QTest::newRow("error is unknown") << 10 << true << 1 << 0
        << QByteArray("   1 Modem A             unknown             High (USB 2.0) Bulk      \r\n");
    // With alternateResult set to 31 the mode column is dropped exactly as for an unknown setting,
    // while the state and speed still print.
    QTest::newRow("mode not readable") << 5 << true << 1 << 31
        << QByteArray("   1 Modem A             eShowTime           High (USB 2.0) \r\n");
}

void TestSystemCommands::deviceListRow()
{
    QFETCH(int, state);
    QFETCH(bool, highSpeed);
    QFETCH(int, alternate);
    QFETCH(int, alternateResult);
    QFETCH(QByteArray, row);

    QVERIFY(setUp(configXml({})));
    diagtest::FakeModem* modem = addModem("key1", 1, "Modem A");
    modem->stateValue = state;
    modem->highSpeed = highSpeed;
    modem->alternate1 = alternate;
    modem->alternate2 = 99; // interface 2 is not the one shown
    modem->alternateResult = alternateResult;

    // One modem gives exactly one row between the header and the prompt.
    QCOMPARE(run("list"), ListHeader + row + "=>");
}

void TestSystemCommands::deviceListInKeyOrder()
{
    QVERIFY(setUp(configXml({})));
    // Inserted out of order; listed and numbered by key.
    addModem("USB\\VID_0572&PID_CAFE\\2", 2, "Second modem with a long name");
    addModem("USB\\VID_0572&PID_CAFE\\1", 1, "First");

    // Numbering follows the sorted key order, not insertion order. A description longer than 20
    // characters is neither cut nor separated, so it runs straight into the state column.
    QCOMPARE(run("list"),
             ListHeader
                 + "   1 First               eShowTime           High (USB 2.0) Bulk      \r\n"
                 + "   2 Second modem with a long nameeShowTime           High (USB 2.0) Bulk      \r\n"
                 + "=>");
}

void TestSystemCommands::deviceListKeepsSimulatedModemApart()
{
    QVERIFY(setUp(configXml({})));
    // Named as the driver library describes the simulated modem.
    auto* device = new diagtest::FakeModem(diagtest::instanceId(1));
    m_modems.append(device);
    m_fx->service->deviceMap.insert("key1", device);
    // Unlike addModem, the name is left as the fake modem sets it, so the test reads it back here
    // instead of choosing it.
    const QString name = device->objectName();
    QVERIFY(!name.isEmpty());

    const QByteArray out = run("list");
    QVERIFY2(out.startsWith(ListHeader), out.constData());
    const QByteArray row = out.mid(ListHeader.size());
    // The description column (20 characters after "   1 ") ends in a blank,
    // so the state that follows stands apart.
    QVERIFY2(row.startsWith("   1 " + name.toLatin1()), row.constData());
    // Index 24 is the last of the 20 description characters (indices 5 to 24), and the state
    // starts at index 25.
    QVERIFY2(row.size() > 25 && row.at(24) == ' ', row.constData());
    QVERIFY2(row.mid(25).startsWith("eShowTime "), row.constData());
}

void TestSystemCommands::deviceListWithoutDevices()
{
    QVERIFY(setUp(configXml({})));
    // An empty device map gives an error line instead of the header.
    QCOMPARE(run("list"), QByteArray("Error : 16 - No device available\r\n=>"));
}

// --- system reboot ----------------------------------------------------------------

void TestSystemCommands::rebootReloadsAndResetsEveryModem()
{
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    diagtest::FakeModem* first = addModem("key1", 1, "First");
    diagtest::FakeModem* second = addModem("key2", 2, "Second");
    // Same modem number as first, so the same hardware id; it has no device element of its own.
    diagtest::FakeModem* third = addModem("key3", 1, "No element");
    const QString hwid1 = first->hardwareId().toUpper();
    const QString hwid2 = second->hardwareId().toUpper();
    QVERIFY(!hwid1.isEmpty() && hwid1 != hwid2);
    Q_UNUSED(third);

    // The file changes on disk: the reboot applies it.
    QByteArray devicesXml = " <device hwid=\"" + hwid1.toHtmlEscaped().toLatin1()
                            + "\"><property name=\"usb11_mode\" value=\"auto\"/></device>\n"
                            + " <device hwid=\"" + hwid2.toHtmlEscaped().toLatin1()
                            + "\"><property name=\"usb11_mode\" value=\"3\"/></device>\n";
    QVERIFY(writeFile(m_fx->configPath, configXml({{"dbgtrace", "changed"}}, devicesXml)));

    // The reboot prints nothing of its own. The changed dbgtrace value below shows the service
    // read the file again from disk.
    QCOMPARE(run("system reboot"), QByteArray("=>"));
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("changed"));

    // State 6 is the one the device list names eNeedReboot, so each modem is sent exactly one such
    // request.
    QCOMPARE(first->requestedStates, QList<int>{6});
    QCOMPARE(second->requestedStates, QList<int>{6});
    // Exactly one configuration node per modem, the device element whose hwid matches that modem.
    QCOMPARE(first->configNodes.size(), 1);
    QCOMPARE(first->configNodes.last().toElement().attribute("hwid"), hwid1);
    QCOMPARE(second->configNodes.last().toElement().attribute("hwid"), hwid2);
    // The third modem shares the first one's hardware id here: same element.
    QCOMPARE(third->configNodes.last().toElement().attribute("hwid"), hwid1);
}

void TestSystemCommands::rebootWithoutDevices()
{
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    QVERIFY(writeFile(m_fx->configPath, configXml({{"dbgtrace", "on"}})));
    // Without devices the file is still loaded again (dbgtrace becomes "on"), but the command
    // reports that there was nothing to reboot.
    QCOMPARE(run("system reboot"), QByteArray("No devices found.\r\n=>"));
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("on"));
}

void TestSystemCommands::rebootWithUnloadableConfigurationChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not well-formed") << QByteArray("<configuration><service>");
    QTest::newRow("wrong root") << QByteArray("<other/>");
    QTest::newRow("missing") << QByteArray();
}

void TestSystemCommands::rebootWithUnloadableConfigurationChangesNothing()
{
    QFETCH(QByteArray, content);
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    diagtest::FakeModem* modem = addModem("key1", 1, "First");
    // A null content stands for a file that is gone, so the file is deleted instead of being
    // written empty.
    if (content.isNull())
        QVERIFY(QFile::remove(m_fx->configPath));
    else
        QVERIFY(writeFile(m_fx->configPath, content));

    // A file that cannot be loaded gives one line and the internal error for the command line, and
    // nothing else happens.
    QCOMPARE(run("system reboot"),
             "Configuration file cannot be loaded: nothing rebooted.\r\n"
                 + internalError("system reboot") + "=>");
    // No modem got a state request or a configuration node, and the service still holds the
    // settings it had before.
    QVERIFY(modem->requestedStates.isEmpty());
    QVERIFY(modem->configNodes.isEmpty());
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("off"));
    // The unloadable file on disk is left exactly as written.
    QCOMPARE(readFile(m_fx->configPath), content);
}

// --- system stop --------------------------------------------------------------------

void TestSystemCommands::stopRemovesDebugGroupOnlyWhenVariableSaysSo_data()
{
    QTest::addColumn<QByteArray>("setVariable");
    QTest::addColumn<bool>("debugRemains");
    QTest::newRow("no variable") << QByteArray() << true;
    QTest::newRow("enabled") << QByteArray("env set var=debug value=enabled") << false;
    // The value must match "enabled" exactly, case included, for the debug group to be removed.
    QTest::newRow("Enabled is not enabled") << QByteArray("env set var=debug value=Enabled") << true;
}

void TestSystemCommands::stopRemovesDebugGroupOnlyWhenVariableSaysSo()
{
    QFETCH(QByteArray, setVariable);
    QFETCH(bool, debugRemains);
    QVERIFY(setUp(configXml({{"debug", "enabled"}})));
    CCv740TelnetConsole& console = m_fx->service->console();
    // The fixture's configuration enables debug, so the debug commands are registered before the
    // stop.
    QVERIFY(console.findCommand("debug"));
    if (!setVariable.isEmpty())
        QCOMPARE(run(setVariable), QByteArray("=>"));

    QVERIFY(!m_fx->service->stopRequested());
    // The stop only sets a request flag on the service and answers with the prompt. Whether
    // "debug" still exists afterwards depends on the variable alone.
    QCOMPARE(run("system stop"), QByteArray("=>"));
    QVERIFY(m_fx->service->stopRequested());
    QCOMPARE(console.findCommand("debug") != nullptr, debugRemains);
}

// --- system info --------------------------------------------------------------------

void TestSystemCommands::infoReadsReportInsideFileSystem_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("relative") << QByteArray("system info file=report.nfo") << ReportTree;
    // A path starting with "/filesystem" is resolved against the fixture's file system root, and
    // ".." steps that stay inside that root are accepted.
    QTest::newRow("from the root path")
        << QByteArray("system info file=/filesystem/configuration/../report.nfo") << ReportTree;
    // A report that does not exist is not an error; it prints the tree of an empty document.
    QTest::newRow("missing report gives an empty tree")
        << QByteArray("system info file=missing.nfo") << EmptyTree;
}

void TestSystemCommands::infoReadsReportInsideFileSystem()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);
    QVERIFY(setUp(configXml({})));
    QVERIFY(writeFile(m_fx->fs + "/report.nfo", Report));
    // A file read synchronously prints before the prompt.
    QCOMPARE(run(line), answer + "=>");
}

void TestSystemCommands::infoRefusesFilesOutsideFileSystem_data()
{
    QTest::addColumn<QByteArray>("file");
    // Every row names a path that ends outside the file system root, whether relative, through
    // "/filesystem", through a symbolic link created inside the root, or for a file that does not
    // exist.
    QTest::newRow("above the root") << QByteArray("../outside.nfo");
    QTest::newRow("root path itself") << QByteArray("/outside.nfo");
    QTest::newRow("root path escape") << QByteArray("/filesystem/../../outside.nfo");
    QTest::newRow("through a link") << QByteArray("link.nfo");
    QTest::newRow("missing, outside") << QByteArray("../../nowhere/x.nfo");
}

void TestSystemCommands::infoRefusesFilesOutsideFileSystem()
{
    QFETCH(QByteArray, file);
    QVERIFY(setUp(configXml({})));
    QVERIFY(writeFile(m_fx->root + "/outside.nfo", Report));
    // The link sits inside the root but points at a real report outside it; the refusal shows the
    // link target is checked and not only the written path.
    QVERIFY(QFile::link(m_fx->root + "/outside.nfo", m_fx->fs + "/link.nfo"));

    const QByteArray line = "system info file=" + file;
    const QByteArray answer = run(line);
    // The reply echoes the path exactly as it was given, then adds the internal error for the
    // whole command line.
    QCOMPARE(answer, "File does not exists " + file + "\r\n" + internalError(line) + "=>");
    // None of the outside report's content appears in the reply.
    QVERIFY(!answer.contains("Linux"));
}

void TestSystemCommands::infoReportsMalformedReport()
{
    QVERIFY(setUp(configXml({})));
    QVERIFY(writeFile(m_fx->fs + "/bad.nfo", "<MSInfo><Category>"));
    const QByteArray answer = run("system info file=bad.nfo");
    // The parse error names the report by its full path inside the file system root, not by the
    // relative name given.
    QVERIFY2(answer.startsWith(m_fx->fs.toLatin1() + "/bad.nfo is not well-formed XML"),
             answer.constData());
    QVERIFY(answer.endsWith("\r\n=>"));
    // No tree lines are printed for a report that does not parse.
    QVERIFY(!answer.contains("[DATA"));
}

void TestSystemCommands::infoCollectsAndPrintsAfterPrompt()
{
    QVERIFY(setUp(configXml({})));
    const QString source = m_fx->tmp->path() + "/generated.nfo";
    QVERIFY(writeFile(source, Report));
    // The tool writes its report to the path that follows "/nfo".
    const QString tool = m_fx->tmp->path() + "/fake-sysinfo";
    // The fake tool is a shell script that copies a prepared report into its second argument.
    QVERIFY(writeFile(tool, "#!/bin/sh\ncp '" + source.toLocal8Bit() + "' \"$2\"\n"));
    QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // CSysInfo reads the tool path from this variable; cleanup clears it again.
    qputenv(CSysInfo::ToolVariable, QFile::encodeName(tool));

    // The tree arrives after the prompt, when the collection has ended.
    m_fx->client->send("system info\r\n");
    // The prompt comes first because collection runs in the background; the last item line marks
    // the end of the tree.
    QCOMPARE(m_fx->client->readUntil("x86_64 \r\n"), "=>" + ReportTree);
    // The prompt stays usable afterwards.
    QCOMPARE(run("env get var=_PROD_NAME"), QByteArray("Host Service\r\n=>"));
}

void TestSystemCommands::infoPrintsCollectionFailure()
{
    QVERIFY(setUp(configXml({})));
    const QString tool = m_fx->tmp->path() + "/no-such-tool";
    qputenv(CSysInfo::ToolVariable, QFile::encodeName(tool));

    m_fx->client->send("system info\r\n");
    // The failure is printed after the prompt, just as a successful tree would be.
    const QByteArray expected = "=>System information tool not found: " + tool.toLatin1() + "\r\n";
    QCOMPARE(m_fx->client->readUntil(expected), expected);
}

// --- system log ---------------------------------------------------------------------

void TestSystemCommands::syslogShowPrintsLogAsIs()
{
    QVERIFY(setUp(configXml({})));
    // A Latin-1 message; the log holds it as the single bytes 0xE9 around "t", as checked below.
    m_fx->service->syslog(QString::fromLatin1("Modem \xe9t\xe9"));
    // Longer than one output chunk, with a line longer than a read piece.
    QByteArray big;
    // Each line is "line N ", forty x characters and a newline, roughly 70 KB in total.
    for (int i = 0; i < 1500; ++i)
        big += "line " + QByteArray::number(i) + ' ' + QByteArray(40, 'x') + '\n';
    big += QByteArray(5000, 'y') + '\n';
    QFile log(m_fx->fs + "/syslog.log");
    QVERIFY(log.open(QIODevice::Append));
    log.write(big);
    log.close();

    // The expected output is the file as it is on disk, so it includes the session lines written
    // while the fixture started.
    const QByteArray content = readFile(m_fx->fs + "/syslog.log");
    QVERIFY(content.contains("] New session\n"));
    QVERIFY(content.contains("] Telnet session started\n"));
    QVERIFY(content.contains("] Modem \xe9t\xe9\n"));
    QByteArray expected = content;
    // The only change on output is that each newline becomes CR LF; all other bytes pass through
    // unchanged.
    expected.replace("\n", "\r\n");
    QCOMPARE(run("systemlog show"), expected + "=>");
}

void TestSystemCommands::syslogFlushEmptiesLog()
{
    QVERIFY(setUp(configXml({})));
    // The fixture's session start has already written to the log, so the flush has something to
    // empty.
    QVERIFY(!readFile(m_fx->fs + "/syslog.log").isEmpty());
    QCOMPARE(run("systemlog flush"), QByteArray("=>"));
    QCOMPARE(QFileInfo(m_fx->fs + "/syslog.log").size(), qint64(0));
    QCOMPARE(run("systemlog show"), QByteArray("=>"));
    // Lines written later are shown again.
    m_fx->service->syslog("after");
    // A flush truncates the file instead of removing it, so later syslog calls append to it and
    // show prints them again.
    QVERIFY(run("systemlog show").endsWith("] after\r\n=>"));
}

void TestSystemCommands::syslogThatIsNoPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a directory") << "dir";
    QTest::newRow("a link to another file") << "link";
    QTest::newRow("a named pipe") << "fifo";
}

// A log that is no plain file is neither shown nor emptied (a link is never
// followed, a named pipe never blocks the console), and the failed flush says so.
void TestSystemCommands::syslogThatIsNoPlainFile()
{
    QFETCH(QString, kind);
    QVERIFY(setUp(configXml({})));
    const QString log = m_fx->fs + "/syslog.log";
    const QString other = m_fx->root + "/other.txt";
    QVERIFY(writeFile(other, "not the log\n"));
    QVERIFY(QFile::remove(log));
    // The log path is replaced by a link to a file outside the root, a named pipe, or a directory,
    // depending on the row.
    if (kind == "link")
        QVERIFY(QFile::link(other, log));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(log));

    // Show prints nothing and does not block, whatever the log path actually is.
    QCOMPARE(run("systemlog show"), QByteArray("=>"));
    QCOMPARE(run("systemlog flush"),
             "Failed to flush the system log\r\n" + internalError("systemlog flush") + "=>");
    // The file behind the link keeps its content, so flush did not follow the link.
    QCOMPARE(readFile(other), QByteArray("not the log\n"));
}

// --- saveall ------------------------------------------------------------------------

void TestSystemCommands::saveAllMakesRestorePointAndRewritesMainFile()
{
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    const QByteArray before = readFile(m_fx->configPath);
    // The setting changes only in memory; the file on disk still holds "before" until saveall.
    QCOMPARE(run("system config dbgtrace=on"), QByteArray("=>"));

    // One second of margin on each side absorbs the time the command takes and rounding to whole
    // seconds.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(run("saveall"), QByteArray("=>"));
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);

    const QStringList made = QDir(m_fx->fs + "/backup")
                                 .entryList({"Restore_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(made.size(), 1);
    const QRegularExpression pattern("^Restore_\\d\\d_\\d\\d_\\d{4}_\\d{6}$");
    QVERIFY2(pattern.match(made.first()).hasMatch(), qPrintable(made.first()));
    // mid(8) skips the 8 characters of "Restore_" and leaves the part that matches the date
    // format.
    const QDateTime when =
        QDateTime::fromString(made.first().mid(8), QStringLiteral("dd_MM_yyyy_hhmmss"));
    // The restore point name holds whole seconds only, so start's milliseconds are dropped. For
    // example, a start at 09:05:06.700 becomes 09:05:06.000, and a name for 09:05:06 still passes.
    QVERIFY(when >= start.addMSecs(-start.time().msec()) && when <= end);

    // The backup holds the main file as it was; the main file the settings now.
    const QString dir = m_fx->fs + "/backup/" + made.first();
    QCOMPARE(readFile(dir + "/" + ServiceFixture::ConfigName), before);
    // store.repair has one line per copied file: the file's name in the backup, a comma and the
    // absolute path it came from.
    QCOMPARE(readFile(dir + "/store.repair"),
             QByteArray(ServiceFixture::ConfigName) + ',' + QFile::encodeName(m_fx->configPath)
                 + '\n');
    const QByteArray main = readFile(m_fx->configPath);
    // The main file is written out again from the document, with an explicit UTF-8 declaration.
    QVERIFY(main.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    QVERIFY(main.contains("<configuration>"));
    QVERIFY(hasSetting(main, "dbgtrace", "on"));
}

void TestSystemCommands::saveAllRefusedForConfigurationThatFailedToLoad_data()
{
    // How the configuration file is loaded again: the console's system reboot
    // or the diagnostics reset request (11.1).
    QTest::addColumn<bool>("diagnostics");
    QTest::newRow("system reboot") << false;
    QTest::newRow("diagnostics reset") << true;
}

void TestSystemCommands::saveAllRefusedForConfigurationThatFailedToLoad()
{
    QFETCH(bool, diagnostics);
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    diagtest::FakeModem* modem = addModem("key1", 1, "First");
    std::unique_ptr<diagtest::DiagClient> client;
    if (diagnostics) {
        qputenv(CSysInfo::ToolVariable, "/nonexistent/cvsysinfo");
        // A diagnostics server on a free local port, serving the same modem, lets a reset request
        // reload the configuration instead of the console.
        auto* server = new CDiagSocketServer(0, QHostAddress(QHostAddress::LocalHost), m_fx->service.get());
        QVERIFY(server->isListening());
        server->setDevice(modem);
        client.reset(new diagtest::DiagClient);
        QVERIFY(client->connectTo(server->serverPort()));
        QVERIFY(!client->greeting().isEmpty());
    }
    // True when the file loaded again (the reset's reply is no error).
    auto reload = [&]() {
        if (!diagnostics)
            return run("system reboot") == "=>";
        const diagtest::Packet reply =
            client->request(diag::buildRequest(diag::REQTYPE_CONTROL, diag::REQID_CONTROL_RESET, 0x77));
        // Compares the first three bytes of the reply's wire form, as hex, with the reply header
        // this test expects for a successful reset.
        return reply.wire.left(3).toHex() == "540b01";
    };

    // The file on disk is broken now; reloading it fails, so it must never
    // be overwritten from the document in memory.
    const QByteArray broken = "<configuration><service>";
    QVERIFY(writeFile(m_fx->configPath, broken));
    // Both ways of reloading must fail on the broken file, so the service records that the
    // configuration did not load.
    QVERIFY(!reload());

    // saveall still picks a restore point name before it refuses, and that name appears in the
    // failure line.
    const QByteArray answer = run("saveall");
    const QRegularExpression pattern(
        "^Failed to save configuration Restore_\\d\\d_\\d\\d_\\d{4}_\\d{6}\r\n"
        "saveall ==>Internal error !!\\.\r\n=>$");
    QVERIFY2(pattern.match(QString::fromLatin1(answer)).hasMatch(), answer.constData());
    // The broken file is kept as written and is not replaced by the settings held in memory.
    QCOMPARE(readFile(m_fx->configPath), broken);
    // The refusal is also written to the system log.
    QVERIFY(QString::fromLatin1(readFile(m_fx->fs + "/syslog.log"))
                .contains(" not written : it failed to load\n"));

    // Once the file loads again, saveall writes it.
    QVERIFY(writeFile(m_fx->configPath, configXml({{"dbgtrace", "fixed"}})));
    // A successful reload clears the refusal, and the next saveall writes the file again.
    QVERIFY(reload());
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("fixed"));
    QCOMPARE(run("system config dbgtrace=saved"), QByteArray("=>"));
    QCOMPARE(run("saveall"), QByteArray("=>"));
    QVERIFY(hasSetting(readFile(m_fx->configPath), "dbgtrace", "saved"));
}

// Two saves in one write fall into one second, so into one restore point
// name: the configuration as it was before both must still be in a restore
// point, and each "store.repair" lists only the copy that is there.
// Both saves fall into one second (the clock is fixed): one restore point,
// holding the file as it was before the first.
void TestSystemCommands::saveAllTwiceInOneWriteKeepsTheFirstRestorePoint()
{
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    const QByteArray before = readFile(m_fx->configPath);
    QCOMPARE(run("system config dbgtrace=on"), QByteArray("=>"));

    // A fixed clock puts both saves on the same restore point name. The name is the same one that
    // restorePointName_data expects for the "morning" row.
    systemcommands::setClock([] { return QDateTime(QDate(2005, 2, 3), QTime(9, 5, 7)); });
    // All three commands go in one write, so the saves run one after the other with no client
    // round trip between them.
    m_fx->client->send("saveall\r\nsystem config dbgtrace=off\r\nsaveall\r\n");
    const QByteArray answer = m_fx->client->readUntil("=>=>=>");
    systemcommands::setClock(nullptr);
    // Three prompts and nothing else, so the second save did not fail on the restore point that
    // already existed.
    QCOMPARE(answer, QByteArray("=>=>=>"));
    QVERIFY(hasSetting(readFile(m_fx->configPath), "dbgtrace", "off"));

    const QStringList made = QDir(m_fx->fs + "/backup")
                                 .entryList({"Restore_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    // One restore point only, and it still holds the file as it was before the first save, not the
    // file the first save wrote.
    QCOMPARE(made, QStringList{"Restore_03_02_2005_090507"});
    const QString dir = m_fx->fs + "/backup/" + made.constFirst();
    QCOMPARE(readFile(dir + "/" + ServiceFixture::ConfigName), before);
    QCOMPARE(readFile(dir + "/store.repair"),
             QByteArray(ServiceFixture::ConfigName) + ',' + QFile::encodeName(m_fx->configPath) + '\n');
}

// --- without a service ----------------------------------------------------------------

void TestSystemCommands::commandsWithoutService_data()
{
    QTest::addColumn<QByteArray>("line");
    // Every system command, run on a console with no service behind it.
    for (const char* line : {"list", "saveall", "system reboot", "system stop", "system info",
                             "system info file=report.nfo", "systemlog show", "systemlog flush"})
        QTest::newRow(line) << QByteArray(line);
}

void TestSystemCommands::commandsWithoutService()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString startDir = QDir::currentPath();
    // The current directory becomes the temporary one, so any relative path a command used would
    // land here and show up in the listing below.
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile(dir.path() + "/report.nfo", Report));

    CCv740TelnetConsole console;
    // Debug is enabled and its commands are registered, so a "system stop" that removed them would
    // be seen by findCommand.
    console.setEnvVariable("debug", "enabled");
    fscommands::addDebugCommands(&console);
    CSocketTelnetServer server(&console, 0);
    TelnetClient client;
    QVERIFY(client.connectTo(server.serverPort()));
    client.readBanner();

    // Each command answers with nothing but the prompt.
    QCOMPARE(client.command(line, "=>"), QByteArray("=>"));
    // Nothing arrives later either, and nothing was touched.
    QCOMPARE(client.drain(100), QByteArray());
    QVERIFY(console.findCommand("debug"));
    // Only the report written above remains, so no log, backup or configuration file was created.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"report.nfo"});
    QDir::setCurrent(startDir);
}

QTEST_MAIN(TestSystemCommands)
#include "tst_systemcommands.moc"
