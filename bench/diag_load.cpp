// Load on the diagnostics server: N connections each send one request, wait
// for its reply and send the next, for a fixed time. The same run does the
// same against a minimal echo server of 8-byte requests and 28-byte replies
// on the same event loop, so the ratio shows what the diagnostics server's
// framing, checks, dispatch and handler cost over bare Qt socket plumbing.
//
// Both servers run in this process on the main thread's event loop, as the
// host service runs them; the clients are plain blocking sockets, one thread
// per connection. The diagnostics server serves a simulated modem (the
// in-process driver library), so requests that need a modem are answered.
//
//     diag_load [--connections N] [--seconds S] [--request GROUP.ITEM] [--port P]
//
// At most 64 connections. --port sends the load to a diagnostics server already running on that
// local port (a cv740srv) instead of the in-process one.

#include "platform/ravonlib/ravonsim.h"
#include "service/core/cdiagsocketserver.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

typedef std::chrono::steady_clock Clock;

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
    std::uint64_t errors = 0;   // connections that failed
};

bool readFully(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeFully(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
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

// Reads one whole response packet (header and body); false on a broken stream.
bool readPacket(int fd, QByteArray* body)
{
    uchar header[diag::HEADER_SIZE];
    if (!readFully(fd, reinterpret_cast<char*>(header), sizeof header))
        return false;
    const quint32 length = diag::getU32BE(header + diag::HEADER_LENGTH);
    if (length > diag::MAX_REPLY_BODY)
        return false;
    body->resize(int(length));
    return length == 0 || readFully(fd, body->data(), length);
}

// One connection: skip the greeting notifications, then request after
// request until the deadline.
void runConnection(quint16 port, const QByteArray& request, bool greeting, Clock::time_point start,
                   Clock::time_point deadline, Result* result)
{
    const int fd = connectTo(port);
    if (fd < 0) {
        result->errors = 1;
        return;
    }
    QByteArray body;
    if (greeting) {
        // Notification 1 is followed by notification 5; notification 2 stands alone.
        uchar header[diag::HEADER_SIZE];
        if (!readFully(fd, reinterpret_cast<char*>(header), sizeof header)) {
            result->errors = 1;
            ::close(fd);
            return;
        }
        if (header[diag::HEADER_REQID] == diag::REQID_EVENT_DEVICE_PRESENT && !readPacket(fd, &body)) {
            result->errors = 1;
            ::close(fd);
            return;
        }
    }
    std::this_thread::sleep_until(start);
    while (Clock::now() < deadline) {
        const Clock::time_point sent = Clock::now();
        if (!writeFully(fd, request.constData(), size_t(request.size())) || !readPacket(fd, &body)) {
            result->errors = 1;
            break;
        }
        result->latency.add(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count());
    }
    ::close(fd);
}

Result runLoad(quint16 port, const QByteArray& request, bool greeting, int connections, double seconds)
{
    // Every connection is open and greeted before the clock starts.
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(500);
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<Result> results(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i)
        threads.emplace_back(runConnection, port, request, greeting, start, deadline, &results[size_t(i)]);
    for (std::thread& t : threads)
        t.join();
    Result total;
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const Result& r : results) {
        total.latency.merge(r.latency);
        total.errors += r.errors;
    }
    return total;
}

// The minimal server: every 8 bytes in give 28 bytes out (a reply header
// with the request's group, item and sender id, and a 20-byte zero body).
class EchoServer : public QTcpServer
{
public:
    EchoServer() { listen(QHostAddress(QHostAddress::LocalHost), 0); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            char request[diag::HEADER_SIZE];
            while (socket->bytesAvailable() >= diag::HEADER_SIZE) {
                socket->read(request, sizeof request);
                QByteArray reply(28, '\0');
                reply[0] = char(diag::CONTROL_REPLY);
                reply[1] = request[1];
                reply[2] = request[2];
                reply[3] = request[3];
                reply[7] = 20;
                socket->write(reply);
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

void report(const char* name, const Result& r)
{
    const double rate = r.seconds > 0 ? double(r.latency.total()) / r.seconds : 0;
    std::printf("%-12s %12.0f %10.0f %10.0f %10llu\n", name, rate, r.latency.percentile(0.50),
                r.latency.percentile(0.99), static_cast<unsigned long long>(r.errors));
}

void usage()
{
    std::fprintf(stderr,
                 "usage: diag_load [--connections N] [--seconds S] [--request GROUP.ITEM] [--port P]\n");
}

} // namespace

int main(int argc, char** argv)
{
    setProgramVariant(ProgramVariant::HostService);
    QCoreApplication app(argc, argv);
    // Trace lines would measure the terminal, not the server.
    setTraceSink([](const QByteArray&) {});

    int connections = 8;
    double seconds = 3;
    int group = diag::REQTYPE_ATM;
    int item = diag::REQID_ATM_TRAFFIC;
    int externalPort = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        bool ok = true;
        if (a == QLatin1String("--connections")) {
            connections = value.toInt(&ok);
            ok = ok && connections >= 1 && connections <= 64;
        } else if (a == QLatin1String("--seconds")) {
            seconds = value.toDouble(&ok);
            ok = ok && seconds > 0 && seconds <= 3600;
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
    EchoServer echo;
    if (!echo.isListening()) {
        std::fprintf(stderr, "diag_load: the echo server cannot listen\n");
        return 1;
    }
    const quint16 echoPort = echo.serverPort();
    const QByteArray request = diag::buildRequest(quint8(group), quint8(item), 1);

    Result diagResult;
    Result echoResult;
    std::thread load([&] {
        diagResult = runLoad(diagPort, request, true, connections, seconds);
        echoResult = runLoad(echoPort, request, false, connections, seconds);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    load.join();

    std::printf("diag_load: %d connections, %.1f s per server, request %d.%d\n", connections, seconds, group,
                item);
    std::printf("%-12s %12s %10s %10s %10s\n", "server", "requests/s", "p50 (us)", "p99 (us)", "failed");
    report("diagnostics", diagResult);
    report("echo", echoResult);
    const double diagRate = double(diagResult.latency.total()) / diagResult.seconds;
    const double echoRate = double(echoResult.latency.total()) / echoResult.seconds;
    const double p50 = echoResult.latency.percentile(0.5);
    const double p99 = echoResult.latency.percentile(0.99);
    std::printf("ratio diagnostics/echo: throughput %.2f, p50 latency %.2f, p99 latency %.2f\n",
                echoRate > 0 ? diagRate / echoRate : 0.0, p50 > 0 ? diagResult.latency.percentile(0.5) / p50 : 0.0,
                p99 > 0 ? diagResult.latency.percentile(0.99) / p99 : 0.0);
    return diagResult.errors + echoResult.errors == 0 ? 0 : 1;
}
