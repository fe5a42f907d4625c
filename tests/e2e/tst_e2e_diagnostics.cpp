// The diagnostics server of the real cv740srv with the simulated modem,
// spoken to over TCP as the diagnostics program would: the greeting, host and
// system requests, malformed and oversized packets (the service keeps
// answering), and, once the service brings the modem up, device state,
// traffic counters and rates, line information, the interface list and the
// unplug/replug notifications.
//
// The program runs from a private directory (a link to the built binary), so
// its file tree, log and single-instance lock are the test's own.

#include "e2esupport.h"

#include <QLocalSocket>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace e2e;

namespace {

// A text field: up to its first NUL.
QString field(const QByteArray& body, int offset, int width)
{
    const QByteArray bytes = body.mid(offset, width);
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

class TestE2eDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void greeting();
    void hostRequests();
    void configLists();
    void systemSummary();
    void malformedAndOversizedPackets();

    void deviceState();
    void trafficCountersAndRates();
    void lineInformation();
    void interfaceList();
    void unplugAndReplug();

private:
    std::unique_ptr<DiagClient> connectClient();
    // The first greeting code of a new connection: 1 (modem present) or 2.
    quint8 greetingCode(DiagClient& client);
    // Skips the test when the service does not bring the modem to show time.
    bool modemUp();

    Service m_service;
    quint16 m_port = 0;
    int m_modemUp = -1;   // unknown, 0 no, 1 yes
};

void TestE2eDiagnostics::initTestCase()
{
    QVERIFY(m_service.valid());
    m_port = freePort();
    QVERIFY(m_port != 0);
    QVERIFY2(startWithDiagnostics(m_service, m_port), "diagnostics server not reachable");
}

void TestE2eDiagnostics::cleanupTestCase()
{
    if (m_service.running())
        m_service.stop();
}

std::unique_ptr<DiagClient> TestE2eDiagnostics::connectClient()
{
    std::unique_ptr<DiagClient> client(new DiagClient);
    if (!client->connectTo(m_port))
        return nullptr;
    return client;
}

quint8 TestE2eDiagnostics::greetingCode(DiagClient& client)
{
    const Packet first = client.next();
    if (first.control != 0x58 || first.group != 7)
        return 0;
    if (first.item == 1) {
        // Notification 5 with the USB state follows.
        const Packet usb = client.next();
        if (usb.control != 0x58 || usb.item != 5 || usb.body.size() != 4)
            return 0;
    }
    return first.item;
}

bool TestE2eDiagnostics::modemUp()
{
    if (m_modemUp < 0) {
        auto client = connectClient();
        if (!client)
            return false;
        const quint8 code = greetingCode(*client);
        m_modemUp = code == 1 || client->waitEvent(1, Timeout) ? 1 : 0;
    }
    return m_modemUp == 1;
}

// The service brings the simulated modem up by itself; a modem that never
// comes up is a failure of the whole road, not a reason to skip.
#define REQUIRE_MODEM()                                                                           \
    QVERIFY2(modemUp(), "cv740srv did not bring the simulated modem up: "                         \
                        "no device-present notification within 60 s")

// ------------------------------------------------------------------ what works without a modem

void TestE2eDiagnostics::greeting()
{
    auto client = connectClient();
    QVERIFY(client);
    const quint8 code = greetingCode(*client);
    QVERIFY2(code == 1 || code == 2, qPrintable(QString::number(code)));
    // The greeting comes before any reply.
    const Packet reply = client->ask(request(13, 1, 0x21));
    QCOMPARE(reply.control, quint8(0x54));
    QCOMPARE(reply.sender, quint8(0x21));
}

void TestE2eDiagnostics::hostRequests()
{
    auto client = connectClient();
    QVERIFY(client);
    greetingCode(*client);

    const Packet os = client->ask(request(13, 1, 1));
    QCOMPARE(os.header().toHex(), QByteArray("540d010100000019"));
    QCOMPARE(field(os.body, 0, 25), QStringLiteral("Linux"));

    // A program of ours beside the service carries a version record.
    QByteArray path(128, '\0');
    path.replace(0, 15, "%APP%\\cvsysinfo");
    const Packet version = client->ask(request(13, 2, 2, path));
    QCOMPARE(version.body.size(), 178);
    QCOMPARE(field(version.body, 0, 128), QStringLiteral("%APP%\\cvsysinfo"));
    const QString text = field(version.body, 128, 50);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(text).hasMatch()
                 && text != QStringLiteral("0.0.0.0"),
             qPrintable(text));

    path.fill('\0');
    path.replace(0, 17, "%APP%\\no-such.exe");
    QCOMPARE(field(client->ask(request(13, 2, 3, path)).body, 128, 50), QStringLiteral("0.0.0.0"));
}

void TestE2eDiagnostics::configLists()
{
    auto client = connectClient();
    QVERIFY(client);
    greetingCode(*client);
    const Packet system = client->ask(request(10, 2, 4));
    QCOMPARE(system.control, quint8(0x54));
    QCOMPARE(system.group, quint8(10));
    const QList<QByteArray> strings = system.body.split('\0');
    QVERIFY2(strings.contains("diagnostics=enabled"), system.body.constData());
    QVERIFY(strings.contains("diagnostics_port=" + QByteArray::number(m_port)));
    QVERIFY(system.body.endsWith('\0'));
    const Packet environment = client->ask(request(10, 3, 5));
    QCOMPARE(environment.group, quint8(10));
    QCOMPARE(environment.item, quint8(3));
}

void TestE2eDiagnostics::systemSummary()
{
    // The collector runs once, when the server starts.
    auto client = connectClient();
    QVERIFY(client);
    greetingCode(*client);
    QByteArray body;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Timeout) {
        const Packet summary = client->ask(request(14, 1, 6));
        QCOMPARE(summary.control, quint8(0x54));
        body = summary.body;
        if (!body.isEmpty())
            break;
        QTest::qWait(200);
    }
    bool osName = false;
    for (const QByteArray& item : body.split('\0'))
        osName = osName || item.startsWith("OS Name=");
    QVERIFY2(osName, body.constData());
    QVERIFY(body.endsWith('\0'));
}

void TestE2eDiagnostics::malformedAndOversizedPackets()
{
    auto client = connectClient();
    QVERIFY(client);
    greetingCode(*client);

    // Fewer than 8 bytes: error 6, and the bytes wait for the rest.
    const QByteArray os = request(13, 1, 7);
    client->send(os.left(3));
    QCOMPARE(client->next().header().toHex(), QByteArray("5606060000000000"));
    client->send(os.mid(3));
    QCOMPARE(client->next().header().toHex(), QByteArray("540d010700000019"));

    QCOMPARE(client->ask(packet(0x40, 13, 1, 8)).header().toHex(), QByteArray("5606030800000000"));
    QCOMPARE(client->ask(packet(0x5C, 13, 1, 9)).header().toHex(), QByteArray("5606030900000000"));
    QCOMPARE(client->ask(packet(0x54, 13, 1, 10)).header().toHex(), QByteArray("5606050a00000000"));
    QCOMPARE(client->ask(request(15, 1, 11)).header().toHex(), QByteArray("5406030b00000000"));
    QCOMPARE(client->ask(request(1, 1, 12, be32(1))).header().toHex(), QByteArray("5406030c00000000"));
    QCOMPARE(client->ask(request(13, 2, 13, QByteArray(12, 'x'))).header().toHex(),
             QByteArray("5406030d00000000"));
    QCOMPARE(client->ask(packet(0x52, 3, 1, 14, be32(1))).header().toHex(), QByteArray("5606030e00000000"));
    // Still answering.
    QCOMPARE(client->ask(request(13, 1, 15)).header().toHex(), QByteArray("540d010f00000019"));

    // A body longer than any request: error 3, then the connection closes.
    QByteArray huge = packet(0x50, 13, 2, 16).left(8);
    huge.replace(4, 4, be32(100000));
    client->send(huge + QByteArray(1000, 'h'));
    QCOMPARE(client->next().header().toHex(), QByteArray("5606031000000000"));
    QVERIFY(client->waitClosed(20000));

    // The service goes on serving others.
    auto other = connectClient();
    QVERIFY(other);
    greetingCode(*other);
    QCOMPARE(other->ask(request(13, 1, 17)).header().toHex(), QByteArray("540d011100000019"));
    QCOMPARE(m_service.process().state(), QProcess::Running);
}

// ------------------------------------------------------------------ with the modem

void TestE2eDiagnostics::deviceState()
{
    REQUIRE_MODEM();
    auto client = connectClient();
    QVERIFY(client);
    QCOMPARE(greetingCode(*client), quint8(1));
    quint32 state = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Timeout) {
        const Packet reply = client->ask(request(8, 1, 20));
        QCOMPARE(reply.body.size(), 4);
        state = be32(reply.body, 0);
        if (state == 5)
            break;
        QTest::qWait(100);
    }
    QCOMPARE(state, 5u);   // show time
    const Packet usb = client->ask(request(8, 2, 21));
    QCOMPARE(usb.body.size(), 4);
    QVERIFY(be32(usb.body, 0) <= 2);
}

void TestE2eDiagnostics::trafficCountersAndRates()
{
    REQUIRE_MODEM();
    auto client = connectClient();
    QVERIFY(client);
    greetingCode(*client);
    // The scenario's steady traffic: 2000 kbit/s down, 256 up.
    quint32 rx = 0;
    quint32 tx = 0;
    Packet traffic;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Timeout) {
        traffic = client->ask(request(2, 3, 22));
        QCOMPARE(traffic.header().left(4).toHex(), QByteArray("54020316"));
        QCOMPARE(traffic.body.size(), 20);
        rx = be32(traffic.body, 12);
        tx = be32(traffic.body, 16);
        if (rx >= 1800 && rx <= 2200 && tx >= 200 && tx <= 310)
            break;
        QTest::qWait(100);
    }
    QVERIFY2(rx >= 1800 && rx <= 2200, qPrintable(QString::number(rx)));
    QVERIFY2(tx >= 200 && tx <= 310, qPrintable(QString::number(tx)));

    // Cumulative counters grow.
    const quint32 cells = be32(traffic.body, 0);
    Packet later;
    timer.restart();
    do {
        QTest::qWait(100);
        later = client->ask(request(2, 1, 23));
        QCOMPARE(later.body.size(), 12);
    } while (be32(later.body, 0) <= cells && timer.elapsed() < Timeout);
    QVERIFY(be32(later.body, 0) > cells);
    // 2.4 carries the same counters in its first words.
    const Packet info = client->ask(request(2, 4, 24));
    QCOMPARE(info.body.size(), 52);
    QVERIFY(be32(info.body, 0) >= be32(later.body, 0));
    // Words 4 to 12 are the modem's OAM counters: OAM is off here (the
    // device element does not switch it on), so they stay 0 under traffic.
    for (int word = 4; word <= 12; ++word)
        QVERIFY2(be32(info.body, 4 * word) == 0,
                 qPrintable(QStringLiteral("word %1: %2").arg(word).arg(be32(info.body, 4 * word))));
}

void TestE2eDiagnostics::lineInformation()
{
    REQUIRE_MODEM();
    auto client = connectClient();
    QVERIFY(client);
    greetingCode(*client);
    const Packet rates = client->ask(request(4, 1, 25));
    QCOMPARE(rates.body.size(), 20);
    const Packet line = client->ask(request(4, 2, 26));
    QCOMPARE(line.body.size(), 356);
    // Reply 4.2 offsets 24 to 39 hold the four rates of 4.1 in record order.
    QCOMPARE(be32(line.body, 24), be32(rates.body, 12));
    QCOMPARE(be32(line.body, 28), be32(rates.body, 8));
    QCOMPARE(be32(line.body, 32), be32(rates.body, 4));
    QCOMPARE(be32(line.body, 36), be32(rates.body, 0));
    QVERIFY(be32(rates.body, 0) + be32(rates.body, 4) > 0);
    // The line mode of the board-0 modem is one the diagnostics program's
    // mode table names for that board: 1 "ANSI", 2 "GDMT.A" or 8 "G.LITE".
    const quint32 mode = be32(rates.body, 16);
    QVERIFY2(mode == 1 || mode == 2 || mode == 8, qPrintable(QString::number(mode)));
    QCOMPARE(quint32(quint8(line.body[12]) << 8 | quint8(line.body[13])), mode);
}

void TestE2eDiagnostics::interfaceList()
{
    REQUIRE_MODEM();
    auto client = connectClient();
    QVERIFY(client);
    greetingCode(*client);
    const Packet list = client->ask(request(12, 1, 27));
    QCOMPARE(list.control, quint8(0x54));
    QVERIFY(list.body.size() >= 104);
    QCOMPARE(list.body.size() % 104, 0);
    bool found = false;
    for (int at = 0; at < list.body.size(); at += 104) {
        if (field(list.body, at, 50) == QStringLiteral("eth0")) {
            found = true;
            QCOMPARE(field(list.body, at + 50, 30), QStringLiteral("atm0"));
            QCOMPARE(be32(list.body, at + 80), 1u);
            QCOMPARE(be32(list.body, at + 84), 8u);
            QCOMPARE(be32(list.body, at + 88), 35u);
        }
    }
    QVERIFY(found);
}

void TestE2eDiagnostics::unplugAndReplug()
{
    REQUIRE_MODEM();
    auto client = connectClient();
    QVERIFY(client);
    QCOMPARE(greetingCode(*client), quint8(1));
    QVERIFY(m_service.control("unplug"));
    QVERIFY(client->waitEvent(2, Timeout));
    const Packet none = client->ask(request(8, 1, 28));
    QCOMPARE(none.header().toHex(), QByteArray("5406021c00000000"));
    QVERIFY(m_service.control("plug"));
    QVERIFY(client->waitEvent(1, Timeout));
    // Still answering.
    QCOMPARE(client->ask(request(13, 1, 29)).control, quint8(0x54));
}

QTEST_GUILESS_MAIN(TestE2eDiagnostics)
#include "tst_e2e_diagnostics.moc"
