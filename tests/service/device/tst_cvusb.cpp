// The USB side of the modem device against the simulated modem: opening and
// closing, descriptors, endpoints and their completions, control transfers,
// the alternate-setting choice, and the library's failures.

#include "devicetestsupport.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "service/device/ccvusb.h"

#include <QAtomicInt>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

using namespace devicetest;

namespace {

// Records the endpoint completions on the library's threads.
struct CompletionLog
{
    // Guards data and errors. The lambdas append to them on the library's threads while the test
    // thread reads them through received() and errorCount().
    QMutex mutex;
    QList<QByteArray> data;
    QList<QPair<unsigned long, unsigned long>> errors;
    // Set once any read completion runs on a thread other than the application's. It is atomic so
    // the test thread can check it without the mutex.
    std::atomic<bool> offMainThread{false};
    // Counts read completions. It is atomic so the QTRY macros can poll it from the test thread
    // without taking the mutex.
    std::atomic<int> reads{0};

    // DirectConnection makes each lambda run on the thread that emits, which is how offMainThread
    // can see the library's thread. The context object ends both connections when it is destroyed.
    // The tests declare it after the log, so it goes first and no lambda can reach a destroyed
    // log.
    void attach(CCvUsb* device, QObject* context)
    {
        QObject::connect(device, &CCvUsb::ReadEndpointDoneReceived, context,
                         [this](unsigned long, unsigned char* bytes, unsigned long length) {
                             // The buffer is valid only here: copy it.
                             QMutexLocker locker(&mutex);
                             data.append(QByteArray(reinterpret_cast<const char*>(bytes), int(length)));
                             // Compares against the thread of the QCoreApplication that
                             // QTEST_GUILESS_MAIN creates, which is the thread running the tests.
                             if (QThread::currentThread() != QCoreApplication::instance()->thread())
                                 offMainThread = true;
                             ++reads;
                         },
                         Qt::DirectConnection);
        QObject::connect(device, &CCvUsb::IOErrorReceived, context,
                         [this](unsigned long handle, unsigned long error) {
                             QMutexLocker locker(&mutex);
                             // Stores the handle and error code as the signal carries them; tests
                             // compare the handle with the one returned by openEndpoint().
                             errors.append(qMakePair(handle, error));
                         },
                         Qt::DirectConnection);
    }
    int errorCount()
    {
        QMutexLocker locker(&mutex);
        return errors.size();
    }
    // Returns a copy taken under the lock, so the caller can index it while completions keep
    // arriving. The count in reads is raised inside the same lock, after the append, so a test
    // that sees the count rise also finds the bytes here.
    QList<QByteArray> received()
    {
        QMutexLocker locker(&mutex);
        return data;
    }
};

} // namespace

// Runs against the simulated modem. QtTest calls init() before each private slot, and each *_data
// slot feeds its rows to the slot of the same name without the suffix.
class TestCvUsb : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void openAndClose();
    void nullDeviceCallsNothing();
    void unknownPathStaysNull();
    void copyOwnsItsHandleAndStartsWithoutEndpoints();

    void deviceDescriptorAndBoard_data();
    void deviceDescriptorAndBoard();
    void configurationDescriptorWalk();
    void descriptorFailures_data();
    void descriptorFailures();
    void usbSpeed_data();
    void usbSpeed();
    void usbSpeedOnWindows9x();
    void translateFollowsTheCurrentSetting_data();
    void translateFollowsTheCurrentSetting();

    void endpointReferenceCounts();
    void endpointFailures();
    void standingReadDeliversOnLibraryThread();
    void errorCompletionsBecomeIoErrors();
    void closeWhileCompletionsArrive();
    void synchronousReadAndWrite();
    void writeFileToEndpoint_data();
    void writeFileToEndpoint();

    void controlTransferSetupPacket();
    void macAddress();
    void usbErrorCounters();
    void resetAndHalt();
    void alternateSettingKeepsValueOnFailure();
    void wrappersPassFailuresThrough_data();
    void wrappersPassFailuresThrough();
    void failedStateReadIsIdle();

    void selectAlternateSetting_data();
    void selectAlternateSetting();
    void selectTracesTheSearch();
    void nullDeviceSelectsNothing();
};

// Each test starts from this scenario. The simulated modem reports this MAC, and its eeprom
// register 239 holds 16961; macAddress() and controlTransferSetupPacket() read these values back.
void TestCvUsb::init()
{
    loadWorld(modemScenario(QStringLiteral("mac=\"00:11:22:aa:bb:cc\""),
                            QStringLiteral("<eeprom register=\"239\" value=\"16961\"/>")));
}

void TestCvUsb::openAndClose()
{
    // Collects the trace output written from here on, so the open's line under the CV740USB
    // category can be found.
    TraceCapture traces;
    // An empty path still opens a device: the handle is non-zero while devicePath() stays empty.
    TestModem modem(instanceId(), QString());
    QVERIFY(!modem.isNull());
    QVERIFY(modem.deviceHandle() != 0);
    QCOMPARE(modem.devicePath(), QString());
    QVERIFY(traces.contains(QStringLiteral("Open Device"), "CV740USB"));
    // Simulated modem 1 counts the handles open on it, and there is exactly one after the
    // constructor's open.
    QCOMPARE(modemField(1, "handles"), QStringLiteral("1"));
    QCOMPARE(modem.objectName(), QStringLiteral("Ravon ADSL Modem"));
    // The handle names the modem interface path of the instance.
    QCOMPARE(callCount("CV740_OpenDevice"), 1);
    // Opening an open device keeps its handle: no second handle to leak.
    const std::uint32_t handle = modem.deviceHandle();
    // openDevice() on an open device returns true without calling the library again, as the
    // unchanged handle, call count and handle count show.
    QVERIFY(modem.openDevice());
    QCOMPARE(modem.deviceHandle(), handle);
    QCOMPARE(callCount("CV740_OpenDevice"), 1);
    QCOMPARE(modemField(1, "handles"), QStringLiteral("1"));

    // Endpoints are opened by interface and index, and the simulator counts both.
    QVERIFY(modem.openEndpoint(0, 0, true) != 0);
    QVERIFY(modem.openEndpoint(2, 1, true) != 0);
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("2"));

    // Closing the device also closes every endpoint still open: the map empties and the
    // simulator's endpoint count drops to 0 without any closeEndpoint() call.
    QVERIFY(modem.closeDevice());
    QVERIFY(modem.isNull());
    QVERIFY(modem.endpointMap().isEmpty());
    QCOMPARE(modemField(1, "handles"), QStringLiteral("0"));
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("0"));
    // A second close does nothing.
    ravonsim::clearCallLog();
    QVERIFY(modem.closeDevice());
    QVERIFY(ravonsim::callLog().empty());
}

void TestCvUsb::nullDeviceCallsNothing()
{
    TestModem modem;
    QVERIFY(modem.isNull());
    QCOMPARE(modem.objectName(), QStringLiteral("null"));
    // The out-parameters start at known values, so the checks can show that the null device leaves
    // them alone; value stays 7.
    std::uint32_t written = 0;
    std::uint8_t byte = 0;
    int value = 7;
    // The calls below return fixed values on a null device: 0 for the device operations, -1 for
    // the board, "unknown" or "null" for text and nullptr for the line status.
    QCOMPARE(modem.state(), 0);
    QCOMPARE(modem.setState(3), 0);
    QCOMPARE(modem.setAlternateSetting(1, 1), 0);
    QCOMPARE(modem.alternateSetting(1, value), 0);
    QCOMPARE(value, 7);
    QCOMPARE(modem.controlTransfer(0xC0, 0x26, 0, 0, 2, &byte), 0);
    QCOMPARE(modem.writeEndpoint(1, &byte, 1, written), 0);
    QCOMPARE(modem.openEndpoint(0, 0, true), 0ul);
    QCOMPARE(modem.startWan(), 0);
    QCOMPARE(modem.stopWan(), 0);
    QCOMPARE(modem.startAal5(), 0);
    QCOMPARE(modem.resetDevice(), 0);
    QCOMPARE(modem.setLinkSpeed(8000), 1);   // the one operation that fails when null
    QCOMPARE(modem.boardType(), -1);
    QCOMPARE(modem.boardName(), QString());
    QCOMPARE(modem.serial(), QStringLiteral("unknown"));
    QCOMPARE(modem.qudor(), QStringLiteral("unknown"));
    QCOMPARE(modem.hardwareId(), QStringLiteral("null"));
    QCOMPARE(modem.installInterfaces(), 1);
    QVERIFY(!modem.busEnabled());
    QCOMPARE(modem.lineStatus(), nullptr);
    // The MAC is asked for whatever the handle: the library refuses handle 0.
    QCOMPARE(modem.mac(), QStringLiteral("Failed to retreive mac address"));
    // Any call that reached the log must start with one of these three prefixes, tested with
    // find() == 0. So no CV740 device call other than the MAC lookup may appear.
    for (const std::string& line : ravonsim::callLog())
        QVERIFY2(line.find("CV740_GetMacAddress") == 0 || line.find("CVBUS_") == 0
                     || line.find("DMDEV_") == 0,
                 line.c_str());
}

void TestCvUsb::unknownPathStaysNull()
{
    // No device answers to this path, so the object stays null, yet it keeps the path it was
    // given.
    TestModem modem(instanceId(), QStringLiteral("\\\\?\\usb#nothing-here"));
    QVERIFY(modem.isNull());
    QCOMPARE(modem.devicePath(), QStringLiteral("\\\\?\\usb#nothing-here"));
    // A failed open is the same as a refused one.
    addFault("CV740_OpenDevice");
    // The one-shot injected failure is spent on the constructor's open. The explicit openDevice()
    // that follows therefore succeeds, and the object stops being null.
    TestModem refused(instanceId(), QString());
    QVERIFY(refused.isNull());
    QVERIFY(refused.openDevice());
    QVERIFY(!refused.isNull());
}

void TestCvUsb::copyOwnsItsHandleAndStartsWithoutEndpoints()
{
    TestModem original(instanceId(), QString());
    const unsigned long endpoint = original.openEndpoint(0, 0, true);
    QVERIFY(endpoint != 0);
    // A data field set on the original checks that the copy takes over data fields as well.
    original.setDataField(QStringLiteral("usb11_mode"), QStringLiteral("iso2"));
    {
        // The copy opens a second handle of its own on the same instance; the simulator counts two
        // while the copy lives. It starts with no endpoints even though the original has one open.
        CCvUsb copy(original);
        QVERIFY(!copy.isNull());
        QVERIFY(copy.deviceHandle() != original.deviceHandle());
        QCOMPARE(copy.instanceId(), original.instanceId());
        QCOMPARE(copy.dataField(QStringLiteral("usb11_mode")).toString(), QStringLiteral("iso2"));
        QVERIFY(copy.endpointMap().isEmpty());
        QVERIFY(copy.isEndpointClosed(0, 0));
        QCOMPARE(modemField(1, "handles"), QStringLiteral("2"));
    }
    // The copy's end closed only its own handle.
    QCOMPARE(modemField(1, "handles"), QStringLiteral("1"));
    // The original's endpoint survives the copy's destruction under the same handle, and the
    // simulator still counts it.
    QCOMPARE(original.endpointHandle(0, 0), endpoint);
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("1"));
    // clone() hands back a CPropertyObject that is a CCvUsb with an open device; the unique_ptr
    // deletes it at the end of the test.
    std::unique_ptr<CPropertyObject> clone(original.clone());
    QVERIFY(qobject_cast<CCvUsb*>(clone.get()));
    QVERIFY(!static_cast<CCvUsb*>(clone.get())->isNull());
}

void TestCvUsb::deviceDescriptorAndBoard_data()
{
    // modemAttributes go into the simulated modem's element; board and name are the expected
    // boardType() and boardName().
    QTest::addColumn<QString>("modemAttributes");
    QTest::addColumn<int>("board");
    QTest::addColumn<QString>("name");

    QTest::newRow("board 0") << "board=\"0\"" << 0 << "pirlu1";
    QTest::newRow("board 1") << "board=\"1\"" << 1 << "pirlu1-isdn";
    QTest::newRow("board 3") << "board=\"3\"" << 3 << "pirlu3";
    QTest::newRow("board 5") << "board=\"5\"" << 5 << "gavril3";
    // With board 0 but this bcd value the board is not recognised and gives -1 with an empty name.
    // So the board type depends on more than the board attribute.
    QTest::newRow("unknown bcd") << "board=\"0\" bcd=\"0x0300\"" << -1 << "";
}

void TestCvUsb::deviceDescriptorAndBoard()
{
    QFETCH(QString, modemAttributes);
    QFETCH(int, board);
    QFETCH(QString, name);
    // Replaces the scenario from init() with a bare modem carrying the row's attributes.
    loadWorld(QStringLiteral("<ravonlib><modem %1/></ravonlib>").arg(modemAttributes));
    TestModem modem(instanceId(), QString());
    std::uint8_t descriptor[18];
    QCOMPARE(modem.deviceDescriptor(descriptor), 0);
    // By the USB standard, byte 0 is bLength (18 for a device descriptor) and byte 1 is
    // bDescriptorType (1, device).
    QCOMPARE(int(descriptor[0]), 18);
    QCOMPARE(int(descriptor[1]), 1);
    QCOMPARE(modem.boardType(), board);
    QCOMPARE(modem.boardName(), name);
    // boardType() reads the device descriptor again on every call: after the good answer above, a
    // failed read now yields -1.
    addFault("CV740_GetDeviceDescriptor");
    QCOMPARE(modem.boardType(), -1);
}

void TestCvUsb::configurationDescriptorWalk()
{
    TraceCapture traces;
    TestModem modem(instanceId(), QString());
    const std::uint8_t* data = nullptr;
    std::uint16_t length = 0;
    std::uint8_t header[9];
    // Before readConfigDescriptor() nothing is cached, so both accessors return 1.
    QCOMPARE(modem.configDescriptor(data, length), 1);
    QCOMPARE(modem.configDescriptorHeader(header), 1);

    QCOMPARE(modem.readConfigDescriptor(), 0);
    QCOMPARE(modem.configDescriptor(data, length), 0);
    QCOMPARE(modem.configDescriptorHeader(header), 0);
    // In the header, byte 1 is the descriptor type (2, configuration). Bytes 2-3 hold the
    // little-endian wTotalLength that configDescriptor() reports as the length, and byte 4 holds
    // the interface count.
    QCOMPARE(int(header[1]), 2);
    QCOMPARE(int(length), header[2] | (header[3] << 8));
    QCOMPARE(int(header[4]), 3);   // three interfaces

    // Interface 1, setting 2: the first isochronous setting, 3 endpoints.
    std::uint8_t interfaceDesc[9];
    // Six slots of eight bytes each; the 0xEE fill shows which bytes interfaceDescriptor() wrote.
    std::uint8_t endpoints[6 * 8];
    std::memset(endpoints, 0xEE, sizeof endpoints);
    traces.clear();
    // The last argument is the number of slots the caller has room for. This setting has only
    // three endpoints, so only three of the six slots are filled.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, endpoints, 1, 2, 6), 0);
    // These are bInterfaceNumber, bAlternateSetting and bNumEndpoints of the matched interface
    // descriptor.
    QCOMPARE(int(interfaceDesc[2]), 1);
    QCOMPARE(int(interfaceDesc[3]), 2);
    QCOMPARE(int(interfaceDesc[4]), 3);
    // The first slot holds address 0x87 (endpoint 7, IN), attributes 1 (isochronous) and
    // wMaxPacketSize 256, little-endian at bytes 4-5.
    QCOMPARE(int(endpoints[2]), 0x87);
    QCOMPARE(int(endpoints[3]), 1);
    QCOMPARE(endpoints[4] | (endpoints[5] << 8), 256);
    QCOMPARE(int(endpoints[7]), 0);      // the eighth byte of a slot is cleared
    // The next slots start every 8 bytes and hold endpoints 0x07 and 0x06, both OUT.
    QCOMPARE(int(endpoints[8 + 2]), 0x07);
    QCOMPARE(int(endpoints[16 + 2]), 0x06);
    QCOMPARE(int(endpoints[24]), 0xEE);  // no fourth endpoint written
    // One trace line is written per endpoint copied, in descriptor order.
    QCOMPARE(traces.lines("CV740USB"),
             (QStringList{"wMaxPacketSize = 256", "wMaxPacketSize = 64", "wMaxPacketSize = 64"}));

    // The caller's capacity bounds the copy.
    std::memset(endpoints, 0xEE, sizeof endpoints);
    // With room for one slot only: setting 1 also starts with 0x87, and the second slot keeps its
    // fill.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, endpoints, 1, 1, 1), 0);
    QCOMPARE(int(endpoints[2]), 0x87);
    QCOMPARE(int(endpoints[8]), 0xEE);

    // Negative numbers match any; no array is needed.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, -1, -1), 0);
    // With both numbers as wildcards, the lookup finds the first interface descriptor in the
    // configuration, interface 0.
    QCOMPARE(int(interfaceDesc[2]), 0);
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, 2, -1), 0);
    QCOMPARE(int(interfaceDesc[2]), 2);
    // There is no setting 6 on interface 1 and no interface 3 among the three (0 to 2), so both
    // lookups return 1.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, 1, 6), 1);
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, 3, 0), 1);
}

void TestCvUsb::descriptorFailures_data()
{
    // match is the text an injected GetDescriptor failure must find in the call's log line before
    // it applies.
    QTest::addColumn<QString>("match");
    // length=10 picks out the first, short read. The empty row is filled in at run time with the
    // total length.
    QTest::newRow("header read") << "length=10";
    QTest::newRow("whole read") << "";
}

void TestCvUsb::descriptorFailures()
{
    QFETCH(QString, match);
    TestModem modem(instanceId(), QString());
    // A first good read yields the total length that identifies the second read.
    QCOMPARE(modem.readConfigDescriptor(), 0);
    if (match.isEmpty()) {
        // The whole read is the one asking for wTotalLength bytes.
        const std::uint8_t* d = nullptr;
        std::uint16_t n = 0;
        QCOMPARE(modem.configDescriptor(d, n), 0);
        match = QStringLiteral("length=%1").arg(n);
    }
    // Fails once with a timeout, and readConfigDescriptor() returns the library's code unchanged.
    addFault("CV740_GetDescriptor", match.toLatin1().constData(), true, RAVON_ERR_TIMEOUT);
    QCOMPARE(modem.readConfigDescriptor(), RAVON_ERR_TIMEOUT);
    // Nothing is kept from a failed read; the next lookup reads again.
    const std::uint8_t* data = nullptr;
    std::uint16_t length = 0;
    QCOMPARE(modem.configDescriptor(data, length), 1);
    std::uint8_t interfaceDesc[9];
    // With nothing cached, interfaceDescriptor() reads the descriptor itself. The one-shot failure
    // is spent, so this read succeeds and fills the cache again.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, 0, 0), 0);
    QCOMPARE(modem.configDescriptor(data, length), 0);

    // Still failing: the lookup reports no interface.
    addFault("CV740_GetDescriptor", "", false);
    // Its result is not checked; what matters is that the cache stays empty.
    modem.readConfigDescriptor();
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, 0, 0), 1);
    int iface = -1;
    int index = -1;
    // translateEndpoint() depends on the same descriptor, so it too reports 1.
    QCOMPARE(modem.translateEndpoint(1, true, iface, index), 1);
}

void TestCvUsb::usbSpeed_data()
{
    // speed is the simulated modem's bus speed; highSpeed is the flag usbSpeed() should report.
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("highSpeed");
    QTest::newRow("full") << "full" << false;
    QTest::newRow("high") << "high" << true;
}

void TestCvUsb::usbSpeed()
{
    QFETCH(QString, speed);
    QFETCH(bool, highSpeed);
    loadWorld(QStringLiteral("<ravonlib><modem speed=\"%1\"/></ravonlib>").arg(speed));
    TestModem modem(instanceId(), QString());
    // total and consumed start at 9, and high at the opposite of the expected answer, so the
    // checks show that usbSpeed() writes all three. Both counts come back as 0.
    std::uint32_t total = 9;
    std::uint32_t consumed = 9;
    bool high = !highSpeed;
    QCOMPARE(modem.usbSpeed(total, consumed, high), 0);
    QCOMPARE(high, highSpeed);
    QCOMPARE(total, 0u);
    QCOMPARE(consumed, 0u);

    // When the descriptor read fails, usbSpeed() returns the library's code and clears high.
    addFault("CV740_GetDescriptor", "", true, RAVON_ERR_DEVICE_REMOVED);
    high = true;
    QCOMPARE(modem.usbSpeed(total, consumed, high), RAVON_ERR_DEVICE_REMOVED);
    QVERIFY(!high);
}

void TestCvUsb::usbSpeedOnWindows9x()
{
    loadWorld(QStringLiteral("<ravonlib><modem speed=\"high\"/></ravonlib>"));
    TestModem modem(instanceId(), QString());
    // The override changes the operating system version the code sees. It is removed straight
    // after the one call, so the second call runs without it.
    qputenv("CV_OS_OVERRIDE", "platform=1;major=4;minor=10;build=2222");
    std::uint32_t total = 0;
    std::uint32_t consumed = 0;
    bool high = true;
    const int result = modem.usbSpeed(total, consumed, high);
    qunsetenv("CV_OS_OVERRIDE");
    QCOMPARE(result, 0);
    // Under that version the speed is reported as full without reading any descriptor, although
    // the modem runs at high speed. Without the override, the same modem reads as high.
    QVERIFY(!high);
    QCOMPARE(callCount("CV740_GetDescriptor"), 0);
    QCOMPARE(modem.usbSpeed(total, consumed, high), 0);
    QVERIFY(high);
}

void TestCvUsb::translateFollowsTheCurrentSetting_data()
{
    // alternate is set on interface 1 first. number and in name the endpoint, and result,
    // interface and index are what translateEndpoint() should give.
    QTest::addColumn<int>("alternate");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("in");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("interface");
    QTest::addColumn<int>("index");

    // Endpoints on interfaces 0 and 2 are found whatever the setting of interface 1. Endpoint 2 is
    // index 0 going out and index 1 coming in.
    QTest::newRow("interrupt in") << 0 << 1 << true << 0 << 0 << 0;
    QTest::newRow("firmware out") << 0 << 2 << false << 0 << 2 << 0;
    QTest::newRow("trace in") << 0 << 2 << true << 0 << 2 << 1;
    // Setting 0 of interface 1 has no data endpoints, so endpoint 7 is not found. Rows with result
    // 1 expect both outputs at -1, the value they start at.
    QTest::newRow("data in, setting 0") << 0 << 7 << true << 1 << -1 << -1;
    QTest::newRow("data in, bulk") << 1 << 7 << true << 0 << 1 << 0;
    // In the isochronous setting 3 the OUT endpoint 7 is index 1. In the bulk setting 1 the IN
    // endpoint 7 is index 0 and the OUT endpoint 6 is index 2.
    QTest::newRow("data out, iso") << 3 << 7 << false << 0 << 1 << 1;
    QTest::newRow("oam out, bulk") << 1 << 6 << false << 0 << 1 << 2;
    // Endpoint 6 exists only as OUT, so asking for it as IN fails.
    QTest::newRow("wrong direction") << 1 << 6 << true << 1 << -1 << -1;
    QTest::newRow("no such endpoint") << 1 << 9 << false << 1 << -1 << -1;
}

void TestCvUsb::translateFollowsTheCurrentSetting()
{
    QFETCH(int, alternate);
    QFETCH(int, number);
    QFETCH(bool, in);
    QFETCH(int, result);
    QFETCH(int, interface);
    QFETCH(int, index);

    TestModem modem(instanceId(), QString());
    // The lookup follows the setting currently selected on interface 1, so the setting is chosen
    // before translating.
    QCOMPARE(modem.setAlternateSetting(1, alternate), 0);
    int gotInterface = -1;
    int gotIndex = -1;
    QCOMPARE(modem.translateEndpoint(number, in, gotInterface, gotIndex), result);
    QCOMPARE(gotInterface, interface);
    QCOMPARE(gotIndex, index);
}

void TestCvUsb::endpointReferenceCounts()
{
    TestModem modem(instanceId(), QString());
    const unsigned long first = modem.openEndpoint(2, 1, true);
    QVERIFY(first != 0);
    // A second open of the same interface and index returns the same handle. It raises the count
    // in the map entry keyed "2\\1" (interface, backslash, index) to 2, and the library is still
    // called only once.
    QCOMPARE(modem.openEndpoint(2, 1, true), first);
    QCOMPARE(modem.endpointMap().value(QStringLiteral("2\\1")).refCount, 2);
    QCOMPARE(callCount("CV740_OpenEndpoint"), 1);
    QVERIFY(callCount("CV740_OpenEndpoint", "interface=2 index=1 flag=1") == 1);
    // Every OpenEndpoint log line must carry the endpoint path built from the interface and index,
    // followed by a space.
    for (const std::string& line : ravonsim::callLog()) {
        if (line.find("CV740_OpenEndpoint") == 0)
            QVERIFY2(line.find("\\USB\\2\\1 ") != std::string::npos, line.c_str());
    }

    int iface = -1;
    int index = -1;
    // endpointOfHandle() maps a handle back to its interface and index; an unknown handle returns
    // 1.
    QCOMPARE(modem.endpointOfHandle(first, iface, index), 0);
    QCOMPARE(iface, 2);
    QCOMPARE(index, 1);
    QCOMPARE(modem.endpointOfHandle(first + 1000, iface, index), 1);
    // Address 2 IN is the endpoint (2,1) opened above. Address 2 OUT belongs to index 0, which is
    // not open, so the lookup gives 0.
    QCOMPARE(modem.endpointHandleByAddress(2, true), first);
    QCOMPARE(modem.endpointHandleByAddress(2, false), 0ul);

    // Each close lowers the count, and only the close that reaches zero calls the library. The
    // first close therefore leaves the endpoint open, and the simulator still counts one.
    QCOMPARE(modem.closeEndpoint(first), 0);
    QVERIFY(!modem.isEndpointClosed(2, 1));
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("1"));
    QCOMPARE(modem.closeEndpoint(first), 0);
    QVERIFY(modem.isEndpointClosed(2, 1));
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("0"));
    QCOMPARE(modem.closeEndpoint(first), 0);   // unknown now: nothing
    QCOMPARE(callCount("CV740_CloseEndpoint"), 1);

    // Forced: whatever the count.
    const unsigned long again = modem.openEndpoint(0, 0, false);
    modem.openEndpoint(0, 0, false);
    modem.openEndpoint(0, 0, false);
    QCOMPARE(modem.forceCloseEndpoint(again), 0);
    QVERIFY(modem.isEndpointClosed(0, 0));
    QCOMPARE(modem.endpointHandle(0, 0), 0ul);
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("0"));
}

void TestCvUsb::endpointFailures()
{
    TestModem modem(instanceId(), QString());
    // The one-shot failure makes the open return 0 and leaves no map entry.
    addFault("CV740_OpenEndpoint");
    QCOMPARE(modem.openEndpoint(0, 0, true), 0ul);
    QVERIFY(modem.isEndpointClosed(0, 0));
    // An index the setting does not have is refused by the library.
    QCOMPARE(modem.openEndpoint(1, 0, true), 0ul);
    QVERIFY(modem.endpointMap().isEmpty());

    const unsigned long handle = modem.openEndpoint(0, 0, true);
    // A failing close still returns the library's code, and the entry is removed either way.
    addFault("CV740_CloseEndpoint", "", true, RAVON_ERR_GEN_FAILURE);
    QCOMPARE(modem.closeEndpoint(handle), RAVON_ERR_GEN_FAILURE);
    QVERIFY(modem.isEndpointClosed(0, 0));
}

void TestCvUsb::standingReadDeliversOnLibraryThread()
{
    TestModem modem(instanceId(), QString());
    CompletionLog log;
    QObject context;
    log.attach(&modem, &context);
    const unsigned long handle = modem.openEndpoint(0, 0, true);
    std::uint32_t read = 0;
    // A null buffer makes this a standing read, logged as standing=1 with the requested 16 bytes.
    // The call returns 0 at once, and the data then arrive through ReadEndpointDoneReceived.
    QCOMPARE(modem.readEndpoint(handle, nullptr, 16, read), 0);
    QCOMPARE(callCount("CV740_ReadEndpoint", "standing=1 length=16"), 1);

    // Sends two interrupt packets from simulated modem 1: 4 bytes, then 16, the most the standing
    // read asked for.
    QVERIFY(ravonsim::interrupt(1, {0x01, 0x02, 0x03, 0x04}));
    QVERIFY(ravonsim::interrupt(1, {0xFF, 0x00, 0x07, 0x71, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    // Polls for up to 10 seconds until both completions have arrived.
    QTRY_COMPARE_WITH_TIMEOUT(log.reads.load(), 2, 10000);
    QCOMPARE(log.received().at(0), QByteArray("\x01\x02\x03\x04", 4));
    QCOMPARE(log.received().at(1).size(), 16);
    // The completions ran on a thread other than the test's.
    QVERIFY(log.offMainThread.load());
}

void TestCvUsb::errorCompletionsBecomeIoErrors()
{
    TestModem modem(instanceId(), QString());
    CompletionLog log;
    QObject context;
    log.attach(&modem, &context);
    QSignalSpy spy(&modem, &CCvUsb::IOErrorReceived);
    const unsigned long handle = modem.openEndpoint(2, 1, true);
    std::uint32_t read = 0;
    QCOMPARE(modem.readEndpoint(handle, nullptr, 512, read), 0);
    // The script ends the pending read on the endpoint with that address, with error -1.
    QVERIFY(ravonsim::run("ioerror 130 -1"));   // 0x82
    QTRY_COMPARE_WITH_TIMEOUT(log.errorCount(), 1, 10000);
    QCOMPARE(log.errors.at(0).first, handle);
    // The -1 arrives as 0xFFFFFFFF in the unsigned long the signal carries.
    QCOMPARE(log.errors.at(0).second, 0xFFFFFFFFul);

    // A power-off ends a standing read with "not ready".
    const unsigned long irq = modem.openEndpoint(0, 0, true);
    QCOMPARE(modem.readEndpoint(irq, nullptr, 16, read), 0);
    // Power value 1 turns the modem off and 2 turns it back on, as the state() checks show.
    QCOMPARE(modem.setUsbPower(1), 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.errorCount(), 2, 10000);
    QCOMPARE(log.errors.at(1), qMakePair(irq, static_cast<unsigned long>(RAVON_ERR_NOT_READY)));
    QCOMPARE(modem.state(), int(CCvUsb::ePoweredOff));
    QCOMPARE(modem.setUsbPower(2), 0);
    QCOMPARE(modem.state(), int(CCvUsb::ePoweredOn));
}

void TestCvUsb::closeWhileCompletionsArrive()
{
    // Completions keep arriving while the device closes: nothing reaches the
    // object after closeDevice() has returned.
    for (int round = 0; round < 5; ++round) {
        auto modem = std::make_unique<TestModem>(instanceId(), QString());
        CompletionLog log;
        QObject context;
        log.attach(modem.get(), &context);
        const unsigned long handle = modem->openEndpoint(2, 1, true);
        std::uint32_t read = 0;
        QCOMPARE(modem->readEndpoint(handle, nullptr, 512, read), 0);
        std::atomic<bool> stop{false};
        // Floods the trace endpoint of modem 1, so completions keep arriving through the close and
        // the destruction.
        std::thread feeder([&stop] {
            while (!stop.load())
                ravonsim::trace(1, "line of modem trace text");
        });
        // Closes only once completions are clearly flowing.
        QTRY_VERIFY_WITH_TIMEOUT(log.reads.load() > 3, 10000);
        modem->closeDevice();
        // Any completion after closeDevice() returned would raise the count during the 20 ms wait.
        const int afterClose = log.reads.load();
        QTest::qWait(20);
        QCOMPARE(log.reads.load(), afterClose);
        // The object is destroyed while the feeder still runs, and the feeder stops only
        // afterwards, so destruction is tested under traffic too.
        modem.reset();
        stop = true;
        feeder.join();
    }
}

void TestCvUsb::synchronousReadAndWrite()
{
    TestModem modem(instanceId(), QString());
    CompletionLog log;
    QObject context;
    log.attach(&modem, &context);
    // Opened with false here; the reads below pass a buffer and get the data back directly.
    const unsigned long traceEndpoint = modem.openEndpoint(2, 1, false);
    QVERIFY(ravonsim::trace(1, "hello"));
    std::uint8_t buffer[512];
    std::uint32_t read = 0;
    // The modem's boot trace may come first.
    QByteArray record;
    // Reads up to three times, stopping at the first record that ends in "hello".
    for (int i = 0; i < 3 && !record.endsWith("hello"); ++i) {
        QCOMPARE(modem.readEndpoint(traceEndpoint, buffer, sizeof buffer, read), 0);
        record = QByteArray(reinterpret_cast<const char*>(buffer), int(read));
    }
    // The record is a six-byte header followed by the five text bytes, 11 in all.
    QCOMPARE(record, QByteArray("\0\0\0\0\x05\0hello", 11));
    // With a buffer the data come back through the call, not the signal.
    QCOMPARE(log.reads.load(), 0);
    // Nothing else is queued, so a further read times out and returns the library's code.
    QCOMPARE(modem.readEndpoint(traceEndpoint, buffer, sizeof buffer, read), RAVON_ERR_TIMEOUT);

    // Interface 2 index 0 is the OUT endpoint 2, which is written here.
    const unsigned long firmware = modem.openEndpoint(2, 0, false);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    std::uint32_t written = 0;
    QCOMPARE(modem.writeEndpoint(firmware, bytes, sizeof bytes, written), 0);
    QCOMPARE(written, 4u);
    addFault("CV740_WriteEndpoint", "", true, RAVON_ERR_TRANSFER);
    QCOMPARE(modem.writeEndpoint(firmware, bytes, sizeof bytes, written), RAVON_ERR_TRANSFER);
}

void TestCvUsb::writeFileToEndpoint_data()
{
    // endpoint is an endpoint number, looked up as OUT. fault names a library call that fails
    // once. result, traceText and writes are the expected return value, trace line and number of
    // WriteEndpoint calls.
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<QString>("file");      // "" missing, "dir" a directory, else content
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("traceText");
    QTest::addColumn<int>("writes");

    QTest::newRow("written") << 2 << "0123456789" << "" << 0 << "" << 1;
    // "-" creates an existing but empty file: there is nothing to send, no write call and success.
    QTest::newRow("empty file") << 2 << "-" << "" << 0 << "" << 0;
    QTest::newRow("missing file") << 2 << "" << "" << 1 << "Failed to open file %1." << 0;
    QTest::newRow("a directory") << 2 << "dir" << "" << 1 << "Failed to open file %1." << 0;
    QTest::newRow("no such endpoint") << 9 << "abc" << "" << 1 << "Endpoint 9 does not exist." << 0;
    // Endpoint 1 exists only as IN, so there is nothing to write to.
    QTest::newRow("in endpoint number only") << 1 << "abc" << "" << 1 << "Endpoint 1 does not exist." << 0;
    // Endpoint 2 OUT resolves to interface 2 index 0, the pair named in the trace.
    QTest::newRow("open refused") << 2 << "abc" << "CV740_OpenEndpoint" << 1
                                  << "Open Interface 2 Endpoint 0 failed." << 0;
    QTest::newRow("write refused") << 2 << "abc" << "CV740_WriteEndpoint" << 1
                                   << "Writing to endpoint 2 failed (31)." << 1;
}

void TestCvUsb::writeFileToEndpoint()
{
    QFETCH(int, endpoint);
    QFETCH(QString, file);
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(QString, traceText);
    QFETCH(int, writes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString name = dir.filePath(QStringLiteral("image.bin"));
    if (file == QLatin1String("dir")) {
        // A directory path cannot be opened as the file.
        name = dir.path();
    } else if (!file.isEmpty()) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (file != QLatin1String("-"))
            f.write(file.toLatin1());
    }
    TestModem modem(instanceId(), QString());
    if (!fault.isEmpty())
        addFault(fault.toLatin1().constData());
    TraceCapture traces;
    QCOMPARE(modem.writeFileToEndpoint(endpoint, name), result);
    // %1 in the expected text stands for the file's path.
    if (!traceText.isEmpty())
        QVERIFY2(traces.contains(traceText.contains(QLatin1String("%1")) ? traceText.arg(name) : traceText,
                                 "CV740USB"),
                 qPrintable(traces.dump()));
    QCOMPARE(callCount("CV740_WriteEndpoint"), writes);
    // The ten-byte content goes out in a single write.
    if (writes == 1 && result == 0)
        QCOMPARE(callCount("CV740_WriteEndpoint", "length=10"), 1);
    // No endpoint is left open on any path.
    QVERIFY(modem.endpointMap().isEmpty());
    QCOMPARE(modemField(1, "endpoints"), QStringLiteral("0"));
}

void TestCvUsb::controlTransferSetupPacket()
{
    TestModem modem(instanceId(), QString());
    std::uint8_t word[2] = {0, 0};
    // A vendor IN request 0x26 with value 239. The two bytes come back little-endian as 16961, the
    // register value from the init() scenario.
    QCOMPARE(modem.controlTransfer(0xC0, 0x26, 239, 0, 2, word), 0);
    QCOMPARE(word[0] | (word[1] << 8), 16961);
    // The log shows the setup packet fields: request type and request in hex, and value, index and
    // length in decimal.
    QCOMPARE(callCount("CV740_UsbControl", "type=0xc0 request=0x26 value=239 index=0 length=2"), 1);
    std::uint8_t status = 0;
    QCOMPARE(modem.controlTransfer(0xC0, 0x12, 7, 1, 1, &status), 0);
    QCOMPARE(callCount("CV740_UsbControl", "request=0x12 value=7 index=1 length=1"), 1);
    // The modem refuses a request it does not know.
    QCOMPARE(modem.controlTransfer(0x40, 0x77, 0x1234, 0x5678, 0, nullptr), RAVON_ERR_STALL);
    // 0x1234 and 0x5678 appear in the log in decimal, as 4660 and 22136.
    QCOMPARE(callCount("CV740_UsbControl", "value=4660 index=22136"), 1);
}

void TestCvUsb::macAddress()
{
    TestModem modem(instanceId(), QString());
    // Reading the "mac" property through the CPropertyObject base reaches the simulated MAC.
    QCOMPARE(static_cast<CPropertyObject&>(modem).property("mac").toString(), QStringLiteral("00:11:22:aa:bb:cc"));
    addFault("CV740_GetMacAddress");
    // On failure, mac() returns this message text instead of an address.
    QCOMPARE(modem.mac(), QStringLiteral("Failed to retreive mac address"));
}

void TestCvUsb::usbErrorCounters()
{
    TestModem modem(instanceId(), QString());
    // The script sets the modem's counters to 12 receive errors and 3 send errors.
    QVERIFY(ravonsim::run("usberrors 12 3"));
    TraceCapture traces;
    int rx = 0;
    int tx = 0;
    QCOMPARE(modem.usbErrors(rx, tx), 0);
    QCOMPARE(rx, 12);
    QCOMPARE(tx, 3);
    QVERIFY(traces.contains(QStringLiteral("usb errors 12 -- 3"), "CV740USB"));
    // On failure, both counters are set to -1 and the code is returned.
    addFault("CV740_UsbErrors", "", true, RAVON_ERR_NOT_READY);
    QCOMPARE(modem.usbErrors(rx, tx), RAVON_ERR_NOT_READY);
    QCOMPARE(rx, -1);
    QCOMPARE(tx, -1);
}

void TestCvUsb::resetAndHalt()
{
    TestModem modem(instanceId(), QString());
    modem.setDataField(QStringLiteral("usb11_mode"), QStringLiteral("iso2"));
    // With an isochronous bandwidth of 100, the iso2 setting is refused. The choice falls back to
    // bulk and records usb error 1 while still returning 0.
    QVERIFY(ravonsim::setIsoBandwidth(1, 100));
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    QCOMPARE(modem.lastUsbError(), 1);
    // A reset clears the recorded usb error, and the simulator's setting of interface 1 drops to
    // 0.
    QCOMPARE(modem.resetDevice(), 0);
    QCOMPARE(modem.lastUsbError(), 0);
    QCOMPARE(simAlternate(1), 0);   // a port reset drops the settings
    // A default injected failure surfaces as RAVON_ERR_GEN_FAILURE.
    addFault("CV740_UsbReset");
    QCOMPARE(modem.resetDevice(), RAVON_ERR_GEN_FAILURE);

    TraceCapture traces;
    // The trace prints the address in hex without a prefix, while the library receives 0x82.
    QCOMPARE(modem.clearEndpointHalt(0x82), 0);
    QVERIFY(traces.contains(QStringLiteral("clearEndpointHalt endpoint: 82"), "CV740USB"));
    QCOMPARE(callCount("CV740_ClearEndpointHalt", "address=0x82"), 1);
}

void TestCvUsb::alternateSettingKeepsValueOnFailure()
{
    TestModem modem(instanceId(), QString());
    QCOMPARE(modem.setAlternateSetting(1, 4), 0);
    int alternate = -5;
    QCOMPARE(modem.alternateSetting(1, alternate), 0);
    QCOMPARE(alternate, 4);
    // On failure, the out-parameter keeps the caller's value, -5.
    addFault("CV740_GetAlternateSetting");
    alternate = -5;
    QCOMPARE(modem.alternateSetting(1, alternate), RAVON_ERR_GEN_FAILURE);
    QCOMPARE(alternate, -5);
    // Interface 1 has no setting 9, which the library rejects as an invalid parameter.
    QCOMPARE(modem.setAlternateSetting(1, 9), RAVON_ERR_INVALID_PARAMETER);
}

void TestCvUsb::wrappersPassFailuresThrough_data()
{
    QTest::addColumn<QString>("function");
    // Each named library call is wrapped by one CCvUsb method; the mapping is in
    // wrappersPassFailuresThrough().
    const char* const functions[] = {
        "CV740_SetState", "CV740_UsbPower", "CV740_UsbControl", "CV740_ClearEndpointHalt",
        "CV740_ReadEndpoint", "CV740_SetLinkSpeed", "CV740_Aal5Init", "CV740_Aal5Start", "CV740_Aal5Stop",
        "CV740_Aal5State", "CV740_Aal5Info", "CV740_Aal5Connections", "CV740_Aal5GetConnections",
        "CV740_AtmInfo", "CV740_StartOam", "CV740_StopOam", "CV740_GetDeviceDescriptor",
        "CV740_SetAlternateSetting", "CV740_GetAlternateSetting"};
    for (const char* f : functions)
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TestCvUsb::wrappersPassFailuresThrough()
{
    QFETCH(QString, function);
    const int error = 1234;   // a code the library itself never gives
    TestModem modem(instanceId(), QString());
    // Setting 1 and an open interrupt endpoint give the wrappers that need them a valid state. The
    // call log is cleared afterwards, so only the call under test is counted.
    QCOMPARE(modem.setAlternateSetting(1, 1), 0);
    const unsigned long endpoint = modem.openEndpoint(0, 0, true);
    ravonsim::clearCallLog();
    // A one-shot failure of the named function, with the unlisted code.
    addFault(function.toLatin1().constData(), "", true, error);

    std::uint8_t buffer[64];
    std::uint32_t count = 0;
    int value = 0;
    int result = 0;
    // Dispatches to the wrapper around the failing function; the arguments only need to reach the
    // library.
    if (function == QLatin1String("CV740_SetState"))
        result = modem.setDriverState(3);
    else if (function == QLatin1String("CV740_UsbPower"))
        result = modem.setUsbPower(2);
    else if (function == QLatin1String("CV740_UsbControl"))
        result = modem.controlTransfer(0xC0, 0x26, 1, 0, 2, buffer);
    else if (function == QLatin1String("CV740_ClearEndpointHalt"))
        result = modem.clearEndpointHalt(0x81);
    else if (function == QLatin1String("CV740_ReadEndpoint"))
        result = modem.readEndpoint(endpoint, nullptr, 16, count);
    else if (function == QLatin1String("CV740_SetLinkSpeed"))
        result = modem.setLinkSpeed(8128);
    else if (function == QLatin1String("CV740_Aal5Init"))
        result = modem.initAal5(7, 7);
    else if (function == QLatin1String("CV740_Aal5Start"))
        result = modem.startAal5();
    else if (function == QLatin1String("CV740_Aal5Stop"))
        result = modem.stopAal5();
    else if (function == QLatin1String("CV740_Aal5State"))
        result = modem.aal5State(value);
    else if (function == QLatin1String("CV740_Aal5Info"))
        result = modem.aal5Info(8, 35, buffer, 16, 0);
    else if (function == QLatin1String("CV740_Aal5Connections"))
        result = modem.aal5ConnectionCount(count);
    else if (function == QLatin1String("CV740_Aal5GetConnections"))
        result = modem.aal5Connections(buffer, 8);
    else if (function == QLatin1String("CV740_AtmInfo"))
        result = modem.atmInfo(buffer, 52, false);
    else if (function == QLatin1String("CV740_StartOam"))
        result = modem.startOam(6);
    else if (function == QLatin1String("CV740_StopOam"))
        result = modem.stopOam();
    else if (function == QLatin1String("CV740_GetDeviceDescriptor"))
        result = modem.deviceDescriptor(buffer);
    else if (function == QLatin1String("CV740_SetAlternateSetting"))
        result = modem.setAlternateSetting(1, 2);
    else if (function == QLatin1String("CV740_GetAlternateSetting"))
        result = modem.alternateSetting(1, value);
    // The wrapper returns the library's code unchanged and calls the library exactly once, with no
    // retry.
    QCOMPARE(result, error);
    QCOMPARE(callCount(function.toLatin1().constData()), 1);
}

void TestCvUsb::failedStateReadIsIdle()
{
    // The simulated driver state is 4. The first state() call fails and reads as 0; the next
    // succeeds and reads 4.
    QVERIFY(ravonsim::setDriverState(1, 4));
    TestModem modem(instanceId(), QString());
    addFault("CV740_GetState");
    QCOMPARE(modem.state(), 0);
    QCOMPARE(modem.state(), 4);
}

void TestCvUsb::selectAlternateSetting_data()
{
    // speed and isoBandwidth configure the simulated modem, and mode and maxBulk set the
    // usb11_mode and usb11_max_bulk fields. rate is the download sync rate, setting the alternate
    // the simulator ends on, and result the return of selectAlternateSetting().
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("mode");        // "-" unset
    QTest::addColumn<QString>("maxBulk");     // "-" unset
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("isoBandwidth");
    QTest::addColumn<QString>("fault");       // match of an always-failing CV740_SetAlternateSetting
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("usbError");        // -1: no usbError signal
    QTest::addColumn<int>("result");

    // Packet sizes of the isochronous settings 2..5: 256, 512, 768, 1023 bytes.
    QTest::newRow("high speed: bulk") << "high" << "iso2" << "-" << 20000 << 1023 << "" << 1 << 0 << 0;
    QTest::newRow("unset, no rate") << "full" << "-" << "-" << 0 << 1023 << "" << 1 << 0 << 0;
    // With no usb11_max_bulk, 8128 is over the default bulk limit, so it stays on bulk but with
    // usb error 2. Setting the limit to 8128 makes the same rate acceptable.
    QTest::newRow("unset, rate over limit") << "full" << "-" << "-" << 8128 << 1023 << "" << 1 << 2 << 0;
    QTest::newRow("unset, rate at limit") << "full" << "-" << "8128" << 8128 << 1023 << "" << 1 << 0 << 0;
    // A mode that is neither isoN nor auto falls to bulk.
    QTest::newRow("other text") << "full" << "bulk" << "500" << 100 << 1023 << "" << 1 << 0 << 0;
    // isoN selects setting N+1: iso1 gives 2, iso2 gives 3 and iso4 gives 5.
    QTest::newRow("iso1") << "full" << "iso1" << "-" << 100 << 1023 << "" << 2 << 0 << 0;
    QTest::newRow("iso2") << "full" << "iso2" << "-" << 8128 << 1023 << "" << 3 << 0 << 0;
    QTest::newRow("iso4") << "full" << "iso4" << "-" << 8128 << 1023 << "" << 5 << 0 << 0;
    // A bandwidth of 300 cannot carry iso2's 512-byte packets. The result is bulk with usb error
    // 1, the same as when the set call itself is refused.
    QTest::newRow("iso2 without bandwidth") << "full" << "iso2" << "-" << 8128 << 300 << "" << 1 << 1 << 0;
    QTest::newRow("iso2 refused") << "full" << "iso2" << "-" << 100 << 1023 << "alternate=3" << 1 << 1 << 0;
    // In auto mode, a rate under usb11_max_bulk stays on bulk without searching.
    QTest::newRow("auto below the limit") << "full" << "auto" << "2000" << 1000 << 1023 << "" << 1 << 0 << 0;
    // 3000 is too much for setting 2's 256-byte packets but fits setting 3's 512. 2048 still fits
    // setting 2, and 8128 needs setting 5.
    QTest::newRow("auto, second setting fits") << "full" << "auto" << "2000" << 3000 << 1023 << "" << 3 << 0 << 0;
    QTest::newRow("auto, first setting fits") << "full" << "auto" << "-" << 2048 << 1023 << "" << 2 << 0 << 0;
    QTest::newRow("auto, last setting fits") << "full" << "auto" << "-" << 8128 << 1023 << "" << 5 << 0 << 0;
    // 9000 fits no isochronous setting, giving bulk with usb error 2, unless the limit allows it
    // as in the next row.
    QTest::newRow("auto, none fits") << "full" << "auto" << "-" << 9000 << 1023 << "" << 1 << 2 << 0;
    QTest::newRow("auto, none fits, under limit") << "full" << "auto" << "9000" << 9000 << 1023 << "" << 1 << 0 << 0;
    QTest::newRow("auto, refused") << "full" << "auto" << "2000" << 3000 << 300 << "" << 1 << 1 << 0;
    // Failing every set on interface 1 leaves the simulator at 0, emits usb error 1 and returns
    // the library's code 31.
    QTest::newRow("iso and bulk refused") << "full" << "iso1" << "-" << 100 << 1023 << "interface=1" << 0 << 1 << 31;
    // When only bulk is refused, usb error 0 is still emitted and the code is returned.
    QTest::newRow("bulk refused") << "full" << "-" << "-" << 0 << 1023 << "alternate=1" << 0 << 0 << 31;
    // Without the speed, nothing is set and no signal is emitted.
    QTest::newRow("speed unknown") << "full" << "iso1" << "-" << 100 << 1023 << "getdescriptor" << 0 << -1 << 31;
}

void TestCvUsb::selectAlternateSetting()
{
    QFETCH(QString, speed);
    QFETCH(QString, mode);
    QFETCH(QString, maxBulk);
    QFETCH(int, rate);
    QFETCH(int, isoBandwidth);
    QFETCH(QString, fault);
    QFETCH(int, setting);
    QFETCH(int, usbError);
    QFETCH(int, result);

    loadWorld(QStringLiteral("<ravonlib><modem speed=\"%1\" iso_bandwidth=\"%2\"/></ravonlib>")
                  .arg(speed).arg(isoBandwidth));
    TestModem modem(instanceId(), QString());
    if (mode != QLatin1String("-"))
        modem.setDataField(QStringLiteral("usb11_mode"), mode);
    if (maxBulk != QLatin1String("-"))
        modem.setDataField(QStringLiteral("usb11_max_bulk"), maxBulk);
    // setDownloadSyncRate() feeds the rate that the choice compares against.
    modem.setDownloadSyncRate(std::uint32_t(rate));
    // "getdescriptor" fails the speed read once. Any other text fails every SetAlternateSetting
    // call whose log line contains it.
    if (fault == QLatin1String("getdescriptor"))
        addFault("CV740_GetDescriptor", "", true, 31);
    else if (!fault.isEmpty())
        addFault("CV740_SetAlternateSetting", fault.toLatin1().constData(), false, 31);

    QSignalSpy spy(&modem, &CCvUsb::usbError);
    QCOMPARE(modem.selectAlternateSetting(1), result);
    QCOMPARE(simAlternate(1), setting);
    if (usbError < 0) {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(modem.lastUsbError(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        // The signal carries the modem itself and the code, which lastUsbError() then reports as
        // well.
        QCOMPARE(spy.at(0).at(0).value<CCvUsb*>(), static_cast<CCvUsb*>(&modem));
        QCOMPARE(spy.at(0).at(1).value<unsigned long>(), static_cast<unsigned long>(usbError));
        QCOMPARE(modem.lastUsbError(), usbError);
    }
}

void TestCvUsb::selectTracesTheSearch()
{
    TestModem modem(instanceId(), QString());
    // usb11_max_bulk is given as a number here and as a string in the data rows.
    modem.setDataField(QStringLiteral("usb11_mode"), QStringLiteral("auto"));
    modem.setDataField(QStringLiteral("usb11_max_bulk"), 2000);
    modem.setDownloadSyncRate(3000);
    TraceCapture traces;
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    // The search traces the rate once per candidate: 256 bytes rejected, 512 accepted, then
    // setting 3.
    QVERIFY2(traces.containsInOrder({"Device full speed", "usb11_mode = auto", "m_downloadSyncRate = 3000",
                                     "wMaxPacketSize = 256", "m_downloadSyncRate = 3000", "wMaxPacketSize = 512",
                                     "set alternate of interface 1 to 3"},
                                    "CV740USB"),
             qPrintable(traces.dump()));
    QCOMPARE(traces.count(QStringLiteral("m_downloadSyncRate = 3000")), 2);

    // Refused: the warning, then bulk.
    QVERIFY(ravonsim::setIsoBandwidth(1, 100));
    traces.clear();
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    QVERIFY2(traces.containsInOrder({"set alternate of interface 1 to 3",
                                     "Warning : ISO could not be used, remove other devices from the bus.",
                                     "set alternate of interface 1 to bulk"},
                                    "CV740USB"),
             qPrintable(traces.dump()));

    // Below the limit in auto mode: bulk without a search.
    modem.setDownloadSyncRate(1000);
    traces.clear();
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    // At 1000, under the 2000 limit, no rate is traced at all, so no search took place.
    QVERIFY(!traces.dump().contains(QStringLiteral("m_downloadSyncRate")));
    QVERIFY(traces.contains(QStringLiteral("set alternate of interface 1 to bulk"), "CV740USB"));
}

void TestCvUsb::nullDeviceSelectsNothing()
{
    TestModem modem;
    QSignalSpy spy(&modem, &CCvUsb::usbError);
    // A null device returns 0, emits nothing and records nothing.
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(modem.lastUsbError(), 0);
}

// Creates a QCoreApplication without a GUI and runs the test object. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCvUsb)
#include "tst_cvusb.moc"
