/*
 * Tests the service-control layer on a POSIX host: the text of status notifications, the notify
 * client's socket names, the per-user instance lock, the service dispatcher and the stop-signal
 * waiter. FakeManager binds a datagram socket that plays the service manager, so a test can read
 * back what the client or dispatcher sent. In the dispatcher test, serviceMain runs inside
 * startDispatcher and reports through the handler into shared counters, and its verdict reaches
 * the test slot only through g_mainOk.
 */
#include "platform/service/cinstancelock.h"
#include "platform/service/cnotifyclient.h"
#include "platform/service/cstopsignalwaiter.h"
#include "platform/service/servicecontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Before any thread starts, so every thread of the test keeps SIGTERM
// blocked and only the waiting threads take it.
const bool g_signalsBlocked = CStopSignalWaiter::blockStopSignals();

// A datagram socket standing in for the service manager's notification socket.
class FakeManager
{
public:
    // A name that starts with '@' is an abstract socket: its first byte becomes NUL and no
    // terminator is counted. A path name gets one more byte in the length for its terminating NUL.
    explicit FakeManager(const std::string& name)
    {
        // Non-blocking, so take() can drain the queue with recv until it fails instead of waiting
        // for another datagram.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        // For "@cv740-test-42" the length is offsetof(sun_path) + 14; for a 20-byte path it is
        // offsetof(sun_path) + 21 once the NUL is added below.
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        else
            length += 1;
        // Tests check bound() before they use the socket, so a failed bind shows up as a test
        // failure rather than as missing messages.
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    ~FakeManager() { ::close(m_fd); }
    bool bound() const { return m_bound; }

    // Every datagram received so far.
    QStringList take()
    {
        char buffer[4096];
        for (;;) {
            // A negative result, including an empty queue on this non-blocking socket, ends the
            // drain.
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n < 0)
                break;
            m_messages.append(QString::fromUtf8(buffer, int(n)));
        }
        // Hands over the messages and forgets them, so each call returns only the datagrams
        // received since the previous call.
        QStringList all = m_messages;
        m_messages.clear();
        return all;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_messages;
};

// Written by handler and polled by serviceMain through waitFor, hence atomic; g_mainOk carries
// serviceMain's result out to the test slot.
std::atomic<int> g_controls{0};
std::atomic<std::uint32_t> g_lastControl{0};
bool g_mainOk = false;

void handler(std::uint32_t control)
{
    g_lastControl = control;
    ++g_controls;
}

// Polls the condition every 5 ms and evaluates it at least once; gives false once more than ms
// milliseconds have passed without it holding.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The service's main function: a stop signal while START_PENDING is reported
// waits until RUNNING accepts it.
void serviceMain(int, char**)
{
    // Outside the dispatcher the handle is 0; returning here leaves g_mainOk false, so the test
    // fails.
    const svc::StatusHandle handle = svc::registerHandler("Test", handler);
    if (!handle)
        return;
    svc::Status status;
    status.currentState = svc::StartPending;
    status.checkPoint = 1;
    status.waitHint = 3000;
    if (!svc::setStatus(handle, status))
        return;
    ::kill(::getpid(), SIGTERM);
    // Gives a wrongly delivered SIGTERM time to reach handler; heldBack holds only if none arrived
    // while START_PENDING was reported.
    QThread::msleep(100);
    const bool heldBack = g_controls == 0;

    // Reset so the checkPoint and waitHint of the start-pending report do not carry over; the
    // expected RUNNING message has no EXTEND_TIMEOUT_USEC.
    status = svc::Status();
    status.currentState = svc::Running;
    status.controlsAccepted = svc::AcceptStop | svc::AcceptShutdown;
    svc::setStatus(handle, status);
    // The held-back stop must arrive exactly once after RUNNING accepts it, within 20 seconds.
    const bool delivered = waitFor([] { return g_controls == 1; }, 20000);

    status.currentState = svc::Stopped;
    svc::setStatus(handle, status);
    // After STOPPED nothing more reaches the handler.
    ::kill(::getpid(), SIGTERM);
    QThread::msleep(100);
    // g_controls still being 1 shows that the SIGTERM sent after STOPPED never reached the
    // handler.
    g_mainOk = heldBack && delivered && g_controls == 1 && g_lastControl == svc::ControlStop;
}

} // namespace

class tst_ServiceControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(g_signalsBlocked); }

    void notifyMessages_data();
    void notifyMessages();
    void notifyClientReachesPathAndAbstractSockets_data();
    void notifyClientReachesPathAndAbstractSockets();
    void notifyClientRefusesOtherNames();

    void instanceLockIsExclusive();
    void instanceLockRefusesUnusableFile();
    void instanceLockAvoidsForeignTmpDirectory();

    void dispatcherFailsWithoutServiceManager();
    void dispatcherDeliversStopOnlyWhenAccepted();
    void signalWaiterCallsHandlerOnItsThread();
};

// Judging by the row names, states 1 to 4 are stopped, start pending, stop pending and running. A
// waitHint in milliseconds becomes microseconds (3000 gives 3000000), and exit codes appear in the
// message only when they are nonzero.
void tst_ServiceControl::notifyMessages_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("win32");
    QTest::addColumn<int>("specific");
    QTest::addColumn<int>("waitHint");
    QTest::addColumn<QString>("message");

    QTest::newRow("start pending") << 2 << 0 << 0 << 3000 << "STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000";
    QTest::newRow("running") << 4 << 0 << 0 << 0 << "READY=1\nSTATUS=Running";
    QTest::newRow("stop pending") << 3 << 0 << 0 << 3000
                                  << "STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=3000000";
    QTest::newRow("stopped") << 1 << 0 << 0 << 0 << "STATUS=Stopped";
    QTest::newRow("stopped with code") << 1 << 1066 << 183 << 0
                                       << "STATUS=Stopped (exit code 1066, service-specific 183)";
}

void tst_ServiceControl::notifyMessages()
{
    QFETCH(int, state);
    QFETCH(int, win32);
    QFETCH(int, specific);
    QFETCH(int, waitHint);
    QFETCH(QString, message);

    svc::Status status;
    status.currentState = std::uint32_t(state);
    status.win32ExitCode = std::uint32_t(win32);
    status.serviceSpecificExitCode = std::uint32_t(specific);
    status.waitHint = std::uint32_t(waitHint);
    QCOMPARE(QString::fromStdString(svc::notifyMessage(status)), message);
}

void tst_ServiceControl::notifyClientReachesPathAndAbstractSockets_data()
{
    QTest::addColumn<bool>("abstract");
    QTest::newRow("path") << false;
    QTest::newRow("abstract") << true;
}

void tst_ServiceControl::notifyClientReachesPathAndAbstractSockets()
{
    QFETCH(bool, abstract);
    QTemporaryDir dir;
    // The abstract name carries the pid so concurrent runs do not collide; the path name lives in
    // the temporary directory.
    const std::string name = abstract ? "@cv740-test-" + std::to_string(::getpid())
                                      : (dir.path() + "/notify").toStdString();
    FakeManager manager(name);
    QVERIFY(manager.bound());
    CNotifyClient client;
    QVERIFY(client.open(name));
    QVERIFY(client.send("READY=1"));
    // Exactly one datagram, with the payload unchanged, must reach the bound socket.
    QCOMPARE(manager.take(), QStringList{"READY=1"});
}

void tst_ServiceControl::notifyClientRefusesOtherNames()
{
    CNotifyClient client;
    // Empty, relative and over-long names (201 bytes with the slash) fail to open. A missing
    // absolute path opens but then fails on send, so open checks only the name.
    QVERIFY(!client.open(""));
    QVERIFY(!client.open("relative/notify"));
    QVERIFY(!client.open("/" + std::string(200, 'x')));
    QVERIFY(client.open("/nonexistent/notify"));
    QVERIFY(!client.send("READY=1"));
}

void tst_ServiceControl::instanceLockIsExclusive()
{
    QTemporaryDir dir;
    // The lock goes into XDG_RUNTIME_DIR, here the temporary directory, as <name>.lock.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    CInstanceLock first;
    QCOMPARE(first.acquire("cv740test"), std::uint32_t(CInstanceLock::Acquired));
    QCOMPARE(QString::fromStdString(first.path()), dir.path() + "/cv740test.lock");

    CInstanceLock second;
    // While the first lock is held, a second acquire gets AlreadyExists; once it is released the
    // same object can take it.
    QCOMPARE(second.acquire("cv740test"), std::uint32_t(CInstanceLock::AlreadyExists));
    first.release();
    QCOMPARE(second.acquire("cv740test"), std::uint32_t(CInstanceLock::Acquired));
    qunsetenv("XDG_RUNTIME_DIR");
}

void tst_ServiceControl::instanceLockRefusesUnusableFile()
{
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    // A directory in the lock file's place is refused.
    QVERIFY(QDir(dir.path()).mkdir("dirlock.lock"));
    CInstanceLock lock;
    QCOMPARE(lock.acquire("dirlock"), std::uint32_t(CInstanceLock::AccessDenied));
    // A symlink to a missing target is refused, and the target is not created through it; a name
    // that climbs out with "../" is also refused.
    QVERIFY(QFile::link(dir.path() + "/elsewhere", dir.path() + "/linked.lock"));
    QCOMPARE(lock.acquire("linked"), std::uint32_t(CInstanceLock::AccessDenied));
    QVERIFY(!QFile::exists(dir.path() + "/elsewhere"));
    QCOMPARE(lock.acquire("../escape"), std::uint32_t(CInstanceLock::AccessDenied));
    qunsetenv("XDG_RUNTIME_DIR");
}

// Without a runtime directory the lock lives in /tmp; when that name is taken
// by a directory that is not ours alone, the lock moves to the home directory
// instead of refusing to start.
void tst_ServiceControl::instanceLockAvoidsForeignTmpDirectory()
{
    QTemporaryDir home;
    // Saved so that the environment is restored before any QCOMPARE, since a failing comparison
    // returns from the slot.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString name = QStringLiteral("cv740lock%1").arg(QCoreApplication::applicationPid());
    // For pid 1234 and uid 1000 this is /tmp/cv740lock1234-1000, and the expected lock is
    // $HOME/.cache/cv740lock1234-1000/cv740lock1234.lock. Mode 0707 lets other users write to it.
    const QString taken = QStringLiteral("/tmp/%1-%2").arg(name).arg(::getuid());
    QVERIFY(QDir().mkdir(taken));
    QVERIFY(QFile::setPermissions(taken, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther
                                             | QFileDevice::ExeOther));

    CInstanceLock lock;
    const std::uint32_t result = lock.acquire(name.toStdString());
    const QString path = QString::fromStdString(lock.path());
    // Cleanup happens before the checks so that a failure does not leave the directory or the
    // environment behind.
    lock.release();
    QDir(taken).removeRecursively();
    qputenv("HOME", savedHome);
    // An empty value is taken to mean the variable was unset, so it stays unset.
    if (!savedRuntime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", savedRuntime);

    QCOMPARE(result, std::uint32_t(CInstanceLock::Acquired));
    QCOMPARE(path, QStringLiteral("%1/.cache/%2-%3/%2.lock").arg(home.path(), name).arg(::getuid()));
}

void tst_ServiceControl::dispatcherFailsWithoutServiceManager()
{
    // With no NOTIFY_SOCKET there is no manager to reach, so the dispatcher fails and
    // registerHandler returns 0.
    qunsetenv("NOTIFY_SOCKET");
    const svc::TableEntry table[] = {{"Test", serviceMain}, {nullptr, nullptr}};
    QVERIFY(!svc::startDispatcher(table, 0, nullptr));
    QCOMPARE(svc::lastError(), std::uint32_t(svc::ErrorFailedServiceControllerConnect));
    QCOMPARE(svc::registerHandler("Test", handler), svc::StatusHandle(0));
}

void tst_ServiceControl::dispatcherDeliversStopOnlyWhenAccepted()
{
    QTemporaryDir dir;
    const std::string name = (dir.path() + "/notify").toStdString();
    FakeManager manager(name);
    QVERIFY(manager.bound());
    // The dispatcher reports to the fake manager. The variable is removed straight after, and by
    // then serviceMain has finished and set g_mainOk.
    qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(name));
    // Reset, because serviceMain counts controls from zero.
    g_controls = 0;
    const svc::TableEntry table[] = {{"Test", serviceMain}, {nullptr, nullptr}};
    QVERIFY(svc::startDispatcher(table, 0, nullptr));
    qunsetenv("NOTIFY_SOCKET");
    QVERIFY(g_mainOk);
    // One datagram per setStatus call, in order: start pending with its 3000 ms hint, running,
    // stopped.
    QCOMPARE(manager.take(), QStringList({"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000",
                                          "READY=1\nSTATUS=Running", "STATUS=Stopped"}));
    // Outside the dispatcher no status can be reported.
    QVERIFY(!svc::setStatus(1, svc::Status()));
}

void tst_ServiceControl::signalWaiterCallsHandlerOnItsThread()
{
    // Written on the waiter's thread and read here, hence atomic.
    std::atomic<int> received{0};
    std::atomic<bool> otherThread{false};
    const auto main = std::this_thread::get_id();
    {
        // Scoped so the waiter is destroyed before the final checks.
        CStopSignalWaiter waiter;
        QVERIFY(waiter.start([&](int signalNumber) {
            received = signalNumber;
            otherThread = std::this_thread::get_id() != main;
        }));
        ::kill(::getpid(), SIGINT);
        QVERIFY(waitFor([&] { return received != 0; }, 20000));
        // stop() must leave running() false.
        waiter.stop();
        QVERIFY(!waiter.running());
    }
    QCOMPARE(received.load(), int(SIGINT));
    // The handler ran on a thread other than the one that started the waiter.
    QVERIFY(otherThread);
}

QTEST_GUILESS_MAIN(tst_ServiceControl)
#include "tst_servicecontrol.moc"
