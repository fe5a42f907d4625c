/*
 * Builds the factory of real front ends, each callback forwarding its arguments unchanged to the
 * matching server constructor and returning the new server as a QObject.
 */
#include "service/core/cserverfactory.h"

#include "service/console/ccv740telnetconsole.h"
#include "service/console/csockettelnetserver.h"
#include "service/core/cdiagsocketserver.h"
#include "service/core/csocketserver.h"

// The real front ends.
CServerFactory CServerFactory::standard()
{
    CServerFactory factory;
    factory.telnet = [](CCv740TelnetConsole* console, quint16 port, const QHostAddress& address,
                        QObject* owner) -> QObject* {
        return new CSocketTelnetServer(console, port, address, owner);
    };
    factory.diagnostics = [](quint16 port, const QHostAddress& address, QObject* parent) -> QObject* { return new CDiagSocketServer(port, address, parent); };
    // Only the address and parent are passed, so CSocketServer's own default port applies.
    factory.winhost = [](const QHostAddress& address, QObject* parent) -> QObject* { return new CSocketServer(address, parent); };
    return factory;
}
