// Every get item and the set item of the diagnostics server, against a fake
// modem whose values differ in every byte: reply sizes, offsets, byte order,
// text fields, the two-pass lists and the error results of each handler.

#include "diagtestsupport.h"

#include "service/core/cdiagsocketserver.h"
#include "service/core/csysinfo.h"
#include "service/core/diaghandlers.h"
#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

using namespace diag;
using namespace diagtest;

namespace {

// The value as four big-endian bytes; for example u32(35) is 00 00 00 23.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    putU32BE(reinterpret_cast<uchar*>(bytes.data()), value);
    return bytes;
}

// Reads the big-endian word at that offset; the caller keeps offset + 4 within the body.
quint32 word(const QByteArray& body, int offset)
{
    return getU32BE(reinterpret_cast<const uchar*>(body.constData()) + offset);
}

// Reads the text of a fixed-width field of width bytes that starts at that offset.
QString text(const QByteArray& body, int offset, int width)
{
    return getText(reinterpret_cast<const uchar*>(body.constData()) + offset, width);
}

QByteArray pathField(const QString& path)
{
    // A 128-byte request field: the Latin-1 path, then zero padding; a longer path is cut at 128,
    // and exactly 128 characters leave no NUL.
    QByteArray field(128, '\0');
    const QByteArray latin1 = path.toLatin1();
    field.replace(0, qMin(128, latin1.size()), latin1.left(128));
    return field;
}

} // namespace

// Drives the diagnostics server over a real loopback socket with a DiagClient, against a FakeModem
// whose values the tests set field by field.
class TestDiagHandlers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyItemHasItsSize_data();
    void everyItemHasItsSize();

    void usbInfo_data();
    void usbInfo();
    void usbFailures_data();
    void usbFailures();

    void atmItems();
    void atmInfoFailure();

    void aal5Connections_data();
    void aal5Connections();
    void aal5ConnectionInfo();

    void adslRates_data();
    void adslRates();
    void adslLineInfo();
    void adslWithoutLineStatus();

    void pppoe_data();
    void pppoe();
    void pppoeFailures_data();
    void pppoeFailures();

    void deviceItems();
    void hardwareIdentity();
    void hardwareEeprom();

    void configLists();
    void controlReset();
    void controlResetWithoutConfiguration();

    void interfaceList();
    void interfaceListFailures_data();
    void interfaceListFailures();

    void hostOs();
    void hostFileVersion_data();
    void hostFileVersion();
    void hostFileVersionOfFifo();

    void systemSummary();

    void setDataMode_data();
    void setDataMode();

private:
    // Sends one request and returns the reply; sender is the sender byte of the request header.
    Packet get(quint8 group, quint8 item, const QByteArray& body = QByteArray(), quint8 sender = 0x77);

    // Owns the service; the server is created as its child, and the QPointer shows whether the
    // server is still alive.
    std::unique_ptr<TestService> m_service;
    QPointer<CDiagSocketServer> m_server;
    std::unique_ptr<FakeModem> m_modem;
    std::unique_ptr<DiagClient> m_client;
};

void TestDiagHandlers::initTestCase()
{
    // The tool path points nowhere, and systemSummary expects an empty summary until it parses a
    // report itself.
    qputenv("CV_SYSINFO_TOOL", "/nonexistent/cvsysinfo");
    qunsetenv("CV_OS_OVERRIDE");
    // The server's own poll would change the counters under the test: its
    // timer is pushed far away and the test polls by hand.
    cvtime::setScale(100.0);
}

void TestDiagHandlers::cleanupTestCase()
{
    // Resets the time scale after the last test.
    cvtime::setScale(0.0);
}

void TestDiagHandlers::init()
{
    // Two simulated modems, so controlReset can build a second FakeModem on instance 2.
    loadModems(2);
    m_service.reset(new TestService);
    // Port 0 picks any free loopback port; the service is the server's parent.
    m_server = new CDiagSocketServer(0, QHostAddress(QHostAddress::LocalHost), m_service.get());
    QVERIFY(m_server->isListening());
    m_modem.reset(new FakeModem(instanceId(1)));
    m_server->setDevice(m_modem.get());
    m_client.reset(new DiagClient);
    QVERIFY(m_client->connectTo(m_server->serverPort()));
    // The server greets every new connection, and the client must have two greeting entries before
    // any request is sent.
    QCOMPARE(m_client->greeting().size(), 2);
}

void TestDiagHandlers::cleanup()
{
    // The client goes first, and the server goes before the modem it was given with setDevice and
    // before its parent service.
    m_client.reset();
    delete m_server.data();
    m_modem.reset();
    m_service.reset();
}

Packet TestDiagHandlers::get(quint8 group, quint8 item, const QByteArray& body, quint8 sender)
{
    // buildRequest takes group, item, sender and body in that order.
    const Packet reply = m_client->request(buildRequest(group, item, sender, body));
    // Error replies are left out of the header check, and a mismatch only prints a warning; the
    // test itself does not fail on it.
    if (reply.header.control == CONTROL_REPLY && reply.header.reqtype != REQTYPE_ERROR) {
        // Every reply copies the request's header bytes.
        if (reply.header.reqtype != group || reply.header.reqid != item || reply.header.senderid != sender)
            qWarning("reply header %s", reply.wire.left(8).toHex().constData());
    }
    return reply;
}

// ------------------------------------------------------------------ sizes

void TestDiagHandlers::everyItemHasItsSize_data()
{
    QTest::addColumn<quint8>("group");
    QTest::addColumn<quint8>("item");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<quint32>("size");

    // Each entry holds group, item and the body size the reply must have; the sizes are compared,
    // not interpreted.
    const struct { int group, item; quint32 size; } fixed[] = {
        {1, 1, 8}, {1, 2, 4}, {1, 3, 4}, {1, 4, 8}, {2, 1, 12}, {2, 2, 8}, {2, 3, 20}, {2, 4, 52},
        {3, 2, 24}, {4, 1, 20}, {4, 2, 356}, {5, 1, 104}, {5, 2, 2364}, {5, 3, 188}, {8, 1, 4},
        {8, 2, 4}, {9, 1, 68}, {9, 2, 112}, {9, 3, 512}, {11, 1, 0}, {13, 1, 25}, {13, 2, 178}};
    for (const auto& f : fixed) {
        QByteArray body;
        // Group 3 needs a VPI/VCI pair (8, 35), and 13.2 needs a path field; the others in groups
        // 5 to 12 and 14 get three bytes they must ignore.
        if (f.group == 3)
            body = u32(8) + u32(35);
        else if (f.group == 13 && f.item == 2)
            body = pathField(QStringLiteral("x"));
        else if (f.group >= 5 && f.group != 13)
            body = QByteArray(3, 'i');   // ignored by these items
        // Rows are named "group.item", for example "5.2".
        QTest::addRow("%d.%d", f.group, f.item) << quint8(f.group) << quint8(f.item) << body << f.size;
    }
}

void TestDiagHandlers::everyItemHasItsSize()
{
    QFETCH(quint8, group);
    QFETCH(quint8, item);
    QFETCH(QByteArray, body);
    QFETCH(quint32, size);

    // A configuration that loads, for the reset.
    QTemporaryDir dir;
    // Item 11.1 reloads the configuration file; an empty <configuration/> loads, and the reset
    // reply has length 0.
    QFile config(dir.filePath("cv740srv.config"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("<configuration/>");
    config.close();
    m_service->setProperty("configFile", config.fileName());

    // Sender 0x5A must come back in the reply header.
    const Packet reply = get(group, item, body, 0x5A);
    QCOMPARE(reply.header.control, CONTROL_REPLY);
    QCOMPARE(reply.header.reqtype, group);
    QCOMPARE(reply.header.reqid, item);
    QCOMPARE(reply.header.senderid, quint8(0x5A));
    // Both the length in the header and the body actually received must match the table.
    QCOMPARE(reply.header.length, size);
    QCOMPARE(quint32(reply.body.size()), size);
}

// ------------------------------------------------------------------ group 1

void TestDiagHandlers::usbInfo_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("alternate1");
    QTest::addColumn<int>("alternate2");
    QTest::addColumn<bool>("highSpeed");
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<quint32>("speed");

    // Board 5 reports alternate2 plus one (3 becomes 4), board 0 reports alternate1 (1), and board
    // 4 reports alternate1 unchanged; the speed word is 2 when highSpeed is set and 1 otherwise.
    QTest::newRow("board 5: interface 2 plus one") << 5 << 1 << 3 << true << 4u << 2u;
    QTest::newRow("board 0: interface 1") << 0 << 1 << 3 << false << 1u << 1u;
    QTest::newRow("board 4: interface 1") << 4 << 0x01020304 << 3 << true << 0x01020304u << 2u;
}

void TestDiagHandlers::usbInfo()
{
    QFETCH(int, board);
    QFETCH(int, alternate1);
    QFETCH(int, alternate2);
    QFETCH(bool, highSpeed);
    QFETCH(quint32, mode);
    QFETCH(quint32, speed);
    m_modem->board = board;
    m_modem->alternate1 = alternate1;
    m_modem->alternate2 = alternate2;
    m_modem->highSpeed = highSpeed;

    // Item 1.1 holds the mode word followed by the speed word, and items 1.2 and 1.3 each hold one
    // of them.
    QCOMPARE(get(1, 1).body, u32(mode) + u32(speed));
    QCOMPARE(get(1, 2).body, u32(mode));
    QCOMPARE(get(1, 3).body, u32(speed));
    // Item 1.4 holds the fake's two error counters, whatever the board.
    QCOMPARE(get(1, 4).body, u32(0x01020304) + u32(0x0A0B0C0D));
}

void TestDiagHandlers::usbFailures_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QByteArray>("items");   // pairs of group, item that answer 1

    // Each byte pair is a group and item that must fail once that fake call fails.
    QTest::newRow("alternate setting") << "alternate" << QByteArray("\x01\x01\x01\x02", 4);
    QTest::newRow("speed") << "speed" << QByteArray("\x01\x01\x01\x03", 4);
    QTest::newRow("errors") << "errors" << QByteArray("\x01\x04", 2);
}

void TestDiagHandlers::usbFailures()
{
    QFETCH(QString, failing);
    QFETCH(QByteArray, items);
    // A nonzero result (31) makes the chosen fake call fail.
    if (failing == "alternate")
        m_modem->alternateResult = 31;
    else if (failing == "speed")
        m_modem->speedResult = 31;
    else
        m_modem->errorsResult = 31;
    for (int i = 0; i < items.size(); i += 2) {
        const Packet reply = get(quint8(items[i]), quint8(items[i + 1]), QByteArray(), 0x31);
        // Every listed item gets the same empty error reply, and sender 0x31 is echoed in its
        // fourth byte.
        QCOMPARE(reply.wire.toHex(), QByteArray("5406013100000000"));
    }
}

// ------------------------------------------------------------------ group 2

void TestDiagHandlers::atmItems()
{
    // The first poll takes the fake's start block, and the second takes the block set on the next
    // line.
    QVERIFY(m_server->poll(1000));   // the fake's start block
    m_modem->atmWords = {{1000, 500, 0x01020304, 0x0A0B0C0D, 5, 6, 7, 8, 9, 10, 11, 12, 13}};
    QVERIFY(m_server->poll(1000));
    // What the modem holds since that poll.
    m_modem->atmWords = {{0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0x11223344, 1, 1, 1, 1, 1, 1, 1, 1, 0x01000000}};

    // Each cell counter is the start word plus the polled word; for word 0 that is 0x01020304 +
    // 1000. The block set after the poll is not counted.
    const quint32 c0 = 0x01020304u + 1000;
    const quint32 c1 = 0x02020305u + 500;
    const quint32 c2 = 0x03020306u + 0x01020304u;
    // The rates come from the polled words 0 and 2 (receive) and 1 and 3 (transmit). They are
    // widened to 64 bits because (1000 + 16909060) × 424 = 7169865440 does not fit in 32 bits.
    const quint32 rx = quint32((quint64(1000) + 0x01020304u) * 424 / 1000);
    const quint32 tx = quint32((quint64(500) + 0x0A0B0C0Du) * 424 / 1000);
    const QByteArray cells = u32(c0) + u32(c1) + u32(c2);
    QCOMPARE(get(2, 1).body.toHex(), cells.toHex());
    QCOMPARE(get(2, 2).body.toHex(), (u32(rx) + u32(tx)).toHex());
    // Item 2.3 is the three cell counters followed by the two rates.
    QCOMPARE(get(2, 3).body.toHex(), (cells + u32(rx) + u32(tx)).toHex());

    // 2.4: the counters, word 3 as the modem holds it, and the OAM words as
    // totals (start block + the polled block + what came since).
    QByteArray expected = cells + u32(0x11223344);
    // OAM words 4 to 12 add the start word, the polled word i + 1 and the newer value; for i = 4
    // that is 0x05020308 + 5 + 1 = 0x0502030E.
    for (int i = 4; i < 13; ++i) {
        const quint32 start = 0x01000000u * quint32(i + 1) + 0x00020304u + quint32(i);
        const quint32 since = i == 12 ? 0x01000000u : 1u;
        expected += u32(start + quint32(i + 1) + since);
    }
    QCOMPARE(get(2, 4).body.toHex(), expected.toHex());
    // Without reset: the modem's counters are untouched.
    QCOMPARE(m_modem->atmWords[0], 0xAAAAAAAAu);
}

void TestDiagHandlers::atmInfoFailure()
{
    // With the ATM call failing, 2.4 returns the error reply, but 2.1 still has its full 12 bytes.
    m_modem->atmResult = 31;
    QCOMPARE(get(2, 4).wire.toHex(), QByteArray("5406017700000000"));
    QCOMPARE(get(2, 1).header.length, 12u);
}

// ------------------------------------------------------------------ group 3

void TestDiagHandlers::aal5Connections_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("countResult");
    QTest::addColumn<int>("listResult");
    QTest::addColumn<QByteArray>("expected");   // hex of the whole response

    // An empty list gives length 0, and two pairs give 16 bytes of big-endian VPI/VCI. A failing
    // count call or a failing list call each give the error reply.
    QTest::newRow("none") << 0 << 0 << 0 << QByteArray("5403017700000000");
    QTest::newRow("two") << 2 << 0 << 0
                         << QByteArray("5403017700000010" "00000008" "00000023" "01020304" "0a0b0c0d");
    QTest::newRow("count fails") << 2 << 31 << 0 << QByteArray("5406017700000000");
    QTest::newRow("list fails") << 2 << 0 << 31 << QByteArray("5406017700000000");
}

void TestDiagHandlers::aal5Connections()
{
    QFETCH(int, count);
    QFETCH(int, countResult);
    QFETCH(int, listResult);
    QFETCH(QByteArray, expected);
    const QVector<QPair<std::uint32_t, std::uint32_t>> all = {{8, 35}, {0x01020304, 0x0A0B0C0D}};
    // Takes the first count pairs of all.
    m_modem->connections = all.mid(0, count);
    m_modem->countResult = countResult;
    m_modem->listResult = listResult;
    // The request body is ignored.
    QCOMPARE(get(3, 1, QByteArray(5, 'b')).wire.toHex(), expected);
}

void TestDiagHandlers::aal5ConnectionInfo()
{
    // The reply repeats VPI 8 (00000008) and VCI 35 (00000023), then four words from the fake.
    QCOMPARE(get(3, 2, u32(8) + u32(35)).body.toHex(),
             QByteArray("00000008" "00000023" "11223344" "55667788" "99aabbcc" "ddeeff01"));
    // The handler passes the requested pair down to the modem.
    QCOMPARE(m_modem->lastAal5Vpi, 8u);
    QCOMPARE(m_modem->lastAal5Vci, 35u);
    m_modem->aal5InfoResult = 31;
    // A failing info call gives the error reply with no body.
    QCOMPARE(get(3, 2, u32(8) + u32(35)).wire.toHex(), QByteArray("5406017700000000"));
}

// ------------------------------------------------------------------ group 4

void TestDiagHandlers::adslRates_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint32>("modeWord");

    // Board 0 passes the mode through unchanged, while board 4 maps 9 to 3, 0x8001 to 15 and 0 to
    // 0, as these rows require.
    QTest::newRow("board 0, mode 9") << 0 << 0x0009 << 9u;
    QTest::newRow("board 0, mode 0x8001") << 0 << 0x8001 << 0x8001u;
    QTest::newRow("board 4, mode 9") << 4 << 0x0009 << 3u;
    QTest::newRow("board 4, mode 0x8001") << 4 << 0x8001 << 15u;
    QTest::newRow("board 4, mode 0") << 4 << 0 << 0u;
}

void TestDiagHandlers::adslRates()
{
    QFETCH(int, board);
    QFETCH(int, mode);
    QFETCH(quint32, modeWord);
    m_modem->board = board;
    KDSL_STATUS& record = m_modem->lineRecord;
    record.setU32(KDSL_STATUS::OffRateUpInterleaved, 0x40414243);
    record.setU32(KDSL_STATUS::OffRateUpFast, 0x44454647);
    record.setU32(KDSL_STATUS::OffRateDownInterleaved, 0x48494A4B);
    record.setU32(KDSL_STATUS::OffRateDownFast, 0x4C4D4E4F);
    record.setU16(KDSL_STATUS::OffMode, quint16(mode));
    // The reply order is down fast, down interleaved, up fast, up interleaved, then the mode word.
    QCOMPARE(get(4, 1).body.toHex(),
             (u32(0x4C4D4E4F) + u32(0x48494A4B) + u32(0x44454647) + u32(0x40414243) + u32(modeWord)).toHex());
}

void TestDiagHandlers::adslLineInfo()
{
    // Every record byte holds its own offset (low bits), so each field's
    // bytes are told apart.
    KDSL_STATUS& record = m_modem->lineRecord;
    // Byte i holds (i × 7 + 1) mod 256, so any moved or swapped byte shows up.
    for (int i = 0; i < KDSL_STATUS::Size; ++i)
        record.setU8(i, quint8(i * 7 + 1));
    const Packet reply = get(4, 2);
    QCOMPARE(reply.header.length, 356u);
    const QByteArray body = reply.body;
    const uchar* b = reinterpret_cast<const uchar*>(body.constData());

    QSet<int> converted;
    auto u16be = [&](int recordOffset) {
        // Reply offset = record offset - 40; for example record 46 lands at reply 6.
        const int r = recordOffset - 40;
        converted << r << r + 1;
        QCOMPARE(getU16BE(b + r), record.u16(recordOffset));
    };
    auto u32be = [&](int recordOffset) {
        const int r = recordOffset - 40;
        converted << r << r + 1 << r + 2 << r + 3;
        QCOMPARE(getU32BE(b + r), record.u32(recordOffset));
    };
    // These 16-bit fields are converted to big-endian.
    for (int offset : {46, 52, 54, 56, 320, 322, 324, 326, 328})
        u16be(offset);
    // Sixteen 32-bit words, at record offsets 64 to 124.
    for (int offset = 64; offset < 128; offset += 4)
        u32be(offset);
    u32be(392);
    // Every other byte as the record holds it: a 16-bit field at reply
    // offset 4 arrives low byte first.
    for (int r = 0; r < 356; ++r) {
        // Any byte not converted must equal the record byte 40 places further on.
        if (!converted.contains(r))
            QCOMPARE(int(b[r]), int(record.u8(r + 40)));
    }
    QCOMPARE(getU16LE(b + 4), record.u16(44));
    // The build date: hour, minute, month, day.
    QCOMPARE(int(b[352]), int(record.u8(395)));
    // Because word 392 is reversed to big-endian, reply byte 352 holds record byte 395 and reply
    // byte 355 holds record byte 392.
    QCOMPARE(int(b[355]), int(record.u8(392)));
}

void TestDiagHandlers::adslWithoutLineStatus()
{
    // Without a line status, 4.1 and 4.2 both give the error reply.
    m_modem->hasLineStatus = false;
    QCOMPARE(get(4, 1).wire.toHex(), QByteArray("5406017700000000"));
    QCOMPARE(get(4, 2).wire.toHex(), QByteArray("5406017700000000"));
}

// ------------------------------------------------------------------ group 5

void TestDiagHandlers::pppoe_data()
{
    QTest::addColumn<bool>("hasPppoe");
    QTest::newRow("second adapter is PPPoE") << true;
    QTest::newRow("no PPPoE adapter") << false;
}

void TestDiagHandlers::pppoe()
{
    QFETCH(bool, hasPppoe);
    AdapterSpec eth;
    AdapterSpec pppoe;
    pppoe.type = CCvAdapter::PPPoE;
    pppoe.tag = QStringLiteral("CVPPPOE1_1");
    pppoe.name = QString(70, QLatin1Char('p'));   // longer than its field
    // Counter i holds 0x01020304 × (i + 1), so no two counters are equal.
    for (int i = 0; i < 11; ++i)
        pppoe.counters[size_t(i)] = 0x01020304u * quint32(i + 1);
    pppoe.info = QByteArray(2304, '\0');
    // The info bytes run i × 3 + 1, truncated to char.
    for (int i = 0; i < 2304; ++i)
        pppoe.info[i] = char(i * 3 + 1);
    // A NUL-terminated text at info offset 64 becomes the field at reply offset 60.
    pppoe.info.replace(64, 9, QByteArray("ServiceX\0", 9));
    pppoe.info.replace(128, 64, QByteArray(64, 'A'));   // fills its field: no NUL
    // The PPPoE adapter comes second, so the handler has to search the list for it.
    m_modem->fakeBus.specs = hasPppoe ? QVector<AdapterSpec>{eth, pppoe} : QVector<AdapterSpec>{eth};

    const Packet counters = get(5, 1);
    const Packet block = get(5, 2);
    const Packet info = get(5, 3);
    // The sizes are 104 = 60 + 11 × 4, 2364 = 60 + 2304 and 188 = 60 + 64 + 64.
    QCOMPARE(counters.header.length, 104u);
    QCOMPARE(block.header.length, 2364u);
    QCOMPARE(info.header.length, 188u);
    if (!hasPppoe) {
        // Without a PPPoE adapter, each item still returns its full size, filled with zeros.
        QCOMPARE(counters.body, QByteArray(104, '\0'));
        QCOMPARE(block.body, QByteArray(2364, '\0'));
        QCOMPARE(info.body, QByteArray(188, '\0'));
        return;
    }
    // The 70-character name is cut to its 60-byte field.
    const QString name(60, QLatin1Char('p'));
    QCOMPARE(text(counters.body, 0, 60), name);
    for (int i = 0; i < 11; ++i)
        QCOMPARE(word(counters.body, 60 + 4 * i), 0x01020304u * quint32(i + 1));
    QCOMPARE(text(block.body, 0, 60), name);
    // The block item is the name followed by the info block, unchanged.
    QCOMPARE(block.body.mid(60), pppoe.info);
    QCOMPARE(text(info.body, 0, 60), name);
    QCOMPARE(text(info.body, 60, 64), QStringLiteral("ServiceX"));
    // Info bytes 128 to 191 fill their field at reply offset 124 with no NUL.
    QCOMPARE(text(info.body, 124, 64), QString(64, QLatin1Char('A')));
}

void TestDiagHandlers::pppoeFailures_data()
{
    QTest::addColumn<bool>("listFails");
    QTest::newRow("adapter list fails") << true;
    QTest::newRow("PPPoE calls fail") << false;
}

void TestDiagHandlers::pppoeFailures()
{
    QFETCH(bool, listFails);
    AdapterSpec pppoe;
    pppoe.type = CCvAdapter::PPPoE;
    // Either the adapter list fails, or the list succeeds and the adapter's PPPoE calls fail.
    pppoe.pppoeResult = listFails ? 0 : 31;
    m_modem->fakeBus.specs = {pppoe};
    m_modem->fakeBus.result = listFails ? 31 : 0;
    // Items 5.1, 5.2 and 5.3 all give the error reply in both cases.
    for (quint8 item : {1, 2, 3})
        QCOMPARE(get(5, item).wire.toHex(), QByteArray("5406017700000000"));
}

// ------------------------------------------------------------------ groups 8 and 9

void TestDiagHandlers::deviceItems()
{
    m_modem->stateValue = CCvUsb::eLineSyncing;
    m_modem->usbErrorValue = 2;
    // Items 8.1 and 8.2 return the state value and the USB error as 32-bit words.
    QCOMPARE(get(8, 1).body.toHex(), QByteArray("00000004"));
    QCOMPARE(get(8, 2).body.toHex(), QByteArray("00000002"));
    m_modem->board = 3;
    m_modem->boardNameText = QStringLiteral("pirlu3");
    const QByteArray board = get(9, 1).body;
    QCOMPARE(text(board, 0, 64), QStringLiteral("pirlu3"));
    // Item 9.1 is a 64-byte board name followed by the board number.
    QCOMPARE(board.mid(64).toHex(), QByteArray("00000003"));
}

void TestDiagHandlers::hardwareIdentity()
{
    // Board -1 is sent as 0xFFFFFFFF.
    m_modem->board = -1;
    m_modem->boardNameText = QString(64, QLatin1Char('n'));
    m_modem->macText = QStringLiteral("Failed to retreive mac address");
    m_modem->serialText = QStringLiteral("RV0740000009");   // exactly 12: no NUL
    m_modem->qudorText = QStringLiteral("QD-0740-000009");  // exactly 14
    const QByteArray body = get(9, 2).body;
    QCOMPARE(text(body, 0, 64), QString(64, QLatin1Char('n')));
    QCOMPARE(word(body, 64), 0xFFFFFFFFu);
    // The 18-byte field keeps only the first 18 characters of the failure text.
    QCOMPARE(body.mid(68, 18), QByteArray("Failed to retreive"));
    // A serial of exactly 12 characters and a 14-character text each fill their field with no NUL.
    QCOMPARE(body.mid(86, 12), QByteArray("RV0740000009"));
    QCOMPARE(body.mid(98, 14), QByteArray("QD-0740-000009"));

    m_modem->macText = QStringLiteral("02:52:56:07:40:01");
    m_modem->serialText = QStringLiteral("S1");
    const QByteArray shorter = get(9, 2).body;
    // Shorter values are read back whole from their fields.
    QCOMPARE(text(shorter, 68, 18), QStringLiteral("02:52:56:07:40:01"));
    QCOMPARE(text(shorter, 86, 12), QStringLiteral("S1"));
}

void TestDiagHandlers::hardwareEeprom()
{
    const QByteArray body = get(9, 3).body;
    QCOMPARE(body.size(), 512);
    const uchar* b = reinterpret_cast<const uchar*>(body.constData());
    // Each of the 256 words is sent low byte first and holds 0xA500 + address.
    for (int address = 0; address < 256; ++address)
        QCOMPARE(getU16LE(b + 2 * address), quint16(0xA500 + address));
    QCOMPARE(body.left(4).toHex(), QByteArray("00a501a5"));

    // A read failure at 7 with error 0x1F gives a reply with no body and 0x1F in its third byte.
    m_modem->eepromFailAt = 7;
    m_modem->eepromError = 0x1F;
    QCOMPARE(get(9, 3).wire.toHex(), QByteArray("54061f7700000000"));
}

// ------------------------------------------------------------------ groups 10 and 11

void TestDiagHandlers::configLists()
{
    m_modem->setProperty("usb11_mode", QStringLiteral("iso2"));
    m_service->setProperty("telnet_port", QStringLiteral("2323"));
    m_service->console().setProperty("myvar", QStringLiteral("value"));

    const QByteArray device = get(10, 1).body;
    // Each list is encodeList of the matching config(): NUL-terminated key=value entries.
    QCOMPARE(device, encodeList(m_modem->config()));
    QVERIFY(device.contains(QByteArray("usb11_mode=iso2\0", 16)));
    const QByteArray system = get(10, 2).body;
    QCOMPARE(system, encodeList(m_service->config()));
    QVERIFY(system.contains(QByteArray("telnet_port=2323\0", 17)));
    const QByteArray environment = get(10, 3).body;
    QCOMPARE(environment, encodeList(m_service->console().config()));
    QVERIFY(environment.contains(QByteArray("myvar=value\0", 12)));

    // Without a modem the device list fails, the others do not.
    m_server->removeDevice(m_modem.get());
    // Removing the device sends an event to the client, which is taken here so the next reply is
    // not mistaken for it.
    QCOMPARE(m_client->take().header.reqid, REQID_EVENT_DEVICE_REMOVED);
    // Without a modem, 10.1 fails; its third byte is 02 here rather than the 01 of the other
    // failures.
    QCOMPARE(get(10, 1).wire.toHex(), QByteArray("5406027700000000"));
    QCOMPARE(get(10, 2).body, system);
}

void TestDiagHandlers::controlReset()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cv740srv.config"));
    FakeModem second(instanceId(2));
    const QString id1 = m_modem->hardwareId().toUpper();
    const QString id2 = second.hardwareId().toUpper();
    // The two upper-case hardware ids must differ, so each <device> element matches only one
    // modem.
    QVERIFY(!id1.isEmpty() && !id2.isEmpty() && id1 != id2);
    QFile config(file);
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The ids are HTML-escaped because a hardware id can contain '&', as boardZeroHardwareId
    // shows.
    config.write(QStringLiteral("<configuration><service><property name=\"x\" value=\"1\"/></service>"
                                "<device hwid=\"%1\"><property name=\"usb11_mode\" value=\"bulk\"/></device>"
                                "<device hwid=\"%2\"><property name=\"usb11_mode\" value=\"iso1\"/></device>"
                                "</configuration>")
                     .arg(id1.toHtmlEscaped(), id2.toHtmlEscaped())
                     .toLatin1());
    config.close();
    m_service->setProperty("configFile", file);
    // Both modems are in the service's device map, so the reset reaches each of them.
    m_service->deviceMap.insert(QStringLiteral("a"), m_modem.get());
    m_service->deviceMap.insert(QStringLiteral("b"), &second);

    // The reset reply echoes group 11, item 1 with an empty body.
    QCOMPARE(get(11, 1).wire.toHex(), QByteArray("540b017700000000"));
    // The service is configured exactly once per reset.
    QCOMPARE(m_service->configureCalls, 1);
    QCOMPARE(m_service->configNode().toElement().tagName(), QStringLiteral("configuration"));
    // The service's config node is the root of the document that was just loaded.
    QCOMPARE(m_service->configNode().ownerDocument(), m_service->appConfig().document());
    for (FakeModem* modem : {m_modem.get(), &second}) {
        // Each modem gets its own <device> element, matched by upper-case hwid, and is asked for
        // eNeedReboot.
        QCOMPARE(modem->configNodes.size(), 1);
        QCOMPARE(modem->configNodes[0].toElement().attribute("hwid"), modem->hardwareId().toUpper());
        QCOMPARE(modem->requestedStates, QList<int>{CCvUsb::eNeedReboot});
    }

    // A modem without its element gets a null node and is reset all the same.
    m_service->deviceMap.remove(QStringLiteral("b"));
    // Rewritten as an empty configuration; modem "b" is out of the map, so only the first modem is
    // reset.
    config.open(QIODevice::WriteOnly | QIODevice::Truncate);
    config.write("<configuration/>");
    config.close();
    QCOMPARE(get(11, 1).wire.toHex(), QByteArray("540b017700000000"));
    QCOMPARE(m_modem->configNodes.size(), 2);
    QVERIFY(m_modem->configNodes[1].isNull());
    // The reset still reaches the first modem: two requests in total.
    QCOMPARE(m_modem->requestedStates.size(), 2);
}

void TestDiagHandlers::controlResetWithoutConfiguration()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("broken.config"));
    QFile config(file);
    QVERIFY(config.open(QIODevice::WriteOnly));
    // An unclosed element, so the file does not parse.
    config.write("<configuration><unclosed>");
    config.close();
    m_service->deviceMap.insert(QStringLiteral("a"), m_modem.get());

    // Both the broken file and a missing file give the error reply.
    for (const QString& name : {file, dir.filePath(QStringLiteral("missing.config"))}) {
        m_service->setProperty("configFile", name);
        QCOMPARE(get(11, 1).wire.toHex(), QByteArray("5406017700000000"));
    }
    // A failed load stops the reset before the service or any modem is touched.
    QCOMPARE(m_service->configureCalls, 0);
    QVERIFY(m_modem->configNodes.isEmpty());
    QVERIFY(m_modem->requestedStates.isEmpty());
}

// ------------------------------------------------------------------ group 12

void TestDiagHandlers::interfaceList()
{
    // Both passes, the size and the fill, say what they do.
    int lookups = 0;
    // Counts the "Look for adapters on the bus." trace pieces.
    setTraceSink([&lookups](const QByteArray& text) {
        if (text.trimmed() == "Look for adapters on the bus.")
            ++lookups;
    });
    // With an empty bus the length is 0, yet the lookup is traced twice: once in the size pass and
    // once in the fill pass.
    QCOMPARE(get(12, 1).header.length, 0u);   // empty bus
    setTraceSink(TraceSink());
    QCOMPARE(lookups, 2);

    AdapterSpec eth;
    // 40 characters, cut to the 30-byte destination field.
    eth.destination = QString(40, QLatin1Char('d'));   // cut to 30
    eth.vpi = 0x0102;
    eth.vci = 0x0304;
    eth.encapsulation = 0x05060708;
    eth.fcs = 0x090A0B0C;
    eth.linkState = 0;
    AdapterSpec pppoe;
    pppoe.type = CCvAdapter::PPPoE;
    pppoe.name = QStringLiteral("ppp0");
    pppoe.destination = QStringLiteral("atm1");
    pppoe.linkResult = 31;   // unknown link: not connected
    AdapterSpec stopped;
    stopped.notStarted = true;
    stopped.name = QStringLiteral("nodriver");
    m_modem->fakeBus.specs = {eth, pppoe, stopped};

    const Packet reply = get(12, 1);
    // Three entries of 104 bytes each (50 name, 30 destination, six words): 312.
    QCOMPARE(reply.header.length, 312u);
    const QByteArray& b = reply.body;
    // The default spec's name reads back as "eth0".
    QCOMPARE(text(b, 0, 50), QStringLiteral("eth0"));
    QCOMPARE(text(b, 50, 30), QString(30, QLatin1Char('d')));
    // The Ethernet entry: 1, then VPI, VCI, encapsulation and FCS as set, then link state 0.
    QCOMPARE(b.mid(80, 24).toHex(), QByteArray("00000001" "00000102" "00000304" "05060708" "090a0b0c" "00000000"));
    QCOMPARE(text(b, 104, 50), QStringLiteral("ppp0"));
    QCOMPARE(text(b, 154, 30), QStringLiteral("atm1"));
    // The PPPoE entry's words come from the spec's defaults and from the failed link query.
    QCOMPARE(b.mid(184, 24).toHex(), QByteArray("00000003" "00000008" "00000023" "00000001" "00000002" "00000001"));
    QCOMPARE(text(b, 208, 50), QStringLiteral("nodriver"));
    QCOMPARE(text(b, 258, 30), QString());
    // The adapter that was not started has zeros in every word but the last.
    QCOMPARE(b.mid(288, 24).toHex(), QByteArray("00000000" "00000000" "00000000" "00000000" "00000000" "00000001"));
}

void TestDiagHandlers::interfaceListFailures_data()
{
    QTest::addColumn<int>("failure");
    // Covers a failing list, a null adapter between valid ones, and a failing ATM query on a
    // started adapter.
    QTest::newRow("list fails") << 0;
    QTest::newRow("null adapter among others") << 1;
    QTest::newRow("ATM configuration of a started adapter fails") << 2;
}

void TestDiagHandlers::interfaceListFailures()
{
    QFETCH(int, failure);
    AdapterSpec good;
    AdapterSpec bad;
    if (failure == 0)
        m_modem->fakeBus.result = 31;
    else if (failure == 1)
        bad.null = true;
    else
        bad.atmResult = 31;
    // The bad spec sits between two good ones, so one failure anywhere must fail the whole list.
    m_modem->fakeBus.specs = {good, bad, good};
    // Any of the three failures gives the error reply rather than a partial list.
    QCOMPARE(get(12, 1).wire.toHex(), QByteArray("5406017700000000"));
}

// ------------------------------------------------------------------ group 13

void TestDiagHandlers::hostOs()
{
    // The 25-byte field must match COSVersion::shortName(), which is "Linux" here.
    const COSVersion version;
    const Packet reply = get(13, 1);
    QCOMPARE(reply.header.length, 25u);
    QCOMPARE(text(reply.body, 0, 25), version.shortName());
    QCOMPARE(text(reply.body, 0, 25), QStringLiteral("Linux"));
    // Needs no modem.
    QVERIFY(unplug(1));
    // After modem 1 is unplugged, the reply is unchanged.
    QCOMPARE(get(13, 1).body, reply.body);
}

void TestDiagHandlers::hostFileVersion_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("version");

    // The file name of the running test program.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // %APP% with a backslash, or an absolute path, both reach the test program, whose version is
    // 3.1.4.15. A missing file, a directory, an empty path and 128 'q's each give 0.0.0.0.
    QTest::newRow("%APP% and a backslash") << QStringLiteral("%APP%\\") + self << QStringLiteral("3.1.4.15");
    QTest::newRow("absolute path") << QCoreApplication::applicationFilePath() << QStringLiteral("3.1.4.15");
    QTest::newRow("no such file") << QStringLiteral("%APP%\\none.exe") << QStringLiteral("0.0.0.0");
    QTest::newRow("a directory") << QStringLiteral("%APP%") << QStringLiteral("0.0.0.0");
    QTest::newRow("empty") << QString() << QStringLiteral("0.0.0.0");
    QTest::newRow("128 characters, no NUL") << QString(128, QLatin1Char('q')) << QStringLiteral("0.0.0.0");
}

void TestDiagHandlers::hostFileVersion()
{
    QFETCH(QString, path);
    QFETCH(QString, version);
    // Unplugs modem 1 first, so the item is shown to work without a modem.
    QVERIFY(unplug(1));   // needs no modem
    const Packet reply = get(13, 2, pathField(path));
    QCOMPARE(reply.header.length, 178u);
    // The request's 128-byte path comes back first, followed by a 50-byte version text.
    QCOMPARE(text(reply.body, 0, 128), path);
    QCOMPARE(text(reply.body, 128, 50), version);
}

void TestDiagHandlers::hostFileVersionOfFifo()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // mkfifo returns 0 when the named pipe has been created.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Packet reply = get(13, 2, pathField(fifo));
    QCOMPARE(text(reply.body, 128, 50), QStringLiteral("0.0.0.0"));
    // The connection is still served.
    QCOMPARE(get(13, 1).header.length, 25u);
}

// ------------------------------------------------------------------ group 14

void TestDiagHandlers::systemSummary()
{
    // Before any report is parsed, the summary is empty and the reply has length 0.
    QCOMPARE(get(14, 1).header.length, 0u);
    // Parses the sample report, which fills the "System Summary" child.
    QVERIFY(m_server->sysInfo()->parseFile(QStringLiteral(CV_SYSINFO_DATA "/report.nfo")));
    CPropertyObject* summary = m_server->sysInfo()->child("System Summary");
    QVERIFY(summary);
    const Packet reply = get(14, 1);
    QCOMPARE(reply.body, encodeList(summary->config()));
    // The decoded entries include the report's values, and the body ends with a NUL.
    const QStringList list = decodeList(reinterpret_cast<const uchar*>(reply.body.constData()), reply.header.length);
    QVERIFY(list.contains(QStringLiteral("OS Name=Microsoft Windows XP Professional")));
    QVERIFY(list.contains(QStringLiteral("Processor (1)=x86 Family 6 Model 14")));
    QVERIFY(reply.body.endsWith('\0'));
    // Needs no modem.
    QVERIFY(unplug(1));
    // After unplugging the modem, the same summary comes back.
    QCOMPARE(get(14, 1).body, reply.body);
}

// ------------------------------------------------------------------ set 1.2

void TestDiagHandlers::setDataMode_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("restarts");

    // In show time, values 3 and 1 set iso2 and bulk with one WAN restart. Outside show time, iso4
    // is stored but gives a different reply and no restart. Values 0 and 6 and a 3-byte body are
    // rejected, and the mode stays "auto".
    QTest::newRow("iso2 in show time") << int(CCvUsb::eShowTime) << u32(3)
                                       << QByteArray("5501027700000000") << "iso2" << 1;
    QTest::newRow("bulk, longer body") << int(CCvUsb::eShowTime) << u32(1) + u32(9)
                                       << QByteArray("5501027700000000") << "bulk" << 1;
    QTest::newRow("iso4 outside show time") << int(CCvUsb::eLineSyncing) << u32(5)
                                            << QByteArray("5606017700000000") << "iso4" << 0;
    QTest::newRow("value 0") << int(CCvUsb::eShowTime) << u32(0) << QByteArray("5606037700000000") << "auto" << 0;
    QTest::newRow("value 6") << int(CCvUsb::eShowTime) << u32(6) << QByteArray("5606037700000000") << "auto" << 0;
    QTest::newRow("short body") << int(CCvUsb::eShowTime) << QByteArray(3, '\0')
                                << QByteArray("5606037700000000") << "auto" << 0;
}

void TestDiagHandlers::setDataMode()
{
    QFETCH(int, state);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QFETCH(QString, mode);
    QFETCH(int, restarts);
    m_modem->stateValue = state;
    // Each row starts from "auto", so an unchanged mode stays visible.
    m_modem->setProperty("usb11_mode", QStringLiteral("auto"));
    // The request is built with the last argument true, unlike those sent by get().
    const Packet reply = m_client->request(buildRequest(1, 2, 0x77, body, true));
    QCOMPARE(reply.wire.toHex(), expected);
    QCOMPARE(m_modem->property("usb11_mode").toString(), mode);
    // A WAN restart is one stop and one start, so both counts must equal restarts.
    QCOMPARE(m_modem->stopWanCalls, restarts);
    QCOMPARE(m_modem->startWanCalls, restarts);
}

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestDiagHandlers)
#include "tst_diaghandlers.moc"
