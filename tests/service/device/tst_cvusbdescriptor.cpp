// Descriptor walks over crafted configuration descriptors: this test puts
// its own CV740_GetDescriptor in front of the simulated driver's, so the
// device reads bytes the test chose.

#include "devicetestsupport.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "service/device/ccvusb.h"

#include <QSignalSpy>
#include <QtTest>

#include <dlfcn.h>

#include <cstring>

using namespace devicetest;

namespace {

// While true, every CV740_GetDescriptor call is answered from g_descriptor; while false, calls
// pass through to the simulated driver's function, so cleanup must clear it before the next test.
bool g_crafted = false;
// Raw bytes served to the device, starting with a 9-byte configuration header; a request longer
// than this array gets only what is here.
QByteArray g_descriptor;
int g_headerReturned = -1;   // bytes reported for the 10-byte header read; -1: as many as copied

// Must match CV740_GetDescriptor's signature so that the pointer found by dlsym can be called with
// the same arguments.
typedef std::int32_t (*GetDescriptorFn)(std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t*);

} // namespace

extern "C" std::int32_t CV740_GetDescriptor(std::uint32_t device, std::uint8_t* buffer, std::uint32_t length,
                                            std::uint32_t* returned)
{
    if (!g_crafted) {
        // RTLD_NEXT looks for the next definition of the symbol after this object in lookup order,
        // which is the simulated driver's. The static local resolves it once, on the first call
        // made with crafting off.
        static const auto real = reinterpret_cast<GetDescriptorFn>(dlsym(RTLD_NEXT, "CV740_GetDescriptor"));
        return real(device, buffer, length, returned);
    }
    // Copies as much as was asked for, up to what is stored. For example, a 10-byte header read of
    // a 25-byte descriptor copies 10 bytes, and the whole read of 25 copies 25.
    const std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(g_descriptor.size()));
    std::memcpy(buffer, g_descriptor.constData(), n);
    *returned = (length == 10 && g_headerReturned >= 0) ? std::uint32_t(g_headerReturned) : n;
    // The call reports success even when fewer bytes come back than were asked for, so the device
    // has to notice short reads on its own.
    return 0;
}

namespace {

// Builds a 9-byte descriptor of type 2 in front of body, with wTotalLength stored little-endian in
// bytes 2 and 3. By default the total is 9 plus the body size: a 16-byte body gives 25, so byte 2
// is 25 and byte 3 is 0. Passing totalLength lets a test claim a size the bytes don't match.
QByteArray configuration(const QByteArray& body, int totalLength = -1)
{
    const int total = totalLength >= 0 ? totalLength : 9 + body.size();
    QByteArray c(9, '\0');
    c[0] = 9;
    c[1] = 2;
    c[2] = char(total & 0xFF);
    c[3] = char(total >> 8);
    c[4] = 3;
    return c + body;
}

// Interface descriptor of type 4. Number, alternate and endpoint count are written only when
// length exceeds 4, so length 4 yields a truncated descriptor holding just its length and type.
QByteArray interface(int number, int alternate, int endpoints, int length = 9)
{
    QByteArray d(length, '\0');
    d[0] = char(length);
    d[1] = 4;
    if (length > 4) {
        d[2] = char(number);
        d[3] = char(alternate);
        d[4] = char(endpoints);
    }
    return d;
}

// Endpoint descriptor of type 5. Each field is written only if the chosen length reaches it.
// wMaxPacketSize is stored little-endian, so 512 becomes 0x00 then 0x02, and it is left out
// entirely unless length exceeds 5.
QByteArray endpoint(int address, int attributes, int maxPacket, int length = 7)
{
    QByteArray d(length, '\0');
    d[0] = char(length);
    d[1] = 5;
    if (length > 2)
        d[2] = char(address);
    if (length > 3)
        d[3] = char(attributes);
    if (length > 5) {
        d[4] = char(maxPacket & 0xFF);
        d[5] = char(maxPacket >> 8);
    }
    return d;
}

} // namespace

class TestCvUsbDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shortDescriptorsAreRejected_data();
    void shortDescriptorsAreRejected();
    void walkStopsAtBrokenDescriptors_data();
    void walkStopsAtBrokenDescriptors();
    void endpointCountBeyondTheDescriptor();
    void shortEndpointDescriptor();
    void truncatedWholeRead();
    void otherDescriptorsBetweenEndpoints();
    void searchEndsAtTheLastSetting();
    void searchHasAByteBound();
};

void TestCvUsbDescriptor::init()
{
    // Each test starts from the modem scenario with crafted descriptors on and the header byte
    // count passed through unchanged.
    loadWorld(modemScenario());
    g_crafted = true;
    g_headerReturned = -1;
}

void TestCvUsbDescriptor::cleanup()
{
    g_crafted = false;
}

void TestCvUsbDescriptor::shortDescriptorsAreRejected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("headerReturned");
    QTest::addColumn<QString>("traceText");

    QTest::newRow("total 0") << configuration(QByteArray(), 0) << -1
                             << "Configuration descriptor too short (0 bytes).";
    QTest::newRow("total 8") << configuration(QByteArray(), 8) << -1
                             << "Configuration descriptor too short (8 bytes).";
    // The header read reports only 3 bytes, so the device rejects it before the whole read, and
    // the trace shows 0 bytes.
    QTest::newRow("header of 3 bytes") << configuration(interface(0, 0, 0)) << 3
                                       << "Configuration descriptor too short (0 bytes).";
    // The header claims 18 bytes and its read is reported as 10, but the whole read copies only
    // the 5 bytes that exist.
    QTest::newRow("whole read of 5 bytes") << configuration(interface(0, 0, 0)).left(5) << 10
                                           << "Configuration descriptor too short (5 bytes).";
}

void TestCvUsbDescriptor::shortDescriptorsAreRejected()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, headerReturned);
    QFETCH(QString, traceText);
    g_descriptor = bytes;
    g_headerReturned = headerReturned;
    TestModem modem(instanceId(), QString());
    TraceCapture traces;
    // After a rejected read, every later query fails the same way, and usbSpeed leaves high false.
    QCOMPARE(modem.readConfigDescriptor(), 1);
    QVERIFY2(traces.contains(traceText, "CV740USB"), qPrintable(traces.dump()));
    const std::uint8_t* data = nullptr;
    std::uint16_t length = 0;
    QCOMPARE(modem.configDescriptor(data, length), 1);
    std::uint8_t interfaceDesc[9];
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, -1, -1), 1);
    bool high = true;
    std::uint32_t total = 0;
    std::uint32_t consumed = 0;
    QCOMPARE(modem.usbSpeed(total, consumed, high), 1);
    QVERIFY(!high);
}

void TestCvUsbDescriptor::walkStopsAtBrokenDescriptors_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A zero-length descriptor could never advance the walk, so the valid interface placed after
    // it must stay unreached.
    QByteArray zero = interface(1, 1, 0);
    zero[0] = 0;
    QTest::newRow("zero length") << configuration(zero + interface(0, 0, 0));
    // Only 5 bytes of a descriptor that claims 9 are present.
    QTest::newRow("past the end") << configuration(interface(0, 0, 0).left(5));
    QByteArray tooLong = interface(0, 0, 0);
    tooLong[0] = char(200);
    QTest::newRow("length beyond the buffer") << configuration(tooLong);
    // A single byte after the header is too short to hold both a length and a type.
    QTest::newRow("one byte left") << configuration(QByteArray(1, '\x09'));
    QTest::newRow("short interface descriptor") << configuration(interface(0, 0, 0, 4));
}

void TestCvUsbDescriptor::walkStopsAtBrokenDescriptors()
{
    QFETCH(QByteArray, bytes);
    g_descriptor = bytes;
    TestModem modem(instanceId(), QString());
    std::uint8_t interfaceDesc[9];
    std::uint8_t endpoints[6 * 8];
    // The lookup of interface 0, setting 0 fails in every row, and so does mapping endpoint 1
    // below.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, endpoints, 0, 0, 6), 1);
    int iface = -1;
    int index = -1;
    QCOMPARE(modem.translateEndpoint(1, true, iface, index), 1);
}

void TestCvUsbDescriptor::endpointCountBeyondTheDescriptor()
{
    // The interface claims three endpoints; one follows.
    g_descriptor = configuration(interface(0, 0, 3) + endpoint(0x81, 3, 512));
    TestModem modem(instanceId(), QString());
    TraceCapture traces;
    std::uint8_t interfaceDesc[9];
    std::uint8_t endpoints[6 * 8];
    // 0xEE marks slots the device never wrote. Each endpoint slot is 8 bytes, so byte 2 is the
    // first slot's address and byte 8 starts the second slot.
    std::memset(endpoints, 0xEE, sizeof endpoints);
    // The lookup still succeeds with one of the three claimed endpoints, and the trace shows only
    // that one.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, endpoints, 0, 0, 6), 0);
    QCOMPARE(int(endpoints[2]), 0x81);
    QCOMPARE(int(endpoints[8]), 0xEE);
    QCOMPARE(traces.lines("CV740USB"), QStringList{"wMaxPacketSize = 512"});
    bool high = false;
    std::uint32_t total = 0;
    std::uint32_t consumed = 0;
    // The speed check reports high speed for this descriptor, whose only endpoint has a 512-byte
    // maximum packet.
    QCOMPARE(modem.usbSpeed(total, consumed, high), 0);
    QVERIFY(high);
}

void TestCvUsbDescriptor::shortEndpointDescriptor()
{
    g_descriptor = configuration(interface(0, 0, 2) + endpoint(0x81, 3, 512, 4) + endpoint(0x82, 2, 64));
    TestModem modem(instanceId(), QString());
    TraceCapture traces;
    std::uint8_t interfaceDesc[9];
    std::uint8_t endpoints[2 * 8];
    std::memset(endpoints, 0xEE, sizeof endpoints);
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, endpoints, 0, 0, 2), 0);
    // The four bytes there are copied, the rest of the slot cleared.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(endpoints), 8), QByteArray("\x04\x05\x81\x03\0\0\0\0", 8));
    QCOMPARE(int(endpoints[8 + 2]), 0x82);
    // The truncated endpoint has no packet-size bytes, so its trace shows 0.
    QCOMPARE(traces.lines("CV740USB"), (QStringList{"wMaxPacketSize = 0", "wMaxPacketSize = 64"}));
    int iface = -1;
    int index = -1;
    // In endpoint 2 (0x82) is the second endpoint, so its index is 1 even though the first one was
    // short.
    QCOMPARE(modem.translateEndpoint(2, true, iface, index), 0);
    QCOMPARE(index, 1);
}

void TestCvUsbDescriptor::truncatedWholeRead()
{
    // The device says 100 bytes but delivers the 25 it has.
    g_descriptor = configuration(interface(0, 0, 1) + endpoint(0x81, 3, 16), 100);
    TestModem modem(instanceId(), QString());
    QCOMPARE(modem.readConfigDescriptor(), 0);
    const std::uint8_t* data = nullptr;
    std::uint16_t length = 0;
    QCOMPARE(modem.configDescriptor(data, length), 0);
    // The stored length is the 25 bytes that arrived (9 + 9 + 7), not the claimed 100.
    QCOMPARE(int(length), 25);
    std::uint8_t interfaceDesc[9];
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, 0, 0), 0);
    // There is no interface 1, so that lookup fails.
    QCOMPARE(modem.interfaceDescriptor(interfaceDesc, nullptr, 1, 0), 1);
}

void TestCvUsbDescriptor::otherDescriptorsBetweenEndpoints()
{
    // Class-specific descriptors between the endpoints are skipped.
    QByteArray classSpecific(5, '\0');
    classSpecific[0] = 5;
    // A 5-byte descriptor of type 0x24 is neither an interface nor an endpoint, and it doesn't
    // count toward the interface's endpoint total.
    classSpecific[1] = 0x24;
    g_descriptor = configuration(interface(2, 0, 2) + classSpecific + endpoint(0x02, 2, 64) + classSpecific
                                 + endpoint(0x82, 2, 64));
    TestModem modem(instanceId(), QString());
    int iface = -1;
    int index = -1;
    QCOMPARE(modem.translateEndpoint(2, true, iface, index), 0);
    QCOMPARE(iface, 2);
    QCOMPARE(index, 1);
    // Out endpoint 2 (0x02) comes first, so its index is 0.
    QCOMPARE(modem.translateEndpoint(2, false, iface, index), 0);
    QCOMPARE(index, 0);
}

void TestCvUsbDescriptor::searchEndsAtTheLastSetting()
{
    // Settings 2 and 3 are too small for the line; there is no setting 4.
    g_descriptor = configuration(interface(1, 1, 1) + endpoint(0x87, 2, 64) + interface(1, 2, 1)
                                 + endpoint(0x87, 1, 100) + interface(1, 3, 1) + endpoint(0x87, 1, 200));
    TestModem modem(instanceId(), QString());
    modem.setDataField(QStringLiteral("usb11_mode"), QStringLiteral("auto"));
    modem.setDownloadSyncRate(8000);
    QSignalSpy spy(&modem, &CCvUsb::usbError);
    TraceCapture traces;
    // The search with rate 8000 traces three settings, leaves the simulator's setting for
    // interface 1 at 1, and emits usbError once with 2 as its second argument.
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    QCOMPARE(traces.count(QStringLiteral("m_downloadSyncRate = 8000")), 3);
    QCOMPARE(simAlternate(1), 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).value<unsigned long>(), 2ul);

    // An out endpoint or a non-isochronous one never fits.
    g_descriptor = configuration(interface(1, 2, 2) + endpoint(0x07, 1, 1023) + endpoint(0x87, 5, 1023));
    // The descriptor is read again so the device sees the new bytes before a second search.
    modem.readConfigDescriptor();
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    QCOMPARE(simAlternate(1), 1);
}

void TestCvUsbDescriptor::searchHasAByteBound()
{
    // Every alternate setting up to 255 exists and none carries the line:
    // the search stops after the last possible setting.
    QByteArray body;
    // Settings 2 through 255 each carry one in endpoint 0x87 with an 8-byte maximum packet.
    for (int alternate = 2; alternate <= 255; ++alternate)
        body += interface(1, alternate, 1) + endpoint(0x87, 1, 8);
    body += interface(1, 0, 1) + endpoint(0x87, 1, 8);   // wraps to 256 & 0xFF
    g_descriptor = configuration(body);
    TestModem modem(instanceId(), QString());
    modem.setDataField(QStringLiteral("usb11_mode"), QStringLiteral("auto"));
    modem.setDownloadSyncRate(8000);
    QCOMPARE(modem.selectAlternateSetting(1), 0);
    QCOMPARE(simAlternate(1), 1);
    // The failed search leaves 2 as the last USB error.
    QCOMPARE(modem.lastUsbError(), 2);
}

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestCvUsbDescriptor)
#include "tst_cvusbdescriptor.moc"
