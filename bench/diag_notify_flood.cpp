// A flood of state notifications into the desktop program's main window: a
// local server sends N group-7 notifications (8 bytes each, no body) in one
// burst through the window's own client socket, cycling device present, line
// up, line down and device removed, and reads and drops whatever the window
// sends back. The window is the real one, initialised from a configuration
// that points it at that server, and shown.
//
// Printed: whether a tray host is there, the time from the first byte sent
// until every notification was handled and the event queue was empty again,
// and the resident memory (VmRSS) before the burst, right after it and after
// a pause.
//
//     diag_notify_flood [--count N] [--pause-ms MS] [--trace 1]
//
// N defaults to 131072 (1 MiB of notifications). The program's trace (a line
// per notification, on standard error) is dropped unless --trace 1 is given.
// Run it under a display (xvfb-run, with or without a tray host on it) or
// with -platform offscreen.

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "app/diagnostics/cimagecollection.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/cdiagclientsocket.h"
#include "sources/qt/lib/net/diagpacket.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"
#include "sources/qt/lib/widgets/comwidgets/ctrayicon.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The resident set of this process in kB, from /proc/self/status.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Runs the event loop until done() is true or ms have passed; false on time-out.
template <class Done>
bool runUntil(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Lets the event loop run until it has nothing left to do: a zero timer
// fires only once the events queued before it have been handled.
void drain()
{
    for (int round = 0; round < 3; ++round) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int count = 131072;
    int pauseMs = 2000;
    bool keepTrace = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--pause-ms") == 0)
            pauseMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--trace") == 0)
            keepTrace = std::atoi(argv[++i]) != 0;
    }
    if (count <= 0 || count > (1 << 24)) {
        std::fprintf(stderr, "diag_notify_flood: --count must be 1 to %d\n", 1 << 24);
        return 2;
    }

    CImageCollection::registerImages();
    // Qt's own switches (-platform ...) are taken by the application; ours
    // stay out of its command line.
    int appArgc = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) == 0) {
            ++i;
            continue;
        }
        argv[appArgc++] = argv[i];
    }
    argv[appArgc] = nullptr;
    CApplication app(appArgc, argv);
    CDiagnosticsDlgImpl::registerSwitches(app.cmdParam());
    if (!keepTrace)
        setTraceSink([](const QByteArray&) {});

    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        std::fprintf(stderr, "diag_notify_flood: cannot listen on the loopback address\n");
        return 1;
    }
    QPointer<QTcpSocket> peer;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            peer = s;
            // The window's requests are read and dropped.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        }
    });

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/diagnostics.config");
    {
        QFile file(path);
        const QByteArray text = "<?xml version=\"1.0\"?>\n<configuration>\n<HostSettings>"
                                "<property name=\"host\" value=\"127.0.0.1\"/><property name=\"port\" value=\""
            + QByteArray::number(server.serverPort()) + "\"/></HostSettings>\n</configuration>\n";
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "diag_notify_flood: cannot write the configuration\n");
            return 1;
        }
    }
    if (!app.loadConfig(path)) {
        std::fprintf(stderr, "diag_notify_flood: cannot load the configuration\n");
        return 1;
    }

    CDiagnosticsDlgImpl window;
    if (!window.init()) {
        std::fprintf(stderr, "diag_notify_flood: the window refused the screen\n");
        return 1;
    }
    window.show();
    if (!runUntil([&] { return window.state() == CDiagPageHost::STATE_CONNECTED && peer; }, 30000)) {
        std::fprintf(stderr, "diag_notify_flood: the window did not connect\n");
        return 1;
    }

    int handled = 0;
    QObject::connect(window.socket(), &diagclient::CDiagClientSocket::dataReceived, &window,
                     [&handled](PREQUEST_PACKET) { ++handled; }, Qt::DirectConnection);

    static const quint8 cycle[] = {diag::REQID_EVENT_DEVICE_PRESENT, diag::REQID_EVENT_CONFIGURED,
                                   diag::REQID_EVENT_LINE_DOWN, diag::REQID_EVENT_DEVICE_REMOVED};
    QByteArray burst(count * 8, '\0');
    for (int i = 0; i < count; ++i) {
        uchar* p = reinterpret_cast<uchar*>(burst.data()) + i * 8;
        p[0] = diag::CONTROL_NOTIFICATION;
        p[1] = diag::REQTYPE_EVENT;
        p[2] = cycle[i % 4];
    }

    drain();
    runUntil([] { return false; }, 500);
    const long before = residentKb();

    QElapsedTimer timer;
    timer.start();
    peer->write(burst);
    if (!runUntil([&] { return handled >= count; }, 600000)) {
        std::fprintf(stderr, "diag_notify_flood: only %d of %d notifications handled\n", handled, count);
        return 1;
    }
    const qint64 handledMs = timer.elapsed();
    drain();
    const qint64 shownMs = timer.elapsed();
    const long after = residentKb();
    runUntil([] { return false; }, pauseMs);
    drain();
    const long later = residentKb();

    std::printf("platform %s, tray host %s\n", qPrintable(QGuiApplication::platformName()),
                CTrayIcon::isSystemTrayAvailable() ? "yes" : "no");
    std::printf("notifications %d (%d bytes)\n", count, count * 8);
    std::printf("time: all handled %lld ms, event queue empty %lld ms\n", handledMs, shownMs);
    std::printf("VmRSS: before %.1f MB, after %.1f MB (%+.1f MB), after %d ms more %.1f MB (%+.1f MB)\n",
                before / 1024.0, after / 1024.0, (after - before) / 1024.0, pauseMs, later / 1024.0,
                (later - before) / 1024.0);
    std::printf("final state %d\n", window.state());
    return 0;
}
