// Load on the diagnostics server, side by side with two references, in one
// run and with the same clients for all three:
//
//  - the floor: a minimal epoll server, no Qt, single-threaded, in a thread
//    of its own so nothing else in this process slows it; it answers every
//    8-byte request with 28 bytes (a reply header with the request's group,
//    item and sender id, and a 20-byte zero body);
//  - a Qt echo: the same answers from QTcpSockets on the event loop that the
//    diagnostics server uses, sending the replies of each read at once as the
//    server does; the server does its own socket reads and writes, so the
//    ratio to it shows what that saves over Qt's socket plumbing, net of the
//    server's own framing, checks, dispatch and handler;
//  - the diagnostics server itself: in this process on the main thread's
//    event loop, with the same event dispatcher as cv740srv and the
//    simulated modem current (a plain device: requests that need its
//    driver, such as 9.3, are measured against cv740srv), or a running
//    cv740srv on a local port (--port).
//
// Each run is a closed loop: every connection sends one request, waits for
// its reply and sends the next, until the time is up. At each connection
// count the three servers run in turn, for a number of rounds (--rounds), so
// that load from elsewhere on the machine falls on all three alike; a
// server's throughput is the median of its rounds, its latencies are taken
// over the requests of all its rounds. The clients are a few threads
// (--clients, default 4), each driving its share of the connections with
// epoll; before the clock starts every connection is open and has had one
// reply (so the servers have accepted it). Notifications of the diagnostics
// server are skipped; they are not replies. Replies that are error responses
// are counted apart ("errors"): a request the server cannot serve here
// measures its error path.
//
//     diag_load [--connections N] [--seconds S] [--rounds R] [--request GROUP.ITEM] [--port P]
//               [--clients T]
//
// Without --connections the run covers 1, 4, 16, 64 and 256 connections.
// Figures go to stdout: one line per run, then per connection count and
// server the median throughput with p50 and p99, and the ratios of the
// diagnostics server to the floor and to the Qt echo.

#include "platform/ravonlib/ravonsim.h"
#include "service/core/cdiagsocketserver.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

typedef std::chrono::steady_clock Clock;

constexpr int MaxConnections = 256;
constexpr int ReplySize = 28;

// Latencies in microseconds, one bucket per microsecond up to 100 ms.
class Histogram
{
public:
    static constexpr int Buckets = 100000;
    Histogram() : m_counts(Buckets + 1, 0u) {}
    void add(std::int64_t us)
    {
        m_counts[size_t(std::min<std::int64_t>(std::max<std::int64_t>(us, 0), Buckets))] += 1;
        ++m_total;
    }
    void merge(const Histogram& other)
    {
        for (size_t i = 0; i < m_counts.size(); ++i)
            m_counts[i] += other.m_counts[i];
        m_total += other.m_total;
    }
    std::uint64_t total() const { return m_total; }
    // The latency below which that fraction of the requests fall.
    double percentile(double fraction) const
    {
        if (m_total == 0)
            return 0;
        const std::uint64_t rank = std::uint64_t(fraction * double(m_total - 1)) + 1;
        std::uint64_t seen = 0;
        for (size_t i = 0; i < m_counts.size(); ++i) {
            seen += m_counts[i];
            if (seen >= rank)
                return double(i);
        }
        return double(Buckets);
    }

private:
    std::vector<std::uint32_t> m_counts;
    std::uint64_t m_total = 0;
};

struct Result
{
    Histogram latency;
    double seconds = 0;
    std::uint64_t failed = 0;   // connections that broke or could not be made
    std::uint64_t errors = 0;   // replies that were error responses

    double rate() const { return seconds > 0 ? double(latency.total()) / seconds : 0; }
    double p50() const { return latency.percentile(0.50); }
    double p99() const { return latency.percentile(0.99); }
};

// The rounds of one server at one connection count.
struct Series
{
    Histogram latency;
    std::vector<double> rates;
    std::uint64_t failed = 0;
    std::uint64_t errors = 0;

    void add(const Result& r)
    {
        latency.merge(r.latency);
        rates.push_back(r.rate());
        failed += r.failed;
        errors += r.errors;
    }
    // The median throughput of the rounds.
    double rate() const
    {
        if (rates.empty())
            return 0;
        std::vector<double> sorted = rates;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double p50() const { return latency.percentile(0.50); }
    double p99() const { return latency.percentile(0.99); }
};

// ------------------------------------------------------------------ clients

bool writeFully(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Cuts a connection's incoming bytes into packets and counts the replies
// (every packet that is not a notification).
class ReplyReader
{
public:
    // False on a broken stream (a body longer than any reply).
    bool feed(const unsigned char* data, size_t size, int* replies)
    {
        while (size > 0) {
            if (m_have < diag::HEADER_SIZE) {
                const size_t take = std::min(size, size_t(diag::HEADER_SIZE - m_have));
                std::memcpy(m_header + m_have, data, take);
                m_have += int(take);
                data += take;
                size -= take;
                if (m_have < diag::HEADER_SIZE)
                    break;
                m_bodyLeft = diag::getU32BE(m_header + diag::HEADER_LENGTH);
                if (m_bodyLeft > diag::MAX_REPLY_BODY)
                    return false;
            }
            const size_t take = std::min<size_t>(size, m_bodyLeft);
            m_bodyLeft -= quint32(take);
            data += take;
            size -= take;
            if (m_bodyLeft == 0) {
                if (m_header[diag::HEADER_CONTROL] != diag::CONTROL_NOTIFICATION) {
                    ++*replies;
                    m_lastWasError = m_header[diag::HEADER_REQTYPE] == diag::REQTYPE_ERROR;
                }
                m_have = 0;
            }
        }
        return true;
    }

    bool lastReplyWasError() const { return m_lastWasError; }

private:
    unsigned char m_header[diag::HEADER_SIZE] = {};
    int m_have = 0;
    quint32 m_bodyLeft = 0;
    bool m_lastWasError = false;
};

struct Connection
{
    int fd = -1;
    ReplyReader reader;
    Clock::time_point sent;
};

// Every client thread is set up before the clock starts.
class StartGate
{
public:
    explicit StartGate(int parties) : m_waiting(parties) {}
    // Called by each client thread once its connections are ready; returns
    // the common start time.
    Clock::time_point arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (--m_waiting == 0) {
            m_start = Clock::now() + std::chrono::milliseconds(20);
            m_open = true;
            m_changed.notify_all();
        } else {
            m_changed.wait(lock, [this] { return m_open; });
        }
        return m_start;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting;
    bool m_open = false;
    Clock::time_point m_start;
};

// Waits, blocking, for one reply on a connection.
bool awaitReply(Connection& c)
{
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        int replies = 0;
        if (!c.reader.feed(buffer, size_t(n), &replies) || replies > 1)
            return false;
        if (replies == 1)
            return true;
    }
}

// One client thread: opens its connections, has one reply on each, waits for
// the others, then runs its closed loops until the time is up.
void runClients(quint16 port, const QByteArray& request, int count, double seconds, StartGate* gate,
                Result* result)
{
    std::vector<Connection> connections(static_cast<size_t>(count));
    for (Connection& c : connections) {
        c.fd = connectTo(port);
        if (c.fd < 0 || !writeFully(c.fd, request.constData(), size_t(request.size())) || !awaitReply(c)) {
            ++result->failed;
            if (c.fd >= 0)
                ::close(c.fd);
            c.fd = -1;
        }
    }
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < connections.size(); ++i) {
        Connection& c = connections[i];
        if (c.fd < 0)
            continue;
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        epoll_event event;
        std::memset(&event, 0, sizeof event);
        event.events = EPOLLIN;
        event.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &event);
    }

    const Clock::time_point start = gate->arrive();
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::this_thread::sleep_until(start);
    for (Connection& c : connections) {
        if (c.fd < 0)
            continue;
        c.sent = Clock::now();
        if (!writeFully(c.fd, request.constData(), size_t(request.size()))) {
            ++result->failed;
            ::close(c.fd);
            c.fd = -1;
        }
    }

    std::vector<epoll_event> events(connections.size() + 1);
    unsigned char buffer[16384];
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            break;
        const int waitMs =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        const int ready = ::epoll_wait(poller, events.data(), int(events.size()), waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (int e = 0; e < ready; ++e) {
            Connection& c = connections[size_t(events[size_t(e)].data.u64)];
            if (c.fd < 0)
                continue;
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            int replies = 0;
            if (n <= 0 || !c.reader.feed(buffer, size_t(n), &replies) || replies > 1) {
                ++result->failed;
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            if (replies == 0)
                continue;
            const Clock::time_point done = Clock::now();
            if (done >= deadline)
                continue;
            result->latency.add(std::chrono::duration_cast<std::chrono::microseconds>(done - c.sent).count());
            if (c.reader.lastReplyWasError())
                ++result->errors;
            c.sent = done;
            if (!writeFully(c.fd, request.constData(), size_t(request.size()))) {
                ++result->failed;
                ::close(c.fd);
                c.fd = -1;
            }
        }
    }
    result->seconds = seconds;
    for (Connection& c : connections) {
        if (c.fd >= 0)
            ::close(c.fd);
    }
    ::close(poller);
}

Result runLoad(quint16 port, const QByteArray& request, int connections, int clientThreads, double seconds)
{
    const int threads = std::min(connections, clientThreads);
    StartGate gate(threads);
    std::vector<Result> results(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        const int share = connections / threads + (t < connections % threads ? 1 : 0);
        workers.emplace_back(runClients, port, request, share, seconds, &gate, &results[size_t(t)]);
    }
    for (std::thread& w : workers)
        w.join();
    Result total;
    total.seconds = seconds;
    for (const Result& r : results) {
        total.latency.merge(r.latency);
        total.failed += r.failed;
        total.errors += r.errors;
    }
    return total;
}

// ------------------------------------------------------------------ the floor

// The minimal epoll server: no Qt, one thread, level-triggered. Every
// complete 8 bytes read give one 28-byte reply; the replies of one read leave
// in one write.
class EpollFloor
{
public:
    ~EpollFloor() { stop(); }

    bool start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_listener < 0)
            return false;
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, SOMAXCONN) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_poller = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_poller < 0 || m_wake < 0)
            return false;
        watch(m_listener, EPOLLIN);
        watch(m_wake, EPOLLIN);
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "epoll-floor");
            run();
        });
        return true;
    }

    void stop()
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            if (::write(m_wake, &one, sizeof one) < 0)
                std::perror("diag_load: floor stop");
            m_thread.join();
        }
        for (auto& peer : m_peers)
            ::close(peer.first);
        m_peers.clear();
        for (int* fd : {&m_listener, &m_poller, &m_wake}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    quint16 port() const { return m_port; }

private:
    struct Peer
    {
        unsigned char partial[diag::HEADER_SIZE] = {};
        int have = 0;
        std::string out;    // replies the socket did not take yet
        bool writing = false;   // waiting for the socket to take them
    };

    void watch(int fd, std::uint32_t events, int op = EPOLL_CTL_ADD)
    {
        epoll_event event;
        std::memset(&event, 0, sizeof event);
        event.events = events;
        event.data.fd = fd;
        ::epoll_ctl(m_poller, op, fd, &event);
    }

    void drop(int fd)
    {
        ::epoll_ctl(m_poller, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        m_peers.erase(fd);
    }

    void accept()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_peers[fd];
            watch(fd, EPOLLIN);
        }
    }

    static void reply(const unsigned char* request, char* out)
    {
        std::memset(out, 0, ReplySize);
        out[0] = char(diag::CONTROL_REPLY);
        out[1] = char(request[1]);
        out[2] = char(request[2]);
        out[3] = char(request[3]);
        out[7] = ReplySize - diag::HEADER_SIZE;
    }

    // Sends what waits; false when the peer is gone.
    bool send(int fd, Peer& peer, const char* data, size_t size)
    {
        const bool queued = !peer.out.empty();
        if (queued) {
            peer.out.append(data, size);
            data = peer.out.data();
            size = peer.out.size();
        }
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const size_t sent = n > 0 ? size_t(n) : 0;
        if (queued)
            peer.out.erase(0, sent);
        else if (sent < size)
            peer.out.assign(data + sent, size - sent);
        // Closed-loop clients never let this grow; no reading meanwhile.
        if (peer.writing != !peer.out.empty()) {
            peer.writing = !peer.out.empty();
            watch(fd, peer.writing ? EPOLLOUT : EPOLLIN, EPOLL_CTL_MOD);
        }
        return true;
    }

    void readable(int fd)
    {
        Peer& peer = m_peers[fd];
        unsigned char in[16384];
        const ssize_t n = ::recv(fd, in, sizeof in, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            drop(fd);
            return;
        }
        char out[sizeof in / diag::HEADER_SIZE * ReplySize + ReplySize];
        size_t produced = 0;
        ssize_t at = 0;
        while (at < n) {
            const int take = int(std::min<ssize_t>(n - at, diag::HEADER_SIZE - peer.have));
            std::memcpy(peer.partial + peer.have, in + at, size_t(take));
            peer.have += take;
            at += take;
            if (peer.have == diag::HEADER_SIZE) {
                reply(peer.partial, out + produced);
                produced += ReplySize;
                peer.have = 0;
            }
        }
        if (produced > 0 && !send(fd, peer, out, produced))
            drop(fd);
    }

    void writable(int fd)
    {
        Peer& peer = m_peers[fd];
        if (!send(fd, peer, nullptr, 0))
            drop(fd);
    }

    void run()
    {
        epoll_event events[256];
        for (;;) {
            const int ready = ::epoll_wait(m_poller, events, 256, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return;
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_wake)
                    return;
                if (fd == m_listener)
                    accept();
                else if (events[i].events & EPOLLOUT)
                    writable(fd);
                else
                    readable(fd);
            }
        }
    }

    int m_listener = -1;
    int m_poller = -1;
    int m_wake = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::unordered_map<int, Peer> m_peers;
};

// ------------------------------------------------------------------ the Qt echo

// The floor's answers from Qt sockets on the event loop: every whole 8 bytes
// read give 28 bytes, and the replies of one read leave in one flush.
class QtEcho : public QTcpServer
{
public:
    QtEcho() { listen(QHostAddress(QHostAddress::LocalHost), 0); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            char request[diag::HEADER_SIZE];
            char reply[ReplySize];
            while (socket->bytesAvailable() >= diag::HEADER_SIZE) {
                socket->read(request, sizeof request);
                std::memset(reply, 0, sizeof reply);
                reply[0] = char(diag::CONTROL_REPLY);
                reply[1] = request[1];
                reply[2] = request[2];
                reply[3] = request[3];
                reply[7] = ReplySize - diag::HEADER_SIZE;
                socket->write(reply, sizeof reply);
            }
            socket->flush();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// ------------------------------------------------------------------ report

std::string cpuModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("model name")) {
            const int colon = line.indexOf(':');
            return line.mid(colon + 1).trimmed().toStdString();
        }
    }
    return "unknown";
}

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> parts = file.readAll().split(' ');
    return parts.mid(0, 3).join(' ').toStdString();
}

template <typename Figures>
void printLine(int connections, const char* name, const Figures& r)
{
    std::printf("%11d  %-12s %12.0f %10.0f %10.0f %8llu %10llu\n", connections, name, r.rate(), r.p50(), r.p99(),
                static_cast<unsigned long long>(r.failed), static_cast<unsigned long long>(r.errors));
    std::fflush(stdout);
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

void usage()
{
    std::fprintf(stderr, "usage: diag_load [--connections N] [--seconds S] [--rounds R] [--request GROUP.ITEM] "
                         "[--port P] [--clients T]\n"
                         "  N: 1 to %d (default: 1, 4, 16, 64 and 256 in turn); S: seconds per run (default 2);\n"
                         "  R: rounds, 1 to 50 (default 3); T: client threads, 1 to 64 (default 4)\n",
                 MaxConnections);
}

struct Point
{
    int connections = 0;
    Series floor;
    Series echo;
    Series diagnostics;
};

} // namespace

int main(int argc, char** argv)
{
    setProgramVariant(ProgramVariant::HostService);
    // The event dispatcher cv740srv runs on (see its main); QT_NO_GLIB set
    // (even empty) by the caller is left as it is.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    // Trace lines would measure the terminal, not the server.
    setTraceSink([](const QByteArray&) {});

    std::vector<int> counts{1, 4, 16, 64, 256};
    double seconds = 2;
    int rounds = 3;
    int group = diag::REQTYPE_ATM;
    int item = diag::REQID_ATM_TRAFFIC;
    int externalPort = 0;
    int clientThreads = 4;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        bool ok = i + 1 < args.size();
        if (a == QLatin1String("--connections")) {
            const int n = value.toInt(&ok);
            ok = ok && n >= 1 && n <= MaxConnections;
            counts = {n};
        } else if (a == QLatin1String("--seconds")) {
            seconds = value.toDouble(&ok);
            ok = ok && seconds > 0 && seconds <= 3600;
        } else if (a == QLatin1String("--rounds")) {
            rounds = value.toInt(&ok);
            ok = ok && rounds >= 1 && rounds <= 50;
        } else if (a == QLatin1String("--request")) {
            const QStringList parts = value.split(QLatin1Char('.'));
            bool okGroup = false;
            bool okItem = false;
            group = parts.value(0).toInt(&okGroup);
            item = parts.value(1).toInt(&okItem);
            ok = parts.size() == 2 && okGroup && okItem && group >= 0 && group <= 255 && item >= 0 && item <= 255;
        } else if (a == QLatin1String("--port")) {
            externalPort = value.toInt(&ok);
            ok = ok && externalPort > 0 && externalPort <= 65535;
        } else if (a == QLatin1String("--clients")) {
            clientThreads = value.toInt(&ok);
            ok = ok && clientThreads >= 1 && clientThreads <= 64;
        } else {
            ok = false;
        }
        if (!ok) {
            usage();
            return 2;
        }
        ++i;
    }

    // The in-process diagnostics server with the simulated modem current.
    qputenv("CV_SYSINFO_TOOL", "/nonexistent/cvsysinfo");
    std::unique_ptr<CCvUsb> modem;
    std::unique_ptr<CDiagSocketServer> server;
    quint16 diagPort = quint16(externalPort);
    if (externalPort == 0) {
        ravonsim::resetToDefaults();
        modem.reset(new CCvUsb(QString::fromStdString(ravonsim::modemField(1, "instance")), QString()));
        server.reset(new CDiagSocketServer(0));
        if (!server->isListening()) {
            std::fprintf(stderr, "diag_load: the diagnostics server cannot listen\n");
            return 1;
        }
        server->setDevice(modem.get());
        diagPort = server->serverPort();
    }
    QtEcho echo;
    if (!echo.isListening()) {
        std::fprintf(stderr, "diag_load: the Qt echo server cannot listen\n");
        return 1;
    }
    EpollFloor floor;
    if (!floor.start()) {
        std::fprintf(stderr, "diag_load: the epoll floor cannot listen\n");
        return 1;
    }
    const quint16 echoPort = echo.serverPort();
    const QByteArray request = diag::buildRequest(quint8(group), quint8(item), 1);

    std::printf("diag_load: request %d.%d, %d rounds of %.1f s per server and connection count, at most %d client "
                "threads\n",
                group, item, rounds, seconds, clientThreads);
    std::printf("diagnostics server: %s; event dispatcher of the %s here: %s\n",
                externalPort ? ("cv740srv on port " + std::to_string(externalPort)).c_str() : "in process",
                externalPort ? "Qt echo" : "Qt echo and the diagnostics server",
                QAbstractEventDispatcher::instance()->metaObject()->className());
    std::printf("machine: %u CPUs, %s; load average at start %s\n", std::thread::hardware_concurrency(),
                cpuModel().c_str(), loadAverage().c_str());
    std::printf("%11s  %-12s %12s %10s %10s %8s %10s\n", "connections", "server", "requests/s", "p50 (us)",
                "p99 (us)", "failed", "errors");

    std::vector<Point> points(counts.size());
    std::thread load([&] {
        for (size_t i = 0; i < counts.size(); ++i) {
            Point& point = points[i];
            point.connections = counts[i];
            for (int round = 0; round < rounds; ++round) {
                const Result floorRun = runLoad(floor.port(), request, point.connections, clientThreads, seconds);
                printLine(point.connections, "epoll floor", floorRun);
                point.floor.add(floorRun);
                const Result echoRun = runLoad(echoPort, request, point.connections, clientThreads, seconds);
                printLine(point.connections, "Qt echo", echoRun);
                point.echo.add(echoRun);
                const Result diagRun = runLoad(diagPort, request, point.connections, clientThreads, seconds);
                printLine(point.connections, "diagnostics", diagRun);
                point.diagnostics.add(diagRun);
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    load.join();
    floor.stop();

    std::printf("\nmedian throughput of the rounds; latencies over all their requests:\n");
    std::printf("%11s  %-12s %12s %10s %10s %8s %10s\n", "connections", "server", "requests/s", "p50 (us)",
                "p99 (us)", "failed", "errors");
    for (const Point& p : points) {
        printLine(p.connections, "epoll floor", p.floor);
        printLine(p.connections, "Qt echo", p.echo);
        printLine(p.connections, "diagnostics", p.diagnostics);
    }

    std::printf("\ndiagnostics server / epoll floor, and / Qt echo (throughput; p50 and p99 latency):\n");
    std::printf("%11s  %10s %8s %8s   %10s %8s %8s\n", "connections", "floor thr", "p50", "p99", "Qt thr", "p50",
                "p99");
    std::uint64_t failed = 0;
    for (const Point& p : points) {
        std::printf("%11d  %10.2f %7.2fx %7.2fx   %10.2f %7.2fx %7.2fx\n", p.connections,
                    ratio(p.diagnostics.rate(), p.floor.rate()), ratio(p.diagnostics.p50(), p.floor.p50()),
                    ratio(p.diagnostics.p99(), p.floor.p99()), ratio(p.diagnostics.rate(), p.echo.rate()),
                    ratio(p.diagnostics.p50(), p.echo.p50()), ratio(p.diagnostics.p99(), p.echo.p99()));
        failed += p.floor.failed + p.echo.failed + p.diagnostics.failed;
    }
    return failed == 0 ? 0 : 1;
}
