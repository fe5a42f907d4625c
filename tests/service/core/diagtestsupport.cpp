/*
 * Support code for the diagnostics server tests. It loads a simulated world of modems, and
 * provides a fake adapter, bus and modem that return values set by the test or a chosen error code
 * while recording calls, states, config nodes and resets. It also provides a TCP client that cuts
 * the byte stream into whole protocol packets. Each fake method checks its result field first and
 * usually returns that error before writing its outputs. Words written into driver buffers go
 * through putHostWord, in host byte order.
 */
#include "diagtestsupport.h"

#include "platform/ravonlib/ravonsim.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QtTest>

#include <cstring>

namespace diagtest {

// For count 2, this builds two modems on boards 0 and 1 with serials ending in 1 and 2. qFatal
// stops the run if the scenario is refused, since no test can proceed without it.
void loadModems(int count)
{
    setProgramVariant(ProgramVariant::HostService);
    QString xml = QStringLiteral("<ravonlib>");
    for (int i = 1; i <= count; ++i)
        // Boards 0, 1, ...: every modem has a hardware id of its own.
        xml += QStringLiteral("<modem board=\"%1\" speed=\"full\" serial=\"RV074000000%2\"/>").arg(i - 1).arg(i);
    xml += QStringLiteral("</ravonlib>");
    std::string error;
    if (!ravonsim::loadScenarioText(xml.toStdString(), &error))
        qFatal("scenario refused: %s", error.c_str());
    ravonsim::clearFaults();
}

QString instanceId(int modem)
{
    return QString::fromStdString(ravonsim::modemField(modem, "instance"));
}

bool unplug(int modem)
{
    return ravonsim::unplug(modem);
}

void putHostWord(std::uint8_t* p, std::uint32_t value)
{
    // memcpy copies the word in host byte order, with no conversion and no alignment requirement
    // on p.
    std::memcpy(p, &value, sizeof value);
}

// ------------------------------------------------------------------ adapters and bus

FakeAdapter::FakeAdapter(const AdapterSpec& spec)
    : CCvAdapter(spec.tag, spec.name, QStringLiteral("CVETHID"))
    , m_spec(spec)
{
}

int FakeAdapter::atmConfig(QString& destination, int& vpi, int& vci, int& encapsulation, int& fcs)
{
    // On a set error, the output arguments are returned untouched.
    if (m_spec.atmResult != 0)
        return m_spec.atmResult;
    destination = m_spec.destination;
    vpi = m_spec.vpi;
    vci = m_spec.vci;
    encapsulation = m_spec.encapsulation;
    fcs = m_spec.fcs;
    return 0;
}

int FakeAdapter::linkState(int& state)
{
    if (m_spec.linkResult != 0) {
        // Zeroed on failure so the caller never reads a stale state.
        state = 0;   // a failed call leaves nothing to rely on
        return m_spec.linkResult;
    }
    state = m_spec.linkState;
    return 0;
}

int FakeAdapter::pppoeCounters(std::uint8_t* buffer, std::uint32_t size)
{
    if (m_spec.pppoeResult != 0)
        return m_spec.pppoeResult;
    // Writes up to 11 words and stops before running past size. For example, size 10 gets two
    // words (8 bytes).
    for (std::uint32_t i = 0; i < 11 && 4 * (i + 1) <= size; ++i)
        putHostWord(buffer + 4 * i, m_spec.counters[i]);
    return 0;
}

int FakeAdapter::pppoeInfo(std::uint8_t* buffer, std::uint32_t size)
{
    if (m_spec.pppoeResult != 0)
        return m_spec.pppoeResult;
    // Copies the smaller of size and info.size(); the bytes of the buffer past info.size() are not
    // written.
    std::memcpy(buffer, m_spec.info.constData(), qMin<std::size_t>(size, std::size_t(m_spec.info.size())));
    return 0;
}

FakeBus::FakeBus()
    : CCvBus(nullptr, "fakebus")
{
}

int FakeBus::adapters(CCvAdapterList& list)
{
    // Counts every call, including failed ones. The list is cleared first, so a failing result
    // returns an empty list.
    ++listings;
    list.clear();
    if (result != 0)
        return result;
    for (const AdapterSpec& spec : specs) {
        if (spec.null)
            list.emplace_back(new CCvAdapter(QString(), spec.name, QString()));
        else if (spec.notStarted)
            list.emplace_back(new CCvAdapter(spec.tag, spec.name, QStringLiteral("OTHERID")));
        else
            list.emplace_back(new FakeAdapter(spec));
    }
    return 0;
}

// ------------------------------------------------------------------ modem

FakeModem::FakeModem(const QString& instanceId)
    : CCvUsb(instanceId, QString())
{
    // Distinctive ATM words: every byte differs, so a swapped word shows.
    for (int i = 0; i < 13; ++i)
        atmWords[size_t(i)] = 0x01000000u * std::uint32_t(i + 1) + 0x00020304u + std::uint32_t(i);
    // EEPROM word a holds 0xA500 + a, so a read from the wrong address shows.
    for (int i = 0; i < 256; ++i)
        eeprom[size_t(i)] = std::uint16_t(0xA500 + i);
}

FakeModem::~FakeModem() = default;

int FakeModem::setState(int state)
{
    // Records the request but leaves stateValue, and so state(), unchanged.
    requestedStates.append(state);
    return 0;
}

int FakeModem::readEerom(int address, std::uint16_t& value)
{
    // Only the one chosen address fails. Other addresses are masked to 0..255, so address 0x105
    // reads word 5.
    if (address == eepromFailAt)
        return eepromError;
    value = eeprom[size_t(address & 0xFF)];
    return 0;
}

int FakeModem::setConfigNode(const CDomNode& node)
{
    configNodes.append(node);
    return 0;
}

int FakeModem::usbSpeed(std::uint32_t& totalBandwidth, std::uint32_t& consumedBandwidth, bool& high)
{
    // The bandwidth outputs are zeroed in every case, but high is left untouched when speedResult
    // is an error.
    totalBandwidth = 0;
    consumedBandwidth = 0;
    if (speedResult != 0)
        return speedResult;
    high = highSpeed;
    return 0;
}

int FakeModem::usbErrors(int& rx, int& tx)
{
    if (errorsResult != 0) {
        // Both counts are set to -1 on failure.
        rx = -1;
        tx = -1;
        return errorsResult;
    }
    rx = rxErrors;
    tx = txErrors;
    return 0;
}

int FakeModem::alternateSetting(int interfaceNumber, int& alternateSetting) const
{
    if (alternateResult != 0)
        return alternateResult;
    // Interface 2 reports alternate2; any other interface reports alternate1.
    alternateSetting = interfaceNumber == 2 ? alternate2 : alternate1;
    return 0;
}

int FakeModem::aal5Info(std::uint32_t vpi, std::uint32_t vci, std::uint8_t* buffer, std::uint32_t size,
                        std::uint32_t)
{
    // Records the VPI and VCI the server asked for, so a test can check them after a call.
    lastAal5Vpi = vpi;
    lastAal5Vci = vci;
    // A driver may write anything into the whole buffer; the server's own
    // VPI and VCI must win.
    for (std::uint32_t i = 0; i < 4 && 4 * (i + 1) <= size; ++i)
        putHostWord(buffer + 4 * i, aal5Counters[i]);
    // The counters are written even when aal5InfoResult is an error.
    return aal5InfoResult;
}

int FakeModem::aal5ConnectionCount(std::uint32_t& count)
{
    // The count is set even when countResult reports an error.
    count = std::uint32_t(connections.size());
    return countResult;
}

int FakeModem::aal5Connections(std::uint8_t* buffer, std::uint32_t size)
{
    if (listResult != 0)
        return listResult;
    // Each connection takes 8 bytes, VPI then VCI. Entries that do not fit in size are left out.
    for (int i = 0; i < connections.size() && std::uint32_t(8 * (i + 1)) <= size; ++i) {
        putHostWord(buffer + 8 * i, connections[i].first);
        putHostWord(buffer + 8 * i + 4, connections[i].second);
    }
    return 0;
}

int FakeModem::atmInfo(std::uint8_t* buffer, std::uint32_t size, bool reset)
{
    if (atmResult != 0)
        return atmResult;
    for (std::uint32_t i = 0; i < 13 && 4 * (i + 1) <= size; ++i)
        putHostWord(buffer + 4 * i, atmWords[i]);
    // A reset takes effect after the copy, so this call returns the old words and the next one
    // returns zeros.
    if (reset) {
        ++atmResets;
        atmWords.fill(0);
    }
    return 0;
}

// ------------------------------------------------------------------ core

int TestService::configure(const QString&)
{
    ++configureCalls;
    return 0;
}

// ------------------------------------------------------------------ client

DiagClient::DiagClient()
{
    // The lambda has no context object. It is tied to m_socket, which is destroyed along with this
    // object.
    QObject::connect(&m_socket, &QIODevice::readyRead, [this] { readAvailable(); });
}

DiagClient::~DiagClient()
{
    // Drops the connection at once, without sending pending data.
    m_socket.abort();
}

bool DiagClient::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return m_socket.waitForConnected(20000);
}

void DiagClient::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    // Flushes without waiting for the event loop, so the request goes out before the test waits
    // for a reply.
    m_socket.flush();
}

void DiagClient::readAvailable()
{
    m_buffer += m_socket.readAll();
    // Cuts complete packets from the stream. With a header length of 10, a packet needs
    // HEADER_SIZE + 10 bytes; a shorter tail stays in m_buffer until more bytes arrive.
    while (m_buffer.size() >= diag::HEADER_SIZE) {
        const diag::Header header = diag::decodeHeader(reinterpret_cast<const uchar*>(m_buffer.constData()));
        const qint64 whole = qint64(diag::HEADER_SIZE) + header.length;
        if (m_buffer.size() < whole)
            break;
        Packet packet;
        packet.header = header;
        packet.wire = m_buffer.left(int(whole));
        packet.body = packet.wire.mid(diag::HEADER_SIZE);
        m_packets.append(packet);
        m_buffer.remove(0, int(whole));
    }
}

bool DiagClient::waitPackets(int count, int timeoutMs)
{
    // qWaitFor runs the event loop, which is what delivers readyRead to readAvailable.
    return QTest::qWaitFor([&] { return m_packets.size() >= count; }, timeoutMs);
}

bool DiagClient::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                           timeoutMs);
}

Packet DiagClient::take(int timeoutMs)
{
    // On time-out this returns a default Packet, not an error.
    if (!waitPackets(1, timeoutMs))
        return Packet();
    return m_packets.takeFirst();
}

QList<Packet> DiagClient::greeting()
{
    QList<Packet> packets;
    Packet first = take();
    packets.append(first);
    // A device-present event as the first packet is followed by a second notification; otherwise
    // the greeting is this one packet.
    if (first.header.reqid == diag::REQID_EVENT_DEVICE_PRESENT)
        packets.append(take());
    return packets;
}

} // namespace diagtest
