#include "service/core/csocketserver.h"

#include "service/core/cclientsocket.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QMutexLocker>
#include <QTcpSocket>

#include <unistd.h>

namespace {

const char* const TraceSource = "CV740SRV";

} // namespace

CSocketServer::CSocketServer(const QHostAddress& address, QObject* parent, quint16 port)
    : CTcpListener(TraceSource, parent), m_port(port)
{
    // One connection at a time: nothing waits in Qt's queue of pending
    // connections (the system's listen backlog is Qt's own).
    setMaxPendingConnections(1);
    if (!listen(address, port))
        trace(TraceSource) << "Failed to bind to port " << int(port);
}

CSocketServer::~CSocketServer()
{
    CClientSocket* client;
    {
        QMutexLocker lock(&m_clientLock);
        client = m_client;
        m_client = nullptr;
        m_clientCount = 0;
    }
    // The client goes first, quietly, while the server is still whole.
    if (client) {
        client->disconnect(this);
        delete client;
    }
}

CCv740Service* CSocketServer::service() const
{
    return qobject_cast<CCv740Service*>(parent());
}

void CSocketServer::clearClientDevice()
{
    QMutexLocker lock(&m_clientLock);
    if (m_client)
        m_client->clearDevice();
}

bool CSocketServer::takeTraceTurn(quint64& skipped)
{
    if (m_lastTrace.isValid() && m_lastTrace.elapsed() < m_traceIntervalMs) {
        ++m_skippedTraces;
        return false;
    }
    m_lastTrace.start();
    skipped = m_skippedTraces;
    m_skippedTraces = 0;
    return true;
}

void CSocketServer::incomingConnection(qintptr socketDescriptor)
{
    if (m_clientCount > 0) {
        // Not served: close it at once rather than leave the peer waiting on
        // a connection nobody reads.
        QTcpSocket surplus;
        if (surplus.setSocketDescriptor(socketDescriptor))
            surplus.abort();
        else
            ::close(int(socketDescriptor));
        return;
    }
    CClientSocket* client = new CClientSocket(socketDescriptor, this);
    if (client->state() != QAbstractSocket::ConnectedState) {
        delete client;
        return;
    }
    {
        QMutexLocker lock(&m_clientLock);
        m_client = client;
        m_clientCount = 1;
    }
    emit newConnect(client);
    connect(client, &QAbstractSocket::disconnected, this, &CSocketServer::slotConnectionClosed);
}

void CSocketServer::slotConnectionClosed()
{
    // Only the served client's close counts (a stale signal of an earlier
    // client changes nothing).
    CClientSocket* closed = qobject_cast<CClientSocket*>(sender());
    CClientSocket* client;
    {
        QMutexLocker lock(&m_clientLock);
        if (m_clientCount == 0 || (closed && closed != m_client))
            return;
        client = m_client;
        m_client = nullptr;
        m_clientCount = 0;
    }
    if (client) {
        client->disconnect(this);
        client->deleteLater();
    }
}
