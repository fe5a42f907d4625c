#include "service/core/cdiagclientsocket.h"

#include "service/core/cdiagsocketserver.h"
#include "service/core/diaghandlers.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/trace.h"

using namespace diag;

namespace diagserver {

namespace {

const char* const TraceSource = "DIAGSERVER";

} // namespace

CDiagClientSocket::CDiagClientSocket(qintptr socket, CDiagSocketServer* server)
    : QTcpSocket(server)
{
    connect(this, &QIODevice::readyRead, this, &CDiagClientSocket::slotReadClient);
    connect(this, &QAbstractSocket::disconnected, this, &CDiagClientSocket::slotConnectionClosed);
    connect(this, &QIODevice::bytesWritten, this, &CDiagClientSocket::slotBytesWritten);
    // Requests beyond this stay in the peer's and the system's buffers while
    // the connection is not read (flow control instead of memory).
    setReadBufferSize(CDiagSocketServer::ReadBufferSize);
    setSocketDescriptor(socket);
    trace(TraceSource) << "Socket created.";
}

CDiagClientSocket::~CDiagClientSocket()
{
    // The socket's own close during destruction must not reach the slots of
    // a half-destroyed connection.
    blockSignals(true);
}

CDiagSocketServer* CDiagClientSocket::server() const
{
    return qobject_cast<CDiagSocketServer*>(parent());
}

void CDiagClientSocket::writePacket(const QByteArray& packet)
{
    // A write to a connection that is gone is lost.
    if (state() == ConnectedState)
        write(packet);
}

// ------------------------------------------------------------------ reader

void CDiagClientSocket::slotReadClient()
{
    // One pass handles every whole packet waiting, then its replies leave in
    // one write: left to Qt, they would go only on a later turn of the event
    // loop, once the socket reports writable. A flush that reports written
    // bytes may call back here; the running pass goes on by itself.
    if (m_inPass)
        return;
    m_inPass = true;
    for (;;) {
        readPackets();
        if (bytesToWrite() > 0)
            flush();
        // Reading stopped on a backlog that the flush has sent: go on.
        if (!m_paused || m_closing || m_closed || bytesToWrite() > CDiagSocketServer::MaxOutputBacklog)
            break;
    }
    m_inPass = false;
}

void CDiagClientSocket::readPackets()
{
    for (;;) {
        if (m_closing || m_closed)
            return;
        if (bytesToWrite() > CDiagSocketServer::MaxOutputBacklog) {
            // The peer does not read: take no new request until it does.
            m_paused = true;
            return;
        }
        m_paused = false;
        const qint64 waiting = bytesAvailable();
        if (waiting <= 0)
            return;
        if (waiting < HEADER_SIZE) {
            // Keep the bytes: the packet is handled once the rest arrives.
            writePacket(buildError(ERROR_INCORRECT_DATA_LENGTH, true, 0));
            return;
        }
        char raw[HEADER_SIZE];
        if (peek(raw, HEADER_SIZE) != HEADER_SIZE)
            return;
        const Header header = decodeHeader(reinterpret_cast<const uchar*>(raw));
        if (header.length > MAX_REQUEST_BODY) {
            // No request has a body this long: refuse it and close, since the
            // rest of the stream cannot be framed any more.
            trace(TraceSource) << "Request body of " << header.length << " bytes refused; closing.";
            writePacket(buildError(ERROR_UNDEFINED_MSG, true, header.senderid));
            m_closing = true;
            disconnectFromHost();
            return;
        }
        const qint64 whole = qint64(HEADER_SIZE) + qint64(header.length);
        if (waiting < whole)
            return;
        const QByteArray packet = read(whole);
        if (packet.size() != whole)
            return;
        const QByteArray body = packet.mid(HEADER_SIZE);

        switch (classifyControl(header.control)) {
        case ControlClass::BadMarker:
        case ControlClass::UnusedKind:
            sendError(ERROR_UNDEFINED_MSG, true, header.senderid);
            break;
        case ControlClass::Reply:
        case ControlClass::Notification:
            sendError(ERROR_UNSUPPORTED_MSG, true, header.senderid);
            break;
        case ControlClass::GetRequest:
            handleGet(header, body);
            break;
        case ControlClass::SetRequest:
            handleSet(header, body);
            break;
        }
    }
}

void CDiagClientSocket::slotBytesWritten()
{
    if (m_paused && !m_inPass && bytesToWrite() <= CDiagSocketServer::MaxOutputBacklog)
        slotReadClient();
}

// ------------------------------------------------------------------ dispatchers

void CDiagClientSocket::handleGet(const Header& request, const QByteArray& body)
{
    const quint8 group = request.reqtype;
    if (group == 0 || group == REQTYPE_ERROR || group == REQTYPE_EVENT || group > REQTYPE_SYSTEM) {
        sendError(ERROR_UNDEFINED_MSG, false, request.senderid);
        return;
    }
    if (requiresEmptyRequestBody(group) && !body.isEmpty()) {
        sendError(ERROR_UNDEFINED_MSG, false, request.senderid);
        return;
    }
    const diaghandlers::GetItem* item = diaghandlers::findGetItem(group, request.reqid);
    if (!item) {
        sendError(ERROR_UNDEFINED_MSG, false, request.senderid);
        return;
    }

    diaghandlers::Context context(server(), body);
    if (item->list) {
        // The list is taken once: its size and its content are the same run.
        QStringList list;
        const int result = item->list(context, &list);
        if (result != 0) {
            sendError(quint8(result), false, request.senderid);
            return;
        }
        writePacket(buildReply(request, encodeList(list, MAX_LIST_BODY)));
        return;
    }

    quint32 size = item->size;
    if (item->sizeOf) {
        const int result = item->sizeOf(context, &size);
        if (result != 0) {
            sendError(quint8(result), false, request.senderid);
            return;
        }
    }
    Header reply;
    reply.control = CONTROL_REPLY;
    reply.reqtype = request.reqtype;
    reply.reqid = request.reqid;
    reply.senderid = request.senderid;
    reply.length = size;
    QByteArray packet(int(HEADER_SIZE + size), '\0');
    uchar* bytes = reinterpret_cast<uchar*>(packet.data());
    encodeHeader(reply, bytes);
    const int result = item->fill(context, bytes + HEADER_SIZE, size);
    if (result != 0) {
        sendError(quint8(result), false, request.senderid);
        return;
    }
    writePacket(packet);
}

void CDiagClientSocket::handleSet(const Header& request, const QByteArray& body)
{
    if (request.reqtype == REQTYPE_ATM) {
        sendError(ERROR_UNSUPPORTED_MSG, true, request.senderid);
        return;
    }
    if (request.reqtype != REQTYPE_USB) {
        sendError(ERROR_UNDEFINED_MSG, true, request.senderid);
        return;
    }
    switch (request.reqid) {
    case REQID_USB_INFO:
    case REQID_USB_SPEED:
        sendError(ERROR_UNSUPPORTED_MSG, true, request.senderid);
        return;
    case REQID_USB_DATA_MODE: {
        diaghandlers::Context context(server(), body);
        const int result = diaghandlers::setDataMode(context, body);
        if (result == 0)
            sendSetAck(request);
        else
            sendError(quint8(result), true, request.senderid);
        return;
    }
    default:
        sendError(ERROR_UNDEFINED_MSG, true, request.senderid);
        return;
    }
}

// ------------------------------------------------------------------ writers

void CDiagClientSocket::sendSetAck(const Header& request)
{
    writePacket(buildSetAck(request));
}

void CDiagClientSocket::sendError(quint8 code, bool set, quint8 senderid)
{
    writePacket(buildError(code, set, senderid));
}

void CDiagClientSocket::sendEvent(quint8 code)
{
    writePacket(buildEvent(code));
}

void CDiagClientSocket::sendEvent(quint8 code, quint32 value)
{
    writePacket(buildEvent(code, value));
}

// ------------------------------------------------------------------ notifications

void CDiagClientSocket::slotUsbError(CCvUsb*, unsigned long code)
{
    sendEvent(REQID_EVENT_USB_ERROR, quint32(code));
}

void CDiagClientSocket::slotKDSLStateNotify(CCvUsb*, unsigned char state)
{
    // Line down (0) and a failed status poll (5); other states say nothing.
    if (state == 0 || state == 5)
        sendEvent(REQID_EVENT_LINE_DOWN);
}

void CDiagClientSocket::slotConfigured(CCvUsb*)
{
    sendEvent(REQID_EVENT_CONFIGURED);
}

// ------------------------------------------------------------------ closing

void CDiagClientSocket::slotConnectionClosed()
{
    // disconnected() comes once the socket is wholly closed, delayed writes
    // included.
    socketClosed();
}

void CDiagClientSocket::socketClosed()
{
    if (m_closed)
        return;
    m_closed = true;
    trace(TraceSource) << "-------- Socket Closed --------";
    if (CDiagSocketServer* owner = server())
        owner->removeConnection(this);
    deleteLater();
}

} // namespace diagserver
