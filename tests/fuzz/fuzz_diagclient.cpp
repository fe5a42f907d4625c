// The diagnostics program's handling of replies and notifications. The input
// is the byte stream the program receives from a diagnostics server on one
// connection. Its client socket cuts the stream into packets and hands each
// to the main window, which decodes its own replies into the General, ADSL
// and USB pages, follows the notifications, and passes the others to the
// Advanced page (whose items, built from the sample configuration, decode
// the reply of their sender id) and to the Version page.
//
// The program runs once, with its sample configuration, under the offscreen
// platform; its timers are pushed far out, so it never connects on its own
// and its requests are dropped. Each input is one connection: a client
// socket on a stream whose other end sends the input and then closes.

#include "fuzzsupport.h"

#include <QWidget>   // before capplication.h, which needs the whole class

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "app/diagnostics/cimagecollection.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/net/cdiagclientsocket.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include <QPointer>

#include <cstdio>
#include <cstdlib>

namespace {

CApplication* g_app = nullptr;
CDiagnosticsDlgImpl* g_window = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    CImageCollection::registerImages();
    // The program's name is its own, whatever the fuzzer's arguments are.
    static int appArgc = 1;
    static char name[] = "diagnostics";
    static char* appArgv[] = {name, nullptr};
    g_app = new CApplication(appArgc, appArgv);
    CDiagnosticsDlgImpl::registerSwitches(g_app->cmdParam());
    if (!g_app->loadConfig(QStringLiteral(DIAG_SAMPLE_CONFIG))) {
        std::fprintf(stderr, "fuzz_diagclient: the sample configuration does not load\n");
        std::exit(1);
    }
    cvtime::setScale(1000.0);
    g_window = new CDiagnosticsDlgImpl;
    if (!g_window->init()) {
        std::fprintf(stderr, "fuzz_diagclient: the main window does not start\n");
        std::exit(1);
    }
    fuzz::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g_window->setState(CDiagPageHost::STATE_CONNECTED);

    fuzz::SocketPair peer;
    if (!peer.isValid())
        return 0;
    // The socket as the main window makes it, connected the same way.
    auto* socket = new diagclient::CDiagClientSocket(peer.takeServerEnd(), g_window);
    QObject::connect(socket, &diagclient::CDiagClientSocket::dataReceived, g_window,
                     &CDiagnosticsDlgImpl::handleData, Qt::DirectConnection);
    const QPointer<diagclient::CDiagClientSocket> guard(socket);
    peer.feed(fuzz::bytes(data, size),
              [&guard] { return guard && guard->state() == QAbstractSocket::ConnectedState; });
    peer.closePeer();
    fuzz::pumpUntil([&guard] { return guard.isNull(); }, 400);
    if (guard) {
        std::fprintf(stderr, "fuzz_diagclient: the client socket outlives its connection\n");
        std::abort();
    }
    return 0;
}
