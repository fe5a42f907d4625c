// The diagnostics server and its connections over real TCP: the greeting,
// framing and the order of the packet checks, the error responses, oversized
// and unread traffic, notifications, following the current modem, the poll
// with counters and rates, closing.

#include "diagtestsupport.h"

#include "service/core/cdiagclientsocket.h"
#include "service/core/cdiagsocketserver.h"
#include "service/device/ccvkesto.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <memory>

#include <sys/socket.h>

using namespace diag;
using namespace diagtest;

namespace {

// Builds a get request for a group and item. The sender defaults to 0 and the body to empty, which
// suits the items that take no body.
QByteArray get(quint8 group, quint8 item, quint8 sender = 0, const QByteArray& body = QByteArray())
{
    return buildRequest(group, item, sender, body);
}

// Encodes the value as four big-endian bytes, the form numeric request bodies take. For example,
// u32(8) gives the four-byte body used for item 3.2.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    putU32BE(reinterpret_cast<uchar*>(bytes.data()), value);
    return bytes;
}

// Encodes a header on its own with any announced length. A test can then claim a body size that
// differs from the bytes that follow, as the oversized-body test does.
QByteArray header(quint8 control, quint8 group, quint8 item, quint8 sender, quint32 length)
{
    Header h;
    h.control = control;
    h.reqtype = group;
    h.reqid = item;
    h.senderid = sender;
    h.length = length;
    QByteArray bytes(HEADER_SIZE, '\0');
    encodeHeader(h, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

} // namespace

// Each test gets a fresh server on a free local port and a fake modem for instance 1. The modem is
// not current until the test itself calls setDevice.
class TestDiagServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void greeting_data();
    void greeting();
    void bindFailureIsTraced();

    void framing();
    void repliesOfAPassLeaveAtOnce();
    void headerOfFewerThanEightBytes();
    void controlByteChecks_data();
    void controlByteChecks();
    void getDispatcherErrors_data();
    void getDispatcherErrors();
    void requestsWithoutModem_data();
    void requestsWithoutModem();
    void setDispatcher_data();
    void setDispatcher();
    void oversizedBodyClosesConnection_data();
    void oversizedBodyClosesConnection();
    void unreadRepliesStopReading();

    void setDeviceNotifiesEveryConnection();
    void modemNotifications();
    void removeDevice();
    void removeDeviceFromAnotherThread();
    void takesOverAnotherMappedModem_data();
    void takesOverAnotherMappedModem();
    void deletedModemCountsAsRemoved();

    void pollCountersAndRates_data();
    void pollCountersAndRates();
    void pollKeepsValuesOnFailure();
    void pollRunsWhileModemIsCurrent();

    void peerCloseLeavesList();
    void halfClosedPeerGetsItsReplies();
    void resetPeerLeavesList();
    void closeAll();
    void connectionLifeIsTraced();

private:
    // Connects a new client to the server's port. Returns null when the connection fails, so every
    // caller checks the result with QVERIFY before using it.
    std::unique_ptr<DiagClient> client();

    // The service passed to the server on construction. It is reset only after the server is gone.
    std::unique_ptr<TestService> m_service;
    // A guarded pointer that reads as null once the server object is destroyed. The delete in
    // cleanup then does nothing rather than act on a freed object.
    QPointer<CDiagSocketServer> m_server;
    // The fake modem for instance 1. A test that resets it simulates the current modem being
    // destroyed.
    std::unique_ptr<FakeModem> m_modem;
};

void TestDiagServer::initTestCase()
{
    // No collector run per server: the summary is loaded from files here.
    qputenv("CV_SYSINFO_TOOL", "/nonexistent/cvsysinfo");
}

void TestDiagServer::init()
{
    // Two modems are loaded, matching the instance ids 1 and 2 that unplug and the second fake
    // modem use.
    loadModems(2);
    m_service.reset(new TestService);
    // Port 0 lets the system choose a free port. Clients find it through serverPort(), so runs
    // never depend on a fixed port.
    m_server = new CDiagSocketServer(0, QHostAddress(QHostAddress::LocalHost), m_service.get());
    QVERIFY(m_server->isListening());
    m_modem.reset(new FakeModem(instanceId(1)));
}

void TestDiagServer::cleanup()
{
    // The server is deleted first, while the modem and service it may refer to still exist.
    // Deleting through a null QPointer does nothing.
    delete m_server.data();
    m_modem.reset();
    m_service.reset();
}

std::unique_ptr<DiagClient> TestDiagServer::client()
{
    std::unique_ptr<DiagClient> c(new DiagClient);
    if (!c->connectTo(m_server->serverPort()))
        return nullptr;
    return c;
}

// ------------------------------------------------------------------ greeting

void TestDiagServer::greeting_data()
{
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("expected");

    // With no modem the greeting is one packet. The request in the test body then checks that
    // nothing else precedes the first reply.
    QTest::newRow("no modem") << false << false << QByteArray::fromHex("5807020000000000");
    // With a current, present modem the greeting is two packets. The second is four bytes longer
    // and carries the usb error value set in the test body.
    QTest::newRow("present modem, usb error 2")
        << true << true << QByteArray::fromHex("5807010000000000" "580705000000000400000002");
    // A current modem that has been unplugged greets exactly like no modem at all.
    QTest::newRow("current modem gone") << true << false << QByteArray::fromHex("5807020000000000");
}

void TestDiagServer::greeting()
{
    QFETCH(bool, current);
    QFETCH(bool, present);
    QFETCH(QByteArray, expected);

    // Set before the client connects so the greeting can report it.
    m_modem->usbErrorValue = 2;
    if (current)
        m_server->setDevice(m_modem.get());
    if (!present)
        QVERIFY(unplug(1));

    auto c = client();
    QVERIFY(c);
    QByteArray wire;
    // Joins the wire bytes of every greeting packet, so each row compares one byte string whatever
    // the number of packets.
    for (const Packet& p : c->greeting())
        wire += p.wire;
    QCOMPARE(wire.toHex(), expected.toHex());
    // Nothing more before the first reply.
    const Packet reply = c->request(get(REQTYPE_HOST, REQID_HOST_OS, 9));
    QCOMPARE(reply.header.control, CONTROL_REPLY);
    QCOMPARE(reply.header.senderid, quint8(9));
    // Only this client is connected, so the list holds exactly one connection.
    QCOMPARE(m_server->connections().size(), 1);
}

void TestDiagServer::bindFailureIsTraced()
{
    // The holder keeps the port bound, so the second server's bind to the same port must fail.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QStringList lines;
    // The sink appends to a local list. It is cleared before any assertion can return, so no later
    // trace reaches the list after it goes out of scope.
    setTraceSink([&lines](const QByteArray& text) { lines.append(QString::fromLatin1(text).trimmed()); });
    // Unlike the server in init, this one is built without the third argument.
    CDiagSocketServer second(holder.serverPort(), QHostAddress(QHostAddress::LocalHost));
    setTraceSink(TraceSink());
    QVERIFY(!second.isListening());
    QVERIFY2(lines.contains(QStringLiteral("Failed to bind to port %1").arg(holder.serverPort())),
             qPrintable(lines.join('|')));
}

// ------------------------------------------------------------------ framing and checks

void TestDiagServer::framing()
{
    auto c = client();
    QVERIFY(c);
    c->greeting();

    // Three packets in one segment: three replies, in order.
    c->send(get(REQTYPE_HOST, REQID_HOST_OS, 1) + get(REQTYPE_SYSTEM, REQID_SYSTEM_SUMMARY, 2)
            + get(REQTYPE_HOST, REQID_HOST_OS, 3));
    // The replies arrive in request order. The middle one keeps its own group, so packets of
    // different groups in one segment are not mixed up.
    QVERIFY(c->waitPackets(3));
    QCOMPARE(c->packets()[0].header.senderid, quint8(1));
    QCOMPARE(c->packets()[1].header.senderid, quint8(2));
    QCOMPARE(c->packets()[1].header.reqtype, REQTYPE_SYSTEM);
    QCOMPARE(c->packets()[2].header.senderid, quint8(3));
    // Clears the received packets so the split-packet part below counts only its own replies.
    c->packets().clear();

    // A packet split after its header is answered once, when it is whole.
    QByteArray path(128, '\0');
    // The body is 128 bytes: "none" followed by zeros.
    path.replace(0, 4, "none");
    const QByteArray request = get(REQTYPE_HOST, REQID_HOST_FILE_VERSION, 4, path);
    // 40 bytes are the whole header plus the first 32 body bytes. The server then knows the length
    // but does not yet hold the body.
    c->send(request.left(40));
    QTest::qWait(100);
    // After 100 ms there is still no reply to the partial packet.
    QCOMPARE(c->queued(), 0);
    c->send(request.mid(40));
    const Packet reply = c->take();
    QCOMPARE(reply.header.senderid, quint8(4));
    QCOMPARE(reply.header.length, REPLY_SIZE_HOST_FILE_VERSION);
    // A second wait with nothing queued shows the whole packet was answered only once.
    QTest::qWait(50);
    QCOMPARE(c->queued(), 0);
}

void TestDiagServer::repliesOfAPassLeaveAtOnce()
{
    auto c = client();
    QVERIFY(c);
    c->greeting();
    // Connections appear asynchronously, so the test waits until the server has accepted this
    // client before fetching it.
    QTRY_COMPARE(m_server->connections().size(), 1);
    diagserver::CDiagClientSocket* connection = m_server->connections().first();

    // The unsent bytes at the end of each pass, and the sizes of the writes
    // to the system.
    QList<qint64> unsentAfterPass;
    QList<qint64> writes;
    // Runs at the end of each read pass and records how many bytes are still unwritten at that
    // moment.
    connect(connection, &diagserver::CDiagClientSocket::readPassFinished, this,
            [&] { unsentAfterPass.append(connection->bytesToWrite()); });
    // Records the size of every write the connection reports as done.
    connect(connection, &diagserver::CDiagClientSocket::bytesWritten, this,
            [&](qint64 bytes) { writes.append(bytes); });

    // Three requests in one segment: the three replies leave in one write,
    // during the pass that read them.
    c->send(get(REQTYPE_HOST, REQID_HOST_OS, 1) + get(REQTYPE_HOST, REQID_HOST_OS, 2)
            + get(REQTYPE_HOST, REQID_HOST_OS, 3));
    QVERIFY(c->waitPackets(3));
    QCOMPARE(c->packets()[2].header.senderid, quint8(3));
    // Exactly one pass ran, and it ended with nothing left to write, so the replies were flushed
    // within that pass.
    QCOMPARE(unsentAfterPass, QList<qint64>{0});
    // A single write of three replies, each a header plus REPLY_SIZE_HOST_OS, instead of one write
    // per reply.
    QCOMPARE(writes, QList<qint64>{3 * (HEADER_SIZE + qint64(REPLY_SIZE_HOST_OS))});
}

void TestDiagServer::headerOfFewerThanEightBytes()
{
    auto c = client();
    QVERIFY(c);
    c->greeting();
    const QByteArray request = get(REQTYPE_HOST, REQID_HOST_OS, 7);
    // Only five bytes, fewer than a full header.
    c->send(request.left(5));
    // The short header draws an error packet without waiting for more bytes.
    const Packet error = c->take();
    QCOMPARE(error.wire.toHex(), QByteArray("5606060000000000"));
    // The bytes waited: the rest makes the packet whole.
    c->send(request.mid(5));
    const Packet reply = c->take();
    QCOMPARE(reply.header.control, CONTROL_REPLY);
    QCOMPARE(reply.header.reqtype, REQTYPE_HOST);
    QCOMPARE(reply.header.senderid, quint8(7));
}

void TestDiagServer::controlByteChecks_data()
{
    QTest::addColumn<quint8>("control");
    QTest::addColumn<QByteArray>("expected");

    // Every row whose control byte lacks the marker gets one response, and so does kind 3. Reply
    // and notification kinds get another. 0x51 is answered like a normal host OS get, and 0x53
    // gets the first response.
    QTest::newRow("no marker") << quint8(0x40) << QByteArray("5606030500000000");
    QTest::newRow("no marker, get bits") << quint8(0x30) << QByteArray("5606030500000000");
    // The marker is checked before the kind.
    QTest::newRow("no marker, reply kind") << quint8(0x44) << QByteArray("5606030500000000");
    QTest::newRow("no marker, notification kind") << quint8(0x68) << QByteArray("5606030500000000");
    QTest::newRow("kind 3") << quint8(0x5C) << QByteArray("5606030500000000");
    QTest::newRow("reply") << quint8(0x54) << QByteArray("5606050500000000");
    QTest::newRow("notification") << quint8(0x58) << QByteArray("5606050500000000");
    QTest::newRow("get with bit 0") << quint8(0x51) << QByteArray("540d010500000019");
    QTest::newRow("set with bit 0, group 13") << quint8(0x53) << QByteArray("5606030500000000");
}

void TestDiagServer::controlByteChecks()
{
    QFETCH(quint8, control);
    QFETCH(QByteArray, expected);
    auto c = client();
    QVERIFY(c);
    c->greeting();
    // encodePacket takes a raw control byte, so control values that buildRequest would never
    // produce can be sent.
    const Packet response = c->request(encodePacket(control, REQTYPE_HOST, REQID_HOST_OS, 5));
    // Only the first eight bytes are compared, because the accepted get row also carries a reply
    // body.
    QCOMPARE(response.wire.left(8).toHex(), expected);
}

void TestDiagServer::getDispatcherErrors_data()
{
    QTest::addColumn<quint8>("group");
    QTest::addColumn<quint8>("item");
    QTest::addColumn<QByteArray>("body");

    // Every row draws the same error. The rows cover unknown groups and items, bodies on items
    // that take none, and wrong body sizes: 3.2 with 4 or 9 bytes where the no-modem table uses 8,
    // and 13.2 with 127 bytes or none where it uses 128.
    QTest::newRow("group 0") << quint8(0) << quint8(1) << QByteArray();
    QTest::newRow("group 6") << quint8(6) << quint8(1) << QByteArray();
    QTest::newRow("group 7") << quint8(7) << quint8(1) << QByteArray();
    QTest::newRow("group 15") << quint8(15) << quint8(1) << QByteArray();
    QTest::newRow("group 255") << quint8(255) << quint8(1) << QByteArray();
    QTest::newRow("5.7") << quint8(5) << quint8(7) << QByteArray();
    QTest::newRow("1.0") << quint8(1) << quint8(0) << QByteArray();
    QTest::newRow("14.2") << quint8(14) << quint8(2) << QByteArray();
    QTest::newRow("1.1 with a body") << quint8(1) << quint8(1) << u32(1);
    QTest::newRow("2.3 with a body") << quint8(2) << quint8(3) << QByteArray(1, 'x');
    QTest::newRow("4.9 with a body, before the item") << quint8(4) << quint8(9) << QByteArray(2, 'x');
    QTest::newRow("3.2 body of 4") << quint8(3) << quint8(2) << u32(8);
    QTest::newRow("3.2 body of 9") << quint8(3) << quint8(2) << QByteArray(9, '\0');
    QTest::newRow("13.2 body of 127") << quint8(13) << quint8(2) << QByteArray(127, 'a');
    QTest::newRow("13.2 empty") << quint8(13) << quint8(2) << QByteArray();
}

void TestDiagServer::getDispatcherErrors()
{
    QFETCH(quint8, group);
    QFETCH(quint8, item);
    QFETCH(QByteArray, body);
    // A present modem is current, so any error here comes from the dispatcher and not from a
    // missing modem.
    m_server->setDevice(m_modem.get());
    auto c = client();
    QVERIFY(c);
    c->greeting();
    const Packet response = c->request(get(group, item, 0x42, body));
    // The whole wire is compared, so the error carries no body.
    QCOMPARE(response.wire.toHex(), QByteArray("5406034200000000"));
}

void TestDiagServer::requestsWithoutModem_data()
{
    QTest::addColumn<bool>("current");        // a modem is current but gone, or none at all
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected"); // hex of the response's first bytes

    // 128 bytes in total, the same path body the framing test sends.
    const QByteArray path = QByteArray("none") + QByteArray(124, '\0');
    struct Item { int group, item; QByteArray body; QByteArray expected; };
    // The response most items get when no usable modem exists.
    const QByteArray gone("5406020300000000");
    // Every get item, with the body the request table gives it.
    const QVector<Item> items = {
        {1, 1, {}, gone}, {1, 2, {}, gone}, {1, 3, {}, gone}, {1, 4, {}, gone},
        {2, 1, {}, gone}, {2, 2, {}, gone}, {2, 3, {}, gone}, {2, 4, {}, gone},
        {3, 1, {}, gone}, {3, 2, u32(8) + u32(35), gone},
        {4, 1, {}, gone}, {4, 2, {}, gone},
        {5, 1, {}, gone}, {5, 2, {}, gone}, {5, 3, {}, gone},
        {8, 1, {}, gone}, {8, 2, {}, gone},
        {9, 1, {}, gone}, {9, 2, {}, gone}, {9, 3, {}, gone},
        {10, 1, {}, gone}, {10, 2, {}, "540a0203"}, {10, 3, {}, "540a0303"},
        {11, 1, {}, gone}, {12, 1, {}, gone},
        {13, 1, {}, "540d010300000019"}, {13, 2, path, "540d0203000000b2"},
        // The summary is not collected in these tests: an empty list.
        {14, 1, {}, "540e010300000000"}};
    // Both situations, no modem and a current modem that is gone, get the same rows and
    // expectations. Each row name carries the situation and the group.item pair.
    for (bool current : {false, true}) {
        const char* situation = current ? "modem gone" : "no modem";
        for (const Item& it : items)
            QTest::addRow("%s, %d.%d", situation, it.group, it.item)
                << current << get(quint8(it.group), quint8(it.item), 3, it.body) << it.expected;
        // The order of the checks: the dispatcher's body check comes before
        // the modem, the modem before a handler's own body check.
        QTest::addRow("%s, 1.1 with a body", situation)
            << current << get(1, 1, 3, u32(1)) << QByteArray("5406030300000000");
        // With a four-byte body, 3.2 gets the modem-gone response and not the body error seen in
        // getDispatcherErrors. So the missing modem is reported before 3.2 checks its own body.
        QTest::addRow("%s, 3.2 body of 4", situation)
            << current << get(3, 2, 3, u32(8)) << gone;
        // A 127-byte body on 13.2 gets the body error even without a modem.
        QTest::addRow("%s, 13.2 body of 127", situation)
            << current << get(13, 2, 3, path.left(127)) << QByteArray("5406030300000000");
        // The set request: error 2 with the set control, the setting untouched.
        QTest::addRow("%s, set 1.2 value 3", situation)
            << current << buildRequest(1, 2, 3, u32(3), true) << QByteArray("5606020300000000");
        // A two-byte set body still gets the modem error rather than a body error.
        QTest::addRow("%s, set 1.2 short body", situation)
            << current << buildRequest(1, 2, 3, QByteArray(2, '\0'), true) << QByteArray("5606020300000000");
    }
}

void TestDiagServer::requestsWithoutModem()
{
    QFETCH(bool, current);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    // A known value set beforehand. The check at the end shows no set request changed it.
    m_modem->setProperty("usb11_mode", QStringLiteral("auto"));
    if (current) {
        // Current but gone counts as no modem.
        m_server->setDevice(m_modem.get());
        QVERIFY(unplug(1));
    }
    auto c = client();
    QVERIFY(c);
    const QList<Packet> greeting = c->greeting();
    // In both situations the greeting is a single removed event.
    QCOMPARE(greeting.size(), 1);
    QCOMPARE(greeting[0].header.reqid, REQID_EVENT_DEVICE_REMOVED);

    const Packet response = c->request(request);
    // expected is hex text with two characters per byte, so expected.size() / 2 bytes are
    // compared. For example, "540a0203" checks four bytes; rows with varying bodies give only a
    // prefix.
    QCOMPARE(response.wire.left(expected.size() / 2).toHex(), expected);
    // The announced length matches the body actually received, including on the rows checked only
    // by prefix.
    QCOMPARE(quint32(response.body.size()), response.header.length);
    QCOMPARE(m_modem->property("usb11_mode").toString(), QStringLiteral("auto"));
    // No state request reached the modem in any row.
    QCOMPARE(m_modem->requestedStates.size(), 0);
    // Nothing else came, and the connection still answers.
    const Packet after = c->request(get(REQTYPE_HOST, REQID_HOST_OS, 4));
    // The prefix matches the reply to the 0x51 row in controlByteChecks, apart from the sender
    // byte.
    QCOMPARE(after.wire.left(4).toHex(), QByteArray("540d0104"));
}

void TestDiagServer::setDispatcher_data()
{
    QTest::addColumn<quint8>("group");
    QTest::addColumn<quint8>("item");
    QTest::addColumn<QByteArray>("expected");

    // Only 1.2 with value 3 gets a response other than an error. The other rows split between two
    // error responses by group and item.
    QTest::newRow("group 2") << quint8(2) << quint8(1) << QByteArray("5606051100000000");
    QTest::newRow("group 2, unknown item") << quint8(2) << quint8(9) << QByteArray("5606051100000000");
    QTest::newRow("group 3") << quint8(3) << quint8(1) << QByteArray("5606031100000000");
    QTest::newRow("group 13") << quint8(13) << quint8(1) << QByteArray("5606031100000000");
    QTest::newRow("1.1") << quint8(1) << quint8(1) << QByteArray("5606051100000000");
    QTest::newRow("1.3") << quint8(1) << quint8(3) << QByteArray("5606051100000000");
    QTest::newRow("1.4") << quint8(1) << quint8(4) << QByteArray("5606031100000000");
    QTest::newRow("1.2 value 3") << quint8(1) << quint8(2) << QByteArray("5501021100000000");
}

void TestDiagServer::setDispatcher()
{
    QFETCH(quint8, group);
    QFETCH(quint8, item);
    QFETCH(QByteArray, expected);
    m_server->setDevice(m_modem.get());
    auto c = client();
    QVERIFY(c);
    c->greeting();
    // Every set carries the body u32(3) with sender 0x11.
    const Packet response = c->request(buildRequest(group, item, 0x11, u32(3), true));
    QCOMPARE(response.wire.toHex(), expected);
}

void TestDiagServer::oversizedBodyClosesConnection_data()
{
    QTest::addColumn<quint32>("length");
    // 129 is one past the 128-byte body that the bystander sends without offence below. The larger
    // rows, up to the 32-bit maximum, must be refused from the header alone rather than waited
    // for.
    QTest::newRow("129") << quint32(129);
    QTest::newRow("64 KiB") << quint32(65536);
    QTest::newRow("4 GiB - 1") << quint32(0xFFFFFFFF);
}

void TestDiagServer::oversizedBodyClosesConnection()
{
    QFETCH(quint32, length);
    // A second connection that must not be affected by the offender's close.
    auto bystander = client();
    QVERIFY(bystander);
    bystander->greeting();
    auto c = client();
    QVERIFY(c);
    c->greeting();
    QTRY_COMPARE(m_server->connections().size(), 2);

    // Only 200 body bytes follow, whatever the announced length. The error must arrive without the
    // rest of the body.
    c->send(header(CONTROL_GET_REQUEST, REQTYPE_HOST, REQID_HOST_FILE_VERSION, 0x21, length)
            + QByteArray(200, 'z'));
    const Packet error = c->take();
    QCOMPARE(error.wire.toHex(), QByteArray("5606032100000000"));
    // After the error the server closes the offending connection.
    QVERIFY(c->waitClosed());
    QTRY_COMPARE(m_server->connections().size(), 1);

    // The other connection goes on answering.
    const Packet reply = bystander->request(get(REQTYPE_HOST, REQID_HOST_OS, 1));
    QCOMPARE(reply.header.control, CONTROL_REPLY);
    // The largest legal body is no offence.
    const Packet version = bystander->request(get(REQTYPE_HOST, REQID_HOST_FILE_VERSION, 2, QByteArray(128, 'a')));
    QCOMPARE(version.header.length, REPLY_SIZE_HOST_FILE_VERSION);
}

void TestDiagServer::unreadRepliesStopReading()
{
    // A PPPoE adapter on the fake bus makes the PPPoE info block request produce its full, large
    // reply.
    AdapterSpec pppoe;
    pppoe.type = CCvAdapter::PPPoE;
    pppoe.name = QStringLiteral("ppp0");
    m_modem->fakeBus.specs = {pppoe};
    m_server->setDevice(m_modem.get());

    // A peer that sends many requests for large replies and reads nothing.
    QTcpSocket peer;
    // A small kernel receive buffer and a one-byte read buffer keep the peer from draining the
    // connection, so the server's output backs up.
    peer.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
    peer.setReadBufferSize(1);
    peer.connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->serverPort());
    QVERIFY(peer.waitForConnected(20000));
    QTRY_COMPARE(m_server->connections().size(), 1);
    diagserver::CDiagClientSocket* connection = m_server->connections().first();

    const int requests = 12000;   // about 28 MB of replies, more than the system buffers
    // The same request, repeated, so that every reply has the same known size.
    const QByteArray request = get(REQTYPE_PPPOE, REQID_PPPOE_INFO_BLOCK, 1);
    QByteArray all;
    for (int i = 0; i < requests; ++i)
        all += request;
    peer.write(all);

    // Waits for the server to pause reading because of the backlog. The timeout is long because
    // filling the buffers takes many replies.
    QTRY_VERIFY_WITH_TIMEOUT(connection->isReadingPaused(), 60000);
    // A settling period in which the paused connection should read and write no further.
    QTest::qWait(200);
    const qint64 largestReply = HEADER_SIZE + REPLY_SIZE_PPPOE_INFO_BLOCK;
    // The bound allows one reply beyond MaxOutputBacklog, since the reply that crosses the limit
    // is already queued when reading pauses.
    QVERIFY2(connection->bytesToWrite() <= CDiagSocketServer::MaxOutputBacklog + largestReply,
             qPrintable(QString::number(connection->bytesToWrite())));
    // While paused, unread input also stays within the server's read buffer size.
    QVERIFY(connection->bytesAvailable() <= CDiagSocketServer::ReadBufferSize);

    // Once the peer reads, every request is answered, in order.
    peer.setReadBufferSize(0);
    QByteArray received;
    const qint64 expected = qint64(requests) * largestReply;
    QVERIFY(QTest::qWaitFor([&] {
        received += peer.readAll();
        return received.size() >= expected;
    }, 120000));
    // The 20 extra bytes are the two greeting packets for a present modem, 8 and 12 bytes, as in
    // greeting_data.
    QCOMPARE(qint64(received.size()), expected + 20);   // the greeting came first
    // The first reply's header directly follows the greeting and is compared as fixed bytes.
    QCOMPARE(received.mid(20, 8).toHex(), QByteArray("540502010000093c"));
    // Reading resumes once the peer has drained the backlog.
    QVERIFY(!connection->isReadingPaused());
}

// ------------------------------------------------------------------ the current modem

void TestDiagServer::setDeviceNotifiesEveryConnection()
{
    auto first = client();
    auto second = client();
    QVERIFY(first && second);
    first->greeting();
    second->greeting();
    QTRY_COMPARE(m_server->connections().size(), 2);

    // Making a modem current starts polling and sends the present event to every open connection.
    m_server->setDevice(m_modem.get());
    QVERIFY(m_server->isPolling());
    for (DiagClient* c : {first.get(), second.get()}) {
        const Packet event = c->take();
        QCOMPARE(event.wire.toHex(), QByteArray("5807010000000000"));
    }

    // Another modem while one is current: nothing.
    FakeModem other(instanceId(2));
    // A second setDevice while a modem is current is ignored, and the current device stays the
    // same.
    m_server->setDevice(&other);
    QCOMPARE(m_server->device(), static_cast<CCvUsb*>(m_modem.get()));
    // The next packet on the first client is this reply, so no event was sent for the other modem.
    const Packet reply = first->request(get(REQTYPE_HOST, REQID_HOST_OS, 8));
    QCOMPARE(reply.header.senderid, quint8(8));
}

void TestDiagServer::modemNotifications()
{
    // The managed modem's line-state signal is the one the server connects.
    QVERIFY(CCvKesto::staticMetaObject.indexOfSignal(
                QMetaObject::normalizedSignature("KDSLStateNotify(CCvUsb*,unsigned char)")) >= 0);

    m_server->setDevice(m_modem.get());
    auto c = client();
    QVERIFY(c);
    c->greeting();

    // The 32-bit error value travels in the event body as four bytes.
    emit m_modem->usbError(m_modem.get(), 0x01020304ul);
    QCOMPARE(c->take().wire.toHex(), QByteArray("580705000000000401020304"));
    emit m_modem->configured(m_modem.get());
    QCOMPARE(c->take().wire.toHex(), QByteArray("5807030000000000"));
    // Six line states are emitted in all. Exactly two events arrive, and the empty queue
    // afterwards shows the other four sent nothing.
    for (unsigned char state : {1, 2, 3, 4})
        m_modem->emitLineState(state);
    m_modem->emitLineState(0);
    m_modem->emitLineState(5);
    QCOMPARE(c->take().wire.toHex(), QByteArray("5807040000000000"));
    QCOMPARE(c->take().wire.toHex(), QByteArray("5807040000000000"));
    QTest::qWait(50);
    QCOMPARE(c->queued(), 0);
}

void TestDiagServer::removeDevice()
{
    m_server->setDevice(m_modem.get());
    auto c = client();
    QVERIFY(c);
    c->greeting();
    // A nonzero word makes counter 0 nonzero after the poll, so the reset on removal can be seen.
    m_modem->atmWords[0] = 1000;
    QVERIFY(m_server->poll(1000));
    QVERIFY(m_server->counter(0) != 0);
    // Saved to show that removal keeps the last rate.
    const quint32 rate = m_server->rxRate();

    FakeModem other(instanceId(2));
    // Removing a modem that is not current changes nothing.
    m_server->removeDevice(&other);
    QCOMPARE(m_server->device(), static_cast<CCvUsb*>(m_modem.get()));

    m_server->removeDevice(m_modem.get());
    QCOMPARE(c->take().wire.toHex(), QByteArray("5807020000000000"));
    QVERIFY(!m_server->device());
    QVERIFY(!m_server->isPolling());
    // Removal zeroes the counters and OAM totals and stops polling, while the rates keep their
    // last values.
    QCOMPARE(m_server->counter(0), 0u);
    QCOMPARE(m_server->oamTotal(4), 0u);
    QCOMPARE(m_server->rxRate(), rate);

    // The modem's signals no longer reach the connection.
    emit m_modem->configured(m_modem.get());
    // The next packet is this reply with the no-modem error, so the configured signal above
    // produced no event.
    const Packet reply = c->request(get(REQTYPE_DEVICE, REQID_DEVICE_STATE, 2));
    QCOMPARE(reply.wire.toHex(), QByteArray("5406020200000000"));
}

void TestDiagServer::removeDeviceFromAnotherThread()
{
    auto c = client();
    QVERIFY(c);
    c->greeting();

    // The calls return without the main thread's help (the system core may
    // hold its device-map lock meanwhile).
    FakeModem* modem = m_modem.get();
    CDiagSocketServer* server = m_server.data();
    // setDevice runs on another thread. wait() returning true shows the call finished without the
    // main thread's event loop.
    std::unique_ptr<QThread> setter(QThread::create([server, modem] { server->setDevice(modem); }));
    setter->start();
    QVERIFY(setter->wait(20000));
    // The event reaches the client only when take() spins the main loop.
    QCOMPARE(c->take().wire.toHex(), QByteArray("5807010000000000"));
    QCOMPARE(m_server->device(), static_cast<CCvUsb*>(m_modem.get()));

    std::unique_ptr<QThread> remover(QThread::create([server, modem] { server->removeDevice(modem); }));
    remover->start();
    QVERIFY(remover->wait(20000));
    const Packet event = c->take();
    QCOMPARE(event.wire.toHex(), QByteArray("5807020000000000"));
    QVERIFY(!m_server->device());

    // closeAll runs from another thread as well, and every connection still ends.
    std::unique_ptr<QThread> closer(QThread::create([server] { server->closeAll(); }));
    closer->start();
    QVERIFY(closer->wait(20000));
    QVERIFY(c->waitClosed());
    QCOMPARE(m_server->connections().size(), 0);
}

void TestDiagServer::takesOverAnotherMappedModem_data()
{
    QTest::addColumn<bool>("otherPresent");
    QTest::newRow("other present") << true;
    QTest::newRow("other gone") << false;
}

void TestDiagServer::takesOverAnotherMappedModem()
{
    QFETCH(bool, otherPresent);
    FakeModem other(instanceId(2));
    // Both modems are placed in the service's device map, which the server consults when its
    // current modem is removed.
    m_service->deviceMap.insert(instanceId(1), m_modem.get());
    m_service->deviceMap.insert(instanceId(2), &other);
    if (!otherPresent)
        QVERIFY(unplug(2));
    m_server->setDevice(m_modem.get());
    auto c = client();
    QVERIFY(c);
    c->greeting();

    // Removing the current modem sends the removed event. If another mapped modem is present, the
    // server takes it over: it sends present, polls it and relays its signals.
    m_server->removeDevice(m_modem.get());
    QCOMPARE(c->take().wire.toHex(), QByteArray("5807020000000000"));
    if (otherPresent) {
        QCOMPARE(c->take().wire.toHex(), QByteArray("5807010000000000"));
        QCOMPARE(m_server->device(), static_cast<CCvUsb*>(&other));
        QVERIFY(m_server->isPolling());
        emit other.configured(&other);
        QCOMPARE(c->take().wire.toHex(), QByteArray("5807030000000000"));
    } else {
        // When the other modem is gone, the next packet is a plain reply and no present event is
        // sent.
        const Packet reply = c->request(get(REQTYPE_HOST, REQID_HOST_OS, 1));
        QCOMPARE(reply.header.control, CONTROL_REPLY);
        QVERIFY(!m_server->device());
    }
    // Detaches the local modem before it is destroyed at the end of the function.
    m_server->removeDevice(&other);
}

void TestDiagServer::deletedModemCountsAsRemoved()
{
    m_server->setDevice(m_modem.get());
    auto c = client();
    QVERIFY(c);
    c->greeting();
    // Destroying the current modem has the same effect as removeDevice: a removed event and no
    // device.
    m_modem.reset();
    QCOMPARE(c->take().wire.toHex(), QByteArray("5807020000000000"));
    QVERIFY(!m_server->device());
    const Packet reply = c->request(get(REQTYPE_DEVICE, REQID_DEVICE_STATE, 2));
    QCOMPARE(reply.wire.toHex(), QByteArray("5406020200000000"));
}

// ------------------------------------------------------------------ poll

void TestDiagServer::pollCountersAndRates_data()
{
    QTest::addColumn<quint32>("w0");
    QTest::addColumn<quint32>("w1");
    QTest::addColumn<quint32>("w2");
    QTest::addColumn<quint32>("w3");
    QTest::addColumn<quint64>("intervalMs");
    QTest::addColumn<quint32>("rx");
    QTest::addColumn<quint32>("tx");

    // The rows fit rx = (w0 + w2) * 424 / intervalMs and tx = (w1 + w3) * 424 / intervalMs,
    // rounded down. For the large counts, 0xF0000000 + 0x20000000 = 4563402752, and 4563402752 *
    // 424 / 1000 = 1934882766.8, which gives 1934882766.
    QTest::newRow("one second") << 1000u << 500u << 0u << 0u << quint64(1000) << 424u << 212u;
    QTest::newRow("dropped cells count") << 1000u << 500u << 1000u << 500u << quint64(1000) << 848u << 424u;
    QTest::newRow("half a second") << 1000u << 500u << 0u << 0u << quint64(500) << 848u << 424u;
    // The late tick gives 1000 * 424 / 1250 = 339.2, so 339, and 500 * 424 / 1250 = 169.6, so 169.
    QTest::newRow("late tick") << 1000u << 500u << 0u << 0u << quint64(1250) << 339u << 169u;
    // The sum passes 32 bits: no wrap.
    QTest::newRow("large counts") << 0xF0000000u << 0u << 0x20000000u << 0u << quint64(1000)
                                  << 1934882766u << 0u;
}

void TestDiagServer::pollCountersAndRates()
{
    QFETCH(quint32, w0);
    QFETCH(quint32, w1);
    QFETCH(quint32, w2);
    QFETCH(quint32, w3);
    QFETCH(quint64, intervalMs);
    QFETCH(quint32, rx);
    QFETCH(quint32, tx);

    m_server->setDevice(m_modem.get());
    // The first poll reads the fake's start block. That is why the counters below begin from the
    // start words, such as start0.
    m_server->poll(1000);   // drops the modem's start values
    // Both rounds give the same rates, while each round adds the words to the counters again.
    for (int round = 1; round <= 2; ++round) {
        m_modem->atmWords = {{w0, w1, w2, w3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
        QVERIFY(m_server->poll(intervalMs));
        QCOMPARE(m_server->rxRate(), rx);
        QCOMPARE(m_server->txRate(), tx);
    }
    const quint32 start0 = 0x01020304u;   // word 0 of the fake's start block
    // For the one-second row this is 0x01020304 + 2000. The quint32 cast makes the expectation
    // wrap modulo 2^32, like the counter, on the large row.
    QCOMPARE(m_server->counter(0), quint32(start0 + 2 * w0));
    QCOMPARE(m_server->counter(1), quint32(0x02020305u + 2 * w1));
    QCOMPARE(m_server->counter(2), quint32(0x03020306u + 2 * w2));
    // OAM words are totals too.
    QCOMPARE(m_server->oamTotal(4), quint32(0x05020308u + 2 * 4));
    QCOMPARE(m_server->oamTotal(12), quint32(0x0D020310u + 2 * 12));
}

void TestDiagServer::pollKeepsValuesOnFailure()
{
    m_server->setDevice(m_modem.get());
    m_modem->atmWords = {{1000, 500, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    QVERIFY(m_server->poll(1000));
    m_modem->atmWords = {{7000, 7000, 7000, 7000, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    // A nonzero result marks the modem read as failed.
    m_modem->atmResult = 31;
    // A failed poll returns false and leaves the counter and both rates at the previous poll's
    // values.
    QVERIFY(!m_server->poll(1000));
    QCOMPARE(m_server->counter(0), 1000u);
    QCOMPARE(m_server->rxRate(), 424u);
    QCOMPARE(m_server->txRate(), 212u);

    // A gone modem is not read at all.
    m_modem->atmResult = 0;
    // The reset count before unplugging, to show the next poll never touches the modem.
    const int resets = m_modem->atmResets;
    QVERIFY(unplug(1));
    QVERIFY(!m_server->poll(1000));
    QCOMPARE(m_modem->atmResets, resets);
}

void TestDiagServer::pollRunsWhileModemIsCurrent()
{
    QVERIFY(!m_server->isPolling());
    m_server->setDevice(m_modem.get());
    // Polling runs by itself once a modem is current. At least two resets show that it repeats.
    QTRY_VERIFY(m_modem->atmResets >= 2);
    QVERIFY(m_server->counter(0) != 0);
    // After removal no poll runs: the reset count stays the same over 100 ms.
    m_server->removeDevice(m_modem.get());
    const int resets = m_modem->atmResets;
    QTest::qWait(100);
    QCOMPARE(m_modem->atmResets, resets);
}

// ------------------------------------------------------------------ closing

void TestDiagServer::peerCloseLeavesList()
{
    auto first = client();
    auto second = client();
    QVERIFY(first && second);
    first->greeting();
    second->greeting();
    QTRY_COMPARE(m_server->connections().size(), 2);
    // A guarded pointer shows the connection object is deleted, not merely removed from the list.
    QPointer<diagserver::CDiagClientSocket> gone = m_server->connections().first();
    first.reset();
    QTRY_COMPARE(m_server->connections().size(), 1);
    QTRY_VERIFY(!gone);
    // A later notification reaches the remaining one only.
    m_server->setDevice(m_modem.get());
    // The second client's next packet is the present event.
    QCOMPARE(second->take().header.reqid, REQID_EVENT_DEVICE_PRESENT);
}

void TestDiagServer::halfClosedPeerGetsItsReplies()
{
    // A peer that sends its requests and shuts its sending side gets every
    // reply, then the connection closes.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->serverPort());
    QVERIFY(peer.waitForConnected(20000));
    QTRY_COMPARE(m_server->connections().size(), 1);
    // Guarded so the test can see when the server deletes the connection.
    QPointer<diagserver::CDiagClientSocket> connection = m_server->connections().first();
    const int requests = 50;
    QByteArray all;
    for (int i = 0; i < requests; ++i)
        all += get(REQTYPE_HOST, REQID_HOST_OS, quint8(i));
    peer.write(all);
    QVERIFY(peer.waitForBytesWritten(20000));
    // Shutting the write side gives the server end of input, while the peer can still receive
    // replies.
    QCOMPARE(::shutdown(int(peer.socketDescriptor()), SHUT_WR), 0);

    QByteArray received;
    // The 8-byte no-modem greeting plus fifty replies of header and host OS body.
    const qint64 expected = 8 + qint64(requests) * (HEADER_SIZE + REPLY_SIZE_HOST_OS);
    QVERIFY(QTest::qWaitFor([&] {
        received += peer.readAll();
        return received.size() >= expected;
    }, 20000));
    QCOMPARE(qint64(received.size()), expected);
    // The last reply is the last request's.
    QCOMPARE(quint8(received.at(int(expected - (HEADER_SIZE + REPLY_SIZE_HOST_OS)) + 3)), quint8(requests - 1));
    // The server deletes the connection once it has sent every reply.
    QTRY_VERIFY(!connection);
    QCOMPARE(m_server->connections().size(), 0);
}

void TestDiagServer::resetPeerLeavesList()
{
    // A peer that resets the connection while replies are on their way.
    auto bystander = client();
    QVERIFY(bystander);
    bystander->greeting();
    QTcpSocket peer;
    peer.connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->serverPort());
    QVERIFY(peer.waitForConnected(20000));
    QTRY_COMPARE(m_server->connections().size(), 2);
    QByteArray all;
    // 2000 requests, so that replies are still pending when the peer aborts.
    for (int i = 0; i < 2000; ++i)
        all += get(REQTYPE_HOST, REQID_HOST_OS, quint8(i));
    peer.write(all);
    QVERIFY(peer.waitForBytesWritten(20000));
    peer.abort();   // unread data in the receive buffer: the close sends a reset
    // The reset connection leaves the list, while the bystander keeps being answered.
    QTRY_COMPARE(m_server->connections().size(), 1);
    const Packet reply = bystander->request(get(REQTYPE_HOST, REQID_HOST_OS, 9));
    QCOMPARE(reply.header.senderid, quint8(9));
}

void TestDiagServer::closeAll()
{
    auto first = client();
    auto second = client();
    QVERIFY(first && second);
    first->greeting();
    second->greeting();
    QTRY_COMPARE(m_server->connections().size(), 2);
    m_server->closeAll();
    // closeAll empties the list at once, so this is checked without waiting.
    QCOMPARE(m_server->connections().size(), 0);
    QVERIFY(first->waitClosed());
    QVERIFY(second->waitClosed());
    // The server still accepts.
    auto third = client();
    QVERIFY(third);
    // There is no modem, so the new client's greeting is the removed event.
    QCOMPARE(third->take().header.reqid, REQID_EVENT_DEVICE_REMOVED);
}

void TestDiagServer::connectionLifeIsTraced()
{
    QStringList lines;
    // The sink is set before connecting, so the creation lines of both clients are captured.
    setTraceSink([&lines](const QByteArray& text) { lines.append(QString::fromLatin1(text).trimmed()); });
    auto first = client();
    auto second = client();
    QVERIFY(first && second);
    first->greeting();
    second->greeting();
    QTRY_COMPARE(m_server->connections().size(), 2);
    first.reset();
    QTRY_COMPARE(m_server->connections().size(), 1);
    second.reset();
    QTRY_COMPARE(m_server->connections().size(), 0);
    // Cleared before the checks, as in bindFailureIsTraced.
    setTraceSink(TraceSink());

    const QStringList known = {QStringLiteral("New connection."), QStringLiteral("Socket created."),
                               QStringLiteral("-------- Socket Closed --------"),
                               QStringLiteral("1 connections open."), QStringLiteral("All connections closed.")};
    QStringList seen;
    // Other trace lines are dropped, so only the known lines are compared, in order.
    for (const QString& line : lines) {
        if (known.contains(line))
            seen.append(line);
    }
    // Two creations, then a close that leaves one connection open, then a close that leaves none.
    const QStringList expected = {known[0], known[1], known[0], known[1],
                                  known[2], known[3], known[2], known[4]};
    QCOMPARE(seen, expected);
}

// The tests need only an event loop and networking, so no GUI application is created.
QTEST_GUILESS_MAIN(TestDiagServer)
#include "tst_diagserver.moc"
