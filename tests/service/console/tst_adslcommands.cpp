// The adsl command group through the console root: info and log with their
// messages, the report of board-4 modems and its copy into the system log, the
// line-report stream (also from a library thread), and the options that
// monitor and config write before they soft-reset the modem. A last group runs
// the commands against managed modems of the simulated driver library.

#include "service/console/adslreport.h"
#include "service/console/cadsllogcommand.h"
#include "service/console/ccv740telnetconsole.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvkesto.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include "platform/ravonlib/ravonsim.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Qt tests that drive the adsl console commands through a console whose output is captured in
// memory. The console is bound to a test service whose device map holds recording fake modems, or
// for the last two tests simulated-library modems. Each test runs command lines and checks four
// things: the return code and console text, the system log with time stamps stripped, the options
// under a device configuration element, and the states the command set on each modem. init gives
// each test a fresh temporary directory, service and console, and cleanup tears them down in
// reverse. Timeout is the millisecond limit for every QTRY wait on work that finishes on another
// thread or after a modem restart.
const int Timeout = 20000;

// A modem of any board type whose state changes are only recorded. Its
// configuration element is held by the real CCvUsb code.
class AdslModem : public CCvUsb
{
    Q_OBJECT
public:
    AdslModem(int board, const QString& name) : m_board(board), m_name(name) {}

    int boardType() const override { return m_board; }
    QString boardName() const override { return m_name; }
    // With hasRecord false the modem has no line status. For example, in infoAnswersEachDevice
    // modem C (board 4) then prints nothing at all.
    KDSL_STATUS* lineStatus() override { return hasRecord ? &record : nullptr; }
    // Appends each requested state in call order, then runs the hook, so the hook sees this state
    // already recorded. It always reports success.
    int setState(int state) override
    {
        states << state;
        if (onSetState)
            onSetState();
        return 0;
    }
    // Counts every call and then hands the node to CCvUsb, so the element is stored exactly as the
    // real device would store it. Tests read the count to tell their own call apart from the
    // command's calls.
    int setConfigNode(const CDomNode& node) override
    {
        ++configNodeCalls;
        return CCvUsb::setConfigNode(node);
    }

    bool hasRecord = true;
    // The line status handed out by lineStatus(); tests compare it afterwards to see what a
    // command changed in it.
    KDSL_STATUS record;
    QList<int> states;
    int configNodeCalls = 0;
    // Runs inside setState, as a nested soft reset would.
    std::function<void()> onSetState;

private:
    int m_board;
    QString m_name;
};

// A board-4 modem that streams its line status record.
class StreamingModem : public AdslModem
{
    Q_OBJECT
public:
    // Board type 4 and name pirlu4 make this the modem the log command picks as its target.
    StreamingModem() : AdslModem(4, QStringLiteral("pirlu4")) {}

    // Passes the address of the record's bytes as the unsigned long argument. That argument is
    // valid only while the emission runs, since the caller may free or clear the record as soon as
    // stream returns.
    void stream(const KDSL_STATUS& status)
    {
        emit KDSLEchoStatus(this, static_cast<unsigned long>(reinterpret_cast<quintptr>(status.data())));
    }

signals:
    // The signal the log command attaches to. logStateOnWithoutStreamingSignal expects a warning
    // naming it when the board-4 modem is a plain AdslModem that has no such signal.
    void KDSLEchoStatus(CCvUsb*, unsigned long pKDSLMan);
};

// A system core whose device map is the test's.
class TestService : public CCv740Service
{
    Q_OBJECT
public:
    // Returned by value, so a command that walks the result holds its own map and is not affected
    // by later inserts into deviceMap.
    DeviceMap devices() const override { return deviceMap; }
    DeviceMap deviceMap;
};

// The host console with its output kept in memory.
class CapturingConsole : public CCv740TelnetConsole
{
    Q_OBJECT
public:
    void output(const QString& text) override { captured += text; }
    // Returns everything printed since the last take and empties the buffer. Each check therefore
    // sees only the output of the commands run since then.
    QString take()
    {
        const QString text = captured;
        captured.clear();
        return text;
    }
    QString captured;
};

// A record that reaches the end of the report, with 15-minute figures.
KDSL_STATUS showTimeRecord()
{
    KDSL_STATUS r;
    // A nonzero monitor byte lets the report run to its end. The simulated modem's real record has
    // 0 here, and its report stops at "monitor not active".
    r.setU8(KDSL_STATUS::OffLineMonitorActive, 1);
    r.setU16(KDSL_STATUS::OffModemState, 7);
    r.setU16(KDSL_STATUS::OffMode, 0x0104);
    r.setU32(KDSL_STATUS::OffRateDownInterleaved, 8128000);
    // Three consecutive errored-seconds blocks get 10, 12 and 3.
    // infoTwiceGivesSameFiguresAndLeavesRecord checks the figures the report derives from them.
    r.setU16(KDSL_STATUS::OffErroredSeconds, 10);
    r.setU16(KDSL_STATUS::OffErroredSeconds + KDSL_STATUS::ErroredSecondsBlockSize, 12);
    r.setU16(KDSL_STATUS::OffErroredSeconds + 2 * KDSL_STATUS::ErroredSecondsBlockSize, 3);
    const char label[] = "streamed";
    // Writes the label one byte at a time, without its terminating zero.
    for (int i = 0; label[i]; ++i)
        r.setU8(KDSL_STATUS::OffLabel + i, std::uint8_t(label[i]));
    return r;
}

// The whole report as one string, the form the console shows it in.
QString reportOf(KDSL_STATUS record)
{
    QString text;
    adslreport::printLineStatus(record, [&text](const QString& piece) { text += piece; });
    return text;
}

// Keeps each printed piece separate, because the log command writes one system-log line per piece.
QStringList reportPieces(KDSL_STATUS record)
{
    QStringList pieces;
    adslreport::printLineStatus(record, [&pieces](const QString& piece) { pieces << piece; });
    return pieces;
}

// The console's answer for a modem that is not on board 4, with the modem's board name filled in.
QString notImplemented(const QString& board)
{
    return QStringLiteral("This command is not implemented for %1 type modems\n").arg(board);
}

// The text config prints for any mode other than NORMAL, before it rewrites the options.
const char DisablingMonitor[] =
    "disabling monitor, please re-enable after going back to NORMAL mode if needed\n";

// A configuration document with one device element.
class DeviceConfig
{
public:
    // The inner text is placed after the oam property inside the device element. A parse failure
    // is reported by QVERIFY, which returns from the constructor.
    explicit DeviceConfig(const QString& inner = QStringLiteral("<adsloptions/>"))
    {
        const QString xml = QStringLiteral("<configuration><device hwid=\"HW\">"
                                           "<property name=\"oam\" value=\"enabled\"/>%1"
                                           "</device></configuration>")
                                .arg(inner);
        QVERIFY(document.setContent(xml));
    }
    CDomNode device() const { return document.documentElement().firstChildElement("device"); }
    // The device element's children after the property, as text.
    QString options() const
    {
        QString text;
        QTextStream stream(&text);
        // Starts at the second child to skip the oam property. An indent of -1 makes save() add no
        // whitespace, so expected strings can be written on one line.
        for (QDomNode n = device().firstChild().nextSibling(); !n.isNull(); n = n.nextSibling())
            n.save(stream, -1);
        stream.flush();
        return text;
    }

    QDomDocument document;
};

} // namespace

class TestAdslCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void infoWithoutServicePrintsNothing();
    void infoWithEmptyMap();
    void infoAnswersEachDevice();
    void infoTwiceGivesSameFiguresAndLeavesRecord();

    void logWithoutDeviceCopiesMessageToSystemLog();
    void logWithoutService();
    void logRefusedParametersLeaveFlag();
    void logOtherBoardsBeforeTarget();
    void logStreamsRecords();
    void logStreamFromLibraryThread();
    void logStateOnWithoutStreamingSignal();

    void monitorRefusals_data();
    void monitorRefusals();
    void monitorAppendsOptionAndResets();
    void monitorSkipsOtherBoards();
    void monitorWithoutOptionsStillResets();
    void monitorSkipsModemGoneDuringEarlierReset();

    void configRefusals_data();
    void configRefusals();
    void configModeThenNormal();
    void configStoresModeAsTyped();
    void configNormalStopsAtDeviceWithoutMode();
    void configNormalRemovesOnlyDirectModeElement();
    void configWithoutOptionsStillResets();

    void managedModemsAreNotServed();
    void monitorSoftResetsBoardFourModem();

private:
    // Returns the console's result code for the line: 0 accepted, 2 syntax error, 3 invalid
    // parameter, 4 missing parameter, as the tests below check.
    int run(const QString& line) { return m_console->execute(line); }
    AdslModem* addModem(const QString& key, int board, const QString& name);
    StreamingModem* addStreamingModem(const QString& key);
    // The system log without its time stamps.
    QString syslogText() const;

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<TestService> m_service;
    std::unique_ptr<CapturingConsole> m_console;
    // Owns every modem; the service's map holds only raw pointers to them.
    std::vector<std::unique_ptr<CCvUsb>> m_devices;
};

// ---------------------------------------------------------------------------
// Fixture

void TestAdslCommands::initTestCase()
{
    // Set once for the whole run, before any console or service is created.
    setProgramVariant(ProgramVariant::HostService);
}

void TestAdslCommands::init()
{
    // A new directory per test, so each system log begins with just "New session\n".
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    m_service.reset(new TestService);
    m_service->setSyslogFile(m_tmp->path() + "/syslog.log");
    m_service->syslogNewSession();
    m_console.reset(new CapturingConsole);
    // Tests that need a console with no service create their own CapturingConsole instead.
    m_console->setService(m_service.get());
}

void TestAdslCommands::cleanup()
{
    // The console goes first because it holds the service's pointer. The devices are freed only
    // after the service, whose map points at them.
    m_console.reset();
    m_service.reset();
    m_devices.clear();
    m_tmp.reset();
}

AdslModem* TestAdslCommands::addModem(const QString& key, int board, const QString& name)
{
    // Keys A, B, C, D are chosen so that the expected outputs, written in that order, match the
    // order in which the commands visit the devices.
    AdslModem* modem = new AdslModem(board, name);
    m_devices.emplace_back(modem);
    m_service->deviceMap.insert(key, modem);
    return modem;
}

StreamingModem* TestAdslCommands::addStreamingModem(const QString& key)
{
    StreamingModem* modem = new StreamingModem;
    m_devices.emplace_back(modem);
    m_service->deviceMap.insert(key, modem);
    return modem;
}

QString TestAdslCommands::syslogText() const
{
    QString text = QString::fromLatin1(m_service->syslogContents());
    // Multiline mode makes ^ match at every line start, so each "[hh:mm:ss] " prefix is removed,
    // not only the first.
    text.remove(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "),
                                   QRegularExpression::MultilineOption));
    return text;
}

// ---------------------------------------------------------------------------
// info

void TestAdslCommands::infoWithoutServicePrintsNothing()
{
    CapturingConsole console;
    // Without a service the command still returns 0 and prints nothing, not even an error.
    QCOMPARE(console.execute("adsl info"), 0);
    QCOMPARE(console.captured, QString());
}

void TestAdslCommands::infoWithEmptyMap()
{
    QCOMPARE(run("adsl info"), 0);
    QCOMPARE(m_console->take(), QString("Error : 16 - No device available\n"));
}

void TestAdslCommands::infoAnswersEachDevice()
{
    addModem("A", 2, "pirlu2");
    AdslModem* reporting = addModem("B", 4, "pirlu4");
    reporting->record = showTimeRecord();
    // A board-4 modem with no record is passed over silently. Board -1 with an empty name still
    // gets the "not implemented" line, with the name left blank.
    addModem("C", 4, "pirlu4")->hasRecord = false;
    addModem("D", -1, "");

    QCOMPARE(run("adsl info"), 0);
    QCOMPARE(m_console->take(),
             notImplemented("pirlu2") + reportOf(showTimeRecord()) + notImplemented(""));
    // info only reads: no modem is asked to change state.
    QVERIFY(reporting->states.isEmpty());
}

void TestAdslCommands::infoTwiceGivesSameFiguresAndLeavesRecord()
{
    AdslModem* modem = addModem("A", 4, "pirlu4");
    modem->record = showTimeRecord();

    QCOMPARE(run("adsl info"), 0);
    const QString first = m_console->take();
    QVERIFY(first.contains("ERRORED SECONDS 15 min:\nFECS_L              65534\t"));
    QVERIFY(first.contains("ERRORED SECONDS 24 hrs:\nFECS_L                  7\t"));
    QCOMPARE(run("adsl info"), 0);
    // Identical output on a second run, together with the unchanged record on the next line, shows
    // that info computes its figures without storing anything back into the record.
    QCOMPARE(m_console->take(), first);
    QVERIFY(modem->record == showTimeRecord());
}

// ---------------------------------------------------------------------------
// log

void TestAdslCommands::logWithoutDeviceCopiesMessageToSystemLog()
{
    QCOMPARE(run("adsl log state=on file=true"), 0);
    QCOMPARE(m_console->take(), QString("No devices found.\n"));
    // Each copied message is followed by an empty line in the system log.
    QCOMPARE(syslogText(), QString("New session\nNo devices found.\n\n"));

    // Without a file value the flag keeps its value.
    QCOMPARE(run("adsl log state=off"), 0);
    QCOMPARE(m_console->take(), QString("No devices found.\n"));
    // The file flag is still on from the first line, so a second copy is added.
    QCOMPARE(syslogText(), QString("New session\n") + QString("No devices found.\n\n").repeated(2));

    QCOMPARE(run("adsl log state=off file=false"), 0);
    QCOMPARE(m_console->take(), QString("No devices found.\n"));
    // With file=false the message reaches the console but not the system log, which still holds
    // two copies.
    QCOMPARE(syslogText(), QString("New session\n") + QString("No devices found.\n\n").repeated(2));
}

void TestAdslCommands::logWithoutService()
{
    CapturingConsole console;
    QCOMPARE(console.execute("adsl log state=on file=true"), 0);
    QCOMPARE(console.captured, QString("No devices found.\n"));
}

void TestAdslCommands::logRefusedParametersLeaveFlag()
{
    // The parameter check runs first: file=true of a refused line sets nothing.
    QCOMPARE(run("adsl log file=true"), 4);
    QCOMPARE(m_console->take(), QString("adsl log file=true ==>Missing parameter.\n"));
    QCOMPARE(run("adsl log state=on file=true bogus=1"), 3);
    m_console->take();
    QCOMPARE(run("adsl log state=on"), 0);
    // state=on alone leaves the system log untouched, which shows that neither refused line turned
    // the file flag on.
    QCOMPARE(syslogText(), QString("New session\n"));
    auto* log = qobject_cast<CAdslLogCommand*>(
        m_console->findCommand("adsl")->findCommand("log"));
    QVERIFY(log);
    QVERIFY(!log->fileDump());
}

void TestAdslCommands::logOtherBoardsBeforeTarget()
{
    addModem("A", 1, "pirlu1-isdn");
    addModem("B", 4, "pirlu4")->hasRecord = false;
    addModem("C", 3, "pirlu3");

    QCOMPARE(run("adsl log state=on file=true"), 0);
    // The walk ends at the first board-4 modem; only the report stream's own
    // texts reach the system log.
    QCOMPARE(m_console->take(), notImplemented("pirlu1-isdn") + "No devices found.\n");
    // The "not implemented" line shown on the console is not copied; only "No devices found." is.
    QCOMPARE(syslogText(), QString("New session\nNo devices found.\n\n"));
}

void TestAdslCommands::logStreamsRecords()
{
    addModem("A", 0, "pirlu1");
    StreamingModem* modem = addStreamingModem("B");
    const KDSL_STATUS streamed = showTimeRecord();

    QCOMPARE(run("adsl log state=on file=true"), 0);
    // Switching on prints nothing for the board-4 target itself.
    QCOMPARE(m_console->take(), notImplemented("pirlu1"));
    // Switched on twice, each record still prints once.
    QCOMPARE(run("adsl log state=on"), 0);
    m_console->take();

    modem->stream(streamed);
    QCOMPARE(m_console->take(), reportOf(streamed));
    // One system-log line per printed piece.
    QString expectedLog = "New session\n";
    for (const QString& piece : reportPieces(streamed))
        expectedLog += piece + "\n";
    QCOMPARE(syslogText(), expectedLog);
    // The streamed record is printed from a copy.
    QVERIFY(streamed == showTimeRecord());

    // Switching off with file=false turns off both printing and the system-log copy.
    QCOMPARE(run("adsl log state=off file=false"), 0);
    m_console->take();
    modem->stream(streamed);
    QCOMPARE(m_console->take(), QString());

    // On again without the file copy: console only.
    QCOMPARE(run("adsl log state=on"), 0);
    m_console->take();
    modem->stream(streamed);
    QCOMPARE(m_console->take(), reportOf(streamed));
    // No lines have been added since the earlier stream.
    QCOMPARE(syslogText(), expectedLog);
}

void TestAdslCommands::logStreamFromLibraryThread()
{
    StreamingModem* modem = addStreamingModem("A");
    QCOMPARE(run("adsl log state=on"), 0);

    // The record lives only during the emission, as a library buffer does.
    std::thread library([modem]() {
        auto status = std::make_unique<KDSL_STATUS>(showTimeRecord());
        modem->stream(*status);
        // Clearing the record right after the emission means the expected report can only appear
        // if the record was copied during the emission.
        status->clear();
    });
    library.join();
    // The report is printed on the console's thread.
    QCOMPARE(m_console->captured, QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_console->captured, reportOf(showTimeRecord()), Timeout);
}

void TestAdslCommands::logStateOnWithoutStreamingSignal()
{
    addModem("A", 4, "pirlu4");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("KDSLEchoStatus"));
    QCOMPARE(run("adsl log state=on"), 0);
    QCOMPARE(m_console->take(), QString());
    // An unknown state value is accepted with 0 and prints nothing, whereas monitor refuses
    // state=On with 3.
    QCOMPARE(run("adsl log state=maybe"), 0);
    QCOMPARE(m_console->take(), QString());
}

// ---------------------------------------------------------------------------
// monitor

void TestAdslCommands::monitorRefusals_data()
{
    QTest::addColumn<bool>("withService");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("state neither on nor off")
        << true << true << "adsl monitor state=On" << 3 << "adsl monitor state=On ==>Invalid parameter.\n";
    QTest::newRow("state missing")
        << true << true << "adsl monitor" << 4 << "adsl monitor ==>Missing parameter.\n";
    // The command answers 1, which its group takes for an unknown word and
    // turns into 2: a syntax error either way.
    QTest::newRow("no service") << false << true << "adsl monitor state=on" << 2
                                << "adsl monitor state=on ==>syntax error.\n";
    QTest::newRow("empty device map") << true << false << "adsl monitor state=on" << 2
                                      << "adsl monitor state=on ==>syntax error.\n";
    // A bad state is found before the missing service.
    QTest::newRow("bad state without service") << false << false << "adsl monitor state=x" << 3
                                               << "adsl monitor state=x ==>Invalid parameter.\n";
}

void TestAdslCommands::monitorRefusals()
{
    QFETCH(bool, withService);
    QFETCH(bool, withDevice);
    QFETCH(QString, line);
    QFETCH(int, result);
    QFETCH(QString, message);

    DeviceConfig config;
    AdslModem* modem = nullptr;
    if (withDevice) {
        modem = addModem("A", 4, "pirlu4");
        modem->setConfigNode(config.device());
        // Resetting the counter makes any later call come from the command itself.
        modem->configNodeCalls = 0;
    }
    CapturingConsole plain;
    // Rows without a service run on a console that was never given one.
    CapturingConsole& console = withService ? *m_console : plain;

    QCOMPARE(console.execute(line), result);
    QCOMPARE(console.captured, message);
    if (!withService && result == 2)
        QCOMPARE(console.findCommand("adsl")->findCommand("monitor")->execute("state=on"), 1);
    // A refused command leaves the options untouched and resets no modem.
    QCOMPARE(config.options(), QString("<adsloptions/>"));
    if (modem) {
        QVERIFY(modem->states.isEmpty());
        QCOMPARE(modem->configNodeCalls, 0);
    }
}

void TestAdslCommands::monitorAppendsOptionAndResets()
{
    DeviceConfig config("<adsloptions><other/></adsloptions>");
    AdslModem* modem = addModem("A", 4, "pirlu4");
    modem->record = showTimeRecord();
    modem->setConfigNode(config.device());

    QCOMPARE(run("adsl monitor state=on"), 0);
    // The second run appends again: existing monitor elements are neither found nor replaced, and
    // the <other/> element is kept.
    QCOMPARE(run("adsl monitor state=on"), 0);
    QCOMPARE(m_console->take(), QString());
    QCOMPARE(config.options(),
             QString("<adsloptions><other/><monitor ENABLE=\"1\"/><monitor ENABLE=\"1\"/></adsloptions>"));
    QCOMPARE(modem->states, QList<int>({CCvUsb::eNeedReboot, CCvUsb::eNeedReboot}));
    // 3 = the test's own call plus one per monitor run.
    QCOMPARE(modem->configNodeCalls, 3);
    // The modem state of the record is cleared; nothing else changes.
    KDSL_STATUS expected = showTimeRecord();
    expected.setU16(KDSL_STATUS::OffModemState, 0);
    QVERIFY(modem->record == expected);

    // off appends an ENABLE="0" element after the earlier ones instead of editing them, and resets
    // the modem a third time.
    QCOMPARE(run("adsl monitor state=off"), 0);
    QVERIFY(config.options().endsWith("<monitor ENABLE=\"1\"/><monitor ENABLE=\"0\"/></adsloptions>"));
    QCOMPARE(modem->states.size(), 3);
}

void TestAdslCommands::monitorSkipsOtherBoards()
{
    DeviceConfig config;
    AdslModem* modem = addModem("A", 2, "pirlu2");
    modem->setConfigNode(config.device());

    QCOMPARE(run("adsl monitor state=on"), 0);
    // Unlike info and log, monitor passes over other boards without a message.
    QCOMPARE(m_console->take(), QString());
    QCOMPARE(config.options(), QString("<adsloptions/>"));
    QVERIFY(modem->states.isEmpty());
}

void TestAdslCommands::monitorSkipsModemGoneDuringEarlierReset()
{
    DeviceConfig config;
    AdslModem* first = addModem("A", 4, "pirlu4");
    first->setConfigNode(config.device());
    addModem("B", 4, "pirlu4");
    AdslModem* third = addModem("C", 4, "pirlu4");
    third->setConfigNode(config.device());
    // The reset of the first modem takes the second one away; the walk's copy
    // of the device map still names it.
    first->onSetState = [this]() { m_devices[1].reset(); };

    QCOMPARE(run("adsl monitor state=on"), 0);
    QCOMPARE(first->states, QList<int>{CCvUsb::eNeedReboot});
    // The walk continues past the deleted modem and still resets C exactly once.
    QCOMPARE(third->states, QList<int>{CCvUsb::eNeedReboot});
}

void TestAdslCommands::monitorWithoutOptionsStillResets()
{
    DeviceConfig config("<interfaces/>");
    AdslModem* modem = addModem("A", 4, "pirlu4");
    modem->hasRecord = false;
    modem->setConfigNode(config.device());

    QCOMPARE(run("adsl monitor state=on"), 0);
    // With no adsloptions element nothing is written, yet the reset below still happens; the modem
    // also has no record to clear.
    QCOMPARE(config.options(), QString("<interfaces/>"));
    QCOMPARE(modem->states, QList<int>({CCvUsb::eNeedReboot}));
}

// ---------------------------------------------------------------------------
// config

void TestAdslCommands::configRefusals_data()
{
    QTest::addColumn<bool>("withService");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("result");

    QTest::newRow("mode missing") << true << true << "adsl config" << 4;
    QTest::newRow("no service") << false << true << "adsl config mode=LOV" << 2;
    // config has no message column: these rows only check that the monitor warning is not printed.
    QTest::newRow("empty device map") << true << false << "adsl config mode=LOV" << 2;
}

void TestAdslCommands::configRefusals()
{
    QFETCH(bool, withService);
    QFETCH(bool, withDevice);
    QFETCH(QString, line);
    QFETCH(int, result);

    DeviceConfig config;
    AdslModem* modem = nullptr;
    if (withDevice) {
        modem = addModem("A", 4, "pirlu4");
        modem->setConfigNode(config.device());
    }
    CapturingConsole plain;
    CapturingConsole& console = withService ? *m_console : plain;

    QCOMPARE(console.execute(line), result);
    QVERIFY(!console.captured.contains(DisablingMonitor));
    if (!withService)
        QCOMPARE(console.findCommand("adsl")->findCommand("config")->execute("mode=LOV"), 1);
    QCOMPARE(config.options(), QString("<adsloptions/>"));
    if (modem)
        QVERIFY(modem->states.isEmpty());
}

void TestAdslCommands::configModeThenNormal()
{
    DeviceConfig config;
    AdslModem* modem = addModem("A", 4, "pirlu4");
    modem->setConfigNode(config.device());

    QCOMPARE(run("adsl config mode=LOV"), 0);
    QCOMPARE(m_console->take(), QString(DisablingMonitor));
    // A test mode adds a test element and a disabled monitor element, then resets the modem.
    QCOMPARE(config.options(),
             QString("<adsloptions><test type=\"LOV\"/><monitor ENABLE=\"0\"/></adsloptions>"));
    QCOMPARE(modem->states, QList<int>({CCvUsb::eNeedReboot}));

    QCOMPARE(run("adsl config mode=NORMAL"), 0);
    QCOMPARE(m_console->take(), QString());
    // NORMAL removes the test element, keeps the monitor element and resets a second time,
    // printing nothing.
    QCOMPARE(config.options(), QString("<adsloptions><monitor ENABLE=\"0\"/></adsloptions>"));
    QCOMPARE(modem->states.size(), 2);

    // Nothing left to undo: no reset.
    QCOMPARE(run("adsl config mode=NORMAL"), 0);
    QCOMPARE(m_console->take(), QString());
    QCOMPARE(config.options(), QString("<adsloptions><monitor ENABLE=\"0\"/></adsloptions>"));
    QCOMPARE(modem->states.size(), 2);
}

void TestAdslCommands::configStoresModeAsTyped()
{
    DeviceConfig config;
    AdslModem* modem = addModem("A", 4, "pirlu4");
    modem->setConfigNode(config.device());
    // The board-0 modem gets no output from config, so only two warnings appear below.
    addModem("B", 0, "pirlu1");

    QCOMPARE(run("adsl config mode=lov"), 0);
    QCOMPARE(run("adsl config mode=PSD_ADSL2"), 0);
    QCOMPARE(m_console->take(), QString(DisablingMonitor).repeated(2));
    // One mode element, rewritten; one more monitor element per call.
    QCOMPARE(config.options(), QString("<adsloptions><test type=\"PSD_ADSL2\"/><monitor ENABLE=\"0\"/>"
                                       "<monitor ENABLE=\"0\"/></adsloptions>"));

    // The quotes are removed from the value, and the DOM writer escapes < and & when the document
    // is written out.
    QCOMPARE(run("adsl config mode=\"a<b&c\""), 0);
    const CDomNode test = config.device().selectSingleNode("adsloptions/test");
    QCOMPARE(test.toElement().attribute("type"), QString("a<b&c"));
    QCOMPARE(modem->states.size(), 3);
}

void TestAdslCommands::configNormalStopsAtDeviceWithoutMode()
{
    DeviceConfig first;
    DeviceConfig second("<adsloptions><test type=\"LCL\"/></adsloptions>");
    AdslModem* a = addModem("A", 4, "pirlu4");
    a->setConfigNode(first.device());
    AdslModem* b = addModem("B", 4, "pirlu4");
    b->setConfigNode(second.device());

    // Device A has no test element, so the walk stops there: B keeps its LCL mode and neither
    // modem is reset.
    QCOMPARE(run("adsl config mode=NORMAL"), 0);
    QCOMPARE(second.options(), QString("<adsloptions><test type=\"LCL\"/></adsloptions>"));
    QVERIFY(a->states.isEmpty());
    QVERIFY(b->states.isEmpty());
}

void TestAdslCommands::configNormalRemovesOnlyDirectModeElement()
{
    // The mode element is looked up anywhere below the options, but NORMAL
    // removes it from the options themselves: one nested deeper stays, and
    // the modem is still reset.
    DeviceConfig config("<adsloptions><extra><test type=\"LCL\"/></extra></adsloptions>");
    AdslModem* modem = addModem("A", 4, "pirlu4");
    modem->setConfigNode(config.device());

    QCOMPARE(run("adsl config mode=NORMAL"), 0);
    QCOMPARE(m_console->take(), QString());
    // The deeper test element is still there after NORMAL.
    QCOMPARE(config.options(),
             QString("<adsloptions><extra><test type=\"LCL\"/></extra></adsloptions>"));
    QCOMPARE(modem->states, QList<int>({CCvUsb::eNeedReboot}));
}

void TestAdslCommands::configWithoutOptionsStillResets()
{
    DeviceConfig config("<interfaces/>");
    AdslModem* modem = addModem("A", 4, "pirlu4");
    modem->setConfigNode(config.device());

    QCOMPARE(run("adsl config mode=LCL"), 0);
    // The warning is still printed and the modem reset even though there are no options to write
    // to.
    QCOMPARE(m_console->take(), QString(DisablingMonitor));
    QCOMPARE(config.options(), QString("<interfaces/>"));
    QCOMPARE(modem->states, QList<int>({CCvUsb::eNeedReboot}));

    // NORMAL finds no mode to remove.
    QCOMPARE(run("adsl config mode=NORMAL"), 0);
    // The count stays at 1, so NORMAL did not reset the modem.
    QCOMPARE(modem->states.size(), 1);
}

// ---------------------------------------------------------------------------
// Managed modems of the simulated driver library

namespace {

QByteArray firmwareImage(int phase, int board)
{
    // The bytes are copied into a QByteArray for writeFile.
    const std::vector<std::uint8_t> bytes = ravonsim::firmwareImage(phase, board, 700);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void loadWorld(const QString& modems)
{
    std::string error;
    const bool loaded =
        ravonsim::loadScenarioText(("<ravonlib>" + modems + "</ravonlib>").toStdString(), &error);
    QVERIFY2(loaded, error.c_str());
    // Faults and the call log are cleared so that the call counts checked later start at zero.
    ravonsim::clearFaults();
    ravonsim::clearCallLog();
}

QString simInstanceId(int modem)
{
    // The instance field of the numbered simulated modem serves both as the device identifier and
    // as the map key.
    return QString::fromStdString(ravonsim::modemField(modem, "instance"));
}

} // namespace

void TestAdslCommands::managedModemsAreNotServed()
{
    loadWorld("<modem board=\"1\" speed=\"full\" firmware=\"loaded\"/>");
    DeviceConfig config;
    CCvKesto* modem = new CCvKesto(simInstanceId(1), QString());
    m_devices.emplace_back(modem);
    QVERIFY(!modem->isNull());
    QCOMPARE(modem->boardName(), QString("pirlu1-isdn"));
    modem->setConfigNode(config.device());
    m_service->deviceMap.insert(simInstanceId(1), modem);
    // The state is saved so the test can show that none of the four commands changed it.
    const int state = modem->state();

    QCOMPARE(run("adsl info"), 0);
    QCOMPARE(m_console->take(), notImplemented("pirlu1-isdn"));
    QCOMPARE(run("adsl log state=on"), 0);
    // The managed modem is treated like any other non-board-4 modem.
    QCOMPARE(m_console->take(), notImplemented("pirlu1-isdn") + "No devices found.\n");
    QCOMPARE(run("adsl monitor state=on"), 0);
    QCOMPARE(run("adsl config mode=LOV"), 0);
    QCOMPARE(m_console->take(), QString());
    QCOMPARE(config.options(), QString("<adsloptions/>"));
    QCOMPARE(modem->state(), state);
    // No power call at all shows that nothing tried a soft reset.
    QCOMPARE(ravonsim::callCount("CV740_UsbPower"), 0);
}

void TestAdslCommands::monitorSoftResetsBoardFourModem()
{
    loadWorld("<modem board=\"4\" speed=\"full\"><line training_ms=\"0\"/></modem>");
    QVERIFY(writeFile(m_tmp->path() + "/phase1.bin", firmwareImage(1, 4)));
    QVERIFY(writeFile(m_tmp->path() + "/phase2.bin", firmwareImage(2, 4)));
    // The firmware directory ends with a slash and the two phase files are named relative to it,
    // so their names are meant to be joined directly onto it.
    DeviceConfig config(QStringLiteral("<property name=\"fw_dir\" value=\"%1/\"/>"
                                       "<property name=\"fw_phase1\" value=\"phase1.bin\"/>"
                                       "<property name=\"fw_phase2\" value=\"phase2.bin\"/>"
                                       "<adsloptions/>")
                            .arg(m_tmp->path()));
    CCvKesto* modem = new CCvKesto(simInstanceId(1), QString());
    m_devices.emplace_back(modem);
    QVERIFY(!modem->isNull());
    QCOMPARE(modem->boardType(), 4);
    // Line up moves the modem to show time, as the system core does.
    connect(modem, &CCvKesto::KDSLStateNotify, modem, [modem](CCvUsb*, unsigned char code) {
        if (code == CCvKesto::KDSLLineUp)
            modem->setState(CCvUsb::eShowTime);
    });
    modem->setConfigNode(config.device());
    m_service->deviceMap.insert(simInstanceId(1), modem);
    // initialize returns before the line is up; the wait below covers training and the move to
    // show time.
    QCOMPARE(modem->initialize(QString()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(modem->state(), int(CCvUsb::eShowTime), Timeout);

    // The real record: its monitor byte is 0, so the report stops there.
    QCOMPARE(run("adsl info"), 0);
    QVERIFY(m_console->take().endsWith("#failures 0\nmonitor not active\n"));

    // Clearing the call log right before the command means the count below measures only this
    // reset.
    ravonsim::clearCallLog();
    QCOMPARE(run("adsl monitor state=on"), 0);
    QVERIFY(config.options().endsWith("<adsloptions><monitor ENABLE=\"1\"/></adsloptions>"));
    // The soft reset power-cycled the modem, which then comes back.
    QCOMPARE(ravonsim::callCount("CV740_UsbPower", "mode=1"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(modem->state(), int(CCvUsb::eShowTime), Timeout);
}

// QTEST_MAIN supplies main and the application object whose event loop the QTRY waits rely on. The
// moc include after it provides the meta-object code for the Q_OBJECT classes declared in this
// file.
QTEST_MAIN(TestAdslCommands)
#include "tst_adslcommands.moc"
