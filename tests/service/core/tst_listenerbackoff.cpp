// The three TCP listeners of the host service (telnet console, diagnostics,
// host peer) when the process has no descriptor left: a waiting connection
// leaves the event loop idle, the failure is traced once, and the listener
// serves again by itself once descriptors are free, whether or not it had
// accepted a connection before. A listener closed meanwhile stays closed.
//
// The descriptors run out for real: the test lowers its own soft limit and
// fills the table.

#include "service/console/csockettelnetserver.h"
#include "service/console/ctelnetconsole.h"
#include "service/core/cdiagsocketserver.h"
#include "service/core/csocketserver.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One listener under test, as the service makes it, and what it has taken.
struct Listener
{
    std::unique_ptr<CTelnetConsole> console;
    QPointer<QTcpServer> server;
    // The number of connections it serves now.
    std::function<int()> served;

    ~Listener() { delete server.data(); }
};

std::unique_ptr<Listener> makeListener(const QString& kind, quint16 port = 0)
{
    std::unique_ptr<Listener> l(new Listener);
    const QHostAddress loopback(QHostAddress::LocalHost);
    if (kind == QLatin1String("telnet")) {
        l->console.reset(new CTelnetConsole);
        CSocketTelnetServer* server = new CSocketTelnetServer(l->console.get(), port, loopback);
        l->server = server;
        l->served = [server] { return server->clientCount(); };
    } else if (kind == QLatin1String("diagnostics")) {
        CDiagSocketServer* server = new CDiagSocketServer(port, loopback);
        l->server = server;
        l->served = [server] { return server->connections().size(); };
    } else {
        CSocketServer* server = new CSocketServer(loopback, nullptr, port);
        l->server = server;
        l->served = [server] { return server->clientCount(); };
    }
    return l;
}

// A loopback TCP socket, made before the descriptors run out.
int newSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Starts a connection on socket s; it waits in the listener's queue.
bool connectSocket(int s, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS;
}

// Uses up every descriptor of the process under a lowered soft limit, and
// gives them back (and the limit) when it ends.
class DescriptorFill
{
public:
    DescriptorFill()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        const QStringList open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
        for (const QString& name : open)
            highest = qMax(highest, name.toInt());
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(highest + 64);
        if (m_saved.rlim_cur != RLIM_INFINITY && lowered.rlim_cur > m_saved.rlim_cur)
            lowered.rlim_cur = m_saved.rlim_cur;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first < 0)
            return;
        m_fds.push_back(first);
        for (;;) {
            const int fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                break;
            m_fds.push_back(fd);
        }
        m_full = errno == EMFILE;
    }
    ~DescriptorFill() { release(); }

    bool full() const { return m_full; }
    void release()
    {
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
    bool m_full = false;
};

// Trace texts, each line whole.
class TraceCapture
{
public:
    TraceCapture()
    {
        setTraceSink([this](const QByteArray& text) { m_text += QString::fromLatin1(text); });
    }
    ~TraceCapture() { setTraceSink(TraceSink()); }

    int count(const QString& text) const { return m_text.count(text); }
    QString all() const { return m_text; }

private:
    QString m_text;
};

QString failureLine(quint16 port)
{
    return QStringLiteral("Cannot accept connections on port %1 (").arg(port);
}

// How often the event loop wakes up over ms of running it.
int wakeupsOver(int ms)
{
    int wakeups = 0;
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&wakeups] { ++wakeups; });
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return wakeups;
}

} // namespace

class TestListenerBackoff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void idleWhileExhaustedThenServes_data();
    void idleWhileExhaustedThenServes();
    void closedWhileBackingOffStaysClosed_data();
    void closedWhileBackingOffStaysClosed();

private:
    // A connection that the listener serves and that then ends, so the
    // listener has accepted before.
    bool warmUp(Listener& listener);
};

void TestListenerBackoff::initTestCase()
{
    setProgramVariant(ProgramVariant::HostService);
    // No collector run per diagnostics server.
    qputenv("CV_SYSINFO_TOOL", "/nonexistent/cvsysinfo");
    // Pauses of 10 ms to 100 ms.
    cvtime::setScale(0.1);
    // The trace reads its settings on first use, which takes descriptors.
    trace("TEST") << "Trace settings read.";
}

void TestListenerBackoff::cleanupTestCase()
{
    cvtime::setScale(0);
}

bool TestListenerBackoff::warmUp(Listener& listener)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), listener.server->serverPort());
    if (!client.waitForConnected(20000))
        return false;
    if (!QTest::qWaitFor([&] { return listener.served() == 1; }, 20000))
        return false;
    client.abort();
    return QTest::qWaitFor([&] { return listener.served() == 0; }, 20000);
}

void TestListenerBackoff::idleWhileExhaustedThenServes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("acceptedBefore");

    for (const char* kind : {"telnet", "diagnostics", "host peer"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, fresh").arg(QLatin1String(kind))))
            << QString::fromLatin1(kind) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, has accepted before").arg(QLatin1String(kind))))
            << QString::fromLatin1(kind) << true;
    }
}

void TestListenerBackoff::idleWhileExhaustedThenServes()
{
    QFETCH(QString, kind);
    QFETCH(bool, acceptedBefore);

    std::unique_ptr<Listener> listener = makeListener(kind);
    QVERIFY(listener->server->isListening());
    const quint16 port = listener->server->serverPort();
    if (acceptedBefore)
        QVERIFY(warmUp(*listener));
    // The loop's own paths run once before the descriptors run out (the
    // sanitizer's first look at a type needs a descriptor).
    wakeupsOver(10);

    TraceCapture trace;
    const int waiting = newSocket();
    QVERIFY(waiting >= 0);
    {
        DescriptorFill fill;
        QVERIFY(fill.full());
        QVERIFY(connectSocket(waiting, port));

        // The listener rests between tries: a few wake-ups over many pauses,
        // where retrying at once would wake the loop thousands of times.
        const int wakeups = wakeupsOver(400);
        const bool traced = trace.count(failureLine(port)) == 1;
        const int served = listener->served();
        fill.release();
        QVERIFY2(wakeups < 100, qPrintable(QStringLiteral("%1 wake-ups").arg(wakeups)));
        QCOMPARE(served, 0);

        // Descriptors are free: the waiting connection is served.
        QVERIFY(QTest::qWaitFor([&] { return listener->served() == 1; }, 20000));
        // Traced once for the whole episode.
        QVERIFY2(traced, qPrintable(trace.all()));
    }
    QCOMPARE(trace.count(failureLine(port)), 1);
    ::close(waiting);
}

void TestListenerBackoff::closedWhileBackingOffStaysClosed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("telnet") << QStringLiteral("telnet");
    QTest::newRow("diagnostics") << QStringLiteral("diagnostics");
    QTest::newRow("host peer") << QStringLiteral("host peer");
}

// The service closes a listener through QTcpServer::close() and deletes it
// later; its descriptor number may be taken by the next listener at once.
void TestListenerBackoff::closedWhileBackingOffStaysClosed()
{
    QFETCH(QString, kind);

    std::unique_ptr<Listener> old = makeListener(kind);
    QVERIFY(old->server->isListening());
    const quint16 port = old->server->serverPort();

    TraceCapture trace;
    const int waiting = newSocket();
    QVERIFY(waiting >= 0);
    {
        DescriptorFill fill;
        QVERIFY(fill.full());
        QVERIFY(connectSocket(waiting, port));
        const bool traced = QTest::qWaitFor([&] { return trace.count(failureLine(port)) == 1; }, 20000);
        static_cast<QTcpServer*>(old->server.data())->close();
        fill.release();
        QVERIFY2(traced, qPrintable(trace.all()));
    }
    ::close(waiting);

    // A new listener on the same port serves the next connection; the
    // closed one takes nothing.
    std::unique_ptr<Listener> next = makeListener(kind, port);
    QVERIFY(next->server->isListening());
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(client.waitForConnected(20000));
    QVERIFY(QTest::qWaitFor([&] { return next->served() == 1; }, 20000));
    QCOMPARE(old->served(), 0);
    QVERIFY(!old->server->isListening());
}

QTEST_GUILESS_MAIN(TestListenerBackoff)
#include "tst_listenerbackoff.moc"
