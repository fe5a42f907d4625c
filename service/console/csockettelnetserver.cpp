#include "service/console/csockettelnetserver.h"

#include "service/console/cclienttelnetsocket.h"
#include "service/console/ctelnetconsole.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace {

const char TraceSource[] = "CV740TELNET";
// A closing connection whose last bytes do not get out is dropped after this.
const int LingerMs = 5000;

} // namespace

CSocketTelnetServer::CSocketTelnetServer(CTelnetConsole* console, quint16 port,
                                         const QHostAddress& address, QObject* owner)
    : CTcpListener(TraceSource, owner)
    , m_console(console)
{
    setMaxPendingConnections(1);
    if (!listen(address, port))
        trace(TraceSource) << "Failed to bind to port " << uint(port);
}

CSocketTelnetServer::~CSocketTelnetServer()
{
    closeClient();
    close();
}

CTelnetConsole* CSocketTelnetServer::console() const
{
    return m_console.data();
}

CClientTelnetSocket* CSocketTelnetServer::client() const
{
    return m_client.data();
}

bool CSocketTelnetServer::hasClient() const
{
    return m_clientCount == 1 && m_client;
}

void CSocketTelnetServer::incomingConnection(qintptr socketDescriptor)
{
    if (m_clientCount == 1 && m_client) {
        // The client's peer may have closed in the same pass of the event
        // loop that brought this connection, its close not yet read: then the
        // slot is free once that client has finished.
        QPointer<CSocketTelnetServer> self(this);
        m_client->finishIfPeerClosed();
        if (!self) {
            ::close(int(socketDescriptor));
            return;
        }
        if (!isListening()) {
            // A line of that client switched this console off.
            ::close(int(socketDescriptor));
            return;
        }
    }
    if (m_clientCount == 1 && m_client) {
        refuse(socketDescriptor);
        return;
    }
    CClientTelnetSocket* client =
        new CClientTelnetSocket(socketDescriptor, this, m_idleTimeoutMs);
    m_client = client;
    m_clientCount = 1;
    emit newConnect(client);
    connect(client, &CClientTelnetSocket::connectionClosed, this,
            &CSocketTelnetServer::slotConnectionClosed);
    // The peer may have gone while the banner was written.
    if (client->state() != QAbstractSocket::ConnectedState)
        slotConnectionClosed();
}

// A second client is told that the console is in use and closed at once.
void CSocketTelnetServer::refuse(qintptr socketDescriptor)
{
    QTcpSocket* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->write("Console busy, try again later.\r\n");
    socket->flush();
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        retire(socket);
}

void CSocketTelnetServer::slotConnectionClosed()
{
    if (m_clientCount != 1)
        return;
    CClientTelnetSocket* client = m_client.data();
    if (m_console && (!client || m_console->socket() == client))
        m_console->setSocket(nullptr);
    if (client) {
        client->disconnect(this);
        retire(client);
    }
    m_client.clear();
    m_clientCount = 0;
}

// A socket that still sends its last bytes goes when they are out (or after
// a while); any other goes at once.
void CSocketTelnetServer::retire(QTcpSocket* socket)
{
    if (socket->state() != QAbstractSocket::ClosingState) {
        socket->deleteLater();
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(LingerMs, socket, [socket]() {
        socket->abort();
        socket->deleteLater();
    });
}

void CSocketTelnetServer::closeClient()
{
    CClientTelnetSocket* client = m_client.data();
    if (m_clientCount != 1 || !client) {
        m_clientCount = 0;
        m_client.clear();
        return;
    }
    if (m_console && m_console->socket() == client)
        m_console->setSocket(nullptr);
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    m_client.clear();
    m_clientCount = 0;
}
