// The state side of the modem device against the simulated modem: the state
// handler, the queued reboot request, show time with AAL5, OAM and the
// adapters, line down, the numbered events, and the configuration element.

#include "devicetestsupport.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvusb.h"

#include <QDomDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <thread>

using namespace devicetest;

namespace {

// A modem whose hooks do what a managed modem's would, reduced to what the
// state side needs: the line manager is the modem's PHY command, the link
// speed a fixed rate.
class StubModem : public CCvUsb
{
public:
    using CCvUsb::CCvUsb;

    // Names of the hooks that ran, in call order. Tests compare the whole list, so any extra hook
    // call fails them.
    QStringList calls;
    // When nonzero, initialize() returns this value instead of succeeding.
    int initializeResult = 0;
    // When nonzero, startLineManager() returns this value without sending the control request.
    int lineManagerResult = 0;
    // When nonzero, updateLinkSpeed() returns this value before touching the rate.
    int linkSpeedResult = 0;
    // Any value of 0 or more is returned in place of the reset.
    int resetResult = -1;   // -1: the plain USB reset
    // The rate is stored in m_downloadSyncRate and given to setLinkSpeed. showTimeLineDownAndClose
    // reads it back as the simulator's linkspeed field.
    std::uint32_t syncRate = 8128;
    // The thread that ran the last reset. Tests compare it with their own thread to show that a
    // queued reboot runs on the event loop's thread.
    Qt::HANDLE resetThread = nullptr;

    // The directory is recorded in the call, so the expected "initialize()" shows that the handler
    // passes an empty directory.
    int initialize(const QString& directory) override
    {
        calls << QStringLiteral("initialize(%1)").arg(directory);
        return initializeResult;
    }
    int startLineManager() override
    {
        calls << QStringLiteral("startLineManager");
        if (lineManagerResult != 0)
            return lineManagerResult;
        // Vendor request 0x12 with value 4 starts the line manager; closeSequence checks that
        // value 5 stops it.
        return controlTransfer(0xC0, 0x12, 4, 1, 0, nullptr);
    }
    int stopLineManager() override
    {
        calls << QStringLiteral("stopLineManager");
        // On a closed (null) device there is nothing to stop, so the call reports success without
        // a transfer.
        return isNull() ? 0 : controlTransfer(0xC0, 0x12, 5, 1, 0, nullptr);
    }
    int updateLinkSpeed() override
    {
        calls << QStringLiteral("updateLinkSpeed");
        if (linkSpeedResult != 0)
            return linkSpeedResult;
        // The rate is stored before the driver is told, so the device already carries the new rate
        // if setLinkSpeed fails.
        m_downloadSyncRate = syncRate;
        return setLinkSpeed(syncRate);
    }
    // The endpoints are fixed: 7 for data in both directions and 6 for OAM. The trace "Start OAM
    // entered (6)" shows the OAM one.
    int aal5Endpoints(int& rx, int& tx, int& oam) override
    {
        rx = 7;
        tx = 7;
        oam = 6;
        return 0;
    }
    int resetDevice() override
    {
        calls << QStringLiteral("resetDevice");
        resetThread = QThread::currentThreadId();
        // A negative resetResult falls through to the real USB reset. That real reset is what
        // softResetFailureEndsInError makes fail through CV740_UsbReset.
        return resetResult >= 0 ? resetResult : CCvUsb::resetDevice();
    }
    // Exposes the protected requestNeedReboot to the tests.
    int needReboot() { return requestNeedReboot(); }

    // What a managed modem does on line down: stop the line manager, OAM and
    // the data path, then wait for the line again.
    void lineDropped()
    {
        stopLineManager();
        QCOMPARE(stopOam(), 0);
        QCOMPARE(stopWan(), 0);
        // When the handler is managed, modem ready starts the line manager again and moves on to
        // line syncing. This is why showTimeLineDownAndClose ends in eLineSyncing.
        setState(eModemReady);
    }
};

// The ethernet adapter eth0 on VPI 8 and VCI 35. aal5Connections reports these two numbers in
// aal5AndAtmInformation.
const char* const Adapter = "<adapter type=\"ethernet\" name=\"eth0\" destination=\"atm0\" vpi=\"8\" vci=\"35\" "
                            "encapsulation=\"1\"/>";

// Builds a configuration whose <device> element holds the given property elements and the given
// interfaces list. Tests pass that <device> element, the first child of the document element, to
// setConfigNode.
QString deviceElement(const QString& properties, const QString& interfaces = QString())
{
    return QStringLiteral("<configuration><device hwid=\"X\">%1<interfaces>%2</interfaces>"
                          "<adsloptions/></device></configuration>")
        .arg(properties, interfaces);
}

} // namespace

class TestCvUsbState : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sameStateDoesNothing();
    void stoppingRefusesChanges_data();
    void stoppingRefusesChanges();
    void handlerActions_data();
    void handlerActions();
    void failuresAskForRebootThroughTheEventLoop_data();
    void failuresAskForRebootThroughTheEventLoop();
    void rebootRequestRules();
    void rebootRequestFromLibraryThread();
    void queuedHandlerAfterCloseDoesNothing();
    void softResetFailureEndsInError();
    void goneDeviceIsNotHandled();
    void setStateFailureStillHandles();
    void refusingDriverCannotNestForEver();

    void showTimeLineDownAndClose();
    void startWanWithInitialisedEngine();
    void startWanWithRunningEngine();
    void startWanFailures_data();
    void startWanFailures();
    void startWanStopsWhenStateChanges();
    void connectOnlyInShowTime();
    void connectFailureIsNotConfigured();
    void stopWanFailures();
    void closeAndDeleteEvent();
    void numberedEvents_data();
    void numberedEvents();
    void closeSequence_data();
    void closeSequence();
    void aal5AndAtmInformation();

    void configurationElement();
    void installInterfaces();
    void installWithoutBus();
};

void TestCvUsbState::init()
{
    // Every test starts from a single modem that has the Adapter loaded and no extra scenario
    // options.
    loadWorld(modemScenario(QString(), QString::fromLatin1(Adapter)));
}

void TestCvUsbState::sameStateDoesNothing()
{
    // Driver state 5 is show time. Asking for the state the driver already reports makes no
    // CV740_SetState call and runs no hook.
    QVERIFY(ravonsim::setDriverState(1, 5));
    StubModem modem(instanceId(), QString());
    ravonsim::clearCallLog();
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QCOMPARE(callCount("CV740_SetState"), 0);
    QVERIFY(modem.calls.isEmpty());
}

// State 7 (stopping) and state 8 (powered off) refuse every change.
void TestCvUsbState::stoppingRefusesChanges_data()
{
    QTest::addColumn<int>("driverState");
    QTest::newRow("stopping") << 7;
    QTest::newRow("powered off") << 8;
}

void TestCvUsbState::stoppingRefusesChanges()
{
    QFETCH(int, driverState);
    QVERIFY(ravonsim::setDriverState(1, driverState));
    StubModem modem(instanceId(), QString());
    TraceCapture traces;
    // setState still returns 0 even though it is refused. Only the trace and the unchanged state
    // show the refusal.
    QCOMPARE(modem.setState(CCvUsb::eIdle), 0);
    QCOMPARE(modem.state(), driverState);
    QVERIFY(traces.contains(QStringLiteral("Device stopping or powering down, no state changes allowed"),
                            "CV740USB"));
    QVERIFY(modem.calls.isEmpty());
    QCOMPARE(callCount("CV740_SetState"), 0);
    // A reboot request is refused the same way.
    traces.clear();
    QCOMPARE(modem.needReboot(), 0);
    QCOMPARE(modem.state(), driverState);
    QVERIFY(traces.contains(QStringLiteral("Device stopping or powering down, no state changes allowed"),
                            "CV740USB"));
}

// Row names give the state numbers: idle 0, configured 2, modem ready 3, line syncing 4, show time
// 5, need reboot 6, powered on 9, error 10. managed=false sets the management data field to
// "disabled".
void TestCvUsbState::handlerActions_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("managed");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<int>("finalState");

    // Managed idle runs initialize with an empty directory, and the state stays 0.
    QTest::newRow("idle") << 3 << 0 << true << QStringList{"initialize()"}
                          << QStringList{"Device idle, initialize."} << 0;
    QTest::newRow("idle, management disabled") << 3 << 0 << false << QStringList() << QStringList() << 0;
    // The handler starts the line manager and then moves the modem on by itself, so the final
    // state is 4 (line syncing), not the requested 3.
    QTest::newRow("modem ready") << 0 << 3 << true << QStringList{"startLineManager"}
                                 << QStringList{"Start the KDSL manager.", "State: Line Syncing."} << 4;
    // With management disabled, modem ready starts nothing and stays at 3.
    QTest::newRow("modem ready, management disabled") << 0 << 3 << false << QStringList() << QStringList() << 3;
    // These target states run no hook and write no trace.
    QTest::newRow("line syncing") << 3 << 4 << true << QStringList() << QStringList() << 4;
    QTest::newRow("configured") << 1 << 2 << true << QStringList() << QStringList() << 2;
    QTest::newRow("powered on") << 0 << 9 << true << QStringList() << QStringList() << 9;
    QTest::newRow("error") << 6 << 10 << true << QStringList() << QStringList() << 10;
    // Show time updates the link speed even when management is disabled, and writes no trace.
    QTest::newRow("show time, management disabled") << 4 << 5 << false << QStringList{"updateLinkSpeed"}
                                                    << QStringList() << 5;
    // Need reboot soft-resets the modem through the real USB reset, since resetResult is -1. A
    // successful reset leaves the state at 6.
    QTest::newRow("need reboot") << 5 << 6 << true << QStringList{"resetDevice"}
                                 << QStringList{"Soft reset the modem."} << 6;
}

void TestCvUsbState::handlerActions()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, managed);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, traces);
    QFETCH(int, finalState);

    QVERIFY(ravonsim::setDriverState(1, from));
    StubModem modem(instanceId(), QString());
    if (!managed)
        modem.setDataField(QStringLiteral("management"), QStringLiteral("disabled"));
    TraceCapture capture;
    QCOMPARE(modem.setState(to), 0);
    QCOMPARE(modem.calls, calls);
    QVERIFY2(capture.containsInOrder(traces, "CV740USB"), qPrintable(capture.dump()));
    // A row with no expected traces also demands that the CV740USB category stays silent.
    if (traces.isEmpty())
        QVERIFY2(capture.lines("CV740USB").isEmpty(), qPrintable(capture.dump()));
    QCOMPARE(modem.state(), finalState);
}

// failing names the step that fails: one of the three StubModem hooks, or, for any other value,
// the driver function passed to addFault. tracesBefore lists the traces expected before the reboot
// request.
void TestCvUsbState::failuresAskForRebootThroughTheEventLoop_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("tracesBefore");

    QTest::newRow("initialize") << 3 << 0 << "initialize" << QStringList{"Device idle, initialize."};
    QTest::newRow("line manager") << 0 << 3 << "lineManager"
                                  << QStringList{"Start the KDSL manager.", "KDSL start failed"};
    // The link-speed step fails before any trace is written.
    QTest::newRow("link speed") << 4 << 5 << "linkSpeed" << QStringList();
    // The data path fails at the first engine-state read, right after the first two set-up traces.
    QTest::newRow("data path") << 4 << 5 << "CV740_Aal5State"
                               << QStringList{"Set up the adapters.", "Check if AAL5 engine state is unknown."};
}

void TestCvUsbState::failuresAskForRebootThroughTheEventLoop()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, failing);
    QFETCH(QStringList, tracesBefore);

    QVERIFY(ravonsim::setDriverState(1, from));
    StubModem modem(instanceId(), QString());
    modem.calls.clear();
    // Only one step is made to fail in each row. Every row expects the same queued reboot.
    if (failing == QLatin1String("initialize"))
        modem.initializeResult = 1;
    else if (failing == QLatin1String("lineManager"))
        modem.lineManagerResult = RAVON_ERR_STALL;
    else if (failing == QLatin1String("linkSpeed"))
        modem.linkSpeedResult = 1;
    else
        addFault(failing.toLatin1().constData());

    TraceCapture traces;
    // The return value is not checked; the state and the traces carry the outcome.
    modem.setState(to);
    // The request set eNeedReboot at once, but the reset waits for the event loop.
    QCOMPARE(modem.state(), int(CCvUsb::eNeedReboot));
    QVERIFY(!modem.calls.contains(QStringLiteral("resetDevice")));
    QVERIFY2(traces.containsInOrder(tracesBefore, "CV740USB"), qPrintable(traces.dump()));
    QVERIFY(!traces.contains(QStringLiteral("Soft reset the modem.")));

    // The reset runs only once the event loop delivers the queued request. QTRY processes events
    // while it waits, for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(modem.calls.contains(QStringLiteral("resetDevice")), 10000);
    // The reset runs on the test thread, the thread that runs the event loop.
    QCOMPARE(modem.resetThread, QThread::currentThreadId());
    QVERIFY(traces.contains(QStringLiteral("Soft reset the modem."), "CV740USB"));
    // The reboot request results in exactly one reset.
    QCOMPARE(modem.calls.count(QStringLiteral("resetDevice")), 1);
}

void TestCvUsbState::rebootRequestRules()
{
    // In state 6 a reboot request is already met. It returns 0 with no driver call, and processing
    // events afterwards runs no hook.
    QVERIFY(ravonsim::setDriverState(1, 6));
    StubModem modem(instanceId(), QString());
    ravonsim::clearCallLog();
    // Already there: nothing, not even an event.
    QCOMPARE(modem.needReboot(), 0);
    QCOMPARE(callCount("CV740_SetState"), 0);
    QCoreApplication::processEvents();
    QVERIFY(modem.calls.isEmpty());

    QVERIFY(ravonsim::setDriverState(1, 4));
    QCOMPARE(modem.needReboot(), 0);
    // From line syncing (4) the request makes a single SetState call with state=6. The reset
    // follows through the event loop.
    QCOMPARE(callCount("CV740_SetState", "state=6"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(modem.calls, QStringList{"resetDevice"}, 10000);

    // A refused driver state is reported, and no handling is queued for it.
    modem.calls.clear();
    QVERIFY(ravonsim::setDriverState(1, 4));
    addFault("CV740_SetState", "state=6", true, RAVON_ERR_GEN_FAILURE);
    // The driver refuses need reboot. The refusal code is returned, the state stays 4, and no
    // reset is queued.
    QCOMPARE(modem.needReboot(), RAVON_ERR_GEN_FAILURE);
    QCOMPARE(modem.state(), 4);
    QCoreApplication::processEvents();
    QVERIFY(modem.calls.isEmpty());
}

void TestCvUsbState::rebootRequestFromLibraryThread()
{
    QVERIFY(ravonsim::setDriverState(1, 5));
    StubModem modem(instanceId(), QString());
    // The request comes from a thread that has no event loop. The state changes at once, and the
    // reset is still delivered on the test thread.
    std::thread other([&modem] { modem.needReboot(); });
    other.join();
    QCOMPARE(modem.state(), int(CCvUsb::eNeedReboot));
    QTRY_VERIFY_WITH_TIMEOUT(modem.calls.contains(QStringLiteral("resetDevice")), 10000);
    QCOMPARE(modem.resetThread, QThread::currentThreadId());
}

void TestCvUsbState::queuedHandlerAfterCloseDoesNothing()
{
    QVERIFY(ravonsim::setDriverState(1, 5));
    StubModem modem(instanceId(), QString());
    // A reboot request is queued, then the device is closed before it runs.
    QCOMPARE(modem.needReboot(), 0);
    QVERIFY(modem.closeDevice());
    modem.calls.clear();
    ravonsim::clearCallLog();
    // This delivers the request queued before the close. It must find the device closed and do
    // nothing.
    QCoreApplication::sendPostedEvents(&modem);
    // The closed device reads as idle, but nothing initialises or resets it.
    QVERIFY2(modem.calls.isEmpty(), qPrintable(modem.calls.join(QLatin1Char(' '))));
    // Every call-log line begins with its function name, as closeSequence also relies on. Here no
    // CV740_ call may appear.
    for (const std::string& line : ravonsim::callLog())
        QVERIFY2(line.find("CV740_") != 0, line.c_str());
    // The modem itself was left as the request set it.
    StubModem reopened(instanceId(), QString());
    // A new object on the same instance reads eNeedReboot, so closing did not undo the state the
    // request had set.
    QCOMPARE(reopened.state(), int(CCvUsb::eNeedReboot));
}

void TestCvUsbState::softResetFailureEndsInError()
{
    QVERIFY(ravonsim::setDriverState(1, 5));
    StubModem modem(instanceId(), QString());
    TraceCapture traces;
    addFault("CV740_UsbReset", "", true, RAVON_ERR_NOT_READY);
    modem.setState(CCvUsb::eNeedReboot);
    QCOMPARE(modem.state(), int(CCvUsb::eError));
    // The error property carries the failing reset's code. That code is the injected
    // RAVON_ERR_NOT_READY, which the test expects as 21.
    QCOMPARE(modem.property("error").toString(), QStringLiteral("Reboot failed code [21]"));
    // The status is read after the failure, because the expected trace includes the device status
    // value.
    const int status = modem.status();
    QVERIFY2(traces.containsInOrder({"Soft reset the modem.",
                                     QStringLiteral("Reset failed : Device status = %1").arg(status)},
                                    "CV740USB"),
             qPrintable(traces.dump()));
    // Nothing leaves the error state by itself.
    QCoreApplication::processEvents();
    QCOMPARE(modem.state(), int(CCvUsb::eError));
}

void TestCvUsbState::goneDeviceIsNotHandled()
{
    StubModem modem(instanceId(), QString());
    QVERIFY(ravonsim::unplug(1));
    TraceCapture traces;
    // After the unplug the handle is stale. The handler traces status 0 and runs no hook.
    modem.handleState();
    QVERIFY(traces.contains(QStringLiteral("Device status=0 (Device gone)."), "CV740USB"));
    QVERIFY(modem.calls.isEmpty());
    // The stale handle reads eStopping: no change is accepted.
    QCOMPARE(modem.setState(CCvUsb::eNeedReboot), 0);
    // setState returns 0, but the state stays eStopping because a stopping device accepts no
    // change.
    QCOMPARE(modem.state(), int(CCvUsb::eStopping));
}

// A driver that refuses every state (a stale handle reads idle) while
// initialising sets a state, as the managed modem does: the handler of idle
// would start initialising again inside itself until the stack ran out. The
// nesting stops, and no reset is queued for a state that was never entered.
void TestCvUsbState::refusingDriverCannotNestForEver()
{
    // initialize sets a state from inside itself. With every SetState refused, the driver keeps
    // reading idle, so each call re-enters the idle handler.
    class SettingModem : public StubModem
    {
    public:
        using StubModem::StubModem;
        int initialize(const QString& directory) override
        {
            StubModem::initialize(directory);
            return setState(eInitialzing);
        }
    };
    SettingModem modem(instanceId(), QString());
    // With false, every SetState call fails, not only the first.
    addFault("CV740_SetState", "", false, RAVON_ERR_GEN_FAILURE);
    TraceCapture traces;
    modem.handleState();
    QVERIFY(traces.contains(QStringLiteral("State handling nested too deeply, state 0 left as it is."),
                            "CV740USB"));
    // The nesting limit caps the work at a handful of initialize calls (at most 8 hook calls)
    // instead of unbounded recursion.
    QVERIFY(modem.calls.size() <= 8);
    // Delivering all posted events runs nothing more, so no reset was queued for the refused
    // state.
    QCoreApplication::sendPostedEvents();
    QVERIFY(modem.calls.size() <= 8);
    QCOMPARE(modem.state(), 0);
}

void TestCvUsbState::setStateFailureStillHandles()
{
    StubModem modem(instanceId(), QString());
    addFault("CV740_SetState", "state=3", true, RAVON_ERR_GEN_FAILURE);
    // SetState to 3 fails, and setState returns that code.
    QCOMPARE(modem.setState(CCvUsb::eModemReady), RAVON_ERR_GEN_FAILURE);
    // The handler ran for the state the driver kept.
    QCOMPARE(modem.calls, QStringList{"initialize()"});
    // setDriverState changes the driver's state without running the handler, so the calls list
    // stays at its one entry.
    QCOMPARE(modem.setDriverState(4), 0);
    QCOMPARE(modem.state(), 4);
    QCOMPARE(modem.calls.size(), 1);
}

void TestCvUsbState::showTimeLineDownAndClose()
{
    QDomDocument doc;
    // Enables OAM and selects usb11_mode iso2. The eth0 interface already exists in the scenario,
    // so the set-up finds an adapter to configure.
    QVERIFY(doc.setContent(deviceElement(QStringLiteral("<property name=\"oam\" value=\"enabled\"/>"
                                                        "<property name=\"usb11_mode\" value=\"iso2\"/>"),
                                         QStringLiteral("<interface type=\"ethernet\" name=\"eth0\"/>"))));
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setConfigNode(doc.documentElement().firstChildElement()), 0);

    QList<QPair<CCvUsb*, QString>> configureCalls;
    // configure is emitted during the set-up itself, carrying the device and the adapter. The
    // lambda records the adapter's interface name.
    connect(&modem, &CCvUsb::configure, this, [&](CCvUsb* device, CCvAdapter* adapter) {
        configureCalls.append(qMakePair(device, adapter->interfaceName()));
    });
    QSignalSpy configured(&modem, &CCvUsb::configured);
    QSignalSpy usbError(&modem, &CCvUsb::usbError);
    TraceCapture traces;

    // Line manager, then line syncing.
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    // The managed modem-ready handler started the line manager and moved the state on to
    // eLineSyncing by itself.
    QCOMPARE(modem.state(), int(CCvUsb::eLineSyncing));
    QCOMPARE(modemField(1, "linemanager"), QStringLiteral("1"));

    // Line up: the system core asks for show time.
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QCOMPARE(modem.state(), int(CCvUsb::eShowTime));
    QVERIFY2(traces.containsInOrder({"Set up the adapters.",
                                     "Check if AAL5 engine state is unknown.",
                                     "Select alternate settings.",
                                     "set alternate of interface 1 to 3",
                                     "Initialize the AAL5 engine.",
                                     "Start OAM.",
                                     "Start OAM entered (6)",
                                     "Outendpoint translated (1-2)",
                                     "Starting OAM : Interface = 1 - Endpoint = 2",
                                     "Check if AAL5 engine state is initialized or stopped.",
                                     "Start the AAL5 engine.",
                                     "Look for network interfaces on the bus."},
                                    "CV740USB"),
             qPrintable(traces.dump()));
    // Interface 1 ends at alternate setting 3, the value the trace reports.
    QCOMPARE(simAlternate(1), 3);
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("2"));
    QCOMPARE(modemField(1, "oam"), QStringLiteral("1"));
    // The simulator holds the stub's fixed sync rate of 8128.
    QCOMPARE(modemField(1, "linkspeed"), QStringLiteral("8128"));
    // The set-up emits usbError exactly once, with 0 as its second argument.
    QCOMPARE(usbError.count(), 1);
    QCOMPARE(usbError.at(0).at(1).value<unsigned long>(), 0ul);
    // configure is delivered within the set-up; the adapters connect later.
    QCOMPARE(configureCalls.size(), 1);
    QCOMPARE(configureCalls.at(0).first, static_cast<CCvUsb*>(&modem));
    QCOMPARE(configureCalls.at(0).second, QStringLiteral("eth0"));
    QCOMPARE(configured.count(), 0);
    QCOMPARE(modemField(1, "connected"), QStringLiteral("0"));
    // configured arrives only after the posted adapter connection runs on the event loop, which is
    // when eth0 becomes connected.
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, 10000);
    QCOMPARE(modemField(1, "connected"), QStringLiteral("1"));

    // Line down: the modem leaves show time and the data path stops.
    QVERIFY(ravonsim::lineDown(1));
    // Stopping the data path leaves the engine stopped (aal5 3), not uninitialised. The next show
    // time therefore skips initialisation.
    modem.lineDropped();
    QCOMPARE(modem.state(), int(CCvUsb::eLineSyncing));
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("3"));
    QCOMPARE(modemField(1, "oam"), QStringLiteral("0"));

    // Line up again: the engine is stopped, not idle; OAM starts again.
    QVERIFY(ravonsim::lineUp(1));
    // Clears the earlier traces so the checks below see only the second set-up.
    traces.clear();
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QVERIFY(!traces.contains(QStringLiteral("Initialize the AAL5 engine.")));
    QVERIFY2(traces.containsInOrder({"Start OAM.", "Start the AAL5 engine."}, "CV740USB"), qPrintable(traces.dump()));
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("2"));
    QCOMPARE(modemField(1, "oam"), QStringLiteral("1"));
    // configure is emitted again on every entry to show time.
    QCOMPARE(configureCalls.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 2, 10000);
    QCOMPARE(modemField(1, "connected"), QStringLiteral("1"));

    // Close: OAM, the data path and the line manager stop, then the handles go.
    modem.calls.clear();
    // The only hook that closing calls is stopLineManager. OAM, the engine and the adapter are
    // stopped, and every handle is closed.
    QVERIFY(modem.closeDevice());
    QCOMPARE(modem.calls, QStringList{"stopLineManager"});
    QCOMPARE(modemField(1, "oam"), QStringLiteral("0"));
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("3"));
    QCOMPARE(modemField(1, "connected"), QStringLiteral("0"));
    QCOMPARE(modemField(1, "linemanager"), QStringLiteral("0"));
    QCOMPARE(modemField(1, "handles"), QStringLiteral("0"));
    QVERIFY(modem.isNull());
}

// The engine is initialised by hand (engine state 1) before startWan. startWan still selects the
// alternate setting, but it does not initialise the engine again and goes straight to starting it.
// OAM is not enabled in this test, and no OAM start is seen.
void TestCvUsbState::startWanWithInitialisedEngine()
{
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QCOMPARE(modem.setAlternateSetting(1, 1), 0);
    QCOMPARE(modem.initAal5(7, 7), 0);
    int engine = -1;
    QCOMPARE(modem.aal5State(engine), 0);
    QCOMPARE(engine, 1);
    ravonsim::clearCallLog();
    TraceCapture traces;
    QCOMPARE(modem.startWan(), 0);
    QCOMPARE(callCount("CV740_SetAlternateSetting"), 1);
    QCOMPARE(callCount("CV740_Aal5Init"), 0);
    QCOMPARE(callCount("CV740_StartOam"), 0);
    QCOMPARE(callCount("CV740_Aal5Start"), 1);
    QVERIFY(!traces.contains(QStringLiteral("Initialize the AAL5 engine.")));
    QVERIFY(!traces.contains(QStringLiteral("Start OAM.")));
}

void TestCvUsbState::startWanWithRunningEngine()
{
    // OAM is enabled so that a second startWan would show an OAM start if it repeated the set-up.
    StubModem modem(instanceId(), QString());
    modem.setDataField(QStringLiteral("oam"), QStringLiteral("enabled"));
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("2"));
    QSignalSpy configure(&modem, &CCvUsb::configure);
    QSignalSpy configured(&modem, &CCvUsb::configured);
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, 10000);

    ravonsim::clearCallLog();
    QCOMPARE(modem.startWan(), 0);
    // With the engine already running (aal5 2), startWan returns 0 without configuring, starting
    // OAM or starting the engine.
    QCOMPARE(configure.count(), 0);
    QCOMPARE(callCount("CV740_StartOam"), 0);
    QCOMPARE(callCount("CV740_Aal5Start"), 0);
    // The short wait gives any posted connection time to run. None arrives, so configured stays at
    // 1.
    QTest::qWait(20);
    QCOMPARE(configured.count(), 1);
}

// Each row fails the named driver function on every call with code 31 and gives startWan's
// expected return. The aal5 column shows where the engine was left: 0 untouched, 1 initialised, 2
// started.
void TestCvUsbState::startWanFailures_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("match");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("aal5");

    QTest::newRow("first engine state") << "CV740_Aal5State" << "" << 31 << "0";
    QTest::newRow("alternate setting") << "CV740_SetAlternateSetting" << "" << 31 << "0";
    // A failed endpoint translation returns 1, not the injected 31.
    QTest::newRow("endpoint translation") << "CV740_GetAlternateSetting" << "" << 1 << "0";
    QTest::newRow("engine init") << "CV740_Aal5Init" << "" << 31 << "0";
    QTest::newRow("oam") << "CV740_StartOam" << "" << 31 << "1";
    QTest::newRow("engine start") << "CV740_Aal5Start" << "" << 31 << "1";
    // When the adapter list cannot be read, the engine has already started and stays running.
    QTest::newRow("adapter list") << "CVBUS_EnumerateChilds" << "" << 31 << "2";
}

void TestCvUsbState::startWanFailures()
{
    QFETCH(QString, function);
    QFETCH(QString, match);
    QFETCH(int, result);
    QFETCH(QString, aal5);

    StubModem modem(instanceId(), QString());
    modem.setDataField(QStringLiteral("oam"), QStringLiteral("enabled"));
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QSignalSpy configure(&modem, &CCvUsb::configure);
    QSignalSpy configured(&modem, &CCvUsb::configured);
    addFault(function.toLatin1().constData(), match.toLatin1().constData(), false, 31);
    QCOMPARE(modem.startWan(), result);
    QCOMPARE(modemField(1, "aal5"), aal5);
    // On any failure, no configure is emitted. After events are processed, no configured follows
    // either, so no connection was posted.
    QCOMPARE(configure.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(configured.count(), 0);
}

void TestCvUsbState::startWanStopsWhenStateChanges()
{
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    // The receiver of configure finds the adapter unusable and asks for a reboot.
    connect(&modem, &CCvUsb::configure, this, [&modem](CCvUsb* device, CCvAdapter*) {
        // A direct setState(eNeedReboot) runs the handler at once, unlike requestNeedReboot, so
        // the reset has already happened before this call returns.
        QCOMPARE(device, static_cast<CCvUsb*>(&modem));
        device->setState(CCvUsb::eNeedReboot);
    });
    QSignalSpy configured(&modem, &CCvUsb::configured);
    TraceCapture traces;
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QCOMPARE(modem.state(), int(CCvUsb::eNeedReboot));
    QCOMPARE(modem.calls.count(QStringLiteral("resetDevice")), 1);
    // The set-up stopped: no reboot request of its own, no adapter connection.
    QVERIFY(traces.contains(QStringLiteral("Device state changed while configuring the adapters, set-up stopped."),
                            "CV740USB"));
    // The short wait lets posted events run. No connection follows, and no second reset.
    QTest::qWait(20);
    QCOMPARE(configured.count(), 0);
    QCOMPARE(modem.calls.count(QStringLiteral("resetDevice")), 1);
    QCOMPARE(modemField(1, "connected"), QStringLiteral("0"));
}

void TestCvUsbState::connectOnlyInShowTime()
{
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    // The line drops before the posted connection runs.
    QCOMPARE(modem.setDriverState(CCvUsb::eModemReady), 0);
    // setDriverState moved the driver back to modem ready without running the handler. When the
    // connection posted during show time is delivered, it sees that state and connects nothing.
    QSignalSpy configured(&modem, &CCvUsb::configured);
    ravonsim::clearCallLog();
    QCoreApplication::sendPostedEvents(&modem);
    QCOMPARE(configured.count(), 0);
    QCOMPARE(callCount("CVETH_Connect"), 0);

    // Posted again in show time, it connects.
    QCOMPARE(modem.setDriverState(CCvUsb::eShowTime), 0);
    // The same connection event, posted once the driver is back in show time, connects eth0 and
    // emits configured with the device.
    QCoreApplication::postEvent(&modem, new QEvent(static_cast<QEvent::Type>(CCvUsb::EventConnectAdapters)));
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, 10000);
    QCOMPARE(configured.at(0).at(0).value<CCvUsb*>(), static_cast<CCvUsb*>(&modem));
    QCOMPARE(callCount("CVETH_Connect"), 1);
}

void TestCvUsbState::connectFailureIsNotConfigured()
{
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QSignalSpy configured(&modem, &CCvUsb::configured);
    TraceCapture traces;
    // The connection fails once with the injected code. That code appears in the trace, and
    // configured is not emitted.
    addFault("CVETH_Connect", "", true, RAVON_ERR_NOT_READY);
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QTRY_VERIFY_WITH_TIMEOUT(traces.contains(QStringLiteral("Connecting adapter 'eth0' failed (21).")), 10000);
    QCoreApplication::processEvents();
    QCOMPARE(configured.count(), 0);

    // The adapter list cannot be read: nothing happens.
    addFault("CVBUS_EnumerateChilds", "", true);
    // When the adapter list cannot be read, the posted connection attempts nothing. The single
    // CVETH_Connect counted is the failed attempt from above.
    QCoreApplication::postEvent(&modem, new QEvent(static_cast<QEvent::Type>(CCvUsb::EventConnectAdapters)));
    QCoreApplication::sendPostedEvents(&modem);
    QCOMPARE(configured.count(), 0);
    QCOMPARE(callCount("CVETH_Connect"), 1);
}

void TestCvUsbState::stopWanFailures()
{
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QSignalSpy configured(&modem, &CCvUsb::configured);
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, 10000);

    // stopWan reads the adapter list first. When that read fails, the error is returned and the
    // engine keeps running.
    addFault("CVBUS_EnumerateChilds", "buffer=1", true, RAVON_ERR_TIMEOUT);
    QCOMPARE(modem.stopWan(), RAVON_ERR_TIMEOUT);
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("2"));
    addFault("CV740_Aal5State", "", true, RAVON_ERR_TIMEOUT);
    QCOMPARE(modem.stopWan(), RAVON_ERR_TIMEOUT);
    QCOMPARE(modemField(1, "connected"), QStringLiteral("0"));   // disconnected before the state read
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("2"));
    // A failed engine stop is returned once. The next stopWan stops the engine (aal5 3).
    addFault("CV740_Aal5Stop", "", true, RAVON_ERR_GEN_FAILURE);
    QCOMPARE(modem.stopWan(), RAVON_ERR_GEN_FAILURE);
    QCOMPARE(modem.stopWan(), 0);
    QCOMPARE(modemField(1, "aal5"), QStringLiteral("3"));
    // Not running: nothing to stop.
    ravonsim::clearCallLog();
    // With the engine already stopped, stopWan returns 0 and neither stops the engine nor
    // disconnects adapters.
    QCOMPARE(modem.stopWan(), 0);
    QCOMPARE(callCount("CV740_Aal5Stop"), 0);
    QCOMPARE(callCount("CVETH_Disconnect"), 0);
}

void TestCvUsbState::closeAndDeleteEvent()
{
    // QPointer turns null when the object is deleted, which is how the test sees the event's
    // delete.
    QPointer<StubModem> modem = new StubModem(instanceId(), QString());
    QCoreApplication::postEvent(modem, new QEvent(static_cast<QEvent::Type>(CCvUsb::EventCloseAndDelete)));
    // Posting the event changes nothing until the event loop delivers it; the handle is still
    // open.
    QCOMPARE(modemField(1, "handles"), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(modem.isNull(), 20000);
    QCOMPARE(modemField(1, "handles"), QStringLiteral("0"));
}

void TestCvUsbState::numberedEvents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("effect");

    // The numbers are what the system core and plug-ins post to a device.
    QTest::newRow("1007 runs the state handler") << 1007 << "handler";
    // Each row's type is sent to a modem in show time whose driver reports need reboot. Only 1007
    // should reset it, 1008 should delete it, and 1009 should connect the adapters again.
    QTest::newRow("1008 closes and deletes") << 1008 << "deleted";
    QTest::newRow("1009 connects the adapters") << 1009 << "configured";
    QTest::newRow("1006 is not a device event") << 1006 << "none";
    QTest::newRow("1010 is not a device event") << 1010 << "none";
}

void TestCvUsbState::numberedEvents()
{
    QFETCH(int, type);
    QFETCH(QString, effect);

    QPointer<StubModem> modem = new StubModem(instanceId(), QString());
    QCOMPARE(modem->setState(CCvUsb::eModemReady), 0);
    QCOMPARE(modem->setState(CCvUsb::eShowTime), 0);
    QSignalSpy configured(modem.data(), &CCvUsb::configured);
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, 10000);
    // The driver asks for a soft reset; nothing has handled it yet.
    QCOMPARE(modem->setDriverState(CCvUsb::eNeedReboot), 0);
    // The other rows put the driver back in show time, so a stray handler run would not reset
    // anything.
    if (effect != QLatin1String("handler"))
        QCOMPARE(modem->setDriverState(CCvUsb::eShowTime), 0);
    modem->calls.clear();

    const QEvent::Type eventType = static_cast<QEvent::Type>(type);
    if (effect == QLatin1String("deleted")) {
        QCoreApplication::postEvent(modem.data(), new QEvent(eventType));
        QTRY_VERIFY_WITH_TIMEOUT(modem.isNull(), 20000);
        QCOMPARE(modemField(1, "handles"), QStringLiteral("0"));
        return;
    }
    // sendEvent delivers the event synchronously, so its effect can be checked right after the
    // call.
    QEvent event(eventType);
    QCoreApplication::sendEvent(modem.data(), &event);
    QCOMPARE(modem->calls.contains(QStringLiteral("resetDevice")), effect == QLatin1String("handler"));
    // Only 1009 adds a second configured signal.
    QCOMPARE(configured.count(), effect == QLatin1String("configured") ? 2 : 1);
    QVERIFY(!modem->isNull());
    // The modem was created with new, and only the 1008 row deletes it.
    delete modem.data();
}

// When an injected step fails, closing carries on with the remaining steps.
void TestCvUsbState::closeSequence_data()
{
    QTest::addColumn<QString>("failing");   // a stop step that fails: closing goes on
    QTest::newRow("all steps succeed") << "";
    QTest::newRow("OAM stop fails") << "CV740_StopOam";
    QTest::newRow("adapter list fails") << "CVBUS_EnumerateChilds";
    QTest::newRow("engine stop fails") << "CV740_Aal5Stop";
    QTest::newRow("endpoint close fails") << "CV740_CloseEndpoint";
}

void TestCvUsbState::closeSequence()
{
    QFETCH(QString, failing);

    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QSignalSpy configured(&modem, &CCvUsb::configured);
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, 10000);
    // One endpoint shared by three openers, one by a single opener.
    const unsigned long shared = modem.openEndpoint(0, 0, true);
    // Opening the same endpoint again returns the same handle. After three opens, the simulator
    // still counts two endpoints.
    QCOMPARE(modem.openEndpoint(0, 0, true), shared);
    QCOMPARE(modem.openEndpoint(0, 0, true), shared);
    QVERIFY(modem.openEndpoint(2, 1, true) != 0);
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("2"));

    ravonsim::clearCallLog();
    if (!failing.isEmpty())
        addFault(failing.toLatin1().constData(), "", true, RAVON_ERR_GEN_FAILURE);
    QVERIFY(modem.closeDevice());

    // OAM, the data path and the line manager stop first, then each endpoint
    // is closed once whatever its count, and the driver handle last.
    QStringList functions;
    for (const std::string& line : ravonsim::callLog()) {
        const QString text = QString::fromStdString(line);
        // The function name is the text before the first space of a call-log line.
        functions << text.left(text.indexOf(QLatin1Char(' ')));
    }
    const int oam = functions.indexOf(QStringLiteral("CV740_StopOam"));
    const int list = functions.indexOf(QStringLiteral("CVBUS_EnumerateChilds"));
    const int lineManager = functions.indexOf(QStringLiteral("CV740_UsbControl"));
    const int firstEndpoint = functions.indexOf(QStringLiteral("CV740_CloseEndpoint"));
    QVERIFY2(oam == 0, qPrintable(functions.join(QLatin1Char(' '))));
    // The order is: stop OAM, read the adapter list (to stop the data path), stop the line
    // manager, then close the endpoints.
    QVERIFY2(oam < list && list < lineManager && lineManager < firstEndpoint,
             qPrintable(functions.join(QLatin1Char(' '))));
    // Value 5 of request 0x12 stops the line manager, and it is sent only once.
    QCOMPARE(callCount("CV740_UsbControl", "request=0x12 value=5"), 1);
    // The endpoint opened three times is closed once, the same as the one opened once.
    QCOMPARE(functions.count(QStringLiteral("CV740_CloseEndpoint")), 2);
    QCOMPARE(functions.last(), QStringLiteral("CV740_CloseDevice"));
    QCOMPARE(functions.count(QStringLiteral("CV740_CloseDevice")), 1);
    QVERIFY(modem.isNull());
    // The endpoint map is emptied along with the handle.
    QVERIFY(modem.endpointMap().isEmpty());
    QCOMPARE(modemField(1, "handles"), QStringLiteral("0"));
}

// Before the engine is initialised, opening a channel returns 0.
void TestCvUsbState::aal5AndAtmInformation()
{
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setAlternateSetting(1, 1), 0);
    // A channel needs the engine initialised.
    QCOMPARE(modem.openAal5Channel(1, 0, true), 0ul);
    QCOMPARE(modem.setState(CCvUsb::eModemReady), 0);
    QCOMPARE(modem.setState(CCvUsb::eShowTime), 0);
    QSignalSpy configured(&modem, &CCvUsb::configured);
    QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, 10000);

    ravonsim::clearCallLog();
    const unsigned long channel = modem.openAal5Channel(1, 0, true);
    QVERIFY(channel != 0);
    QCOMPARE(modem.aal5ChannelHandle(1, 0), channel);
    QCOMPARE(modem.openAal5Channel(1, 0, true), channel);
    // Endpoint map keys are "vpi\vci". The second open only raises the count to 2; the driver saw
    // a single Aal5Open.
    QCOMPARE(modem.endpointMap().value(QStringLiteral("1\\0")).refCount, 2);
    QCOMPARE(callCount("CV740_Aal5Open"), 1);

    std::uint32_t count = 0;
    // The one connection is eth0's.
    QCOMPARE(modem.aal5ConnectionCount(count), 0);
    QCOMPARE(count, 1u);
    std::uint8_t entries[8];
    QCOMPARE(modem.aal5Connections(entries, sizeof entries), 0);
    // Each connection entry holds 16-bit little-endian values, with the VPI in bytes 0 and 1 and
    // the VCI in bytes 4 and 5. This gives 8 and 35 for eth0.
    QCOMPARE(entries[0] | (entries[1] << 8), 8);
    QCOMPARE(entries[4] | (entries[5] << 8), 35);
    std::uint8_t info[16];
    QCOMPARE(modem.aal5Info(8, 35, info, sizeof info, 0), 0);
    // A pair with no connection returns RAVON_ERR_NOT_FOUND.
    QCOMPARE(modem.aal5Info(0, 99, info, sizeof info, 0), RAVON_ERR_NOT_FOUND);
    std::uint8_t atm[CCvUsb::AtmInfoSize];
    QCOMPARE(modem.atmInfo(atm, sizeof atm, true), 0);
    // The call log shows AtmInfoSize as size=52, passed with reset=1.
    QCOMPARE(callCount("CV740_AtmInfo", "size=52 reset=1"), 1);
    // A 40-byte buffer is smaller than AtmInfoSize and is refused.
    QCOMPARE(modem.atmInfo(atm, 40, false), RAVON_ERR_INSUFFICIENT_BUFFER);
}

void TestCvUsbState::configurationElement()
{
    QDomDocument doc;
    // The nameless property element has no name and is skipped; no data field has an empty name.
    QVERIFY(doc.setContent(deviceElement(QStringLiteral("<property name=\"usb11_mode\" value=\"iso2\"/>"
                                                        "<property name=\"usb11_max_bulk\" value=\"2000\"/>"
                                                        "<property name=\"management\" value=\"enabled\"/>"
                                                        "<property value=\"nameless\"/>"))));
    const QDomElement element = doc.documentElement().firstChildElement();
    StubModem modem(instanceId(), QString());
    QCOMPARE(modem.setConfigNode(element), 0);
    QCOMPARE(modem.configNode(), CDomNode(element));
    QCOMPARE(modem.property("usb11_mode").toString(), QStringLiteral("iso2"));
    QCOMPARE(modem.property("usb11_max_bulk").toInt(), 2000);
    QVERIFY(!modem.hasDataField(""));

    // A property write goes back into its element; others add nothing.
    CPropertyObject* object = &modem;
    // Writing a property that came from the element writes the new value back into that property
    // element.
    QVERIFY(object->setProperty("usb11_mode", QStringLiteral("bulk")));
    QCOMPARE(element.firstChildElement(QStringLiteral("property")).attribute(QStringLiteral("value")),
             QStringLiteral("bulk"));
    // A data field backed by a property element updates that element. A new name such as fresh
    // adds no element, so four property elements remain.
    QVERIFY(object->setDataField(QStringLiteral("usb11_max_bulk"), 6000));
    QVERIFY(object->setDataField(QStringLiteral("fresh"), 1));
    QCOMPARE(doc.toString().count(QStringLiteral("<property")), 4);
    QVERIFY(doc.toString().contains(QStringLiteral("value=\"6000\"")));
    QVERIFY(!doc.toString().contains(QStringLiteral("fresh")));
    // A meta property the class refuses to write is not written back.
    QVERIFY(!object->setProperty("busEnabled", true));
    // serial reads "unknown". setProperty reports success, yet the value stays "unknown".
    QCOMPARE(object->property("serial").toString(), QStringLiteral("unknown"));
    QVERIFY(object->setProperty("serial", QStringLiteral("ignored")));
    QCOMPARE(object->property("serial").toString(), QStringLiteral("unknown"));

    // A copy does not carry the element.
    CCvUsb copy(modem);
    // The copy starts with no element, so its property write never reaches the original document.
    QVERIFY(copy.configNode().isNull());
    QVERIFY(copy.setProperty("usb11_mode", QStringLiteral("iso4")));
    QCOMPARE(element.firstChildElement(QStringLiteral("property")).attribute(QStringLiteral("value")),
             QStringLiteral("bulk"));

    // A null element clears nothing but the element itself.
    QCOMPARE(modem.setConfigNode(CDomNode()), 0);
    // Clearing the element keeps the values that were already read from it.
    QVERIFY(modem.configNode().isNull());
    QCOMPARE(modem.property("usb11_mode").toString(), QStringLiteral("bulk"));
}

void TestCvUsbState::installInterfaces()
{
    QDomDocument doc;
    QVERIFY(doc.setContent(deviceElement(QString(),
                                         QStringLiteral("<interface type=\"ethernet\" name=\"eth0\"/>"
                                                        "<interface type=\"pppoe\" name=\"ppp1\"/>"
                                                        "<interface type=\"pppoa\" name=\"pppoa1\"/>"
                                                        "<interface type=\"atm\" name=\"atm9\"/>"))));
    StubModem modem(instanceId(), QString());
    TraceCapture traces;
    QCOMPARE(modem.setConfigNode(doc.documentElement().firstChildElement()), 0);
    // eth0 already exists and is not reported. pppoe and pppoa are added through the bus. The atm
    // interface is reported as not found but is never added.
    QVERIFY2(traces.containsInOrder({"Interface type : pppoe with name 'ppp1' not found.", "Interface added.",
                                     "Interface type : pppoa with name 'pppoa1' not found.", "Interface added.",
                                     "Interface type : atm with name 'atm9' not found."},
                                    "CV740USB"),
             qPrintable(traces.dump()));
    QCOMPARE(traces.count(QStringLiteral("Interface added.")), 2);
    QVERIFY(!traces.dump().contains(QStringLiteral("'eth0' not found")));
    // Each added interface goes to the bus with the hardware id that belongs to its type.
    QCOMPARE(callCount("CVBUS_AddChildDevice", "hwid=CVPPPOEID name=ppp1"), 1);
    QCOMPARE(callCount("CVBUS_AddChildDevice", "hwid=CVPPPOAID name=pppoa1"), 1);
    QCOMPARE(callCount("CVBUS_AddChildDevice"), 2);
    // Three children: the existing eth0 and the two new ones.
    QCOMPARE(modemField(1, "children"), QStringLiteral("3"));

    // The same configuration again adds nothing.
    traces.clear();
    // Running the install again finds every added interface and adds nothing.
    QCOMPARE(modem.installInterfaces(), 0);
    QCOMPARE(callCount("CVBUS_AddChildDevice"), 2);
    QCOMPARE(modemField(1, "children"), QStringLiteral("3"));
    QCOMPARE(traces.count(QStringLiteral("Interface added.")), 0);

    // A refused addition is not reported as added.
    QVERIFY(doc.setContent(deviceElement(QString(), QStringLiteral("<interface type=\"pppoe\" name=\"ppp2\"/>"))));
    // The bus refuses the addition. The interface is reported as not found but never as added, and
    // the child count stays at 3.
    addFault("CVBUS_AddChildDevice", "", true, RAVON_ERR_GEN_FAILURE);
    traces.clear();
    QCOMPARE(modem.setConfigNode(doc.documentElement().firstChildElement()), 0);
    QVERIFY(traces.contains(QStringLiteral("Interface type : pppoe with name 'ppp2' not found.")));
    QCOMPARE(traces.count(QStringLiteral("Interface added.")), 0);
    QCOMPARE(modemField(1, "children"), QStringLiteral("3"));
}

void TestCvUsbState::installWithoutBus()
{
    // With the bus disabled, interfaces are not installed, yet setConfigNode still returns 0.
    loadWorld(modemScenario(QStringLiteral("bus=\"false\"")));
    QDomDocument doc;
    QVERIFY(doc.setContent(deviceElement(QString(), QStringLiteral("<interface type=\"pppoe\" name=\"ppp1\"/>"))));
    StubModem modem(instanceId(), QString());
    QVERIFY(!modem.busEnabled());
    QCOMPARE(modem.setConfigNode(doc.documentElement().firstChildElement()), 0);
    QCOMPARE(callCount("CVBUS_AddChildDevice"), 0);
    // A default-constructed modem has no device open, and setConfigNode returns 1 for it.
    StubModem closed;
    QCOMPARE(closed.setConfigNode(doc.documentElement().firstChildElement()), 1);
}

QTEST_GUILESS_MAIN(TestCvUsbState)
#include "tst_cvusbstate.moc"
