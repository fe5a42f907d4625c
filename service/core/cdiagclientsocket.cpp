/*
 * Serves one diagnostics client over a non-blocking socket that the owning server watches with
 * epoll and reports on through handleEvents. Incoming bytes collect in m_in; readPackets cuts them
 * into header-plus-body requests and passes each to handleGet or handleSet. Every reply and
 * notification goes into m_out, which flushOutput sends until the socket would block. While more
 * than MaxOutputBacklog bytes are unsent, reading pauses and EPOLLIN is dropped until EPOLLOUT
 * drains the backlog. m_closing lets queued replies drain first; closeNow then unwatches, closes
 * the descriptor, tells the server and deletes the object later.
 */
#include "service/core/cdiagclientsocket.h"

#include "service/core/cdiagsocketserver.h"
#include "service/core/diaghandlers.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/trace.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace diag;

namespace diagserver {

namespace {

// Source tag of every trace line this connection writes.
const char* const TraceSource = "DIAGSERVER";

} // namespace

CDiagClientSocket::CDiagClientSocket(qintptr socket, CDiagSocketServer* server)
    : QObject(server)
    , m_fd(int(socket))
{
    // A negative descriptor skips fcntl and fails like an fcntl error.
    const int flags = m_fd >= 0 ? ::fcntl(m_fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        m_interest = EPOLLIN;
        // Only a non-blocking socket is registered, and only for reading; EPOLLOUT is added later
        // by updateInterest when output waits.
        m_watchId = server ? server->watch(this, m_fd, m_interest, &m_error) : 0;
    }
    // A socket that cannot be made non-blocking or watched starts closed with m_error set, so no
    // pass ever runs on it; its descriptor is still closed by the destructor.
    if (m_watchId == 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no server");
        m_closed = true;
        return;
    }
    trace(TraceSource) << "Socket created.";
}

CDiagClientSocket::~CDiagClientSocket()
{
    // Closed quietly: no signals from a half-destroyed connection.
    if (m_watchId != 0) {
        // The parent may already be gone or not a CDiagSocketServer, in which case nothing is
        // unwatched.
        if (CDiagSocketServer* owner = server())
            owner->unwatch(m_watchId, m_fd);
        m_watchId = 0;
    }
    // closeNow sets m_fd to -1, so a connection closed earlier is not closed a second time here.
    if (m_fd >= 0)
        ::close(m_fd);
}

CDiagSocketServer* CDiagClientSocket::server() const
{
    return qobject_cast<CDiagSocketServer*>(parent());
}

void CDiagClientSocket::writePacket(const QByteArray& packet)
{
    // A write to a connection that is gone or closing is lost.
    if (m_closed)
        return;
    // Outside a pass a flush that leaves bytes unsent needs EPOLLOUT, which updateInterest adds; a
    // failed flush has already closed the socket.
    m_out.append(packet);
    // Inside a read pass the replies leave together at its end; a
    // notification leaves at once.
    if (!m_inPass && flushOutput())
        updateInterest();
}

// ------------------------------------------------------------------ reader

void CDiagClientSocket::handleEvents(quint32 events)
{
    // A connection already closed ignores late epoll events for its old descriptor.
    if (m_closed)
        return;
    if (events & EPOLLOUT) {
        // A false flush means closeNow ran, so nothing else may be touched.
        if (!flushOutput())
            return;
        // A closing connection whose replies have all gone closes here, on the write event that
        // sent the last bytes.
        if (m_closing && bytesToWrite() == 0) {
            closeNow();
            return;
        }
        // The peer has read enough of its replies: the requests that waited
        // go on.
        if (m_paused && bytesToWrite() <= CDiagSocketServer::MaxOutputBacklog)
            readPass(false);
        else
            updateInterest();
    }
    // Both the write branch and the bytesWritten slots can close the connection.
    if (m_closed)
        return;
    // A hang-up or error still gets one read pass, so requests already buffered or readable are
    // handled before the close.
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        readPass(true);
    // A socket that hung up or failed has nothing more to give or take.
    if (!m_closed && (events & (EPOLLHUP | EPOLLERR)))
        closeNow();
}

void CDiagClientSocket::readPass(bool readSocket)
{
    // The guard stops re-entry through writePacket or signal slots, and a pass after close.
    if (m_inPass || m_closed)
        return;
    m_inPass = true;
    bool ended = false;
    // A closing or paused connection reads nothing new but still handles buffered requests.
    if (readSocket && !m_closing && !m_paused)
        ended = !receive();
    // Each round frames requests until the backlog pauses reading, then flushes; when the flush
    // brings the backlog back under the limit, another round continues with the buffered requests.
    for (;;) {
        readPackets();
        if (!flushOutput()) {
            m_inPass = false;
            return;
        }
        // Reading stopped on a backlog that the flush has sent: go on.
        if (!m_paused || m_closing || bytesToWrite() > CDiagSocketServer::MaxOutputBacklog)
            break;
    }
    m_inPass = false;
    // The peer has closed its side: its requests are answered, then the
    // connection closes.
    if (ended)
        m_closing = true;
    // A pass that ends with nothing left to send closes at once, without waiting for EPOLLOUT.
    if (m_closing && bytesToWrite() == 0) {
        closeNow();
        return;
    }
    updateInterest();
    emit readPassFinished();
}

// True while the connection lives: data read, buffer full, or EAGAIN. False when recv returns 0
// (peer shut down) or fails otherwise.
bool CDiagClientSocket::receive()
{
    // Drop what is handled.
    if (m_inRead > 0) {
        // Compacting here rather than per packet keeps readPackets cheap; m_inRead indexes the
        // first unhandled byte.
        m_in.remove(0, m_inRead);
        m_inRead = 0;
    }
    // For example, with 10 unhandled bytes kept, at most ReadBufferSize minus 10 are read, so m_in
    // never grows past ReadBufferSize.
    const int room = int(CDiagSocketServer::ReadBufferSize) - m_in.size();
    if (room <= 0)
        return true;
    // Read on the stack: the buffer keeps only what waits for a later pass.
    char buffer[CDiagSocketServer::ReadBufferSize];
    ssize_t got;
    do {
        got = ::recv(m_fd, buffer, size_t(room), 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        m_in.append(buffer, int(got));
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool CDiagClientSocket::flushOutput()
{
    // Sends from m_outSent onwards; MSG_NOSIGNAL keeps a broken pipe from raising SIGPIPE.
    while (m_outSent < m_out.size()) {
        const ssize_t sent = ::send(m_fd, m_out.constData() + m_outSent, size_t(m_out.size() - m_outSent),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_outSent += int(sent);
            emit bytesWritten(qint64(sent));
            // A slot of bytesWritten may have closed or aborted the connection, clearing m_out.
            if (m_closed)
                return false;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The peer is gone: what it did not take is lost.
        trace(TraceSource) << "Write failed: " << std::strerror(errno);
        closeNow();
        return false;
    }
    // Part of the buffer is still unsent here; the offset moves on and the front is cut only once
    // MaxOutputBacklog bytes have gone.
    if (m_outSent == m_out.size()) {
        m_out.clear();
        m_outSent = 0;
    } else if (m_outSent >= CDiagSocketServer::MaxOutputBacklog) {
        // Drop the sent part now and then, not on every partial write.
        m_out.remove(0, m_outSent);
        m_outSent = 0;
    }
    return true;
}

// Asks for read events unless paused or closing, and for write events while output is pending; the
// server is only called when the set changes.
void CDiagClientSocket::updateInterest()
{
    if (m_closed || m_watchId == 0)
        return;
    quint32 wanted = 0;
    if (!m_paused && !m_closing)
        wanted |= EPOLLIN;
    if (bytesToWrite() > 0)
        wanted |= EPOLLOUT;
    if (wanted == m_interest)
        return;
    CDiagSocketServer* owner = server();
    // A failed re-registration closes the connection, since it could hang with events it never
    // gets.
    if (owner && owner->rewatch(m_watchId, m_fd, wanted))
        m_interest = wanted;
    else
        closeNow();
}

void CDiagClientSocket::readPackets()
{
    for (;;) {
        if (m_closing || m_closed)
            return;
        // Checked before each request, so one request's reply can push past the limit but no
        // further request is taken until it drains.
        if (bytesToWrite() > CDiagSocketServer::MaxOutputBacklog) {
            // The peer does not read: take no new request until it does.
            m_paused = true;
            return;
        }
        m_paused = false;
        const int waiting = m_in.size() - m_inRead;
        if (waiting <= 0)
            return;
        if (waiting < int(HEADER_SIZE)) {
            // Keep the bytes: the packet is handled once the rest arrives.
            writePacket(buildError(ERROR_INCORRECT_DATA_LENGTH, true, 0));
            return;
        }
        const uchar* raw = reinterpret_cast<const uchar*>(m_in.constData()) + m_inRead;
        const Header header = decodeHeader(raw);
        // The length comes from the peer, so it is checked before any whole-packet size is
        // computed from it.
        if (header.length > MAX_REQUEST_BODY) {
            // No request has a body this long: refuse it and close, since the
            // rest of the stream cannot be framed any more.
            trace(TraceSource) << "Request body of " << header.length << " bytes refused; closing.";
            writePacket(buildError(ERROR_UNDEFINED_MSG, true, header.senderid));
            m_closing = true;
            return;
        }
        // For example, a header length of 6 needs HEADER_SIZE + 6 bytes waiting; with fewer the
        // loop returns and the next receive adds the rest.
        const int whole = int(HEADER_SIZE) + int(header.length);
        if (waiting < whole)
            return;
        const QByteArray body = header.length > 0
            ? QByteArray(reinterpret_cast<const char*>(raw) + HEADER_SIZE, int(header.length))
            : QByteArray();
        m_inRead += whole;
        // When every byte is consumed the buffer is emptied at once, so receive has nothing to
        // compact.
        if (m_inRead == m_in.size()) {
            m_in.clear();
            m_inRead = 0;
        }

        // Errors raised while framing or classifying are sent with the set flag true; handleGet's
        // own errors use false.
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

// ------------------------------------------------------------------ dispatchers

void CDiagClientSocket::handleGet(const Header& request, const QByteArray& body)
{
    const quint8 group = request.reqtype;
    // Request type 0, the error and event types, and any type above REQTYPE_SYSTEM are refused for
    // GET.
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
    // List items build their reply from the list alone; MAX_LIST_BODY is passed to encodeList as
    // the body limit.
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

    // The item's fixed size is used unless sizeOf supplies one, which also overrides it.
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
    // The whole reply is allocated zero-filled and the header written first; fill then writes the
    // body in place.
    QByteArray packet(int(HEADER_SIZE + size), '\0');
    uchar* bytes = reinterpret_cast<uchar*>(packet.data());
    encodeHeader(reply, bytes);
    const int result = item->fill(context, bytes + HEADER_SIZE, size);
    // A failed fill drops the prepared packet; only the error reply is sent.
    if (result != 0) {
        sendError(quint8(result), false, request.senderid);
        return;
    }
    writePacket(packet);
}

void CDiagClientSocket::handleSet(const Header& request, const QByteArray& body)
{
    // ATM settings are known but unsupported; any other type except USB is undefined.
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
    // Only the USB data mode can be set; success is answered with an acknowledgement that echoes
    // the request.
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
    // The driver's error code is sent as the 32-bit value of the event.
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

void CDiagClientSocket::abort()
{
    // Unsent replies are discarded, so nothing more reaches the peer.
    m_out.clear();
    m_outSent = 0;
    closeNow();
}

void CDiagClientSocket::closeNow()
{
    // Repeated calls, from flush failures, slots or handleEvents, do nothing after the first.
    if (m_closed)
        return;
    m_closed = true;
    // The socket is unwatched while its descriptor is still open, before close releases the
    // number.
    if (m_watchId != 0) {
        if (CDiagSocketServer* owner = server())
            owner->unwatch(m_watchId, m_fd);
        m_watchId = 0;
    }
    ::close(m_fd);
    // Marks the descriptor gone so the destructor does not close it.
    m_fd = -1;
    m_out.clear();
    m_outSent = 0;
    m_in.clear();
    m_inRead = 0;
    trace(TraceSource) << "-------- Socket Closed --------";
    if (CDiagSocketServer* owner = server())
        owner->removeConnection(this);
    emit disconnected();
    // Deletion is deferred, so callers still on the stack, such as handleEvents or readPass, can
    // read m_closed after this returns.
    deleteLater();
}

} // namespace diagserver
