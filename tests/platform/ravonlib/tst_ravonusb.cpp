// USB side of the simulated modem: descriptors, alternate settings, endpoints,
// synchronous and standing reads, and closing while callbacks run.

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "tests/platform/ravonlib/ravondriverclient.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Shared sink for standing-read callbacks; the test passes its address as the context pointer, so
// it must outlive every callback that can still arrive. The vectors and the thread id are guarded
// by the mutex, and the atomics can be polled from the test thread without locking.
struct Reads {
    std::mutex mutex;
    std::vector<QByteArray> data;
    std::vector<int32_t> errors;
    // Id of the thread that ran the most recent callback, compared against the test thread to show
    // delivery happens elsewhere.
    std::thread::id thread;
    // Number of callbacks currently running; a close that returns while this is nonzero would
    // leave a callback touching the context.
    std::atomic<int> inCallback{0};
    // Counts callbacks that ran to the end, so a value that stops growing shows no further record
    // was delivered.
    std::atomic<int> calls{0};
    // Delay inside each callback that keeps it in flight long enough for a close to race with it;
    // zero skips the sleep.
    std::atomic<int> sleepMs{0};
    // set to close its own endpoint from inside the callback
    uint32_t device = 0;
    // Endpoint handle the callback closes on itself; zero disables this, and the callback resets
    // it to zero so the close happens at most once.
    std::atomic<uint32_t> closeOwn{0};
    // Stays at its starting value until the callback performs the self-close, so a test can tell
    // whether that close ran at all.
    int32_t closeResult = -100;

    // Counts itself in before sleeping, so a test polling inCallback sees the call in flight
    // during the whole sleep and any self-close. A nonzero error is stored instead of data, since
    // an error completion is not treated as carrying a payload here.
    static void callback(uint32_t endpoint, uint8_t* data, uint32_t length, void* context, int32_t error)
    {
        auto* r = static_cast<Reads*>(context);
        ++r->inCallback;
        if (r->sleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(r->sleepMs.load()));
        // Closing its own endpoint from inside the callback must return without waiting on this
        // very callback.
        if (r->closeOwn == endpoint) {
            r->closeResult = CV740_CloseEndpoint(r->device, endpoint);
            r->closeOwn = 0;
        }
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            if (error)
                r->errors.push_back(error);
            else
                r->data.push_back(QByteArray(reinterpret_cast<const char*>(data), int(length)));
            r->thread = std::this_thread::get_id();
        }
        // Done only after the stored data and the thread id are visible under the lock, so a
        // waiter that sees the new count can read them.
        ++r->calls;
        --r->inCallback;
    }

    // Locked because the worker thread may be appending while the test polls.
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return data.size();
    }
    std::size_t errorCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors.size();
    }
};

// One endpoint descriptor: address (bit 7 set means IN), transfer-type attributes (1 isochronous,
// 2 bulk, 3 interrupt) and the little-endian maximum packet size.
struct Endpoint {
    uint8_t address;
    uint8_t attributes;
    uint16_t maxPacket;
};

// One interface descriptor entry; each alternate setting is a separate entry with the endpoints
// that follow it.
struct Interface {
    int number;
    int alternate;
    std::vector<Endpoint> endpoints;
};

// Walks a configuration descriptor the way the device layer does.
std::vector<Interface> walk(const QByteArray& d)
{
    // Each descriptor begins with its length and type bytes. A zero length or one running past the
    // buffer ends the walk, which also keeps the loop from spinning forever on a zero length. Type
    // 4 starts a new interface; type 5 adds an endpoint to the last interface, and an endpoint
    // seen before any interface is dropped. For example, packet bytes 0x00 0x02 give 0x0200 = 512.
    std::vector<Interface> out;
    int i = 0;
    while (i + 2 <= d.size()) {
        int len = uint8_t(d[i]);
        if (len == 0 || i + len > d.size())
            break;
        if (d[i + 1] == 4)
            out.push_back({uint8_t(d[i + 2]), uint8_t(d[i + 3]), {}});
        else if (d[i + 1] == 5 && !out.empty())
            out.back().endpoints.push_back(
                {uint8_t(d[i + 2]), uint8_t(d[i + 3]), uint16_t(uint8_t(d[i + 4]) | (uint8_t(d[i + 5]) << 8))});
        i += len;
    }
    return out;
}

// Reads the header first to learn the total length from bytes 2 and 3 (0x27 0x00 gives 39), then
// reads the whole configuration in one call. Any failure or short read returns an empty array,
// which the caller's size check then rejects.
QByteArray configDescriptor(uint32_t handle)
{
    uint8_t head[10];
    uint32_t got = 0;
    if (CV740_GetDescriptor(handle, head, sizeof head, &got) != RAVON_OK || got != 10)
        return QByteArray();
    int total = head[2] | (head[3] << 8);
    QByteArray all(total, '\0');
    if (CV740_GetDescriptor(handle, reinterpret_cast<uint8_t*>(all.data()), uint32_t(total), &got) != RAVON_OK
        || int(got) != total)
        return QByteArray();
    return all;
}

} // namespace

class TestRavonUsb : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before each test function, so every test starts from the simulator's
    // default scenario regardless of what an earlier test loaded.
    void init() { ravonsim::resetToDefaults(); }

    void deviceDescriptorGivesBoardType_data();
    void deviceDescriptorGivesBoardType();
    void scenarioIdsAreHexadecimal();
    void configurationDescriptorLayout_data();
    void configurationDescriptorLayout();
    void alternateSettings();
    void isochronousBandwidthRefusal();
    void endpointOpensInCurrentSetting();
    void closedAndZeroHandlesFail();
    void severalHandlesShareDriverState();
    void synchronousReadTimesOut();
    void standingReadDeliversOnWorkerThread();
    void pendingDataWaitsForReader();
    void ioErrorEndsStandingRead();
    void haltedEndpointStalls();
    void closeWaitsForCallbackInFlight();
    void closeFromInsideCallback();
    void closingDeviceWhileCallbacksStorm();
    void unplugEndsStandingReadAndStalesHandle();
};

void TestRavonUsb::deviceDescriptorGivesBoardType_data()
{
    // Each row loads a scenario with one board number and lists the vendor, product and release
    // numbers the device descriptor must carry.
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<int>("bcd");
    QTest::newRow("pirlu1") << 0 << RAVON_VENDOR_ID_1 << RAVON_PRODUCT_ID_1 << 0x0000;
    QTest::newRow("pirlu1-isdn") << 1 << RAVON_VENDOR_ID_1 << RAVON_PRODUCT_ID_1 << 0x0001;
    QTest::newRow("pirlu2") << 2 << RAVON_VENDOR_ID_1 << RAVON_PRODUCT_ID_1 << 0x0200;
    QTest::newRow("pirlu3") << 3 << RAVON_VENDOR_ID_1 << RAVON_PRODUCT_ID_1 << 0x0400;
    QTest::newRow("pirlu4") << 4 << RAVON_VENDOR_ID_1 << RAVON_PRODUCT_ID_1 << 0x0500;
    QTest::newRow("gavril3") << 5 << RAVON_VENDOR_ID_2 << RAVON_PRODUCT_ID_2 << 0x200B;
}

void TestRavonUsb::deviceDescriptorGivesBoardType()
{
    QFETCH(int, board);
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(int, bcd);
    QVERIFY(ravonsim::loadScenarioText(QStringLiteral("<ravonlib><modem board=\"%1\"/></ravonlib>")
                                           .arg(board)
                                           .toStdString()));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint8_t d[18];
    uint32_t got = 0;
    // The offsets follow the standard USB device descriptor: byte 0 is the length, byte 1 the
    // type, 8 and 9 the vendor id, 10 and 11 the product id, 12 and 13 the release, 17 the
    // configuration count, all little-endian.
    QCOMPARE(CV740_GetDeviceDescriptor(dev.handle(), d, sizeof d, &got), RAVON_OK);
    QCOMPARE(got, 18u);
    QCOMPARE(int(d[0]), 18);
    QCOMPARE(int(d[1]), 1);
    QCOMPARE(d[8] | (d[9] << 8), vendor);
    QCOMPARE(d[10] | (d[11] << 8), product);
    QCOMPARE(d[12] | (d[13] << 8), bcd);
    QCOMPARE(int(d[17]), 1);
    // the hardware id carries the same numbers, upper case
    QString id = RavonDriverClient::instanceOf(dev.path());
    // Each number is padded to four hex digits before upper-casing, so for example a release of
    // 0x200B appears as REV_200B.
    QCOMPARE(RavonDriverClient::nodeText(DMDEV_GetHardwareID, id),
             QStringLiteral("USB\\VID_%1&PID_%2&REV_%3")
                 .arg(vendor, 4, 16, QLatin1Char('0'))
                 .arg(product, 4, 16, QLatin1Char('0'))
                 .arg(bcd, 4, 16, QLatin1Char('0'))
                 .toUpper());
}

void TestRavonUsb::scenarioIdsAreHexadecimal()
{
    // The vid value without a prefix and the pid with 0x are both parsed as hexadecimal, giving
    // 0x1234 and 0x0741.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem vid="1234" pid="0x0741" bcd="0300"/></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint8_t d[18];
    uint32_t got = 0;
    QCOMPARE(CV740_GetDeviceDescriptor(dev.handle(), d, sizeof d, &got), RAVON_OK);
    QCOMPARE(d[8] | (d[9] << 8), 0x1234);
    QCOMPARE(d[10] | (d[11] << 8), 0x0741);
    QCOMPARE(d[12] | (d[13] << 8), 0x0300); // no board of the table: the host sees board type -1
    std::string error;
    // Five hex digits, 0x12345, do not fit the 16-bit field and the load is refused, as is a value
    // that is not hexadecimal; only the result is checked, not the text placed in error.
    QVERIFY(!ravonsim::loadScenarioText(R"(<ravonlib><modem vid="12345"/></ravonlib>)", &error));
    QVERIFY(!ravonsim::loadScenarioText(R"(<ravonlib><modem pid="xyz"/></ravonlib>)", &error));
}

void TestRavonUsb::configurationDescriptorLayout_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("interruptPacket");
    QTest::addColumn<int>("bulkPacket");
    // Full speed and high speed give different maximum packet sizes for the interrupt and bulk
    // endpoints; the rest of the layout is the same.
    QTest::newRow("full") << "full" << 16 << 64;
    QTest::newRow("high") << "high" << 512 << 512;
}

void TestRavonUsb::configurationDescriptorLayout()
{
    QFETCH(QString, speed);
    QFETCH(int, interruptPacket);
    QFETCH(int, bulkPacket);
    QVERIFY(ravonsim::loadScenarioText(
        QStringLiteral("<ravonlib><modem speed=\"%1\"/></ravonlib>").arg(speed).toStdString()));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // Byte 4 of the configuration descriptor is the standard interface count, which counts
    // interface numbers, not alternate settings.
    QByteArray d = configDescriptor(dev.handle());
    QVERIFY(d.size() > 9);
    QCOMPARE(int(d[4]), 3); // three interfaces
    std::vector<Interface> ifs = walk(d);
    QCOMPARE(ifs.size(), std::size_t(9));
    // interface 0: the interrupt endpoint; its packet size tells the speed
    QCOMPARE(ifs[0].number, 0);
    QCOMPARE(int(ifs[0].endpoints.at(0).address), 0x81);
    QCOMPARE(int(ifs[0].endpoints.at(0).attributes), 3);
    QCOMPARE(int(ifs[0].endpoints.at(0).maxPacket), interruptPacket);
    // interface 1: no endpoints in 0, bulk in 1, isochronous in 2..5 with growing packets
    QCOMPARE(ifs[1].endpoints.size(), std::size_t(0));
    QCOMPARE(ifs[2].alternate, 1);
    QCOMPARE(int(ifs[2].endpoints.at(0).address), 0x87);
    QCOMPARE(int(ifs[2].endpoints.at(0).attributes), 2);
    QCOMPARE(int(ifs[2].endpoints.at(0).maxPacket), bulkPacket);
    QCOMPARE(int(ifs[2].endpoints.at(1).address), 0x07);
    QCOMPARE(int(ifs[2].endpoints.at(2).address), 0x06);
    int last = 0;
    // Alternate settings 2 to 5 sit at list positions 3 to 6 because interface 0 takes position 0
    // and settings 0 and 1 take positions 1 and 2.
    for (int alt = 2; alt <= 5; ++alt) {
        const Interface& i = ifs[std::size_t(1 + alt)];
        QCOMPARE(i.number, 1);
        QCOMPARE(i.alternate, alt);
        QCOMPARE(int(i.endpoints.at(0).attributes), 1);
        QVERIFY(i.endpoints.at(0).maxPacket > last);
        last = i.endpoints.at(0).maxPacket;
    }
    QVERIFY(last * 8 >= 8128); // the largest setting carries the default line rate
    // interface 2: firmware out, replies and traces in
    QCOMPARE(ifs[7].number, 2);
    QCOMPARE(int(ifs[7].endpoints.at(0).address), 0x02);
    QCOMPARE(int(ifs[7].endpoints.at(1).address), 0x82);
}

void TestRavonUsb::alternateSettings()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    int32_t alt = -1;
    // Interface 1 starts in setting 0; settings 1 and 5 are both accepted, and the last one set is
    // what the get returns.
    QCOMPARE(CV740_GetAlternateSetting(dev.handle(), 1, &alt), RAVON_OK);
    QCOMPARE(alt, 0);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_OK);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 5), RAVON_OK);
    QCOMPARE(CV740_GetAlternateSetting(dev.handle(), 1, &alt), RAVON_OK);
    QCOMPARE(alt, 5);
    // Setting 6 lies past the last alternate of interface 1, interface 0 accepts no setting 1, and
    // interface 3 does not exist, so all three are rejected.
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 6), RAVON_ERR_INVALID_PARAMETER);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 0, 1), RAVON_ERR_INVALID_PARAMETER);
    QCOMPARE(CV740_GetAlternateSetting(dev.handle(), 3, &alt), RAVON_ERR_INVALID_PARAMETER);
    // a second handle sees the same setting; a USB reset puts it back to 0
    RavonDriverClient other;
    QVERIFY(other.open());
    // The setting chosen through the first handle is driver state, so a fresh handle reads 5
    // without setting anything.
    QCOMPARE(CV740_GetAlternateSetting(other.handle(), 1, &alt), RAVON_OK);
    QCOMPARE(alt, 5);
    QCOMPARE(CV740_UsbReset(other.handle()), RAVON_OK);
    QCOMPARE(CV740_GetAlternateSetting(dev.handle(), 1, &alt), RAVON_OK);
    QCOMPARE(alt, 0);
}

void TestRavonUsb::isochronousBandwidthRefusal()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // With 600 bytes allowed on modem 1, setting 3 passes and setting 4 is refused by comparing
    // each setting's isochronous packet size against that limit.
    QVERIFY(ravonsim::setIsoBandwidth(1, 600));
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 3), RAVON_OK);            // 512 bytes fit
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 4), RAVON_ERR_NO_BANDWIDTH); // 768 do not
    int32_t alt = -1;
    // A refused change leaves the earlier setting in place, so the interface stays at 3.
    QCOMPARE(CV740_GetAlternateSetting(dev.handle(), 1, &alt), RAVON_OK);
    QCOMPARE(alt, 3);
    // With zero bandwidth even the smallest isochronous setting is refused, while setting 1, which
    // only has bulk endpoints, still goes through.
    QVERIFY(ravonsim::setIsoBandwidth(1, 0));
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 2), RAVON_ERR_NO_BANDWIDTH);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_OK); // bulk is never refused
}

void TestRavonUsb::endpointOpensInCurrentSetting()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // An open fails with a zero handle rather than an error code; here the data interface is still
    // in setting 0, and interface 0 has no second endpoint.
    QCOMPARE(dev.openEndpoint(1, 0), 0u); // setting 0 of the data interface has no endpoints
    QCOMPARE(dev.openEndpoint(0, 1), 0u);
    // A path naming another device, or no path at all, is refused in the same way.
    QCOMPARE(CV740_OpenEndpoint(dev.handle(), "\\\\?\\elsewhere\\USB\\0\\0", 0, 0, 1), 0u);
    QCOMPARE(CV740_OpenEndpoint(dev.handle(), nullptr, 0, 0, 1), 0u);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_OK);
    // Once setting 1 is active its first endpoint is the bulk IN endpoint; opening it twice yields
    // two distinct handles.
    uint32_t a = dev.openEndpoint(1, 0);
    uint32_t b = dev.openEndpoint(1, 0);
    QVERIFY(a != 0 && b != 0 && a != b);
    // writes go only to out endpoints, reads only to in endpoints
    uint8_t byte = 0;
    uint32_t n = 0;
    // Endpoint a is an IN endpoint, so a write is refused; index 1 of setting 1 is the OUT
    // endpoint 0x07, which accepts the one-byte write.
    QCOMPARE(CV740_WriteEndpoint(dev.handle(), a, &byte, 1, &n, nullptr, nullptr), RAVON_ERR_INVALID_PARAMETER);
    uint32_t out = dev.openEndpoint(1, 1);
    QCOMPARE(CV740_WriteEndpoint(dev.handle(), out, &byte, 1, &n, nullptr, nullptr), RAVON_OK);
    QCOMPARE(n, 1u);
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), out, &byte, 1, &n, nullptr, nullptr), RAVON_ERR_INVALID_PARAMETER);
    // an endpoint handle belongs to its device handle
    RavonDriverClient other;
    QVERIFY(other.open());
    // An endpoint handle is only valid together with the device handle that opened it, and after
    // one close it is invalid even there.
    QCOMPARE(CV740_CloseEndpoint(other.handle(), a), RAVON_ERR_INVALID_HANDLE);
    QCOMPARE(CV740_CloseEndpoint(dev.handle(), a), RAVON_OK);
    QCOMPARE(CV740_CloseEndpoint(dev.handle(), a), RAVON_ERR_INVALID_HANDLE);
}

void TestRavonUsb::closedAndZeroHandlesFail()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    const uint32_t closed = dev.handle();
    QCOMPARE(CV740_CloseDevice(closed), RAVON_OK);
    // Both handle 0 and a handle that was just closed must be turned away by every entry point;
    // CV740_OpenEndpoint reports this with a zero handle instead of an error code.
    for (uint32_t h : {0u, closed}) {
        int32_t v = 0;
        uint8_t buf[64];
        uint32_t n = 0;
        uint8_t setup[8] = {0xC0, 0x26, 0, 0, 0, 0, 2, 0};
        QCOMPARE(CV740_CloseDevice(h), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_GetState(h, &v), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_SetState(h, 1), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_UsbControl(h, setup, buf, &n), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_GetMacAddress(h, buf), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_GetDescriptor(h, buf, sizeof buf, &n), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_OpenEndpoint(h, "x", 0, 0, 1), 0u);
        QCOMPARE(CV740_ReadEndpoint(h, 1, buf, 1, &n, nullptr, nullptr), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_AtmInfo(h, buf, 52, 0), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CVBUS_EnumerateChilds(h, nullptr, &n), RAVON_ERR_INVALID_HANDLE);
        QCOMPARE(CV740_StopOam(h), RAVON_ERR_INVALID_HANDLE);
    }
    dev.close();
}

void TestRavonUsb::severalHandlesShareDriverState()
{
    // Three client handles on the same modem share one driver state, so a state set through a is
    // read back through b.
    RavonDriverClient a, b, c;
    QVERIFY(a.open() && b.open() && c.open());
    QCOMPARE(a.setState(RAVON_STATE_MODEM_READY), RAVON_OK);
    int32_t s = -1;
    QCOMPARE(b.state(&s), RAVON_OK);
    QCOMPARE(s, RAVON_STATE_MODEM_READY);
    c.close();
    // State 11 is rejected as a parameter.
    QCOMPARE(b.setState(11), RAVON_ERR_INVALID_PARAMETER);
    // Forcing the driver into the stopping state from the simulator makes further state changes
    // report busy.
    QVERIFY(ravonsim::setDriverState(1, RAVON_STATE_STOPPING));
    QCOMPARE(a.setState(RAVON_STATE_IDLE), RAVON_ERR_BUSY);
    QCOMPARE(b.state(&s), RAVON_OK);
    QCOMPARE(s, RAVON_STATE_STOPPING);
    // The simulator counts open handles; three were opened and c was closed, leaving two.
    QCOMPARE(ravonsim::modemField(1, "handles"), std::string("2"));
}

void TestRavonUsb::synchronousReadTimesOut()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint32_t irq = dev.openEndpoint(0, 0);
    QVERIFY(irq);
    uint8_t buf[16];
    // Starts at 99 so the test can show that a timed-out read leaves the length untouched.
    uint32_t n = 99;
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, buf, sizeof buf, &n, nullptr, nullptr), RAVON_ERR_TIMEOUT);
    QCOMPARE(n, 99u);
}

void TestRavonUsb::standingReadDeliversOnWorkerThread()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint32_t irq = dev.openEndpoint(0, 0);
    Reads r;
    // A null buffer and length with a callback start a standing read; without a callback there is
    // nothing to deliver to, so it is refused.
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, nullptr, nullptr),
             RAVON_ERR_INVALID_PARAMETER); // a standing read needs a callback
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_OK);
    // Only one standing read may be pending on an endpoint, so the second request reports busy.
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_ERR_BUSY);
    // Twenty bytes valued 1 to 20, longer than the 16-byte read length, so the delivered copy must
    // stop at byte value 16.
    std::vector<uint8_t> record(20);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(i + 1);
    QVERIFY(ravonsim::interrupt(1, {0x01, 0x02, 0x03, 0x04}));
    QVERIFY(ravonsim::interrupt(1, record));
    QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(2), 10000);
    QCOMPARE(r.data[0], QByteArray("\x01\x02\x03\x04", 4));
    QCOMPARE(r.data[1].size(), 16); // cut to the read length
    QCOMPARE(int(uint8_t(r.data[1][15])), 16);
    QVERIFY(r.thread != std::this_thread::get_id());
    // After the close returns, a new interrupt record must not reach the callback; the short wait
    // gives a late delivery time to show up.
    QCOMPARE(CV740_CloseEndpoint(dev.handle(), irq), RAVON_OK);
    QVERIFY(ravonsim::interrupt(1, {0x09}));
    QTest::qWait(30);
    QCOMPARE(r.count(), std::size_t(2)); // nothing after the close
}

void TestRavonUsb::pendingDataWaitsForReader()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // board 0 leaves a boot record on its trace endpoint; a trace follows it
    QVERIFY(ravonsim::trace(1, "hello"));
    uint32_t trace = dev.openEndpoint(2, 1);
    uint8_t buf[512];
    uint32_t n = 0;
    // The synchronous read picks up the boot record queued at startup, so the standing read that
    // follows sees only the new trace.
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), trace, buf, sizeof buf, &n, nullptr, nullptr), RAVON_OK);
    QVERIFY(n >= 6); // the boot record
    Reads r;
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), trace, nullptr, 512, nullptr, &Reads::callback, &r), RAVON_OK);
    QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(1), 10000);
    const QByteArray rec = r.data[0];
    // Eleven bytes are a six-byte header plus the five characters of hello, with the text length
    // in byte 4.
    QCOMPARE(rec.size(), 11);
    QCOMPARE(int(rec[4]), 5);
    QCOMPARE(rec.mid(6), QByteArray("hello"));
    // a long trace announces its length with bit 7 of byte 5
    QVERIFY(ravonsim::trace(1, std::string(300, 'x')));
    QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(2), 10000);
    // For a 300-byte trace byte 4 holds 300 minus 256, which is 44, and byte 5 is exactly 0x80.
    QCOMPARE(int(uint8_t(r.data[1][4])), 300 - 256);
    QCOMPARE(int(uint8_t(r.data[1][5])), 0x80);
}

void TestRavonUsb::ioErrorEndsStandingRead()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint32_t irq = dev.openEndpoint(0, 0);
    Reads r;
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_OK);
    // The simulator command injects I/O error 31 on endpoint 0x81, which the callback stores in
    // errors rather than data.
    QVERIFY(ravonsim::run("ioerror 0x81 31"));
    QTRY_COMPARE_WITH_TIMEOUT(r.errorCount(), std::size_t(1), 10000);
    QCOMPARE(r.errors[0], 31);
    // The record arriving after the error is not delivered, because the error completed the
    // standing read; it is queued and handed to the next standing read issued with the same sink.
    QVERIFY(ravonsim::interrupt(1, {1}));
    QTest::qWait(30);
    QCOMPARE(r.count(), std::size_t(0)); // the error ended the read; the record waits for the next reader
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_OK);
    QTRY_COMPARE_WITH_TIMEOUT(r.count(), std::size_t(1), 10000);
}

void TestRavonUsb::haltedEndpointStalls()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // Index 0 of interface 2 is the firmware OUT endpoint 0x02.
    uint32_t out = dev.openEndpoint(2, 0);
    // While the endpoint is halted a write stalls; clearing the halt takes the endpoint address,
    // not the handle, and an address the device lacks is rejected.
    QVERIFY(ravonsim::run("halt 0x02"));
    uint8_t b = 0;
    uint32_t n = 0;
    QCOMPARE(CV740_WriteEndpoint(dev.handle(), out, &b, 1, &n, nullptr, nullptr), RAVON_ERR_STALL);
    QCOMPARE(CV740_ClearEndpointHalt(dev.handle(), 0x02), RAVON_OK);
    QCOMPARE(CV740_WriteEndpoint(dev.handle(), out, &b, 1, &n, nullptr, nullptr), RAVON_OK);
    QCOMPARE(CV740_ClearEndpointHalt(dev.handle(), 0x33), RAVON_ERR_INVALID_PARAMETER);
}

void TestRavonUsb::closeWaitsForCallbackInFlight()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint32_t irq = dev.openEndpoint(0, 0);
    Reads r;
    // The 300 ms sleep keeps the callback inside while the close is issued, so the close has to
    // wait for it to return.
    r.sleepMs = 300;
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_OK);
    QVERIFY(ravonsim::interrupt(1, {1, 2, 3}));
    QTRY_VERIFY_WITH_TIMEOUT(r.inCallback.load() == 1, 10000);
    // Right after the close returns no callback may still be running, and the one in flight has
    // completed, so the checks need no polling.
    QCOMPARE(CV740_CloseEndpoint(dev.handle(), irq), RAVON_OK);
    QCOMPARE(r.inCallback.load(), 0);
    QCOMPARE(r.calls.load(), 1);

    // the same through closing the device
    uint32_t again = dev.openEndpoint(0, 0);
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), again, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_OK);
    QVERIFY(ravonsim::interrupt(1, {4}));
    QTRY_VERIFY_WITH_TIMEOUT(r.inCallback.load() == 1, 10000);
    dev.close();
    QCOMPARE(r.inCallback.load(), 0);
    QCOMPARE(r.calls.load(), 2);
}

void TestRavonUsb::closeFromInsideCallback()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint32_t irq = dev.openEndpoint(0, 0);
    Reads r;
    // The callback needs the device handle to close its own endpoint from inside itself.
    r.device = dev.handle();
    r.closeOwn = irq;
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_OK);
    // Two records are queued; the first one's callback closes the endpoint, so the second must
    // never arrive and the count stays at 1.
    QVERIFY(ravonsim::interrupt(1, {1}));
    QVERIFY(ravonsim::interrupt(1, {2}));
    QTRY_COMPARE_WITH_TIMEOUT(r.calls.load(), 1, 10000);
    QCOMPARE(r.closeResult, RAVON_OK);
    QTest::qWait(30);
    QCOMPARE(r.calls.load(), 1); // the second record found the endpoint closed
}

void TestRavonUsb::closingDeviceWhileCallbacksStorm()
{
    // Records arrive from another thread while handles open, read and close:
    // every callback must finish before its close returns (ASan sees the rest).
    std::atomic<bool> stop{false};
    // Keeps feeding interrupt and trace records to modem 1 until told to stop, so deliveries race
    // with every open, read and close below.
    std::thread storm([&] {
        while (!stop) {
            ravonsim::interrupt(1, {0xAA, 0xBB});
            ravonsim::trace(1, "storm");
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 40; ++round) {
        // Allocated and freed each round so that a callback running after the close would touch
        // freed memory that the address sanitizer reports.
        auto* reads = new Reads;
        // Rounds cycle through 0, 1 and 2 ms callback sleeps and 0 to 3 ms delays before closing,
        // varying where the close lands relative to a callback.
        reads->sleepMs = round % 3;
        RavonDriverClient dev;
        QVERIFY(dev.open());
        uint32_t irq = dev.openEndpoint(0, 0);
        uint32_t trace = dev.openEndpoint(2, 1);
        QVERIFY(irq && trace);
        QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, reads), RAVON_OK);
        QCOMPARE(CV740_ReadEndpoint(dev.handle(), trace, nullptr, 512, nullptr, &Reads::callback, reads), RAVON_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        // Odd rounds close the interrupt endpoint first, then the device; even rounds leave both
        // endpoints to the device close.
        if (round % 2)
            QCOMPARE(CV740_CloseEndpoint(dev.handle(), irq), RAVON_OK);
        dev.close();
        QCOMPARE(reads->inCallback.load(), 0);
        delete reads; // a late callback would touch freed memory
    }
    // The storm thread must be stopped and joined before it goes out of scope, or the thread's
    // destructor would terminate the program.
    stop = true;
    storm.join();
}

void TestRavonUsb::unplugEndsStandingReadAndStalesHandle()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint32_t irq = dev.openEndpoint(0, 0);
    Reads r;
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, nullptr, 16, nullptr, &Reads::callback, &r), RAVON_OK);
    // Unplugging ends the standing read with a not-connected error delivered to the callback.
    QVERIFY(ravonsim::unplug());
    QTRY_COMPARE_WITH_TIMEOUT(r.errorCount(), std::size_t(1), 10000);
    QCOMPARE(r.errors[0], RAVON_ERR_DEVICE_NOT_CONNECTED);
    uint8_t buf[16];
    uint32_t n = 0;
    // After the unplug the handle is stale: a read reports the device removed, and plugging back
    // in does not revive it, though the stale handle can still be closed.
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, buf, sizeof buf, &n, nullptr, nullptr), RAVON_ERR_DEVICE_REMOVED);
    QVERIFY(ravonsim::plug());
    QCOMPARE(CV740_GetDescriptor(dev.handle(), buf, sizeof buf, &n), RAVON_ERR_DEVICE_REMOVED);
    QCOMPARE(CV740_CloseDevice(dev.handle()), RAVON_OK);
}

// Builds a main that runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestRavonUsb)
#include "tst_ravonusb.moc"
