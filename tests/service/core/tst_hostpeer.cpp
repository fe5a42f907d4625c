// The host-peer message server: the 32-byte message layout against wire
// images, one served client at a time with the surplus closed at once, the
// session log line, bounded discarding of the peer's data, the rate-limited
// arrival trace, the listen address and the system core's switch.

#include "service/core/cclientsocket.h"
#include "service/core/ccv740service.h"
#include "service/core/csocketserver.h"
#include "service/core/winhost_message.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

// Tests the host-peer server end to end over real loopback sockets, plus the 32-byte message
// packing it relies on. Each connection test builds a CCv740Service whose syslog lives in a
// per-test temporary directory, then a CSocketServer on a free loopback port, and connects one or
// two QTcpSocket peers. Server-side acceptance is asynchronous, so checks on the served client
// poll with QTRY. TraceCapture installs a trace sink for the lifetime of one test and counts
// trimmed trace pieces. cleanup destroys the service and flushes deferred deletes before removing
// the directory.
Q_DECLARE_METATYPE(WINHOST_MESSAGE)

namespace {

const char* const SessionLine = "Winhost session started";
const char* const Warning = "WARNING : pirlu4 null, slotReadClient returns.";

// Builds a message field by field; only the listed payload words are set, so the remaining words
// keep what WINHOST_MESSAGE's default construction gives them, and the wire images below expect
// zeros there.
WINHOST_MESSAGE message(std::uint8_t flags, std::uint8_t type, std::uint8_t subtype, std::uint8_t flag,
                        std::uint8_t group, std::uint16_t addres, std::uint16_t index,
                        std::initializer_list<std::uint16_t> payload)
{
    WINHOST_MESSAGE m;
    m.flags = flags;
    m.type = type;
    m.subtype = subtype;
    m.flag = flag;
    m.group = group;
    m.addres = addres;
    m.index = index;
    std::size_t i = 0;
    for (std::uint16_t word : payload)
        m.payload[i++] = word;
    return m;
}

// A system core whose served device the test chooses.
class ServiceWithDevice : public CCv740Service
{
public:
    // Hands out the test-owned device without taking ownership; the test must keep it alive while
    // the service exists.
    CCvUsb* winhostDevice() override { return served; }
    CCvUsb* served = nullptr;
};

// Trace pieces of the host variant, trimmed (the source header and the text
// arrive as pieces of their own).
class TraceCapture
{
public:
    TraceCapture()
    {
        // The lambda captures this, so the sink must be removed before the capture object dies,
        // which the destructor does.
        setTraceSink([this](const QByteArray& text) { m_pieces.append(QString::fromLatin1(text).trimmed()); });
    }
    ~TraceCapture() { setTraceSink(TraceSink()); }

    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& piece : m_pieces) {
            // A piece matches when it is exactly the text or ends in a space followed by the text,
            // so a leading prefix separated by a space still counts, but a longer word ending in
            // the text does not.
            if (piece == text || piece.endsWith(QLatin1Char(' ') + text))
                ++n;
        }
        return n;
    }
    // The number in the first "<n> earlier arrivals ..." line, or -1.
    int skippedReported() const
    {
        // Anchored at the end, so the count is read only from a piece whose last words are this
        // sentence.
        const QRegularExpression re(QStringLiteral("(\\d+) earlier arrivals on the winhost socket were not traced\\.$"));
        for (const QString& piece : m_pieces) {
            const QRegularExpressionMatch match = re.match(piece);
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
        return -1;
    }
    QString all() const { return m_pieces.join(QLatin1Char('|')); }

private:
    QStringList m_pieces;
};

// The expected arrival trace line, e.g. available(3) gives "3 bytes available on the winhost
// socket.".
QString available(int bytes)
{
    return QStringLiteral("%1 bytes available on the winhost socket.").arg(bytes);
}

} // namespace

class TestHostPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // message layout
    void packAndUnpackMatchWireImage_data();
    void packAndUnpackMatchWireImage();
    void packKeepsOnlyFieldBits();
    void unpackIgnoresZeroBits();
    void unpackRefusesWrongSize_data();
    void unpackRefusesWrongSize();

    // connections
    void servedClientAndSessionLine();
    void surplusConnectionIsClosedAtOnce();
    void servedAgainAfterClientLeaves();
    void serverDeletedWithClientConnected();

    // peer data and trace
    void peerDataIsReadAndDiscarded_data();
    void peerDataIsReadAndDiscarded();
    void arrivalTraceIsRateLimited();
    void servedDeviceAndClearDevice();

    // listening
    void listensOnTheGivenAddress_data();
    void listensOnTheGivenAddress();
    void bindFailureIsTraced();
    void coreSwitchMakesTheRealServer();

private:
    void makeServer(CCv740Service* service = nullptr);
    // A peer connected and served; null on failure.
    std::unique_ptr<QTcpSocket> connectPeer();
    int sessionLines() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CCv740Service> m_service;
    QPointer<CSocketServer> m_server;
};

void TestHostPeer::initTestCase()
{
    // Set before any test so the trace lines captured below are those of the host variant.
    setProgramVariant(ProgramVariant::HostService);
    // QSignalSpy stores newConnect's argument as a QVariant, which needs the pointer type
    // registered before value<CClientSocket*>() can read it back.
    qRegisterMetaType<CClientSocket*>("CClientSocket*");
}

void TestHostPeer::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestHostPeer::cleanup()
{
    m_service.reset();
    // processEvents alone does not run deleteLater requests posted at the top loop level, so
    // deferred deletes are sent explicitly first; client sockets are then gone before the syslog
    // directory is removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    m_dir.reset();
}

void TestHostPeer::makeServer(CCv740Service* service)
{
    // Without a service argument a plain CCv740Service is used, whose served device the tests
    // expect to be null.
    m_service.reset(service ? service : new CCv740Service);
    m_service->setSyslogFile(m_dir->path() + QStringLiteral("/syslog.log"));
    // Opens a fresh session so sessionLines counts only the lines written by this test's clients.
    m_service->syslogNewSession();
    // A free port: the service's fixed 2000 may be in use on a test machine.
    m_server = new CSocketServer(QHostAddress(QHostAddress::LocalHost), m_service.get(), 0);
    // QVERIFY returns from makeServer only, so callers continue after a failure here; the test is
    // still marked failed.
    QVERIFY(m_server->isListening());
}

std::unique_ptr<QTcpSocket> TestHostPeer::connectPeer()
{
    std::unique_ptr<QTcpSocket> peer(new QTcpSocket);
    peer->connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->serverPort());
    if (!peer->waitForConnected(10000))
        return nullptr;
    return peer;
}

int TestHostPeer::sessionLines() const
{
    const QList<QByteArray> lines = m_service->syslogContents().split('\n');
    int n = 0;
    for (const QByteArray& line : lines) {
        // Counts only lines whose text after the closing bracket is exactly the session line; one
        // is written per served client, so two clients served one after the other give 2.
        if (line.endsWith(QByteArray("] ") + SessionLine))
            ++n;
    }
    return n;
}

// --- message layout ------------------------------------------------------------

void TestHostPeer::packAndUnpackMatchWireImage_data()
{
    // The header packs as: byte 0 holds flags in bits 7-6 and the type's high nibble in bits 3-0;
    // byte 1 holds the type's low nibble then the subtype; byte 2 is zero; byte 3 holds flag in
    // bit 7 and group in bits 6-0; address, index and the twelve payload words follow as
    // big-endian 16-bit words.
    QTest::addColumn<WINHOST_MESSAGE>("message");
    QTest::addColumn<QByteArray>("wire");

    // Every field distinct, so a swapped nibble, a lost bit or a missed
    // byte-order conversion shows.
    QTest::newRow("every field")
        << message(2, 0xA5, 0x6, 1, 0x35, 0x1234, 0xBEEF,
                   {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10, 0x1112, 0x1314, 0x1516, 0xF7E8})
        << QByteArray::fromHex("8A 56 00 B5 1234 BEEF"
                               "0102 0304 0506 0708 090A 0B0C 0D0E 0F10 1112 1314 1516 F7E8");
    // Worked size: 8 header bytes, 3 payload words, then 36 hex zeros for 18 bytes, i.e. 9 zero
    // words, giving 12 words and 32 bytes.
    QTest::newRow("reset reply")
        << message(1, WINHOST_WRITE_REPLY, 0, 0, 0, 0, 0, {6, 3, 1})
        << QByteArray::fromHex("40 50 00 00 0000 0000 0006 0003 0001" + QByteArray(36, '0'));
    // Two payload words plus 40 hex zeros (10 words) fill the 12-word payload.
    QTest::newRow("status reply")
        << message(0, WINHOST_READ_REPLY, 2, 0, 2, 0, 0, {0x00C3, 0x0001})
        << QByteArray::fromHex("00 12 00 02 0000 0000 00C3 0001" + QByteArray(40, '0'));
    // flags 3 and type high nibble 8 give byte 0 0xCF; flag 1 with group 0 gives byte 3 0x80; one
    // word plus 44 hex zeros (11 words) completes the payload.
    QTest::newRow("high type, flags 3, flag without group")
        << message(3, WINHOST_GET_OPTIONS, 0xF, 1, 0, 0x8001, 0x00FF, {0xFFFF})
        << QByteArray::fromHex("CF 8F 00 80 8001 00FF FFFF" + QByteArray(44, '0'));
}

void TestHostPeer::packAndUnpackMatchWireImage()
{
    QFETCH(WINHOST_MESSAGE, message);
    QFETCH(QByteArray, wire);
    QCOMPARE(wire.size(), WINHOST_MESSAGE::Size);

    QCOMPARE(packWinhostMessage(message).toHex(' '), wire.toHex(' '));
    WINHOST_MESSAGE read;
    // Filled with a non-zero pattern so the round trip passes only if unpack writes every payload
    // word, zeros included.
    read.payload.fill(0xAAAA);
    QVERIFY(unpackWinhostMessage(wire, read));
    QVERIFY(read == message);
}

void TestHostPeer::packKeepsOnlyFieldBits()
{
    // Values wider than their fields lose the extra bits; the zero bits of the
    // wire stay zero and no field spills into its neighbour.
    const WINHOST_MESSAGE wide = message(0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, {});
    const QByteArray wire = packWinhostMessage(wide);
    // Traced: flags 0xFF keeps 3 in bits 7-6 (0xC0), subtype 0xFF keeps 0xF (0x0F), flag 0xFF
    // keeps 1 in bit 7 and group 0xFF keeps 0x7F, so byte 3 is 0xFF.
    QCOMPARE(wire.left(4).toHex(' '), QByteArray("c0 0f 00 ff"));

    WINHOST_MESSAGE read;
    QVERIFY(unpackWinhostMessage(wire, read));
    QCOMPARE(int(read.flags), 3);
    QCOMPARE(int(read.type), 0);
    QCOMPARE(int(read.subtype), 15);
    QCOMPARE(int(read.flag), 1);
    QCOMPARE(int(read.group), 127);
}

void TestHostPeer::unpackIgnoresZeroBits()
{
    // Bits 5-4 of byte 0 and all of byte 2 carry nothing.
    const QByteArray clean = QByteArray::fromHex("4A 56 00 35 0001 0002") + QByteArray(24, '\x11');
    QByteArray noisy = clean;
    noisy[0] = char(0x4A | 0x30);
    noisy[2] = char(0xFF);

    WINHOST_MESSAGE a, b;
    QVERIFY(unpackWinhostMessage(clean, a));
    QVERIFY(unpackWinhostMessage(noisy, b));
    QVERIFY(a == b);
    QCOMPARE(int(b.type), 0xA5);
    // Packing the noisy read gives the clean image, so the ignored bits are also written back as
    // zero.
    QCOMPARE(packWinhostMessage(b), clean);
}

void TestHostPeer::unpackRefusesWrongSize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("31 bytes") << 31;
    QTest::newRow("33 bytes") << 33;
}

void TestHostPeer::unpackRefusesWrongSize()
{
    QFETCH(int, size);
    WINHOST_MESSAGE m = message(1, 2, 3, 1, 5, 6, 7, {8});
    const WINHOST_MESSAGE before = m;
    QVERIFY(!unpackWinhostMessage(QByteArray(size, '\x5A'), m));
    // A refused unpack must leave the target exactly as it was.
    QVERIFY(m == before);
}

// --- connections ---------------------------------------------------------------

void TestHostPeer::servedClientAndSessionLine()
{
    makeServer();
    QSignalSpy newConnect(m_server.data(), &CSocketServer::newConnect);
    auto peer = connectPeer();
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);

    QCOMPARE(m_server->clientCount(), 1);
    // The served client is a child of the server, so it goes when the server is deleted.
    QCOMPARE(m_server->client()->parent(), static_cast<QObject*>(m_server.data()));
    QCOMPARE(newConnect.count(), 1);
    QCOMPARE(newConnect[0][0].value<CClientSocket*>(), m_server->client());
    QCOMPARE(sessionLines(), 1);
    QVERIFY(!m_server->client()->device());
}

void TestHostPeer::surplusConnectionIsClosedAtOnce()
{
    makeServer();
    QSignalSpy newConnect(m_server.data(), &CSocketServer::newConnect);
    auto first = connectPeer();
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
    CClientSocket* served = m_server->client();

    auto second = connectPeer();
    QVERIFY(second);
    QSignalSpy closed(second.get(), &QAbstractSocket::disconnected);
    // The server closes it; the peer sees the end without sending anything.
    QVERIFY(closed.wait(10000) || closed.count() > 0);

    QCOMPARE(m_server->client(), served);
    QCOMPARE(m_server->clientCount(), 1);
    QCOMPARE(newConnect.count(), 1);
    QCOMPARE(sessionLines(), 1);

    // The first client is still served.
    first->write("still here");
    // "still here" is 10 bytes, so the count shows the first client's data is still read after the
    // surplus was refused.
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesDiscarded(), quint64(10), 10000);
    QCOMPARE(first->state(), QAbstractSocket::ConnectedState);
}

void TestHostPeer::servedAgainAfterClientLeaves()
{
    makeServer();
    auto first = connectPeer();
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
    QPointer<CClientSocket> old = m_server->client();

    first->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 10000);
    QVERIFY(!m_server->client());
    QTRY_VERIFY_WITH_TIMEOUT(!old, 10000);   // deleted through the event loop

    auto next = connectPeer();
    QVERIFY(next);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
    QCOMPARE(m_server->clientCount(), 1);
    QCOMPARE(sessionLines(), 2);
}

void TestHostPeer::serverDeletedWithClientConnected()
{
    makeServer();
    auto peer = connectPeer();
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
    QSignalSpy closed(peer.get(), &QAbstractSocket::disconnected);

    delete m_server.data();   // as when the switch goes off
    QVERIFY(!m_server);
    QVERIFY(closed.wait(10000) || closed.count() > 0);
}

// --- peer data and trace -----------------------------------------------------------

void TestHostPeer::peerDataIsReadAndDiscarded_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte") << 1;
    QTest::newRow("one message") << WINHOST_MESSAGE::Size;
    QTest::newRow("1 MiB") << 1024 * 1024;
}

void TestHostPeer::peerDataIsReadAndDiscarded()
{
    QFETCH(int, size);
    makeServer();
    auto peer = connectPeer();
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
    CClientSocket* served = m_server->client();
    // The socket never holds more than a bounded piece of the peer's data.
    QVERIFY(served->readBufferSize() > 0 && served->readBufferSize() <= 64 * 1024);

    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + 3);
    peer->write(data);
    // The 1 MiB case is sixteen times the 64 KiB bound, so the socket must drain repeatedly; hence
    // the longer timeout.
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesDiscarded(), quint64(size), 30000);
    QCOMPARE(served->bytesAvailable(), qint64(0));

    // Nothing is answered and the connection stays.
    QCoreApplication::processEvents();
    QCOMPARE(peer->bytesAvailable(), qint64(0));
    QCOMPARE(peer->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(m_server->client(), served);
}

void TestHostPeer::arrivalTraceIsRateLimited()
{
    makeServer();
    // One hour in milliseconds, so the second arrival falls inside the interval.
    m_server->setTraceInterval(3600 * 1000);
    auto peer = connectPeer();
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
    CClientSocket* served = m_server->client();
    // Created after the connection, so only arrival traces are counted.
    TraceCapture capture;

    // The first arrival is traced with the warning.
    peer->write("abc");
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesDiscarded(), quint64(3), 10000);
    QCOMPARE(capture.count(available(3)), 1);
    // The plain service serves no device, so each traced arrival also traces the null-device
    // warning.
    QCOMPARE(capture.count(QLatin1String(Warning)), 1);

    // Within the interval: read and dropped, not traced.
    peer->write("defg");
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesDiscarded(), quint64(7), 10000);
    QCOMPARE(capture.count(available(4)), 0);
    QCOMPARE(capture.count(QLatin1String(Warning)), 1);
    // No skipped count is traced until an arrival is traced again.
    QCOMPARE(capture.skippedReported(), -1);

    // Once the interval has passed the next arrival is traced, with the count
    // of those that were not.
    m_server->setTraceInterval(0);
    peer->write("hi");
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesDiscarded(), quint64(9), 10000);
    QCOMPARE(capture.count(available(2)), 1);
    QCOMPARE(capture.count(QLatin1String(Warning)), 2);
    // At least one, because "defg" was skipped; it may have been read in more than one piece, so
    // the exact count is not fixed.
    QVERIFY2(capture.skippedReported() >= 1, qPrintable(capture.all()));
}

void TestHostPeer::servedDeviceAndClearDevice()
{
    CCvUsb modem;
    ServiceWithDevice* service = new ServiceWithDevice;
    service->served = &modem;
    makeServer(service);
    m_server->setTraceInterval(0);
    auto peer = connectPeer();
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
    CClientSocket* served = m_server->client();
    QCOMPARE(served->device(), &modem);

    TraceCapture capture;
    peer->write("12345");
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesDiscarded(), quint64(5), 10000);
    QCOMPARE(capture.count(available(5)), 1);
    // With a device served, the arrival is traced without the warning.
    QCOMPARE(capture.count(QLatin1String(Warning)), 0);

    // The device goes away on another thread.
    CSocketServer* server = m_server.data();
    // clearClientDevice is called from a thread other than the one the server lives on.
    std::unique_ptr<QThread> remover(QThread::create([server] { server->clearClientDevice(); }));
    remover->start();
    QVERIFY(remover->wait(10000));
    QVERIFY(!served->device());

    peer->write("678");
    QTRY_COMPARE_WITH_TIMEOUT(served->bytesDiscarded(), quint64(8), 10000);
    // Once the device is cleared, the next traced arrival carries the warning again.
    QCOMPARE(capture.count(QLatin1String(Warning)), 1);

    // The device must outlive the service that hands it out.
    m_service.reset();
}

// --- listening -------------------------------------------------------------------

void TestHostPeer::listensOnTheGivenAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1");
    QTest::newRow("other loopback address") << QStringLiteral("127.0.0.2");
}

void TestHostPeer::listensOnTheGivenAddress()
{
    QFETCH(QString, address);
    // No service: nothing is logged and the default device is not asked for.
    CSocketServer server{QHostAddress(address), nullptr, 0};
    QVERIFY(server.isListening());
    QCOMPARE(server.serverAddress(), QHostAddress(address));

    // Without a system core the client is still served, only not logged.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress(address), server.serverPort());
    QVERIFY(peer.waitForConnected(10000));
    QTRY_VERIFY_WITH_TIMEOUT(server.client(), 10000);
    // Matching ports show the served client is this peer's connection.
    QCOMPARE(server.client()->peerPort(), peer.localPort());
}

void TestHostPeer::bindFailureIsTraced()
{
    QTcpServer holder;
    // Holds a loopback port so the server below cannot bind to it.
    QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    // Installed before the server is built, because the bind failure is traced during
    // construction.
    TraceCapture capture;
    CSocketServer server{QHostAddress(QHostAddress::LocalHost), nullptr, holder.serverPort()};
    QVERIFY(!server.isListening());
    // port() reports the requested port even when listening failed.
    QCOMPARE(server.port(), holder.serverPort());
    QVERIFY2(capture.count(QStringLiteral("Failed to bind to port %1").arg(holder.serverPort())) == 1,
             qPrintable(capture.all()));
}

void TestHostPeer::coreSwitchMakesTheRealServer()
{
    m_service.reset(new CCv740Service);
    m_service->setSyslogFile(m_dir->path() + QStringLiteral("/syslog.log"));
    m_service->syslogNewSession();
    // An address of its own, so a service on this machine that holds
    // 127.0.0.1:2000 does not stand in the way.
    m_service->setProperty("winhost_address", QStringLiteral("127.0.0.2"));

    TraceCapture capture;
    m_service->enableWinhost(true);
    QVERIFY(m_service->winhostEnabled());
    m_server = qobject_cast<CSocketServer*>(m_service->winhostServer());
    QVERIFY(m_server);
    QCOMPARE(m_server->parent(), static_cast<QObject*>(m_service.get()));
    QCOMPARE(m_server->service(), m_service.get());
    // The switch always asks for port 2000; the test cannot choose a free one here.
    QCOMPARE(m_server->port(), quint16(2000));

    if (m_server->isListening()) {
        QCOMPARE(m_server->serverAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
        QCOMPARE(m_server->serverPort(), quint16(2000));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), 2000);
        QVERIFY(peer.waitForConnected(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_server->client(), 10000);
        QCOMPARE(sessionLines(), 1);
    } else {
        // Port 2000 is taken on this machine: the switch stays on anyway.
        QCOMPARE(capture.count(QStringLiteral("Failed to bind to port 2000")), 1);
    }

    // Off: the server goes at once.
    m_service->enableWinhost(false);
    // The QPointer is null at once, so turning the switch off deletes the server synchronously,
    // not through deleteLater.
    QVERIFY(!m_server);
    QVERIFY(!m_service->winhostEnabled());
}

// Creates the application object and runs every private slot, with init and cleanup around each
// test function.
QTEST_MAIN(TestHostPeer)
#include "tst_hostpeer.moc"
