/*
 * Implements the client end of the diagnostics socket. The constructor wires readyRead to the
 * reader and disconnected to the clean-up. send encodes a packet and forces the get-request
 * control byte. slotReadClient cuts the stream into packets in two phases, header then body,
 * keeping a partly read packet in m_pending and m_received between readyRead calls. deliver traces
 * by class and emits the packet, and slotConnectionClosed drops any partial packet and schedules
 * the socket's deletion.
 */
#include "sources/qt/lib/net/cdiagclientsocket.h"

#include "sources/qt/lib/kernel/trace.h"

#include <QPointer>

namespace diagclient {

namespace {
const char* const TRACE_SOURCE = "DIAGSOCKET";
}

CDiagClientSocket::CDiagClientSocket(int socket, QObject* parent)
    : QTcpSocket(parent)
{
    // Registers the packet pointer type under the name used in the signal's signature.
    qRegisterMetaType<PREQUEST_PACKET>("PREQUEST_PACKET");
    connect(this, &QTcpSocket::readyRead, this, &CDiagClientSocket::slotReadClient);
    connect(this, &QTcpSocket::disconnected, this, &CDiagClientSocket::slotConnectionClosed);
    // A descriptor of 0 or below leaves the socket unconnected, for connectToHost().
    if (socket > 0)
        setSocketDescriptor(socket);
}

CDiagClientSocket::~CDiagClientSocket()
{
    // The base destructor aborts an open connection and so emits disconnected();
    // this part of the object is gone by then, so its slots must not run.
    disconnect(this, &QTcpSocket::readyRead, this, &CDiagClientSocket::slotReadClient);
    disconnect(this, &QTcpSocket::disconnected, this, &CDiagClientSocket::slotConnectionClosed);
}

int CDiagClientSocket::send(const REQUEST_PACKET* packet)
{
    if (!packet || state() != QAbstractSocket::ConnectedState)
        return 0;
    QByteArray wire = packet->encode();
    // The control byte is overwritten in the encoded copy only; the caller's packet keeps its own
    // value.
    wire[diag::HEADER_CONTROL] = char(diag::CONTROL_GET_REQUEST);
    write(wire);
    // The result of write() is not passed on.
    return 0;
}

int CDiagClientSocket::sendRequest(quint8 control, quint8 reqtype, quint8 reqid)
{
    REQUEST_PACKET packet(control, reqtype, reqid, 0);
    return send(&packet);
}

void CDiagClientSocket::slotReadClient()
{
    // The loop handles every packet already buffered, because readyRead is not emitted again for
    // bytes that are already waiting.
    for (;;) {
        if (!m_pending) {
            // The header is read only once it is complete, so it is never split across calls.
            if (bytesAvailable() < diag::HEADER_SIZE)
                return;
            uchar head[diag::HEADER_SIZE];
            if (read(reinterpret_cast<char*>(head), diag::HEADER_SIZE) != diag::HEADER_SIZE)
                return;
            const diag::Header header = diag::decodeHeader(head);
            // No packet is created for an oversized length; abort() drops the connection and the
            // unread bytes.
            if (header.length > diag::MAX_REPLY_BODY) {
                // The stream cannot be trusted past a length no reply can have.
                trace(TRACE_SOURCE) << "Read Request Packet Too Long: " << header.length
                                    << ", connection closed.";
                abort();
                return;
            }
            m_pending.reset(new REQUEST_PACKET(header.control, header.reqtype, header.reqid,
                                               header.senderid));
            // This cannot fail, because the length was checked against the same limit above. It
            // sizes and zero-fills the data area.
            m_pending->setLength(header.length);
            m_received = 0;
        }

        // An empty body gives 0 here, and the packet is delivered at once.
        const quint32 missing = m_pending->length() - m_received;
        if (missing > 0) {
            const qint64 n = read(reinterpret_cast<char*>(m_pending->data()) + m_received,
                                  qMin<qint64>(missing, bytesAvailable()));
            if (n > 0)
                m_received += quint32(n);
            if (m_received < m_pending->length())
                return;
        }

        m_received = 0;
        // Moving the packet out leaves m_pending null, so the next pass reads a new header. The
        // loop stops if a receiver deleted the socket, because its members are gone.
        if (!deliver(std::move(m_pending)))
            return;
    }
}

bool CDiagClientSocket::deliver(std::unique_ptr<REQUEST_PACKET> packet)
{
    // The class only chooses a trace; every packet, including a badly marked one, is still
    // emitted.
    switch (diag::classifyControl(packet->control)) {
    case diag::ControlClass::BadMarker:
    case diag::ControlClass::UnusedKind:
        trace(TRACE_SOURCE) << "Read Request Packet Read Error: " << int(diag::ERROR_UNDEFINED_MSG);
        break;
    case diag::ControlClass::Notification:
        trace(TRACE_SOURCE) << "Read Request Packet Unsollicited Received: " << diag::KIND_NOTIFICATION;
        break;
    default:
        break;
    }

    // A receiver may delete the socket; the packet lives on this stack frame,
    // so it stays valid for every receiver and is freed here.
    QPointer<CDiagClientSocket> self(this);
    emit dataReceived(packet.get());
    return !self.isNull();
}

void CDiagClientSocket::slotConnectionClosed()
{
    m_pending.reset();
    m_received = 0;
    // The deletion waits for the event loop, so the trace below still runs on a live object.
    deleteLater();
    trace(TRACE_SOURCE) << "Connection Closed.";
}

} // namespace diagclient
