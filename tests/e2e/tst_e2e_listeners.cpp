// The real cv740srv with few descriptors: diagnostics connections use up
// every descriptor while one more connection waits at each listener (telnet
// console, diagnostics, host peer). The service stays nearly idle meanwhile
// and traces each listener's failure once. When descriptors are free again
// each waiting connection is served, and after the connections close each
// listener takes new ones. The telnet console is tried both on a service
// whose console had not accepted anything before and on one whose console
// had.

#include "../service/console/telnetclient.h"
#include "e2esupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Low enough to run out quickly, high enough for the service's own needs
// (about 15 descriptors when idle).
const int DescriptorLimit = 64;
// Over this interval of waiting the service's processor time is measured.
const int MeasureMs = 2000;
const QByteArray BannerEnd = "\r\n" + QByteArray(75, '-') + "=>";
const QString SessionLine = QStringLiteral("Winhost session started");

QRegularExpression adsl(const QString& text)
{
    return QRegularExpression(QStringLiteral("^Device \\[USB\\\\VID_3A74&PID_0740\\\\[^\\]]+\\] : ADSL ")
                              + QRegularExpression::escape(text) + QLatin1Char('$'));
}

// User plus system time of a process, in seconds; -1 when it cannot be read.
double processorSeconds(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command name in parentheses: state is field 3,
    // utime field 14, stime field 15.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The process's open descriptors below the limit: the limit when none is left.
int descriptorsInUse(qint64 pid)
{
    int n = 0;
    const QStringList entries =
        QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries)
        n += entry.toInt() < DescriptorLimit ? 1 : 0;
    return n;
}

QString failureLine(quint16 port)
{
    return QStringLiteral("Cannot accept connections on port %1 (").arg(port);
}

// Raises the soft limit of open descriptors of a process well above
// DescriptorLimit (up to its hard limit).
bool raiseDescriptorLimit(qint64 pid)
{
    rlimit limit{};
    if (::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(1024) : qMin(limit.rlim_max, rlim_t(1024));
    return limit.rlim_cur >= rlim_t(2 * DescriptorLimit) && ::prlimit(pid_t(pid), RLIMIT_NOFILE, &limit, nullptr) == 0;
}

// A loopback address of its own for the host-peer server's fixed port, so
// the test does not depend on port 2000 of 127.0.0.1 being free.
QHostAddress freeHostPeerAddress()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint32 host = 0x7F000000u | (QRandomGenerator::global()->bounded(1u, 0xFFFFu) << 8) | 1u;
        const QHostAddress address(host);
        QTcpServer probe;
        if (probe.listen(address, 2000))
            return address;
    }
    return QHostAddress();
}

} // namespace

class TestE2eListeners : public QObject
{
    Q_OBJECT

private slots:
    void exhaustedServiceStaysIdleAndServesAgain_data();
    void exhaustedServiceStaysIdleAndServesAgain();
};

void TestE2eListeners::exhaustedServiceStaysIdleAndServesAgain_data()
{
    QTest::addColumn<bool>("consoleUsedBefore");
    QTest::newRow("console never used before") << false;
    QTest::newRow("console used before") << true;
}

void TestE2eListeners::exhaustedServiceStaysIdleAndServesAgain()
{
    QFETCH(bool, consoleUsedBefore);

    Service service;
    QVERIFY(service.valid());
    QVERIFY(QDir().mkpath(service.path("filesystem/configuration")));
    QVERIFY(QDir().mkpath(service.path("filesystem/backup")));
    const quint16 telnetPort = freePort();
    const quint16 diagnosticsPort = freePort();
    const QHostAddress hostPeer = freeHostPeerAddress();
    QVERIFY(telnetPort != 0 && diagnosticsPort != 0 && !hostPeer.isNull());
    QVERIFY(service.writeConfig(configXml(propertyLine("telnet_port", QByteArray::number(telnetPort))
                                          + propertyLine("telnet", "enabled")
                                          + propertyLine("diagnostics_port", QByteArray::number(diagnosticsPort))
                                          + propertyLine("diagnostics", "enabled")
                                          + propertyLine("winhost_address", hostPeer.toString().toLatin1())
                                          + propertyLine("winhost", "enabled"))));
    QVERIFY(service.writeScenario(modem()));
    service.setDescriptorLimit(DescriptorLimit);
    QVERIFY(service.start());
    QVERIFY2(service.waitStarted(), service.output().right(4000).constData());
    QVERIFY2(service.waitLog(adsl("line up")), qPrintable(service.log().join('\n')));
    const qint64 pid = service.process().processId();

    // Every path that runs while descriptors lack runs once before (the
    // sanitizer build's first look at a type needs a descriptor).
    {
        DiagClient diagnostics;
        QVERIFY(diagnostics.connectTo(diagnosticsPort));
        QVERIFY(diagnostics.waitEvent(1));
        QCOMPARE(diagnostics.ask(request(8, 1, 1)).control, quint8(0x54));
        QCOMPARE(diagnostics.ask(request(2, 3, 0)).control, quint8(0x54));
        QTcpSocket peer;
        peer.connectToHost(hostPeer, 2000);
        QVERIFY(peer.waitForConnected(Timeout));
        QVERIFY(service.waitLog(SessionLine));
        if (consoleUsedBefore) {
            TelnetClient console;
            QVERIFY(console.connectTo(telnetPort));
            QVERIFY(console.readUntil(BannerEnd).endsWith(BannerEnd));
            QCOMPARE(console.command("env get var=_PROD_NAME", "=>"), QByteArray("Host Service\r\n=>"));
            console.send("exit\r\n");
            QVERIFY(console.waitClosed());
        }
    }

    // Diagnostics connections, one at a time, until the service has no
    // descriptor left: the last one waits.
    const QByteArray diagnosticsFailure = failureLine(diagnosticsPort).toLatin1();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // One more connection; true when it is left waiting for a descriptor.
    const auto addConnection = [&]() -> bool {
        held.emplace_back(new QTcpSocket);
        QTcpSocket& client = *held.back();
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), diagnosticsPort);
        if (!client.waitForConnected(Timeout))
            return false;
        // Accepted (the greeting arrives) or left waiting.
        bool full = false;
        const bool settled = QTest::qWaitFor(
            [&] {
                full = descriptorsInUse(pid) >= DescriptorLimit || service.output().contains(diagnosticsFailure);
                return client.bytesAvailable() > 0 || full || !service.running();
            },
            Timeout);
        return settled && full;
    };
    bool exhausted = false;
    while (!exhausted && int(held.size()) <= DescriptorLimit && service.running())
        exhausted = addConnection();
    QVERIFY2(exhausted, service.output().right(4000).constData());
    TelnetClient console;
    QVERIFY(console.connectTo(telnetPort));
    QTcpSocket peer;
    peer.connectToHost(hostPeer, 2000);
    QVERIFY(peer.waitForConnected(Timeout));

    // The service stays nearly idle while the connections wait ...
    const double before = processorSeconds(pid);
    QElapsedTimer interval;
    interval.start();
    QTest::qWait(MeasureMs);
    const double used = processorSeconds(pid) - before;
    const double share = used / (double(interval.elapsed()) / 1000.0);
    QVERIFY(before >= 0);
    qInfo("cv740srv used %.0f%% of a core while connections waited", share * 100.0);
    QVERIFY2(share < 0.25, qPrintable(QStringLiteral("%1% of a core").arg(share * 100.0, 0, 'f', 0)));

    // ... and each listener traces the shortage once. (A descriptor that the
    // service used for a moment may have let the last diagnostics
    // connection in: then one more waits.)
    while (!service.output().contains(diagnosticsFailure) && int(held.size()) <= 2 * DescriptorLimit
           && service.running())
        addConnection();
    for (quint16 port : {telnetPort, diagnosticsPort, quint16(2000)})
        QVERIFY2(service.waitOutput(failureLine(port).toLatin1()),
                 qPrintable(QStringLiteral("no failure traced for port %1").arg(port)));
    for (quint16 port : {telnetPort, diagnosticsPort, quint16(2000)})
        QCOMPARE(service.output().count(failureLine(port).toLatin1()), 1);
    QVERIFY2(service.running(), service.output().right(4000).constData());
    QTcpSocket& waiting = *held.back();

    // Descriptors are free again, all at once (the soft limit goes up), so
    // no connection is taken while a single descriptor is left (its own
    // set-up could fail then: the system log line, and in the sanitizer
    // build the first type check of a class). Every waiting connection is
    // served: the console greets its peer and answers ...
    QVERIFY(raiseDescriptorLimit(pid));
    const QByteArray banner = console.readUntil(BannerEnd);
    QVERIFY2(banner.endsWith(BannerEnd), (banner + service.output().right(2000)).constData());
    QCOMPARE(console.command("env get var=_PROD_NAME", "=>"), QByteArray("Host Service\r\n=>"));
    // ... the diagnostics server greets its peer ...
    QVERIFY(QTest::qWaitFor([&] { return waiting.bytesAvailable() > 0; }, Timeout));
    // ... and the host-peer server starts a session, and closes a second
    // peer at once.
    QVERIFY(service.waitLog(SessionLine, 2));
    {
        QTcpSocket surplus;
        surplus.connectToHost(hostPeer, 2000);
        QVERIFY(surplus.waitForConnected(Timeout));
        QVERIFY(surplus.waitForDisconnected(Timeout) || surplus.state() == QAbstractSocket::UnconnectedState);
    }

    // The connections close; each listener takes new ones.
    for (const std::unique_ptr<QTcpSocket>& client : held)
        client->abort();
    held.clear();
    console.send("exit\r\n");
    QVERIFY(console.waitClosed());
    peer.abort();
    TelnetClient next;
    QVERIFY(next.connectTo(telnetPort));
    QVERIFY(next.readUntil(BannerEnd).endsWith(BannerEnd));
    QCOMPARE(next.command("env get var=_PROD_NAME", "=>"), QByteArray("Host Service\r\n=>"));
    DiagClient diagnostics;
    QVERIFY(diagnostics.connectTo(diagnosticsPort));
    QCOMPARE(diagnostics.ask(request(8, 1, 1)).control, quint8(0x54));
    // A peer that comes before the server has seen the last one go is
    // closed as surplus; it tries again.
    bool session = false;
    for (int attempt = 0; attempt < 10 && !session; ++attempt) {
        QTcpSocket nextPeer;
        nextPeer.connectToHost(hostPeer, 2000);
        QVERIFY(nextPeer.waitForConnected(Timeout));
        QVERIFY(QTest::qWaitFor(
            [&] {
                session = service.logCount(SessionLine) >= 3;
                return session || nextPeer.state() == QAbstractSocket::UnconnectedState;
            },
            Timeout));
    }
    QVERIFY(session);

    next.send("exit\r\n");
    QCOMPARE(service.stop(), 0);
    QVERIFY2(!service.output().contains("runtime error"), service.output().right(4000).constData());
}

QTEST_GUILESS_MAIN(TestE2eListeners)
#include "tst_e2e_listeners.moc"
