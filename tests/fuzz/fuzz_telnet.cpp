// Telnet bytes through the transport. The input is what a telnet client
// sends on one connection: typed characters, line ends, backspaces, option
// negotiation and sub-negotiation. The connection is accepted by the
// console's telnet server as a peer's would be, the bytes go through its
// line editor into the host console, and the connection is closed by the
// peer at the end (or earlier by "exit").
//
// Every input gets a system core of its own in a fresh file tree.

#include "fuzzsupport.h"
#include "hostsupport.h"

#include "service/console/cclienttelnetsocket.h"
#include "service/console/ccv740telnetconsole.h"
#include "service/console/csockettelnetserver.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/cvtime.h"

#include <QCoreApplication>

#include <memory>

namespace {

// The server, with its accept step reachable for a connected descriptor.
class Server : public CSocketTelnetServer
{
public:
    using CSocketTelnetServer::CSocketTelnetServer;
    using CSocketTelnetServer::incomingConnection;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::prepareEnvironment();
    static QCoreApplication app(*argc, *argv);
    cvtime::setScale(0.001);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::HostCore host(QStringLiteral("telnet"));
    if (!host.isReady())
        return 0;
    CCv740TelnetConsole* console = &host.core()->console();
    std::unique_ptr<Server> server(new Server(console, 0, QHostAddress(QHostAddress::LocalHost)));

    fuzz::SocketPair peer;
    if (!peer.isValid())
        return 0;
    server->incomingConnection(peer.takeServerEnd());
    Server* s = server.get();
    peer.feed(fuzz::bytes(data, size), [s] { return s->hasClient(); });
    peer.closePeer();
    fuzz::pumpUntil([s] { return !s->hasClient(); }, 200);
    server.reset();
    fuzz::processEvents();
    return 0;
}
