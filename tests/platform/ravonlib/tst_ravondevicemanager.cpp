// Device nodes, interfaces and notifications of the simulated driver library.

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "tests/platform/ravonlib/ravondriverclient.h"
#include "tests/platform/ravonlib/ravonnotifyguard.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records the notification codes and the thread they arrive on.
struct Recorder {
    // Guards codes and thread, which the callback writes from the library's delivery thread while
    // the test thread reads them through seen().
    std::mutex mutex;
    std::vector<uint32_t> codes;
    std::thread::id thread;
    // When above zero, the callback sleeps this long before recording, so
    // releaseWaitsForCallbackInFlight can call release while a delivery is still running.
    std::atomic<int> blockMs{0};
    // True from the callback's first step to its last. The test polls it to know a delivery is in
    // flight, and checks that it is false once release returns.
    std::atomic<bool> inCallback{false};
    // When set, the callback releases its own registration using handle, as
    // releaseFromInsideCallback needs.
    std::atomic<bool> releaseInside{false};
    // Registration handle from DMMSG_RegisterNotify, stored here because the callback receives
    // only the context pointer.
    uint32_t handle = 0;
    // Starts at -100, a value no test expects, so a later RAVON_OK proves the release inside the
    // callback ran and succeeded.
    int32_t releaseResult = -100;

    // Static so it fits the plain function pointer that DMMSG_RegisterNotify takes; the Recorder
    // comes back through context. The release happens before the code is recorded, so the delivery
    // that released its own registration is still counted, giving a size of 1 in
    // releaseFromInsideCallback. inCallback is cleared only after the record, so once the flag
    // drops the code is already stored.
    static void callback(uint32_t code, void* context)
    {
        auto* r = static_cast<Recorder*>(context);
        r->inCallback = true;
        if (r->blockMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(r->blockMs.load()));
        if (r->releaseInside)
            r->releaseResult = DMMSG_ReleaseNotify(r->handle);
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->codes.push_back(code);
            r->thread = std::this_thread::get_id();
        }
        r->inCallback = false;
    }

    // Returns a copy taken under the lock, so QTRY loops can poll it while deliveries keep
    // appending.
    std::vector<uint32_t> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
};

// Two modems: board 0 with defaults, whose instance id ends in RV0740000001, and board 2 with its
// own serial and friendly name. The serial becomes the last part of its instance id.
const char* twoModems = R"(<ravonlib>
  <modem board="0"/>
  <modem board="2" speed="high" serial="SECOND000002" friendly_name="Second modem"/>
</ravonlib>)";

} // namespace

// Tests that load no scenario use the default world, which has one modem whose instance id ends in
// RV0740000001.
class TestRavonDeviceManager : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before every test slot, so no test sees faults, unplugs or registrations
    // left by another.
    void init() { ravonsim::resetToDefaults(); }

    void enumeratesPresentModems();
    void enumerationBufferRules();
    void nodeTexts();
    void textBufferTooSmall();
    void statusPresentGoneUnknown();
    void interfacesAndClasses();
    void friendlyNameIsSettable();
    void disableEnableReenumerates();
    void remoteTwinsFail();
    void notificationsOnPlugUnplugEnableDisable();
    void powerEventsInOrder();
    void releaseWaitsForCallbackInFlight();
    void releaseFromInsideCallback();
};

void TestRavonDeviceManager::enumeratesPresentModems()
{
    QVERIFY(ravonsim::loadScenarioText(twoModems));
    // One interface path per present modem, in the order the next two comparisons rely on: board
    // 0, then board 2.
    QStringList paths = RavonDriverClient::modemPaths();
    QCOMPARE(paths.size(), 2);
    QCOMPARE(RavonDriverClient::instanceOf(paths[0]), QStringLiteral("USB\\VID_3A74&PID_0740\\RV0740000001"));
    QCOMPARE(RavonDriverClient::instanceOf(paths[1]), QStringLiteral("USB\\VID_3A74&PID_0740\\SECOND000002"));
    // paths compare without case
    QCOMPARE(RavonDriverClient::instanceOf(paths[1].toUpper()), RavonDriverClient::instanceOf(paths[1]));

    // One modem is unplugged; its node stays known but is no longer present.
    QVERIFY(ravonsim::unplug(1));
    QCOMPARE(RavonDriverClient::modemPaths().size(), 1);
    QByteArray g = RavonDriverClient::guid(RAVON_MODEM_INTERFACE_GUID_TEXT);
    uint32_t all = 0;
    // A null buffer with a zero count asks only for the number of matching interfaces. modemPaths
    // above sees one, while this call sees both.
    QCOMPARE(DMINT_Enumerate(reinterpret_cast<const uint8_t*>(g.constData()), nullptr, &all, 0), RAVON_OK);
    QCOMPARE(all, 2u); // gone nodes keep their interface when not asked for present ones only
}

// Enumerate fills slots of RAVON_TEXT_SIZE bytes, and the caller passes their number in count. On
// a shortfall the call writes the needed count back.
void TestRavonDeviceManager::enumerationBufferRules()
{
    QVERIFY(ravonsim::loadScenarioText(twoModems));
    QByteArray g = RavonDriverClient::guid(RAVON_MODEM_INTERFACE_GUID_TEXT);
    const uint8_t* gp = reinterpret_cast<const uint8_t*>(g.constData());
    // One slot, and count says so; with two modems the call fails and sets count to 2.
    std::vector<char> one(RAVON_TEXT_SIZE);
    uint32_t count = 1;
    QCOMPARE(DMINT_Enumerate(gp, one.data(), &count, 1), RAVON_ERR_INSUFFICIENT_BUFFER);
    QCOMPARE(count, 2u);
    uint32_t none = 0;
    // A GUID that no node exposes is not an error: the call succeeds and reports zero.
    QByteArray other = RavonDriverClient::guid("{00000000-0000-0000-0000-000000000001}");
    QCOMPARE(DMINT_Enumerate(reinterpret_cast<const uint8_t*>(other.constData()), nullptr, &none, 1), RAVON_OK);
    QCOMPARE(none, 0u);
    // A null count pointer is rejected even when the buffer is null too.
    QCOMPARE(DMINT_Enumerate(gp, nullptr, nullptr, 1), RAVON_ERR_INVALID_PARAMETER);
}

void TestRavonDeviceManager::nodeTexts()
{
    QVERIFY(ravonsim::loadScenarioText(twoModems));
    const QString id = QStringLiteral("USB\\VID_3A74&PID_0740\\SECOND000002");
    // Board 2 reports revision 0200, while the board 0 modem in textBufferTooSmall reports 0000.
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetHardwareID, id), QStringLiteral("USB\\VID_3A74&PID_0740&REV_0200"));
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetClassGUID, id), QStringLiteral(RAVON_NET_CLASS_GUID_TEXT));
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetDeviceDescription, id), QStringLiteral("Ravon ADSL Modem"));
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetFriendlyName, id), QStringLiteral("Second modem"));
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetServiceName, id), QStringLiteral("ravon740"));
    // Only the prefix is checked: the driver key begins with the network class GUID text.
    QVERIFY(RavonDriverClient::nodeText(DMDEV_GetDriverKey, id).startsWith(QStringLiteral(RAVON_NET_CLASS_GUID_TEXT)));
    // ids compare without case
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetFriendlyName, id.toLower()), QStringLiteral("Second modem"));

    // nodeText hands back the library's return code through this optional pointer.
    int32_t rc = 0;
    RavonDriverClient::nodeText(DMDEV_GetHardwareID, QStringLiteral("USB\\VID_0000&PID_0000\\X"), &rc);
    QCOMPARE(rc, RAVON_ERR_NOT_FOUND);
    // the first modem has no friendly name
    RavonDriverClient::nodeText(DMDEV_GetFriendlyName, QStringLiteral("USB\\VID_3A74&PID_0740\\RV0740000001"), &rc);
    // NOT_FOUND here means the property is unset; the node itself exists.
    QCOMPARE(rc, RAVON_ERR_NOT_FOUND);
}

// Uses the default world. The hardware id "USB\VID_3A74&PID_0740&REV_0000" has 30 characters, so
// 31 bytes are needed with the terminator.
void TestRavonDeviceManager::textBufferTooSmall()
{
    const char* id = "USB\\VID_3A74&PID_0740\\RV0740000001";
    const uint32_t needed = uint32_t(std::strlen("USB\\VID_3A74&PID_0740&REV_0000") + 1);
    char buf[RAVON_TEXT_SIZE];
    // Filling with 'x' shows which bytes the failing call touches.
    std::memset(buf, 'x', sizeof buf);
    uint32_t size = 5;
    // Size 5 is too small. The call fails, writes the needed 31 into size, empties the string at
    // buf[0] and leaves buf[5] onward alone.
    QCOMPARE(DMDEV_GetHardwareID(id, buf, &size), RAVON_ERR_INSUFFICIENT_BUFFER);
    QCOMPARE(size, needed);
    QCOMPARE(buf[0], '\0');
    QCOMPARE(buf[5], 'x');
    // Passing exactly the needed size succeeds, and size stays 31, counting the terminator.
    size = needed;
    QCOMPARE(DMDEV_GetHardwareID(id, buf, &size), RAVON_OK);
    QCOMPARE(size, needed);
    // A null size pointer is rejected even with a valid buffer.
    QCOMPARE(DMDEV_GetHardwareID(id, buf, nullptr), RAVON_ERR_INVALID_PARAMETER);
}

void TestRavonDeviceManager::statusPresentGoneUnknown()
{
    const char* id = "USB\\VID_3A74&PID_0740\\RV0740000001";
    int32_t status = -1, problem = -1;
    // A present, started node may report other status bits too, so only RAVON_DN_STARTED is
    // tested.
    QCOMPARE(DMDEV_GetStatus(id, &status, &problem), RAVON_OK);
    QVERIFY(status & RAVON_DN_STARTED);
    QCOMPARE(problem, RAVON_PROBLEM_NONE);

    QVERIFY(ravonsim::unplug());
    // A gone node still answers with RAVON_OK; its absence shows as status 0 and the not-present
    // problem.
    QCOMPARE(DMDEV_GetStatus(id, &status, &problem), RAVON_OK);
    QCOMPARE(status, 0);
    QCOMPARE(problem, RAVON_PROBLEM_NOT_PRESENT);
    char text[RAVON_PROBLEM_TEXT_SIZE];
    QCOMPARE(DMDEV_ProblemCodeToString(problem, text), RAVON_OK);
    QCOMPARE(QString::fromLatin1(text), QStringLiteral("This device is not present."));
    // A problem code that has no text gives NOT_FOUND.
    QCOMPARE(DMDEV_ProblemCodeToString(12345, text), RAVON_ERR_NOT_FOUND);

    // Reset to -1 so the next check can prove that an unknown instance id leaves both outputs
    // untouched.
    status = problem = -1;
    QCOMPARE(DMDEV_GetStatus("USB\\VID_1234&PID_5678\\NOPE", &status, &problem), RAVON_ERR_NOT_FOUND);
    QCOMPARE(status, -1);
    QCOMPARE(problem, -1);
}

void TestRavonDeviceManager::interfacesAndClasses()
{
    // The second modem has bus="false", so it exposes only the modem interface, while the first
    // exposes both.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem/><modem bus="false"/></ravonlib>)"));
    QByteArray modem = RavonDriverClient::guid(RAVON_MODEM_INTERFACE_GUID_TEXT);
    QByteArray bus = RavonDriverClient::guid(RAVON_BUS_INTERFACE_GUID_TEXT);
    char path[RAVON_TEXT_SIZE];
    // Each call writes the length it used back into size, so size is reset to the whole buffer
    // before every call.
    uint32_t size = sizeof path;
    const char* first = "USB\\VID_3A74&PID_0740\\RV0740000001";
    const char* second = "USB\\VID_3A74&PID_0740\\RV0740000002";
    QCOMPARE(DMDEV_InstanceIdToInterface(first, reinterpret_cast<const uint8_t*>(modem.constData()), path, &size),
             RAVON_OK);
    // The path from InstanceIdToInterface equals the one that enumeration lists for the same
    // modem.
    QCOMPARE(QString::fromLatin1(path), RavonDriverClient::modemPaths().value(0));
    size = sizeof path;
    QCOMPARE(DMDEV_InstanceIdToInterface(first, reinterpret_cast<const uint8_t*>(bus.constData()), path, &size),
             RAVON_OK);
    QCOMPARE(RavonDriverClient::instanceOf(QString::fromLatin1(path)), QString::fromLatin1(first));
    size = sizeof path;
    // The second modem has no bus interface, so this lookup fails.
    QCOMPARE(DMDEV_InstanceIdToInterface(second, reinterpret_cast<const uint8_t*>(bus.constData()), path, &size),
             RAVON_ERR_NOT_FOUND);

    QByteArray net = RavonDriverClient::guid(RAVON_NET_CLASS_GUID_TEXT);
    char text[RAVON_TEXT_SIZE];
    size = sizeof text;
    // The network class GUID has a description. The modem interface GUID is not a class, so its
    // lookup fails.
    QCOMPARE(DMDC_GetDescription(reinterpret_cast<const uint8_t*>(net.constData()), text, &size), RAVON_OK);
    QCOMPARE(QString::fromLatin1(text), QStringLiteral("Network adapters"));
    size = sizeof text;
    QCOMPARE(DMDC_GetDescription(reinterpret_cast<const uint8_t*>(modem.constData()), text, &size),
             RAVON_ERR_NOT_FOUND);
}

void TestRavonDeviceManager::friendlyNameIsSettable()
{
    const QString id = QStringLiteral("USB\\VID_3A74&PID_0740\\RV0740000001");
    // A normal name is stored and read back, a 300-character name is refused, and an empty name
    // clears it so the getter reports NOT_FOUND like an unnamed modem.
    QCOMPARE(DMDEV_SetFriendlyName(id.toLatin1().constData(), "My modem"), RAVON_OK);
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetFriendlyName, id), QStringLiteral("My modem"));
    QCOMPARE(DMDEV_SetFriendlyName(id.toLatin1().constData(), std::string(300, 'a').c_str()),
             RAVON_ERR_INVALID_PARAMETER);
    QCOMPARE(DMDEV_SetFriendlyName(id.toLatin1().constData(), ""), RAVON_OK);
    int32_t rc = 0;
    RavonDriverClient::nodeText(DMDEV_GetFriendlyName, id, &rc);
    QCOMPARE(rc, RAVON_ERR_NOT_FOUND);
}

void TestRavonDeviceManager::disableEnableReenumerates()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // bringUp loads both sample firmware phases, after which the firmware field reads "2".
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(ravonsim::modemField(1, "firmware"), QStringLiteral("2").toStdString());
    const char* id = "USB\\VID_3A74&PID_0740\\RV0740000001";

    // Disabling stops the node. Its status gains RAVON_DN_HAS_PROBLEM with the disabled problem,
    // its interface vanishes, and opening the old path returns the 0 handle.
    QCOMPARE(DMDEV_Disable(id), RAVON_OK);
    int32_t status = -1, problem = -1;
    QCOMPARE(DMDEV_GetStatus(id, &status, &problem), RAVON_OK);
    QVERIFY(status & RAVON_DN_HAS_PROBLEM);
    QCOMPARE(problem, RAVON_PROBLEM_DISABLED);
    QVERIFY(RavonDriverClient::modemPaths().isEmpty());
    QCOMPARE(CV740_OpenDevice(dev.path().toLatin1().constData()), 0u);
    // the old handle is stale: it reads "stopping" and refuses everything else
    int32_t state = -1;
    QCOMPARE(dev.state(&state), RAVON_OK);
    QCOMPARE(state, RAVON_STATE_STOPPING);
    QCOMPARE(dev.setState(RAVON_STATE_IDLE), RAVON_ERR_DEVICE_REMOVED);
    // Disabling an already disabled node is accepted.
    QCOMPARE(DMDEV_Disable(id), RAVON_OK); // nothing to change

    // Enabling creates a fresh node. A new open sees idle state and firmware "0", so the firmware
    // must be loaded again.
    QCOMPARE(DMDEV_Enable(id), RAVON_OK);
    RavonDriverClient again;
    QVERIFY(again.open());
    QCOMPARE(again.state(&state), RAVON_OK);
    QCOMPARE(state, RAVON_STATE_IDLE);
    QCOMPARE(ravonsim::modemField(1, "firmware"), std::string("0"));
    QCOMPARE(again.phy(7, nullptr, 1), RAVON_ERR_STALL); // no firmware: no line manager
    QCOMPARE(dev.state(&state), RAVON_OK);
    QCOMPARE(state, RAVON_STATE_STOPPING); // still stale after the node came back
    // The stale handle must still be closed, and closing it succeeds even though its node was
    // replaced.
    QCOMPARE(CV740_CloseDevice(dev.handle()), RAVON_OK);

    QVERIFY(ravonsim::unplug());
    // A gone node cannot be enabled.
    QCOMPARE(DMDEV_Enable(id), RAVON_ERR_DEVICE_NOT_CONNECTED);
}

// Every remote variant fails with RAVON_ERR_NOT_SUPPORTED for this host name.
void TestRavonDeviceManager::remoteTwinsFail()
{
    const char* id = "USB\\VID_3A74&PID_0740\\RV0740000001";
    char buf[RAVON_TEXT_SIZE];
    uint32_t size = sizeof buf;
    int32_t a = -1, b = -1;
    QByteArray g = RavonDriverClient::guid(RAVON_MODEM_INTERFACE_GUID_TEXT);
    const uint8_t* gp = reinterpret_cast<const uint8_t*>(g.constData());
    QCOMPARE(DMDEV_GetDeviceDescriptionRemote(id, "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_GetFriendlyNameRemote(id, "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_GetClassGUIDRemote(id, "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_GetHardwareIDRemote(id, "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_GetDriverKeyRemote(id, "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_GetServiceNameRemote(id, "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_SetFriendlyNameRemote(id, "host", "x"), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_EnableRemote(id, "host"), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_DisableRemote(id, "host"), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_GetStatusRemote(id, "host", &a, &b), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDEV_InstanceIdToInterfaceRemote(id, "host", gp, buf, &size), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMDC_GetDescriptionRemote(gp, "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    uint32_t count = 0;
    QCOMPARE(DMINT_EnumerateRemote(gp, "host", nullptr, &count, 1), RAVON_ERR_NOT_SUPPORTED);
    QCOMPARE(DMINT_InterfaceToInstanceIdRemote("x", "host", buf, &size), RAVON_ERR_NOT_SUPPORTED);
    // a stays -1, so the refused GetStatusRemote wrote nothing into its outputs.
    QCOMPARE(a, -1);
}

void TestRavonDeviceManager::notificationsOnPlugUnplugEnableDisable()
{
    Recorder r;
    // A nonzero handle means the registration took; 0 is the failure value, as the null-callback
    // call below shows.
    r.handle = DMMSG_RegisterNotify(&Recorder::callback, &r);
    QVERIFY(r.handle != 0);
    RavonNotifyGuard guard(r.handle);
    QCOMPARE(DMMSG_RegisterNotify(nullptr, nullptr), 0u);
    const char* id = "USB\\VID_3A74&PID_0740\\RV0740000001";

    // Four changes follow: unplug, plug, disable and enable. The refused second unplug adds none,
    // so exactly four codes arrive.
    QVERIFY(ravonsim::unplug());
    QVERIFY(!ravonsim::unplug()); // already gone: refused, no event
    QVERIFY(ravonsim::plug());
    QCOMPARE(DMDEV_Disable(id), RAVON_OK);
    QCOMPARE(DMDEV_Enable(id), RAVON_OK);
    // Delivery is asynchronous, so the count is polled for up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(r.seen().size(), std::size_t(4), 10000);
    for (uint32_t code : r.seen())
        QCOMPARE(code, uint32_t(RAVON_NOTIFY_NODE_CHANGED));
    QVERIFY(r.thread != std::this_thread::get_id());

    // a released registration gets nothing more while another one goes on
    Recorder later;
    later.handle = DMMSG_RegisterNotify(&Recorder::callback, &later);
    RavonNotifyGuard laterGuard(later.handle);
    // Releasing through the guard ends r's registration, so releasing its handle again is refused
    // with RAVON_ERR_INVALID_HANDLE.
    QCOMPARE(guard.release(), RAVON_OK);
    QCOMPARE(DMMSG_ReleaseNotify(r.handle), RAVON_ERR_INVALID_HANDLE);
    QVERIFY(ravonsim::unplug());
    QVERIFY(ravonsim::plug());
    // The new unplug and plug reach only later, which gets two codes, while r keeps its four.
    QTRY_COMPARE_WITH_TIMEOUT(later.seen().size(), std::size_t(2), 10000);
    QCOMPARE(r.seen().size(), std::size_t(4));
}

void TestRavonDeviceManager::powerEventsInOrder()
{
    Recorder r;
    r.handle = DMMSG_RegisterNotify(&Recorder::callback, &r);
    RavonNotifyGuard guard(r.handle);
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // Four accepted power events yield seven notifications in a fixed order, and the vector
    // compare checks the order as well as the count. "sleep" is refused and adds nothing.
    QVERIFY(ravonsim::powerEvent("query"));
    QVERIFY(ravonsim::powerEvent("suspend"));
    QVERIFY(ravonsim::powerEvent("suspend-failed"));
    QVERIFY(ravonsim::powerEvent("resume"));
    QVERIFY(!ravonsim::powerEvent("sleep"));
    const std::vector<uint32_t> expected = {2, 2, 3, 2, 4, 5, 6};
    QTRY_COMPARE_WITH_TIMEOUT(r.seen().size(), expected.size(), 10000);
    QCOMPARE(r.seen(), expected);
    // the suspend powered the modem off and the resume on again: firmware gone, state "powered on"
    int32_t state = -1;
    QCOMPARE(dev.state(&state), RAVON_OK);
    QCOMPARE(state, RAVON_STATE_POWERED_ON);
    QCOMPARE(DMMSG_ReleaseNotify(r.handle), RAVON_OK);
}

void TestRavonDeviceManager::releaseWaitsForCallbackInFlight()
{
    Recorder r;
    // 300 ms keeps the callback busy long enough for the test to see inCallback and call release
    // meanwhile.
    r.blockMs = 300;
    r.handle = DMMSG_RegisterNotify(&Recorder::callback, &r);
    RavonNotifyGuard guard(r.handle);
    QVERIFY(ravonsim::unplug());
    // Waits until the unplug's delivery has started.
    QTRY_VERIFY_WITH_TIMEOUT(r.inCallback.load(), 10000);
    // Release blocks until the running callback returns; otherwise inCallback would still be true
    // below.
    QCOMPARE(guard.release(), RAVON_OK);
    // release returned only after the callback finished
    QVERIFY(!r.inCallback.load());
    QCOMPARE(r.seen().size(), std::size_t(1));
}

void TestRavonDeviceManager::releaseFromInsideCallback()
{
    Recorder r;
    // The first delivery releases the registration from inside its own callback, and that release
    // must return RAVON_OK.
    r.releaseInside = true;
    r.handle = DMMSG_RegisterNotify(&Recorder::callback, &r);
    RavonNotifyGuard guard(r.handle); // a second release is refused harmlessly
    QVERIFY(ravonsim::unplug());
    QVERIFY(ravonsim::plug());
    QTRY_COMPARE_WITH_TIMEOUT(r.seen().size(), std::size_t(1), 10000);
    QCOMPARE(r.releaseResult, RAVON_OK);
    // the second event finds no registration left
    QTest::qWait(50);
    QCOMPARE(r.seen().size(), std::size_t(1));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRavonDeviceManager)
#include "tst_ravondevicemanager.moc"
