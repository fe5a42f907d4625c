#pragma once

// Shared pieces of the diagnostics server tests: a fake modem whose every
// operation the server uses returns distinctive values (so a missed or doubled
// byte-order conversion shows), fake adapters and bus, a system core whose
// device map and re-configuration the test controls, and a protocol client.

#include "service/core/ccv740service.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvbus.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <QVector>

#include <array>
#include <cstdint>

namespace diagtest {

// Host-service variant and a simulated world of count present modems (their
// device-manager status is the presence test of the server).
void loadModems(int count = 1);
QString instanceId(int modem = 1);
bool unplug(int modem = 1);

// The words a fake driver writes are in the host's order; this is how they
// look in memory.
void putHostWord(std::uint8_t* p, std::uint32_t value);

struct AdapterSpec
{
    // A null adapter (no tag), or the device layer's adapter whose driver is
    // not started; otherwise a FakeAdapter.
    bool null = false;
    bool notStarted = false;
    int type = CCvAdapter::Ethernet;
    QString tag = QStringLiteral("CVETH1_1");
    QString name = QStringLiteral("eth0");
    QString destination = QStringLiteral("atm0");
    int vpi = 8;
    int vci = 35;
    int encapsulation = 1;
    int fcs = 2;
    int atmResult = 0;
    int linkResult = 0;
    int linkState = 0;
    int pppoeResult = 0;
    std::array<std::uint32_t, 11> counters{};
    QByteArray info;   // the 2304-byte information block (shorter: zero-padded)
};

class FakeAdapter : public CCvAdapter
{
    Q_OBJECT
public:
    explicit FakeAdapter(const AdapterSpec& spec);

    int atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs) override;
    int linkState(int& state) override;
    int adapterType() const override { return m_spec.type; }
    int pppoeCounters(std::uint8_t* buffer, std::uint32_t size) override;
    int pppoeInfo(std::uint8_t* buffer, std::uint32_t size) override;

private:
    AdapterSpec m_spec;
};

class FakeBus : public CCvBus
{
    Q_OBJECT
public:
    FakeBus();
    int adapters(CCvAdapterList& list) override;

    QVector<AdapterSpec> specs;
    int result = 0;
    int listings = 0;
};

class FakeModem : public CCvUsb
{
    Q_OBJECT
public:
    explicit FakeModem(const QString& instanceId = diagtest::instanceId(1));
    ~FakeModem() override;

    int setState(int state) override;
    int state() const override { return stateValue; }
    int readEerom(int address, std::uint16_t& value) override;
    KDSL_STATUS* lineStatus() override { return hasLineStatus ? &lineRecord : nullptr; }
    int setConfigNode(const CDomNode& node) override;
    int lastUsbError() const override { return usbErrorValue; }
    QString serial() override { return serialText; }
    QString qudor() override { return qudorText; }
    QString mac() const override { return macText; }
    int usbSpeed(std::uint32_t& totalBandwidth, std::uint32_t& consumedBandwidth, bool& highSpeed) override;
    int usbErrors(int& rxErrors, int& txErrors) override;
    int alternateSetting(int interfaceNumber, int& alternateSetting) const override;
    int startWan() override { ++startWanCalls; return 0; }
    int stopWan() override { ++stopWanCalls; return 0; }
    int aal5Info(std::uint32_t vpi, std::uint32_t vci, std::uint8_t* buffer, std::uint32_t size,
                 std::uint32_t flags) override;
    int aal5ConnectionCount(std::uint32_t& count) override;
    int aal5Connections(std::uint8_t* buffer, std::uint32_t size) override;
    int atmInfo(std::uint8_t* buffer, std::uint32_t size, bool reset) override;
    int boardType() const override { return board; }
    QString boardName() const override { return boardNameText; }
    CCvBus* bus() override { return &fakeBus; }

    // Emits the managed modem's line-state signal.
    void emitLineState(unsigned char state) { emit KDSLStateNotify(this, state); }

    int stateValue = CCvUsb::eShowTime;
    QList<int> requestedStates;
    int board = 0;
    QString boardNameText = QStringLiteral("pirlu1");
    int alternate1 = 1;
    int alternate2 = 3;
    int alternateResult = 0;
    bool highSpeed = true;
    int speedResult = 0;
    int rxErrors = 0x01020304;
    int txErrors = 0x0A0B0C0D;
    int errorsResult = 0;
    std::array<std::uint32_t, 13> atmWords{};
    int atmResult = 0;
    int atmResets = 0;
    QVector<QPair<std::uint32_t, std::uint32_t>> connections;
    int countResult = 0;
    int listResult = 0;
    std::array<std::uint32_t, 4> aal5Counters{{0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF01}};
    int aal5InfoResult = 0;
    std::uint32_t lastAal5Vpi = 0;
    std::uint32_t lastAal5Vci = 0;
    bool hasLineStatus = true;
    KDSL_STATUS lineRecord;
    std::array<std::uint16_t, 256> eeprom{};
    int eepromFailAt = -1;
    int eepromError = 31;
    QString serialText = QStringLiteral("RV0740000001");
    QString qudorText = QStringLiteral("QD-0740-000001");
    QString macText = QStringLiteral("02:52:56:07:40:01");
    int usbErrorValue = 0;
    int startWanCalls = 0;
    int stopWanCalls = 0;
    QList<CDomNode> configNodes;
    FakeBus fakeBus;

signals:
    void KDSLStateNotify(CCvUsb* modem, unsigned char state);
};

// A system core whose device map is the test's and whose configure() only
// records its calls.
class TestService : public CCv740Service
{
    Q_OBJECT
public:
    DeviceMap devices() const override { return deviceMap; }
    int configure(const QString& rootPath) override;

    DeviceMap deviceMap;
    int configureCalls = 0;
};

struct Packet
{
    diag::Header header;
    QByteArray body;
    QByteArray wire;
};

// A protocol client over a real TCP connection.
class DiagClient
{
public:
    DiagClient();
    ~DiagClient();

    bool connectTo(quint16 port);
    void send(const QByteArray& bytes);
    // Waits until at least count packets are queued.
    bool waitPackets(int count, int timeoutMs = 20000);
    // Waits until the server has closed the connection.
    bool waitClosed(int timeoutMs = 20000);
    // The first queued packet (waits for one); an empty packet on time-out.
    Packet take(int timeoutMs = 20000);
    // Sends one request and returns its response.
    Packet request(const QByteArray& bytes) { send(bytes); return take(); }
    // Reads the greeting notifications (1 and 5, or 2).
    QList<Packet> greeting();

    int queued() const { return m_packets.size(); }
    QList<Packet>& packets() { return m_packets; }
    QTcpSocket& socket() { return m_socket; }

private:
    void readAvailable();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<Packet> m_packets;
};

} // namespace diagtest
