#include "service/core/cclientsocket.h"

#include "service/core/ccv740service.h"
#include "service/core/csocketserver.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QMutexLocker>

namespace {

const char* const TraceSource = "CV740SRV";

} // namespace

CClientSocket::CClientSocket(qintptr socket, CSocketServer* server)
    : QTcpSocket(server)
{
    connect(this, &QIODevice::readyRead, this, &CClientSocket::slotReadClient);
    // The socket holds at most this much of the peer's data; the rest waits
    // in the system's buffers until the slot has read what is there.
    setReadBufferSize(ReadChunk);
    setSocketDescriptor(socket);
    CCv740Service* service = server ? server->service() : nullptr;
    if (service) {
        m_device = service->winhostDevice();
        service->syslog(QStringLiteral("Winhost session started"));
    }
}

CClientSocket::~CClientSocket()
{
    // The socket's own close during destruction must not reach the slots of
    // a half-destroyed client.
    blockSignals(true);
}

CSocketServer* CClientSocket::server() const
{
    return qobject_cast<CSocketServer*>(parent());
}

CCvUsb* CClientSocket::device() const
{
    QMutexLocker lock(&m_clientLock);
    return m_device;
}

void CClientSocket::clearDevice()
{
    QMutexLocker lock(&m_clientLock);
    m_device = nullptr;
}

void CClientSocket::slotReadClient()
{
    const qint64 available = bytesAvailable();
    CSocketServer* owner = server();
    quint64 skipped = 0;
    if (!owner || owner->takeTraceTurn(skipped)) {
        if (skipped > 0)
            trace(TraceSource) << skipped << " earlier arrivals on the winhost socket were not traced.";
        trace(TraceSource) << available << " bytes available on the winhost socket.";
        if (!device())
            trace(TraceSource) << "WARNING : pirlu4 null, slotReadClient returns.";
    }

    // No messages are served: drop what arrived, a bounded piece at a time,
    // so the peer's data never piles up in memory.
    char piece[ReadChunk];
    while (bytesAvailable() > 0) {
        const qint64 n = read(piece, sizeof piece);
        if (n <= 0)
            break;
        m_discarded += quint64(n);
    }
}
