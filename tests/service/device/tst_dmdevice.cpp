// Device-manager nodes, device classes and notifications against the
// simulated driver.

#include "devicetestsupport.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "service/device/cdmdevice.h"
#include "service/device/cdmdeviceclass.h"
#include "service/device/cdmmessage.h"
#include "service/device/cguid.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QtTest>

using namespace devicetest;

// Stands for the system core: the two slots the notifier connects to.
class NotifyReceiver : public QObject
{
    Q_OBJECT
public:
    // Incremented without the mutex; node changes are expected on the test's own thread, which
    // nodeChangesArriveOnTheEventLoop checks through nodeThread, so only that thread touches this
    // count.
    int nodeChanges = 0;
    Qt::HANDLE nodeThread = nullptr;

    // Returns a copy taken under the lock, because slotPowerNotification may append from the
    // library's thread while the test polls.
    QList<unsigned long> powerCodes() const
    {
        QMutexLocker locker(&m_mutex);
        return m_codes;
    }
    bool powerOnOtherThread() const
    {
        QMutexLocker locker(&m_mutex);
        return m_otherThread;
    }

public slots:
    void slotDeviceNodeChanged()
    {
        ++nodeChanges;
        nodeThread = QThread::currentThreadId();
    }
    // May run on the library's thread, so both the code list and the thread flag are written under
    // the mutex; the flag is set once any call arrives off the application's main thread and is
    // never cleared.
    void slotPowerNotification(unsigned long code)
    {
        QMutexLocker locker(&m_mutex);
        m_codes.append(code);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            m_otherThread = true;
    }

private:
    // Mutable so the const getters can lock it.
    mutable QMutex m_mutex;
    QList<unsigned long> m_codes;
    bool m_otherThread = false;
};

class TestDMDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void nullDevice();
    void presentDeviceProperties();
    void friendlyNameNamesTheObject();
    void goneAndUnknownDevices();
    void failingTextCallGivesEmptyText();
    void enableAndDisable();
    void interfaces();
    void copyKeepsIdentity();
    void remoteHostUsesTheTwins();

    void deviceClass();

    void nodeChangesArriveOnTheEventLoop();
    void powerEventsRunDirectlyOnTheLibraryThread();
    void unknownCodesAreIgnored();
    void nodeChangeIsEvent1001();
    void registerTwiceRegistersOnce();
    void failedRegistrationConnectsNothing();
    void releaseStopsNotifications();
};

// Runs before every test function and reloads the simulated world with two modems. As the tests
// below show, instanceId(1) is the one with an empty friendly name and both interfaces, and
// instanceId(2) is the one named Second Modem with bus="false".
void TestDMDevice::init()
{
    loadWorld(QStringLiteral("<ravonlib><modem board=\"0\" friendly_name=\"\"/>"
                             "<modem board=\"2\" friendly_name=\"Second Modem\" bus=\"false\"/></ravonlib>"));
}

// A default-constructed device answers "null" for every text, -1 for status and renames, and
// ignores setType.
void TestDMDevice::nullDevice()
{
    CDMDevice device;
    QCOMPARE(device.objectName(), QStringLiteral("null"));
    QVERIFY(device.isNull());
    QCOMPARE(device.description(), QStringLiteral("null"));
    QCOMPARE(device.friendlyName(), QStringLiteral("null"));
    QCOMPARE(device.classGuid(), QStringLiteral("null"));
    QCOMPARE(device.hardwareId(), QStringLiteral("null"));
    QCOMPARE(device.driverKey(), QStringLiteral("null"));
    QCOMPARE(device.serviceName(), QStringLiteral("null"));
    QCOMPARE(device.problemDescription(), QStringLiteral("null"));
    // Refused with -1 before reaching the library, as the zero call count at the end confirms.
    QCOMPARE(device.setFriendlyName(QStringLiteral("x")), -1);
    QCOMPARE(device.status(), -1);
    device.setType(CDMDevice::eUsbAdaptor);
    QCOMPARE(device.type(), CDMDevice::eUnknown);
    QCOMPARE(callCount("DMDEV_SetFriendlyName"), 0);
}

// Reads every value through the CPropertyObject interface by name, so the property names
// themselves are checked along with the values.
void TestDMDevice::presentDeviceProperties()
{
    CDMDevice device(instanceId(1));
    QVERIFY(!device.isNull());
    // Through the generic property API, as the console lists a device.
    CPropertyObject* object = &device;
    QCOMPARE(object->property("INSTANCE_ID").toString(), instanceId(1));
    // An empty HOST is the local machine; a named host switches the device to the remote calls, as
    // remoteHostUsesTheTwins shows.
    QCOMPARE(object->property("HOST").toString(), QString());
    QCOMPARE(object->property("DESCRIPTION").toString(), QStringLiteral("Ravon ADSL Modem"));
    QCOMPARE(object->property("CLASS_GUID").toString(), QStringLiteral(RAVON_NET_CLASS_GUID_TEXT));
    QVERIFY(object->property("HARDWARE_ID").toString().startsWith(QStringLiteral("USB\\VID_3A74&PID_0740&REV_0000")));
    // STATUS is a set of flags; only the present bit is required here.
    QVERIFY(object->property("STATUS").toInt() & RAVON_DN_PRESENT);
    QCOMPARE(object->property("PROBLEM").toInt(), 0);
    QCOMPARE(object->property("PROBLEM_DESCRIPTION").toString(), QStringLiteral("This device is working properly."));
    QVERIFY(!object->property("DRIVER_KEY").toString().isEmpty());
    QVERIFY(!object->property("SERVICE_NAME").toString().isEmpty());
    QCOMPARE(object->property("TYPE").toInt(), 0);
    // TYPE is writable through setProperty as an int and lands in type().
    QVERIFY(object->setProperty("TYPE", int(CDMDevice::eNetworkAdaptorEth)));
    QCOMPARE(device.type(), CDMDevice::eNetworkAdaptorEth);

    const QStringList names = object->propertyNames();
    const QStringList expected = {"name", "INSTANCE_ID", "HOST", "DESCRIPTION", "FRIENDLY_NAME", "CLASS_GUID",
                                  "STATUS", "PROBLEM", "PROBLEM_DESCRIPTION", "HARDWARE_ID", "DRIVER_KEY",
                                  "SERVICE_NAME", "TYPE"};
    // Only the leading names are compared, in this order, so further names may follow them.
    QCOMPARE(names.mid(0, expected.size()), expected);
}

// The object name follows the friendly name when there is one and falls back to the description
// otherwise.
void TestDMDevice::friendlyNameNamesTheObject()
{
    // Without a friendly name the object is named after the description.
    CDMDevice first(instanceId(1));
    QCOMPARE(first.friendlyName(), QString());
    QCOMPARE(first.objectName(), QStringLiteral("Ravon ADSL Modem"));

    CDMDevice second(instanceId(2));
    QCOMPARE(second.objectName(), QStringLiteral("Second Modem"));

    // Written through the FRIENDLY_NAME property.
    QVERIFY(static_cast<CPropertyObject&>(first).setProperty("FRIENDLY_NAME", QStringLiteral("Renamed")));
    QCOMPARE(first.friendlyName(), QStringLiteral("Renamed"));
    // Writing the FRIENDLY_NAME property makes exactly one library call carrying the new name.
    QCOMPARE(callCount("DMDEV_SetFriendlyName", "name=Renamed"), 1);
    QCOMPARE(first.setFriendlyName(QStringLiteral("Again")), 0);
    // A fresh object built from the same id picks up the new name, so the rename is stored by the
    // library and not only in the first object.
    QCOMPARE(CDMDevice(instanceId(1)).objectName(), QStringLiteral("Again"));
}

// Separates a device that is known but unplugged from an id the library has never seen.
void TestDMDevice::goneAndUnknownDevices()
{
    CDMDevice device(instanceId(1));
    QVERIFY(ravonsim::unplug(1));
    // Gone: status 0, still not null.
    QCOMPARE(device.status(), 0);
    QVERIFY(!device.isNull());
    QCOMPARE(device.problem(), RAVON_PROBLEM_NOT_PRESENT);
    QCOMPARE(device.description(), QStringLiteral("Ravon ADSL Modem"));

    // Unknown to the library: status -1, null.
    CDMDevice unknown(QStringLiteral("USB\\VID_0000&PID_0000\\NOPE"));
    // Unknown: status and problem -1, the device counts as null and its texts read "null".
    QCOMPARE(unknown.status(), -1);
    QCOMPARE(unknown.problem(), -1);
    QVERIFY(unknown.isNull());
    QCOMPARE(unknown.hardwareId(), QStringLiteral("null"));
    QCOMPARE(unknown.setFriendlyName(QStringLiteral("x")), -1);
}

// A failing library call gives an empty text rather than "null".
void TestDMDevice::failingTextCallGivesEmptyText()
{
    CDMDevice device(instanceId(1));
    addFault("DMDEV_GetHardwareID");
    QCOMPARE(device.hardwareId(), QString());
    // The second call returns the real id, so the injected failure did not carry over to it.
    QVERIFY(!device.hardwareId().isEmpty());
    addFault("DMDEV_ProblemCodeToString");
    QCOMPARE(device.problemDescription(), QString());
    addFault("DMDEV_SetFriendlyName", "", true, RAVON_ERR_NOT_READY);
    // setFriendlyName hands the library's error code back unchanged.
    QCOMPARE(device.setFriendlyName(QStringLiteral("x")), RAVON_ERR_NOT_READY);
}

void TestDMDevice::enableAndDisable()
{
    // Disabling sets the DISABLED problem and takes away the modem interface; enabling clears the
    // problem again.
    CDMDevice device(instanceId(1));
    QVERIFY(device.setEnabled(false));
    QCOMPARE(device.problem(), RAVON_PROBLEM_DISABLED);
    QVERIFY(!device.hasInterface(CGUID::modemInterface()));
    QVERIFY(device.setEnabled(true));
    QCOMPARE(device.problem(), 0);
    addFault("DMDEV_Disable");
    // setEnabled reports false both when the library call fails and when the device has been
    // unplugged.
    QVERIFY(!device.setEnabled(false));
    QVERIFY(ravonsim::unplug(1));
    QVERIFY(!device.setEnabled(true));
}

void TestDMDevice::interfaces()
{
    // Only the first modem has the bus interface, because init gives the second bus="false".
    CDMDevice withBus(instanceId(1));
    CDMDevice withoutBus(instanceId(2));
    QVERIFY(withBus.hasInterface(CGUID::modemInterface()));
    QVERIFY(withBus.hasInterface(CGUID::busInterface()));
    QVERIFY(withoutBus.hasInterface(CGUID::modemInterface()));
    QVERIFY(!withoutBus.hasInterface(CGUID::busInterface()));

    const QString path = withBus.interfacePath(CGUID::modemInterface());
    // The path embeds a GUID text, matched here without regard to case.
    QVERIFY(path.contains(QStringLiteral("{e209164a-6a2c-4400-9280-49ce29971daf}"), Qt::CaseInsensitive));
    // An interface the device lacks gives an empty path, and so does a failed lookup just below.
    QCOMPARE(withoutBus.interfacePath(CGUID::busInterface()), QString());
    addFault("DMDEV_InstanceIdToInterface");
    QCOMPARE(withBus.interfacePath(CGUID::modemInterface()), QString());
}

void TestDMDevice::copyKeepsIdentity()
{
    CDMDevice device(instanceId(2));
    device.setType(CDMDevice::eUsbAdaptor);
    device.setDataField(QStringLiteral("tag"), QStringLiteral("dev1"));
    // The copy keeps the id, host, type, object name and data fields set on the original.
    CDMDevice copy(device);
    QCOMPARE(copy.instanceId(), device.instanceId());
    QCOMPARE(copy.host(), device.host());
    QCOMPARE(copy.type(), CDMDevice::eUsbAdaptor);
    QCOMPARE(copy.objectName(), QStringLiteral("Second Modem"));
    QCOMPARE(copy.dataField(QStringLiteral("tag")).toString(), QStringLiteral("dev1"));

    // clone returns a new CPropertyObject that the caller owns, here through unique_ptr; its
    // dynamic type is CDMDevice.
    std::unique_ptr<CPropertyObject> clone(device.clone());
    auto* cloned = qobject_cast<CDMDevice*>(clone.get());
    QVERIFY(cloned);
    QCOMPARE(cloned->instanceId(), device.instanceId());
}

// A host name routes every query through the Remote twin calls. The simulated library fails them,
// so the device reads as null, and the local GetStatus is never called.
void TestDMDevice::remoteHostUsesTheTwins()
{
    // Remote machines are not supported by the library: the twins fail.
    CDMDevice device(instanceId(1), QStringLiteral("otherhost"));
    QCOMPARE(device.host(), QStringLiteral("otherhost"));
    QCOMPARE(device.status(), -1);
    QVERIFY(device.isNull());
    QVERIFY(callCount("DMDEV_GetStatusRemote") > 0);
    QCOMPARE(callCount("DMDEV_GetStatus"), 0);
}

void TestDMDevice::deviceClass()
{
    // Collects trace output for the lines checked below under the "DM Device class" category.
    TraceCapture traces;
    CDMDeviceClass netClass{CGUID(QStringLiteral(RAVON_NET_CLASS_GUID_TEXT))};
    QCOMPARE(netClass.guid(), QStringLiteral(RAVON_NET_CLASS_GUID_TEXT));
    QCOMPARE(netClass.host(), QString());
    // The description comes from the library and becomes both the object name and the DESCRIPTION
    // property.
    const QString description = netClass.description();
    QVERIFY(!description.isEmpty());
    QCOMPARE(netClass.objectName(), description);
    QCOMPARE(static_cast<CPropertyObject&>(netClass).property("DESCRIPTION").toString(), description);
    QVERIFY(traces.contains(QStringLiteral("DMDC_Description = ") + description, "DM Device class"));

    traces.clear();
    // For a class GUID the library does not know, the description is empty, yet the trace line is
    // still written with nothing after the "=".
    CDMDeviceClass unknown{CGUID(QStringLiteral("{00000000-0000-0000-0000-000000000001}"))};
    QCOMPARE(unknown.description(), QString());
    QVERIFY(traces.contains(QStringLiteral("DMDC_Description ="), "DM Device class"));
}

void TestDMDevice::nodeChangesArriveOnTheEventLoop()
{
    CDMMessage message;
    NotifyReceiver receiver;
    // Registration returns 0 and leaves a non-zero handle.
    QCOMPARE(message.registerNotify(&receiver), 0);
    QVERIFY(message.handle() != 0);

    QVERIFY(ravonsim::unplug(1));
    // QTRY spins the event loop while it waits, and that is what delivers the queued node change.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.nodeChanges >= 1, 10000);
    // The slot ran on the test's thread, so the change was posted and not called directly from the
    // library.
    QCOMPARE(receiver.nodeThread, QThread::currentThreadId());
    const int before = receiver.nodeChanges;
    QVERIFY(ravonsim::plug(1));
    QTRY_VERIFY_WITH_TIMEOUT(receiver.nodeChanges > before, 10000);
    // Released while both objects still exist; the receiver is destroyed first, since it was
    // declared after the message.
    message.releaseNotify(&receiver);
}

void TestDMDevice::powerEventsRunDirectlyOnTheLibraryThread()
{
    CDMMessage message;
    NotifyReceiver receiver;
    QCOMPARE(message.registerNotify(&receiver), 0);
    // Together these two simulated events yield the four codes checked below, in that order.
    QVERIFY(ravonsim::powerEvent("suspend-failed"));
    QVERIFY(ravonsim::powerEvent("resume"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.powerCodes().size(), 4, 10000);
    QCOMPARE(receiver.powerCodes(), (QList<unsigned long>{2, 4, 5, 6}));
    // Delivered on the library's thread even though nothing ran the event loop.
    QVERIFY(receiver.powerOnOtherThread());
    message.releaseNotify(&receiver);
}

void TestDMDevice::unknownCodesAreIgnored()
{
    CDMMessage message;
    NotifyReceiver receiver;
    QCOMPARE(message.registerNotify(&receiver), 0);
    // Code 7, whether from the simulator or passed straight to notifyCallback, and code 0 reach no
    // slot; only code 3 comes through.
    QVERIFY(ravonsim::run("power event 7"));
    CDMMessage::notifyCallback(0, &message);
    CDMMessage::notifyCallback(7, &message);
    QVERIFY(ravonsim::run("power event 3"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.powerCodes().size(), 1, 10000);
    // Flushes queued events, so a node change wrongly posted for codes 0 or 7 would show up in the
    // count below.
    QCoreApplication::processEvents();
    QCOMPARE(receiver.powerCodes(), (QList<unsigned long>{3}));
    QCOMPARE(receiver.nodeChanges, 0);
    message.releaseNotify(&receiver);
}

void TestDMDevice::nodeChangeIsEvent1001()
{
    CDMMessage message;
    NotifyReceiver receiver;
    QCOMPARE(message.registerNotify(&receiver), 0);
    // The system core knows a node change as event 1001; others are not the notifier's.
    QEvent other(static_cast<QEvent::Type>(1002));
    // sendEvent delivers at once, so the counts can be checked with no waiting; only event type
    // 1001 calls the node slot.
    QCoreApplication::sendEvent(&message, &other);
    QCOMPARE(receiver.nodeChanges, 0);
    QEvent change(static_cast<QEvent::Type>(1001));
    QCoreApplication::sendEvent(&message, &change);
    QCOMPARE(receiver.nodeChanges, 1);
    message.releaseNotify(&receiver);
}

void TestDMDevice::registerTwiceRegistersOnce()
{
    CDMMessage message;
    NotifyReceiver receiver;
    QCOMPARE(message.registerNotify(&receiver), 0);
    const std::uint32_t handle = message.handle();
    // Registering the same receiver again returns 0, keeps the handle and makes no second library
    // call.
    QCOMPARE(message.registerNotify(&receiver), 0);
    QCOMPARE(message.handle(), handle);
    QCOMPARE(callCount("DMMSG_RegisterNotify"), 1);

    // One connection: one slot call per event.
    QVERIFY(ravonsim::unplug(1));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.nodeChanges, 1, 10000);
    // Gives a duplicate connection time to deliver a second call, which would show in the count.
    QTest::qWait(50);
    QCOMPARE(receiver.nodeChanges, 1);
    message.releaseNotify(&receiver);
}

void TestDMDevice::failedRegistrationConnectsNothing()
{
    CDMMessage message;
    NotifyReceiver receiver;
    addFault("DMMSG_RegisterNotify");
    // A failed registration returns -1 and leaves the handle at 0.
    QCOMPARE(message.registerNotify(&receiver), -1);
    QCOMPARE(message.handle(), 0u);
    // The event would still reach nobody.
    QCoreApplication::postEvent(&message, new QEvent(static_cast<QEvent::Type>(CDMMessage::EventDeviceNodeChanged)));
    QCoreApplication::processEvents();
    QCOMPARE(receiver.nodeChanges, 0);
}

void TestDMDevice::releaseStopsNotifications()
{
    NotifyReceiver receiver;
    {
        CDMMessage message;
        QCOMPARE(message.registerNotify(&receiver), 0);
        // Release resets the handle to 0 and calls the library once; node and power events after
        // that reach no slot.
        message.releaseNotify(&receiver);
        QCOMPARE(message.handle(), 0u);
        QCOMPARE(callCount("DMMSG_ReleaseNotify"), 1);
        QVERIFY(ravonsim::unplug(1));
        QVERIFY(ravonsim::powerEvent("query"));
        // Gives any late delivery 100 ms to arrive before the counts are checked.
        QTest::qWait(100);
        QCOMPARE(receiver.nodeChanges, 0);
        QVERIFY(receiver.powerCodes().isEmpty());
        // Registered again, then destroyed while registered: released.
        QCOMPARE(message.registerNotify(nullptr), 0);
    }
    // The destructor released the second registration, which brings the count to 2.
    QCOMPARE(callCount("DMMSG_ReleaseNotify"), 2);
}

// Runs the tests under a QCoreApplication, so there is an event loop but no GUI.
QTEST_GUILESS_MAIN(TestDMDevice)
#include "tst_dmdevice.moc"
