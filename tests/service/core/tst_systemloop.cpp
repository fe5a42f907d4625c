// The system loop of the host service with the simulated modem in process:
// device scans and the device limit, removal, the loop's pass over stopping
// devices, the line-state and interrupt slots, power events, and the
// shutdown order. The loop runs on a thread of its own, as in the service;
// the test's thread is the main thread.

#include "systemtestsupport.h"

#include "platform/ravonlib/ravonsim.h"
#include "service/console/cconsoleobject.h"
#include "service/core/cdiagsocketserver.h"
#include "service/device/ccvkesto.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>

using namespace systemtest;

namespace {

// Upper bound in milliseconds for the QTRY waits on the running system: 30000 ms is 30 seconds.
// The banner connect and the diagnostics comparison use their own, shorter bounds.
const int ModemTimeout = 30000;

// Builds the setting pairs that turn on the telnet, diagnostics and winhost front ends, with both
// ports given as "0". The telnet port actually in use is read back through system.telnetPort(). A
// test's own pairs, such as max_devices, are appended after the defaults, so a repeated key would
// appear twice in the list.
QList<QPair<QString, QString>> servers(const QList<QPair<QString, QString>>& more = {})
{
    QList<QPair<QString, QString>> settings{{"telnet_port", "0"},      {"telnet", "enabled"},
                                            {"diagnostics_port", "0"}, {"diagnostics", "enabled"},
                                            {"winhost", "enabled"}};
    return settings + more;
}

// Messages of the Qt library about objects used from a wrong thread.
QStringList g_threadWarnings;
QtMessageHandler g_previousHandler = nullptr;

// Installed by init for each test. It keeps every warning whose text contains "thread", matched
// case-sensitively, so cleanup can fail the test on it. Every message, kept or not, is then passed
// on to the handler that was active before, so normal test output still appears.
void recordThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("thread")))
        g_threadWarnings.append(message);
    // The null check covers the case where qInstallMessageHandler returned no previous handler.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The trace texts captured, without the source headers.
QStringList traceTexts(const TraceCapture& capture)
{
    QStringList texts;
    for (const QString& piece : capture.lines()) {
        // Drops empty pieces and pieces that both start with '[' and end with ']'. For example,
        // "[core]" is dropped, but "[core] Checking : x" is kept because it does not end in ']'.
        if (!piece.isEmpty() && !(piece.startsWith(QLatin1Char('[')) && piece.endsWith(QLatin1Char(']'))))
            texts.append(piece);
    }
    return texts;
}

} // namespace

// Each test loads a simulated world of modems, usually starts a RunningSystem from configuration
// XML, and then waits on the system log, captured traces or device state. Some tests call the
// core's slots directly instead. init and cleanup wrap every test with the check for thread
// warnings.
class tst_SystemLoop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scanBringsModemToShowTime();
    void limitIsTestedOncePerScan_data();
    void limitIsTestedOncePerScan();
    void modemThatCannotBeOpenedIsSkipped();
    void goneDeviceIsRemovedAndDeletedLater();
    void removalStartsTheCheckAgain();
    void deviceAlreadyRunningIsReset_data();
    void deviceAlreadyRunningIsReset();
    void stoppingDeviceIsClosedByTheLoop();
    void deviceThatGivesUpIsLogged();

    void lineStateCodes_data();
    void lineStateCodes();
    void interruptIsDumpedOnTheConsoleThread();

    void suspendRemovesDevicesOnTheMainThread();
    void failedSuspendBringsTheModemBack();
    void powerEventsAfterStopDoNothing();
    void powerEventTraces_data();
    void powerEventTraces();
    void suspendTracesBusChildrenFromTheLast();

    void stopRemovesDevicesThenClosesFrontEnds();
};

// Runs before each test function and before each data row. The previous handler is saved here so
// cleanup can put it back.
void tst_SystemLoop::init()
{
    g_threadWarnings.clear();
    g_previousHandler = qInstallMessageHandler(recordThreadWarnings);
}

void tst_SystemLoop::cleanup()
{
    // The handler is restored before the verify because QVERIFY2 returns from cleanup on failure.
    // Restoring it afterwards would leave the recording handler installed for the next test.
    qInstallMessageHandler(g_previousHandler);
    QVERIFY2(g_threadWarnings.isEmpty(), qPrintable(g_threadWarnings.join('\n')));
}

void tst_SystemLoop::scanBringsModemToShowTime()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    const QString hwid = boardZeroHardwareId();
    const QString id = instanceId(1);

    QTRY_VERIFY_WITH_TIMEOUT(system.logContains(QStringLiteral("Device [%1] : ADSL line up").arg(id)), ModemTimeout);
    const QStringList log = system.log();
    QVERIFY2(log.indexOf("System started") < log.indexOf("Device added : [pirlu1] " + hwid), qPrintable(log.join('\n')));
    QVERIFY(log.indexOf("Device added : [pirlu1] " + hwid)
            < log.indexOf(QStringLiteral("Device [%1] : ADSL line configured").arg(id)));
    CCvUsb* device = system.device(1);
    QVERIFY(device);
    QCOMPARE(device->property("tag").toString(), QStringLiteral("dev0"));
    QTRY_COMPARE_WITH_TIMEOUT(device->state(), int(CCvUsb::eShowTime), ModemTimeout);
    // The loop runs on its own thread, yet the device object must live on the test's (main)
    // thread.
    QCOMPARE(device->thread(), QThread::currentThread());

    // The diagnostics server follows it.
    CDiagSocketServer* diagnostics = qobject_cast<CDiagSocketServer*>(system.core()->diagnosticsServer());
    QVERIFY(diagnostics);
    // The diagnostics server picks up the device asynchronously, so this comparison polls with the
    // default QTRY timeout.
    QTRY_COMPARE(diagnostics->device(), device);
}

// Each row is traced through the rule that the count is tested once, before enumeration. With
// limit 1 and two modems at start, a single scan finds the count below the limit and maps both,
// giving 2. With limit 1 and the second modem plugged later, the second scan starts at 1, which is
// not below 1, so it maps nothing and the result stays 1. With limit 2, the later scan starts at 1
// and maps the second modem, giving 2.
void tst_SystemLoop::limitIsTestedOncePerScan_data()
{
    QTest::addColumn<QString>("maxDevices");
    QTest::addColumn<bool>("secondAtStart");
    QTest::addColumn<int>("mapped");
    // The limit is looked at before the modems are enumerated, not for each.
    QTest::newRow("limit 1, two at start") << "1" << true << 2;
    QTest::newRow("limit 1, second plugged later") << "1" << false << 1;
    QTest::newRow("limit 2, second plugged later") << "2" << false << 2;
}

void tst_SystemLoop::limitIsTestedOncePerScan()
{
    QFETCH(QString, maxDevices);
    QFETCH(bool, secondAtStart);
    QFETCH(int, mapped);

    // Distinct serials keep the two modems apart. The present attribute decides whether the second
    // modem is visible at the first scan.
    loadWorld(world({modem(QStringLiteral("serial=\"RV0740000001\"")),
                     modem(QStringLiteral("serial=\"RV0740000002\" present=\"%1\"")
                               .arg(secondAtStart ? "true" : "false"))}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers({{"max_devices", maxDevices}}))));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    // Plugging raises a device-node change. The wait lets that change be handled, and the explicit
    // scan afterwards shows the limit also holds on a requested scan.
    if (!secondAtStart) {
        QVERIFY(ravonsim::plug(2));
        // Wait for the device-node change to be handled, then scan once more.
        QTRY_VERIFY_WITH_TIMEOUT(system.mappedCount() == mapped, ModemTimeout);
        QVERIFY(system.scan());
    }
    QTRY_COMPARE_WITH_TIMEOUT(system.mappedCount(), mapped, ModemTimeout);
    // Every mapping logs one "Device added" line with the board-zero hardware id, so the count of
    // those lines equals the number mapped.
    QCOMPARE(system.logCount("Device added : [pirlu1] " + boardZeroHardwareId()), mapped);

    QStringList tags;
    for (CCvUsb* device : system.core()->devices())
        tags.append(device->property("tag").toString());
    // Sorting keeps the comparison independent of the order in which devices() returns the
    // devices.
    tags.sort();
    QCOMPARE(tags, mapped == 2 ? QStringList({"dev0", "dev1"}) : QStringList({"dev0"}));
}

void tst_SystemLoop::modemThatCannotBeOpenedIsSkipped()
{
    loadWorld(world({modem(QStringLiteral("serial=\"RV0740000001\"")),
                     modem(QStringLiteral("serial=\"RV0740000002\""))}));
    // The first modem's interface path cannot be found for the managed device.
    QVERIFY(ravonsim::addFault("DMDEV_InstanceIdToInterface", ("id=" + instanceId(1)).toStdString(), false) > 0);
    TraceCapture traces;
    RunningSystem system;
    QVERIFY(system.start(configXml(servers({{"max_devices", "2"}}))));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(2), ModemTimeout);
    QVERIFY(!system.device(1));
    QCOMPARE(system.mappedCount(), 1);
    QVERIFY(traces.contains("Device " + instanceId(1) + " cannot be opened: skipped."));
    QCOMPARE(system.device(2)->property("tag").toString(), QStringLiteral("dev0"));
}

void tst_SystemLoop::goneDeviceIsRemovedAndDeletedLater()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QPointer<CCvUsb> first = system.device(1);
    CDiagSocketServer* diagnostics = qobject_cast<CDiagSocketServer*>(system.core()->diagnosticsServer());
    QTRY_COMPARE(diagnostics->device(), first.data());

    QVERIFY(ravonsim::unplug(1));
    QTRY_VERIFY_WITH_TIMEOUT(system.logContains("Device removed : " + boardZeroHardwareId()), ModemTimeout);
    QCOMPARE(system.mappedCount(), 0);
    // By the time the removal is logged, the diagnostics server has already let go of the device.
    QVERIFY(!diagnostics->device());
    // Deleted by itself later (event 1008), on the main thread.
    QTRY_VERIFY_WITH_TIMEOUT(!first, ModemTimeout);

    QVERIFY(ravonsim::plug(1));
    // Two "Device added" lines: one from the first plug and one from this replug.
    QTRY_COMPARE_WITH_TIMEOUT(system.logCount("Device added : [pirlu1] " + boardZeroHardwareId()), 2, ModemTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    // The tag of the device that went is free again.
    QCOMPARE(system.device(1)->property("tag").toString(), QStringLiteral("dev0"));
    QTRY_COMPARE_WITH_TIMEOUT(system.device(1)->state(), int(CCvUsb::eShowTime), ModemTimeout);
}

void tst_SystemLoop::removalStartsTheCheckAgain()
{
    loadWorld(world({modem(QStringLiteral("serial=\"RV0740000001\"")),
                     modem(QStringLiteral("serial=\"RV0740000002\"")),
                     modem(QStringLiteral("serial=\"RV0740000003\""))}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers({{"max_devices", "3"}}))));
    QTRY_COMPARE_WITH_TIMEOUT(system.mappedCount(), 3, ModemTimeout);
    for (int modem = 1; modem <= 3; ++modem)
        QTRY_COMPARE_WITH_TIMEOUT(system.device(modem)->state(), int(CCvUsb::eShowTime), ModemTimeout);
    QVERIFY(system.scan());

    // The second of the three (map order) is stopping: the scan removes it and
    // then checks from the first device again.
    TraceCapture traces;
    QVERIFY(ravonsim::setDriverState(2, CCvUsb::eStopping));
    QVERIFY(system.scan());
    const QStringList texts = traceTexts(traces);
    const int scan = texts.indexOf(QStringLiteral("SlotDeviceNodeChanged."));
    QVERIFY(scan >= 0);
    int checks = 0;
    // Counts "Checking : " lines between the first "SlotDeviceNodeChanged." and the next one. Four
    // are expected: device 1, then device 2, which is stopping and is removed, then device 1 again
    // and device 3 after the restart.
    for (int i = scan + 1; i < texts.size() && texts.at(i) != QLatin1String("SlotDeviceNodeChanged."); ++i) {
        if (texts.at(i).startsWith(QLatin1String("Checking : ")))
            ++checks;
    }
    QVERIFY2(checks == 4, qPrintable(texts.join('\n')));
    QVERIFY(system.logContains("Device removed : " + boardZeroHardwareId()));
}

void tst_SystemLoop::deviceAlreadyRunningIsReset_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("found running") << true;
    QTest::newRow("powered on while mapped") << false;
}

void tst_SystemLoop::deviceAlreadyRunningIsReset()
{
    QFETCH(bool, atStart);
    // The "found running" row starts the modem already running with firmware loaded. The other row
    // reaches that state later, by setting the driver state after show time and scanning.
    loadWorld(world({modem(atStart ? QStringLiteral("state=\"3\" firmware=\"loaded\"") : QString())}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    if (!atStart) {
        QTRY_COMPARE_WITH_TIMEOUT(system.device(1)->state(), int(CCvUsb::eShowTime), ModemTimeout);
        ravonsim::clearCallLog();
        QVERIFY(ravonsim::setDriverState(1, CCvUsb::ePoweredOn));
        QVERIFY(system.scan());
    }
    // Set to eNeedReboot (a soft reset) instead of being initialised at once.
    QTRY_VERIFY_WITH_TIMEOUT(ravonsim::callCount("CV740_SetState", "state=6") > 0, ModemTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(system.device(1)->state(), int(CCvUsb::eShowTime), ModemTimeout);
}

void tst_SystemLoop::stoppingDeviceIsClosedByTheLoop()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QPointer<CCvUsb> device = system.device(1);
    QTRY_COMPARE_WITH_TIMEOUT(device->state(), int(CCvUsb::eShowTime), ModemTimeout);

    // No scan is asked for here. The loop's own pass over devices notices the stopping state and
    // closes the device.
    QVERIFY(ravonsim::setDriverState(1, CCvUsb::eStopping));
    QTRY_VERIFY_WITH_TIMEOUT(system.logContains("Device/driver stopping : " + boardZeroHardwareId()), ModemTimeout);
    // Closed, still mapped until a scan.
    QTRY_VERIFY_WITH_TIMEOUT(device->isNull(), ModemTimeout);
    QCOMPARE(system.device(1), device.data());
    QVERIFY(system.scan());
    // Named by the hardware id it had when it was mapped (closed, it reads "null").
    QVERIFY(system.logContains("Device removed : " + boardZeroHardwareId()));
    QTRY_VERIFY_WITH_TIMEOUT(!device, ModemTimeout);
    // Its node was disabled and enabled again: the same scan found it anew.
    QVERIFY(system.device(1));
    QTRY_COMPARE_WITH_TIMEOUT(system.device(1)->state(), int(CCvUsb::eShowTime), ModemTimeout);
}

void tst_SystemLoop::deviceThatGivesUpIsLogged()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    // No device element for the modem: its initialisation cannot succeed.
    QVERIFY(system.start("<configuration><service/></configuration>"));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    const QString line = QStringLiteral("Device [%1] : No device element in the configuration.").arg(instanceId(1));
    QTRY_VERIFY_WITH_TIMEOUT(system.logContains(line), ModemTimeout);
    QCOMPARE(system.device(1)->state(), int(CCvUsb::eError));
    // The give-up line appears exactly once, even though the loop keeps running afterwards.
    QCOMPARE(system.logCount(line), 1);
}

void tst_SystemLoop::lineStateCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "line down";
    QTest::newRow("1") << 1 << "line up";
    QTest::newRow("2") << 2 << "line retrain";
    QTest::newRow("3") << 3 << "line configured";
    // Code 4 has an empty text, so the expected syslog line ends in "ADSL " followed by the
    // newline.
    QTest::newRow("4") << 4 << "";
}

void tst_SystemLoop::lineStateCodes()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // A modem whose firmware runs and whose line is syncing; no system loop.
    loadWorld(world({modem(QStringLiteral("state=\"4\" firmware=\"loaded\""))}));
    QTemporaryDir dir;
    CCv740Service core;
    core.setSyslogFile(dir.path() + "/syslog.log");
    CCvKesto device(instanceId(1), QString());
    QVERIFY(!device.isNull());

    core.slotKDSLStateNotify(&device, uchar(code));
    QVERIFY(core.syslogContents().endsWith(
        QStringLiteral("] Device [%1] : ADSL %2\n").arg(instanceId(1), text).toLatin1()));
    // Only code 1 brings the device to eShowTime. For example, code 3 ("line configured") still
    // leaves it in eLineSyncing.
    QCOMPARE(device.state(), code == 1 ? int(CCvUsb::eShowTime) : int(CCvUsb::eLineSyncing));

    // A modem that is gone is not reported.
    core.syslogFlush();
    QVERIFY(ravonsim::unplug(1));
    core.slotKDSLStateNotify(&device, uchar(code));
    QVERIFY(core.syslogContents().isEmpty());
}

void tst_SystemLoop::interruptIsDumpedOnTheConsoleThread()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(system.device(1)->state(), int(CCvUsb::eShowTime), ModemTimeout);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, system.telnetPort());
    QVERIFY(client.waitForConnected(5000));
    QByteArray banner;
    // readAll returns only what has arrived so far, so the banner is accumulated on each poll
    // until it ends in the "=>" prompt. Interrupt output is read only after that point.
    QTRY_VERIFY_WITH_TIMEOUT((banner += client.readAll()).endsWith("=>"), ModemTimeout);

    // The record arrives on a library thread.
    const std::vector<std::uint8_t> record{0x01, 0x02, 0x41, 0x7E, 0x80, 0xFF};
    QVERIFY(ravonsim::interrupt(1, record));
    uchar padded[16] = {};
    std::copy(record.begin(), record.end(), padded);
    // The expected text uses "\r\n" line ends because it is compared with what the telnet console
    // sends.
    const QByteArray line = CConsoleObject::hexDumpText(QStringLiteral("IRQ : "), padded, 16, 1)
                                .replace(QLatin1String("\n"), QLatin1String("\r\n"))
                                .toLatin1();
    QVERIFY(line.startsWith("IRQ : : 01 02 41 7E 80 FF 00"));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains(line), ModemTimeout);
}

void tst_SystemLoop::suspendRemovesDevicesOnTheMainThread()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);

    // How many scans an unplug brings (with one asked for afterwards).
    int scansPerUnplug = 0;
    {
        TraceCapture scans;
        QVERIFY(ravonsim::unplug(1));
        QTRY_VERIFY_WITH_TIMEOUT(!system.device(1), ModemTimeout);
        QVERIFY(system.scan());
        scansPerUnplug = scans.count("SlotDeviceNodeChanged.");
    }
    QVERIFY(ravonsim::plug(1));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QPointer<CCvUsb> device = system.device(1);
    QTRY_COMPARE_WITH_TIMEOUT(device->state(), int(CCvUsb::eShowTime), ModemTimeout);
    // The destroyed signal may fire on any thread. The DirectConnection runs the lambda on the
    // deleting thread, and the shared atomic lets the test thread read that thread pointer safely
    // after the object is gone.
    auto deletedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    connect(device.data(), &QObject::destroyed, device.data(),
            [deletedOn] { deletedOn->store(QThread::currentThread()); }, Qt::DirectConnection);

    TraceCapture traces;
    QVERIFY(ravonsim::powerEvent("suspend"));
    QTRY_VERIFY_WITH_TIMEOUT(traces.contains("Ready to go to suspend"), ModemTimeout);
    QVERIFY(system.logContains("System powering down, closing all open devices"));
    QVERIFY(system.logContains("Device removed : " + boardZeroHardwareId()));
    QCOMPARE(system.mappedCount(), 0);
    QVERIFY(!device);
    // The device must have been deleted on the main thread, not on the loop's thread.
    QCOMPARE(deletedOn->load(), QThread::currentThread());
    QVERIFY(system.core()->scansSuspended());

    // Scans are ignored until the resume.
    QVERIFY(system.scan());
    QCOMPARE(system.mappedCount(), 0);
    QVERIFY(traces.contains("Device scan skipped: the system is suspended."));

    QVERIFY(ravonsim::powerEvent("resume"));
    QTRY_VERIFY_WITH_TIMEOUT(system.logContains("System resuming"), ModemTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QVERIFY(!system.core()->scansSuspended());
    QTRY_COMPARE_WITH_TIMEOUT(system.device(1)->state(), int(CCvUsb::eShowTime), ModemTimeout);

    // A second resume notification connects nothing more (its own scan
    // comes after its wait).
    {
        TraceCapture resumed;
        QVERIFY(ravonsim::run("power event 5"));
        QTRY_VERIFY_WITH_TIMEOUT(resumed.contains("SlotDeviceNodeChanged."), ModemTimeout);
        QVERIFY(system.scan());
    }

    // Device-node changes are followed again, and only once each.
    TraceCapture scans;
    QVERIFY(ravonsim::unplug(1));
    QTRY_VERIFY_WITH_TIMEOUT(!system.device(1), ModemTimeout);
    QVERIFY(system.scan());
    // Three removals: the first unplug, the suspend, and this unplug.
    QCOMPARE(system.logCount("Device removed : " + boardZeroHardwareId()), 3);
    QCOMPARE(scans.count("SlotDeviceNodeChanged."), scansPerUnplug);
}

void tst_SystemLoop::failedSuspendBringsTheModemBack()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    TraceCapture traces;
    // The suspend notification alone: the modem keeps its power.
    QVERIFY(ravonsim::run("power event 3"));
    QTRY_VERIFY_WITH_TIMEOUT(traces.contains("Ready to go to suspend"), ModemTimeout);
    QCOMPARE(system.mappedCount(), 0);

    // Code 4 ends the suspend. Scans are allowed again, and the resulting scan maps the modem once
    // more.
    QVERIFY(ravonsim::run("power event 4"));
    QTRY_VERIFY_WITH_TIMEOUT(traces.contains("EVENT_SUSPEND_FAILED received - do nothing"), ModemTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QVERIFY(!system.core()->scansSuspended());
}

void tst_SystemLoop::powerEventsAfterStopDoNothing()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QVERIFY(system.stop());

    TraceCapture traces;
    CCv740Service* core = system.core();
    // The events are sent from a thread of their own. The wait on isFinished ensures the
    // unique_ptr never destroys a QThread that is still running.
    std::unique_ptr<QThread> power(QThread::create([core] {
        core->slotPowerNotification(CCv740Service::EventSuspend);
        core->slotPowerNotification(CCv740Service::EventResumeAutomatic);
    }));
    power->start();
    QTRY_VERIFY_WITH_TIMEOUT(power->isFinished(), ModemTimeout);
    QVERIFY(traces.contains("Device scans not resumed: the system is stopping."));
    QVERIFY(!system.logContains("System resuming"));
    // Nor does a scan.
    QVERIFY(system.scan());
    QCOMPARE(system.mappedCount(), 0);
    // A count of 1 means only the mapping made before stop: neither resume nor scan added the
    // device again.
    QCOMPARE(system.logCount("Device added : [pirlu1] " + boardZeroHardwareId()), 1);
}

void tst_SystemLoop::powerEventTraces_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("2 query suspend") << 2 << QStringList{"EVENT_QUERY_SUSPEND received - nothing done."}
                                     << QStringList();
    QTest::newRow("3 suspend") << 3
                               << QStringList{"EVENT_SUSPEND received - close devices !!",
                                              "Ready to go to suspend"}
                               << QStringList{"System powering down, closing all open devices"};
    QTest::newRow("4 suspend failed") << 4 << QStringList{"EVENT_SUSPEND_FAILED received - do nothing"}
                                      << QStringList();
    QTest::newRow("5 resume automatic")
        << 5 << QStringList{"EVENT_RESUME_AUTOMATIC received - System resxume"}
        << QStringList{"System resuming"};
    QTest::newRow("6 resume")
        << 6 << QStringList{"EVENT_RESUME received - do nothing - EVENT_RESUME_AUTOMATIC is always comming"}
        << QStringList();
    // A code with no handling writes no trace and no log line beyond the session line.
    QTest::newRow("7 other") << 7 << QStringList() << QStringList();
}

// Each power code's own trace lines and system log lines, on a core without
// devices.
void tst_SystemLoop::powerEventTraces()
{
    QFETCH(int, code);
    QFETCH(QStringList, traces);
    QFETCH(QStringList, log);
    setProgramVariant(ProgramVariant::HostService);
    QTemporaryDir dir;
    CCv740Service core;
    core.setSyslogFile(dir.path() + "/syslog.log");
    core.syslogNewSession();

    TraceCapture capture;
    core.slotPowerNotification((unsigned long)code);
    QStringList texts = traceTexts(capture);
    // A resume (or failed suspend) posts a scan; it is not part of the event.
    texts.removeAll(QStringLiteral("SlotDeviceNodeChanged."));
    QCOMPARE(texts, traces);
    QStringList logged;
    for (const QByteArray& line : core.syslogContents().split('\n')) {
        if (!line.isEmpty())
            logged.append(QString::fromLatin1(line.mid(11)));
    }
    QCOMPARE(logged, QStringList{"New session"} + log);
}

void tst_SystemLoop::suspendTracesBusChildrenFromTheLast()
{
    // The modem carries two adapters, which become the bus children that the suspend removes.
    loadWorld(world({modem(QString(), QStringLiteral("<adapter type=\"ethernet\" name=\"eth0\"/>"
                                                     "<adapter type=\"pppoe\" name=\"ppp0\"/>"))}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(system.device(1)->state(), int(CCvUsb::eShowTime), ModemTimeout);

    TraceCapture traces;
    QVERIFY(ravonsim::run("power event 3"));
    QTRY_VERIFY_WITH_TIMEOUT(traces.contains("Ready to go to suspend"), ModemTimeout);
    QStringList texts = traceTexts(traces);
    // Keeps only the event, child-removal and ready lines. The expected order shows the children
    // removed from the last to the first, 2 then 1.
    texts = texts.filter(QRegularExpression(QStringLiteral("^(EVENT_SUSPEND|Remove child|Ready to go)")));
    QCOMPARE(texts, QStringList({"EVENT_SUSPEND received - close devices !!", "Remove child 2",
                                 "Remove child 1", "Ready to go to suspend"}));
    QVERIFY(system.logContains("Device removed : " + boardZeroHardwareId()));
    QCOMPARE(system.mappedCount(), 0);
}

void tst_SystemLoop::stopRemovesDevicesThenClosesFrontEnds()
{
    loadWorld(world({modem()}));
    RunningSystem system;
    QVERIFY(system.start(configXml(servers())));
    QTRY_VERIFY_WITH_TIMEOUT(system.device(1), ModemTimeout);
    QPointer<CCvUsb> device = system.device(1);
    QTRY_COMPARE_WITH_TIMEOUT(device->state(), int(CCvUsb::eShowTime), ModemTimeout);

    QVERIFY(system.stop());
    QVERIFY(!device);
    QCOMPARE(system.mappedCount(), 0);
    const QStringList log = system.log();
    const QString hwid = boardZeroHardwareId();
    // The tail is taken from "System stopping" onward. It shows that the devices are removed
    // before the diagnostics, winhost and telnet front ends are closed, in that order.
    const QStringList tail = log.mid(log.indexOf("System stopping"));
    QCOMPARE(tail, QStringList({"System stopping", "Close management for " + hwid, "Device removed : " + hwid,
                                "Closing diagnostics interfaces", "Closing winhost interface",
                                "Closing telnet console", "System stopped"}));
    // After stop the core holds no front-end server at all.
    QVERIFY(!system.core()->telnetServer() && !system.core()->diagnosticsServer()
            && !system.core()->winhostServer());
}

// Runs the tests under a QCoreApplication without a GUI, so the test functions run on the main
// thread.
QTEST_GUILESS_MAIN(tst_SystemLoop)
#include "tst_systemloop.moc"
