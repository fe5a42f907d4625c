/*
 * Holds the process-wide scaffolding the fuzz targets share: one scratch folder made on first use,
 * environment defaults that point the configuration, data, runtime and registry folders below it,
 * event-loop pumping, and a stream socket pair. A target makes a SocketPair, hands one end to the
 * code under test with takeServerEnd(), then calls feed(), which alternates nonblocking sends on
 * the peer end with event processing and draining until everything sent has been read.
 */
#include "fuzzsupport.h"

#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzz {

namespace {

// A function-local static, so the first call from any helper creates the folder and later calls
// reuse it; its destruction at normal exit lets QTemporaryDir remove the folder.
QTemporaryDir* scratch()
{
    // Made once; removed when the process ends normally.
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        const QString base = qEnvironmentVariableIsSet("CV_FUZZ_SCRATCH")
                                 ? qEnvironmentVariable("CV_FUZZ_SCRATCH")
                                 : QDir::tempPath();
        QDir().mkpath(base);
        dir.reset(new QTemporaryDir(base + QStringLiteral("/cvfuzz-XXXXXX")));
        if (!dir->isValid())
            qFatal("fuzz: no scratch folder below %s", qPrintable(base));
    }
    return dir.get();
}

void setDefault(const char* name, const QByteArray& value)
{
    // The caller's own value wins; only names not yet set get the default.
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

} // namespace

QString scratchDir()
{
    return scratch()->path();
}

QString freshDir(const QString& name)
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QDir dir(path);
    // Removing first guarantees an empty folder, so leftovers from an earlier input with the same
    // name never reach the next one.
    if (dir.exists())
        dir.removeRecursively();
    QDir().mkpath(path);
    return path;
}

void prepareEnvironment()
{
    const QByteArray home = scratchDir().toLocal8Bit();
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("XDG_CONFIG_HOME", home + "/config");
    setDefault("XDG_DATA_HOME", home + "/data");
    setDefault("XDG_RUNTIME_DIR", home + "/runtime");
    setDefault("CV_REGISTRY_DIR", home + "/machine");
    // Uses the variable's final value, which may be the caller's own, and limits that folder to
    // its owner, as the XDG rules expect of a runtime folder.
    QDir().mkpath(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    QFile::setPermissions(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The system information collection never starts a program here.
    qputenv("CV_SYSINFO_TOOL", "/nonexistent/cvsysinfo");
    // The sink swallows every trace line, so the trace code still runs but nothing is written.
    setTraceSink([](const QByteArray&) {});
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write or a failed one (write() returns -1) counts as failure; an empty array writes
    // nothing and succeeds.
    return file.write(bytes) == bytes.size();
}

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside a running event loop deferred deletions wait for this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool pumpUntil(const std::function<bool()>& done, int maxRounds)
{
    // done() is checked before each round and once more after the last, so maxRounds 3 means at
    // most three processEvents() calls and four checks, and maxRounds 0 checks just once.
    for (int round = 0; round < maxRounds; ++round) {
        if (done())
            return true;
        processEvents();
    }
    return done();
}

// ------------------------------------------------------------------ socket pair

SocketPair::SocketPair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    // Only the peer end is made nonblocking; the server end keeps its flags for the code under
    // test.
    m_peer = fds[0];
    m_server = fds[1];
    ::fcntl(m_peer, F_SETFL, ::fcntl(m_peer, F_GETFL) | O_NONBLOCK);
}

SocketPair::~SocketPair()
{
    closePeer();
    // An end never handed over is still ours.
    if (m_server >= 0 && !m_taken)
        ::close(m_server);
}

int SocketPair::takeServerEnd()
{
    m_taken = true;
    return m_server;
}

qint64 SocketPair::unreadByServer() const
{
    if (m_server < 0)
        return -1;
    int n = 0;
    if (::ioctl(m_server, FIONREAD, &n) != 0)
        return -1;
    return n;
}

qint64 SocketPair::drain()
{
    if (m_peer < 0)
        return 0;
    qint64 total = 0;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_peer, buffer, sizeof buffer);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

qint64 SocketPair::feed(const QByteArray& input, const std::function<bool()>& alive, int maxRounds)
{
    if (m_peer < 0)
        return 0;
    qint64 sent = 0;
    int idle = 0;
    for (int round = 0; round < maxRounds && alive(); ++round) {
        if (sent < input.size()) {
            // Sends what is left from offset sent: a partial send advances sent, EAGAIN,
            // EWOULDBLOCK and EINTR retry next round, any other error ends feeding, and
            // MSG_NOSIGNAL turns a closed server end into an error instead of SIGPIPE.
            const ssize_t n = ::send(m_peer, input.constData() + sent, size_t(input.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
        }
        processEvents();
        // Reading the replies every round keeps the peer's receive buffer from filling up while
        // the code under test writes.
        drain();
        // Settled: everything sent and taken in by the code under test, for
        // two rounds in a row (a notification may still be queued after the
        // first).
        if (sent == input.size() && unreadByServer() == 0) {
            if (++idle >= 2)
                break;
        } else {
            idle = 0;
        }
    }
    // Less than input.size() when the rounds ran out, alive() turned false or send failed.
    return sent;
}

void SocketPair::closePeer()
{
    if (m_peer >= 0) {
        ::close(m_peer);
        m_peer = -2;
    }
}

} // namespace fuzz
