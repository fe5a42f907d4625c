// The diagnostics program's client socket against a small TCP server in the
// test: what it writes, how it cuts the stream into packets, what it traces,
// and how it goes away when the connection closes.

#include "sources/qt/lib/net/cdiagclientsocket.h"

#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>

using diagclient::CDiagClientSocket;
using namespace diag;

// Lets QList<QByteArray> serve as a QTest data column in framing_data.
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// Turns spaced hex text such as "50 0d" into bytes; the spaces are removed first.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A body whose bytes differ from their neighbours and from a shifted copy.
QByteArray pattern(int size, int seed)
{
    QByteArray body(size, '\0');
    // Byte i is (7*i + seed + i/256) mod 256. Because 7 is odd, 7*i alone repeats every 256 bytes;
    // the i>>8 term shifts each 256-byte block by one, so a body misread by a multiple of 256 no
    // longer matches. With seed 1, bytes 0, 1 and 256 are 1, 8 and 2.
    for (int i = 0; i < size; ++i)
        body[i] = char((i * 7 + seed + (i >> 8)) & 0xFF);
    return body;
}

// One dataReceived delivery, captured by record at the moment the signal fires.
struct Delivery
{
    QByteArray wire;     // the packet as the receiver saw it, re-encoded
    bool padded = false; // data area >= the largest fixed reply, zero past the body
    int readCall = 0;    // which read notification delivered it
    int chunk = 0;       // how many chunks the peer had written by then
};

} // namespace

class TestDiagClientSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sendWritesGetMarker_data();
    void sendWritesGetMarker();
    void sendBeforeConnectedWritesNothing();
    void framing_data();
    void framing();
    void largestReplyIsDelivered();
    void oversizedBodyClosesConnection_data();
    void oversizedBodyClosesConnection();
    void controlByteTraces_data();
    void controlByteTraces();
    void peerCloseDropsPartialPacketAndDeletesSocket();
    void closeFromReceiverStopsReading();
    void reconnect();

private:
    CDiagClientSocket* openClient();
    QTcpSocket* acceptPeer();
    static QTcpSocket* takePeer(QTcpServer& server);
    void record(CDiagClientSocket* client);
    QByteArray traces() const { return m_traces.join('\n'); }

    QTcpServer* m_server = nullptr;
    // A QPointer turns null when its socket deletes itself, so cleanup deletes only the sockets
    // still alive.
    QList<QPointer<CDiagClientSocket>> m_clients;
    QList<Delivery> m_deliveries;
    QList<QByteArray> m_traces;
    // Counters read by record's slots: finished readyRead notifications, and chunks the peer has
    // written. framing compares the deliveries against both.
    int m_readCalls = 0;
    int m_chunksWritten = 0;
};

void TestDiagClientSocket::initTestCase()
{
    // Set once, before any socket is created, for the whole run.
    setProgramVariant(ProgramVariant::Diagnostics);
}

void TestDiagClientSocket::init()
{
    m_server = new QTcpServer(this);
    // Port 0 lets the system pick a free port; openClient reads it back with serverPort.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_deliveries.clear();
    m_traces.clear();
    m_readCalls = 0;
    m_chunksWritten = 0;
    // Every trace line of the test is kept in m_traces for traces() to search.
    setTraceSink([this](const QByteArray& text) { m_traces.append(text); });
}

void TestDiagClientSocket::cleanup()
{
    setTraceSink(TraceSink());
    // Sockets that closed have already deleted themselves and hold a null QPointer; deleting a
    // null pointer does nothing.
    for (const QPointer<CDiagClientSocket>& client : m_clients)
        delete client.data();
    m_clients.clear();
    // Deleting the server also deletes the peer sockets it handed out, which are its children.
    delete m_server;
    m_server = nullptr;
}

CDiagClientSocket* TestDiagClientSocket::openClient()
{
    // No parent: the socket deletes itself once a connection has closed.
    auto* client = new CDiagClientSocket(0, nullptr);
    m_clients.append(client);
    record(client);
    // connectToHost returns at once; callers wait on state() for ConnectedState.
    client->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    return client;
}

QTcpSocket* TestDiagClientSocket::acceptPeer()
{
    return takePeer(*m_server);
}

QTcpSocket* TestDiagClientSocket::takePeer(QTcpServer& server)
{
    // Waits at most 10 s for a connection and returns null if none arrives, which callers turn
    // into a failed QVERIFY.
    if (!server.hasPendingConnections() && !server.waitForNewConnection(10000))
        return nullptr;
    return server.nextPendingConnection();
}

void TestDiagClientSocket::record(CDiagClientSocket* client)
{
    // Connected after the socket's own slot, so it counts finished read calls.
    connect(client, &QTcpSocket::readyRead, this, [this] { ++m_readCalls; });
    // Re-encodes the packet and notes whether its data area is at least DATA_AREA_SIZE bytes and
    // zero past the body. It also stores the read-call and chunk counts at delivery.
    connect(client, &CDiagClientSocket::dataReceived, this, [this](PREQUEST_PACKET p) {
        Delivery d;
        d.wire = p->encode();
        d.padded = p->dataSize() >= DATA_AREA_SIZE;
        for (quint32 i = p->length(); d.padded && i < p->dataSize(); ++i)
            d.padded = p->data()[i] == 0;
        // m_readCalls still counts only the earlier notifications at this point, so packets from
        // one read call share a value.
        d.readCall = m_readCalls;
        d.chunk = m_chunksWritten;
        m_deliveries.append(d);
    });
}

// ---------------------------------------------------------------- sending

void TestDiagClientSocket::sendWritesGetMarker_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("wire");

    // In each row the first byte goes out as 0x50, whatever control the caller used. The last four
    // header bytes hold the body length, big-endian: 3 here, and 0x80 = 128 for the path.
    QTest::newRow("set control becomes get, 3-byte body")
        << 0x52 << hex("a1 b2 c3") << hex("50 0d 02 81 00 00 00 03 a1 b2 c3");
    QTest::newRow("reply control becomes get, empty body") << 0x54 << QByteArray() << hex("50 0d 02 81 00 00 00 00");
    QByteArray path(int(REQUEST_SIZE_HOST_FILE_VERSION), '\0');
    path.replace(0, 5, "%APP%");
    QTest::newRow("13.2 with its 128-byte path")
        << 0x50 << path << (hex("50 0d 02 81 00 00 00 80") + path);
}

void TestDiagClientSocket::sendWritesGetMarker()
{
    QFETCH(int, control);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, wire);

    CDiagClientSocket* client = openClient();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);

    REQUEST_PACKET packet(quint8(control), REQTYPE_HOST, REQID_HOST_FILE_VERSION, 0x81);
    QVERIFY(packet.setBody(body));
    QCOMPARE(client->send(&packet), 0);
    QCOMPARE(packet.control, quint8(control));   // the caller's packet is not changed

    QTRY_COMPARE(peer->bytesAvailable(), qint64(wire.size()));
    QCOMPARE(peer->readAll().toHex(' '), wire.toHex(' '));

    // sendRequest without a body writes a bare header; the set control also goes out as 0x50, with
    // a zero length.
    QCOMPARE(client->sendRequest(CONTROL_SET_REQUEST, REQTYPE_ATM, REQID_ATM_TRAFFIC), 0);
    QTRY_COMPARE(peer->bytesAvailable(), qint64(HEADER_SIZE));
    QCOMPARE(peer->readAll().toHex(' '), hex("50 02 03 00 00 00 00 00").toHex(' '));
}

void TestDiagClientSocket::sendBeforeConnectedWritesNothing()
{
    auto* client = new CDiagClientSocket(0, nullptr);
    m_clients.append(client);
    REQUEST_PACKET early(CONTROL_GET_REQUEST, REQTYPE_DEVICE, REQID_DEVICE_STATE, 0x11);
    // Before connecting, send and sendRequest return 0, and a null packet is accepted too, yet
    // nothing is queued: bytesToWrite stays 0.
    QCOMPARE(client->send(&early), 0);
    QCOMPARE(client->sendRequest(CONTROL_GET_REQUEST, REQTYPE_ATM, REQID_ATM_CELLS), 0);
    QCOMPARE(client->send(nullptr), 0);
    QCOMPARE(client->bytesToWrite(), qint64(0));

    client->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);

    // Only what is sent once connected reaches the server.
    client->sendRequest(CONTROL_GET_REQUEST, REQTYPE_HARDWARE, REQID_HARDWARE_BOARD);
    // Had either early request been buffered, readAll would return more than these 8 bytes.
    QTRY_VERIFY(peer->bytesAvailable() >= HEADER_SIZE);
    QCOMPARE(peer->readAll().toHex(' '), hex("50 09 01 00 00 00 00 00").toHex(' '));
}

// ---------------------------------------------------------------- receiving

void TestDiagClientSocket::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QList<int>>("cuts");   // stream offsets where the peer starts a new write

    const QByteArray block = encodePacket(CONTROL_REPLY, REQTYPE_PPPOE, REQID_PPPOE_INFO_BLOCK, 0x0a,
                                          pattern(int(REPLY_SIZE_PPPOE_INFO_BLOCK), 1));
    const QByteArray present = buildEvent(REQID_EVENT_DEVICE_PRESENT);
    const QByteArray usbError = buildEvent(REQID_EVENT_USB_ERROR, 0x00000002u);
    const QByteArray traffic = encodePacket(CONTROL_REPLY, REQTYPE_ATM, REQID_ATM_TRAFFIC, 0,
                                            pattern(int(REPLY_SIZE_ATM_TRAFFIC), 2));
    const QByteArray state = encodePacket(CONTROL_REPLY, REQTYPE_DEVICE, REQID_DEVICE_STATE, 0,
                                          hex("00 00 00 05"));
    const QByteArray list = encodePacket(CONTROL_REPLY, REQTYPE_CONFIG, REQID_CONFIG_DEVICE, 5,
                                         pattern(5000, 3));

    // The block is 8 + 2364 = 2372 bytes and the present event 8, so the 2380-byte stream is cut
    // at 1008 and 2008. Both packets end in the third chunk and must arrive in one read call.
    QTest::newRow("2364-byte body in three pieces, next header in the third")
        << QList<QByteArray>{block, present} << QList<int>{8 + 1000, 8 + 2000};
    QTest::newRow("two packets in one read") << QList<QByteArray>{traffic, state} << QList<int>{};
    QTest::newRow("greeting: 8 then 12 bytes in one read") << QList<QByteArray>{present, usbError} << QList<int>{};
    QTest::newRow("header split 3 + 5") << QList<QByteArray>{state} << QList<int>{3};
    QTest::newRow("header, then body byte by byte")
        << QList<QByteArray>{usbError} << QList<int>{5, 8, 9, 10, 11};
    QTest::newRow("header and part of the body, rest with the next packet")
        << QList<QByteArray>{traffic, state, present} << QList<int>{10, 30};
    // A 5000-byte list reply, cut at 4000, must arrive whole even though its body is longer than
    // the fixed data area.
    QTest::newRow("list reply larger than the fixed data area")
        << QList<QByteArray>{list, state} << QList<int>{4000};
}

void TestDiagClientSocket::framing()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QList<int>, cuts);

    CDiagClientSocket* client = openClient();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);

    QByteArray stream;
    QList<int> ends;   // stream offset just past each packet
    for (const QByteArray& p : packets) {
        stream += p;
        ends.append(stream.size());
    }
    // bounds holds the end offset of every write: the cuts, then the stream's end.
    QList<int> bounds = cuts;
    bounds.append(stream.size());

    // Expected: each packet is delivered with the chunk that holds its last byte.
    QList<int> expectedChunk;
    // A packet is due with the first chunk whose end reaches the packet's end, counting chunks
    // from 1. For "header split 3 + 5" the 12-byte packet gives bounds {3, 12}: 3 < 12 steps to
    // index 1, 12 is not below 12, so the packet is due with chunk 2.
    for (int end : ends) {
        int chunk = 0;
        while (bounds.at(chunk) < end)
            ++chunk;
        expectedChunk.append(chunk + 1);
    }

    int from = 0;
    for (int bound : bounds) {
        // Before each write, no packet due with a later chunk may have been delivered yet.
        const int expectedBefore = int(std::count_if(expectedChunk.begin(), expectedChunk.end(),
                                                     [this](int c) { return c <= m_chunksWritten; }));
        QCOMPARE(m_deliveries.size(), expectedBefore);
        const int callsBefore = m_readCalls;
        ++m_chunksWritten;
        peer->write(stream.mid(from, bound - from));
        from = bound;
        // Let this chunk be read on its own before the next one is written.
        QTRY_VERIFY(m_readCalls > callsBefore);
        const int expectedAfter = int(std::count_if(expectedChunk.begin(), expectedChunk.end(),
                                                    [this](int c) { return c <= m_chunksWritten; }));
        // After the write, every packet due by this chunk must have arrived.
        QTRY_COMPARE(m_deliveries.size(), expectedAfter);
    }

    QCOMPARE(m_deliveries.size(), packets.size());
    for (int i = 0; i < packets.size(); ++i) {
        QCOMPARE(m_deliveries.at(i).wire.toHex(' '), packets.at(i).toHex(' '));
        QVERIFY2(m_deliveries.at(i).padded, "data area shorter than the fixed layouts or not zero past the body");
        QCOMPARE(m_deliveries.at(i).chunk, expectedChunk.at(i));
    }
    // Packets completed by the same chunk are delivered within the same read call.
    for (int i = 1; i < packets.size(); ++i) {
        if (expectedChunk.at(i) == expectedChunk.at(i - 1))
            QCOMPARE(m_deliveries.at(i).readCall, m_deliveries.at(i - 1).readCall);
    }
    QVERIFY(client->state() == QAbstractSocket::ConnectedState);
}

void TestDiagClientSocket::largestReplyIsDelivered()
{
    CDiagClientSocket* client = openClient();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);

    const QByteArray body = pattern(int(MAX_REPLY_BODY), 9);
    peer->write(encodePacket(CONTROL_REPLY, REQTYPE_SYSTEM, REQID_SYSTEM_SUMMARY, 13, body));
    // A body of exactly MAX_REPLY_BODY bytes sits at the limit and must be accepted; the long
    // timeout allows for the large transfer.
    QTRY_COMPARE_WITH_TIMEOUT(m_deliveries.size(), 1, 30000);
    QCOMPARE(m_deliveries.at(0).wire.size(), HEADER_SIZE + body.size());
    QVERIFY(m_deliveries.at(0).wire.mid(HEADER_SIZE) == body);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

void TestDiagClientSocket::oversizedBodyClosesConnection_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("length");

    // The header's last four bytes give 1048577, one more than the largest reply body, and the
    // trace prints that length in decimal.
    QTest::newRow("one byte past the largest reply") << hex("54 0a 01 05 00 10 00 01") << QByteArray("1048577");
    QTest::newRow("length 2^32 - 1") << hex("54 0e 01 0d ff ff ff ff") << QByteArray("4294967295");
}

void TestDiagClientSocket::oversizedBodyClosesConnection()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, length);

    QPointer<CDiagClientSocket> client = openClient();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);
    QSignalSpy clientGone(client.data(), &QTcpSocket::disconnected);

    // A good packet first, then the lying length and some bytes after it.
    peer->write(buildEvent(REQID_EVENT_DEVICE_PRESENT) + header + pattern(64, 4));

    // The socket drops its connection, the peer sees it close, and the socket then deletes itself.
    // The event sent before the bad header is still delivered; nothing after it is.
    QTRY_COMPARE(clientGone.count(), 1);
    QTRY_VERIFY(peer->state() != QAbstractSocket::ConnectedState);
    QTRY_VERIFY(client.isNull());
    QCOMPARE(m_deliveries.size(), 1);
    QCOMPARE(m_deliveries.at(0).wire, buildEvent(REQID_EVENT_DEVICE_PRESENT));
    QVERIFY2(traces().contains("Read Request Packet Too Long: " + length), traces().constData());
    QVERIFY(traces().contains("Connection Closed."));
}

void TestDiagClientSocket::controlByteTraces_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<QByteArray>("expected");   // empty: neither trace

    // Per these rows, only 0x58 traces as unsolicited, foreign markers and kind 3 trace read error
    // 3, and replies, error replies and requests trace nothing.
    QTest::newRow("0x58 notification") << 0x58 << QByteArray("Read Request Packet Unsollicited Received: 2");
    QTest::newRow("0x30 foreign marker") << 0x30 << QByteArray("Read Request Packet Read Error: 3");
    QTest::newRow("0x5C kind 3") << 0x5C << QByteArray("Read Request Packet Read Error: 3");
    // The marker is checked before the kind.
    QTest::newRow("0x38 foreign marker, notification kind") << 0x38 << QByteArray("Read Request Packet Read Error: 3");
    QTest::newRow("0x54 reply") << 0x54 << QByteArray();
    QTest::newRow("0x56 error reply") << 0x56 << QByteArray();
    QTest::newRow("0x50 request") << 0x50 << QByteArray();
}

void TestDiagClientSocket::controlByteTraces()
{
    QFETCH(int, control);
    QFETCH(QByteArray, expected);

    CDiagClientSocket* client = openClient();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);

    const QByteArray packet = encodePacket(quint8(control), REQTYPE_DEVICE, REQID_DEVICE_STATE, 0x31,
                                           hex("00 00 00 05"));
    peer->write(packet);
    // Every packet is delivered, whatever its control byte says.
    QTRY_COMPARE(m_deliveries.size(), 1);
    QCOMPARE(m_deliveries.at(0).wire.toHex(' '), packet.toHex(' '));

    if (expected.isEmpty()) {
        QVERIFY(!traces().contains("Read Request Packet"));
    } else {
        QVERIFY2(traces().contains(expected), traces().constData());
        // Exactly one packet trace, tagged with the socket's [DIAGSOCKET prefix.
        QCOMPARE(traces().count("Read Request Packet"), 1);
        QVERIFY(traces().contains("[DIAGSOCKET"));
    }
}

// ---------------------------------------------------------------- closing

void TestDiagClientSocket::peerCloseDropsPartialPacketAndDeletesSocket()
{
    QPointer<CDiagClientSocket> client = openClient();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);

    // The owner learns of the close first and may still use its pointer then.
    bool aliveInOwnerSlot = false;
    connect(client.data(), &QTcpSocket::disconnected, this, [&] { aliveInOwnerSlot = !client.isNull(); });

    const QByteArray whole = buildEvent(REQID_EVENT_DEVICE_REMOVED);
    // An EEPROM reply cut to its first 300 bytes, header included, so it can never complete.
    const QByteArray partial = encodePacket(CONTROL_REPLY, REQTYPE_HARDWARE, REQID_HARDWARE_EEPROM, 4,
                                            pattern(int(REPLY_SIZE_HARDWARE_EEPROM), 5)).left(300);
    peer->write(whole + partial);
    QTRY_COMPARE(m_deliveries.size(), 1);
    // The peer closes after the whole event has arrived, leaving the reply unfinished when the
    // connection ends.
    peer->disconnectFromHost();

    QTRY_VERIFY(aliveInOwnerSlot);
    QTRY_VERIFY(client.isNull());
    QCOMPARE(m_deliveries.size(), 1);   // the half packet is dropped with the socket
    QCOMPARE(traces().count("Connection Closed."), 1);
}

void TestDiagClientSocket::closeFromReceiverStopsReading()
{
    QPointer<CDiagClientSocket> client = openClient();
    QTcpSocket* peer = acceptPeer();
    QVERIFY(peer);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);

    // The owner's quit path closes the socket while a packet is being delivered.
    connect(client.data(), &CDiagClientSocket::dataReceived, this, [&] { client->close(); });
    // Three events arrive in one write, but only the first may be delivered. The socket must stop
    // parsing once close is called from the slot, then delete itself with a single close trace.
    peer->write(buildEvent(REQID_EVENT_DEVICE_PRESENT) + buildEvent(REQID_EVENT_USB_ERROR, 0)
                + buildEvent(REQID_EVENT_CONFIGURED));

    QTRY_VERIFY(client.isNull());
    QCOMPARE(m_deliveries.size(), 1);
    QCOMPARE(traces().count("Connection Closed."), 1);
}

void TestDiagClientSocket::reconnect()
{
    // A refused attempt only reports an error: the same socket tries again.
    QTcpServer probe;
    // Listening on port 0 and closing again yields a port with no listener, so the first connect
    // is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    auto* first = new CDiagClientSocket(0, nullptr);
    m_clients.append(first);
    QPointer<CDiagClientSocket> client = first;
    record(first);
    QSignalSpy errors(first, &QAbstractSocket::errorOccurred);
    first->connectToHost(QHostAddress::LocalHost, port);
    QTRY_VERIFY(errors.count() >= 1);
    // Any deferred deletion the refusal scheduled runs now. The socket must survive it and trace
    // no close, as it never connected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!client.isNull());
    QVERIFY(!traces().contains("Connection Closed."));

    QTcpServer again;
    // Reuses the same port; the test is skipped if something else took it in between.
    if (!again.listen(QHostAddress::LocalHost, port))
        QSKIP("the probed port was taken meanwhile");
    // The same object connects again after the failed attempt.
    client->connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE(client->state(), QAbstractSocket::ConnectedState);
    QTcpSocket* peer = takePeer(again);
    QVERIFY(peer);
    peer->write(buildEvent(REQID_EVENT_DEVICE_PRESENT));
    QTRY_COMPARE(m_deliveries.size(), 1);
    // The reconnected socket can also send: its request header reaches the peer.
    client->sendRequest(CONTROL_GET_REQUEST, REQTYPE_DEVICE, REQID_DEVICE_STATE);
    QTRY_COMPARE(peer->bytesAvailable(), qint64(HEADER_SIZE));
    peer->readAll();

    // The connection closes: that socket goes; a fresh one reaches the server.
    peer->disconnectFromHost();
    // A closed connection deletes the socket, so any further attempt needs a new object.
    QTRY_VERIFY(client.isNull());

    auto* second = new CDiagClientSocket(0, nullptr);
    m_clients.append(second);
    record(second);
    second->connectToHost(QHostAddress::LocalHost, port);
    QTcpSocket* peer2 = takePeer(again);
    QVERIFY(peer2);
    QTRY_COMPARE(second->state(), QAbstractSocket::ConnectedState);
    peer2->write(buildEvent(REQID_EVENT_USB_ERROR, 0x01020304u));
    QTRY_COMPARE(m_deliveries.size(), 2);
    // The event's value 0x01020304 follows an 8-byte header whose length field says 4, giving 12
    // bytes.
    QCOMPARE(m_deliveries.at(1).wire.toHex(' '), hex("58 07 05 00 00 00 00 04 01 02 03 04").toHex(' '));
}

QTEST_GUILESS_MAIN(TestDiagClientSocket)
#include "tst_cdiagclientsocket.moc"
