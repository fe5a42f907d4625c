#pragma once

#include "sources/qt/lib/net/diagpacket.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class CCvUsb;
class CDiagSocketServer;

// The diagnostics program has a client class of the same name
// (diagclient::CDiagClientSocket); the server's lives in its own namespace so
// both can be linked into one binary.
namespace diagserver {

// One connection of the diagnostics server. It cuts the incoming bytes into
// packets, rejects malformed ones with error responses, hands get and set
// requests to the dispatchers (whose handlers are the tables of
// diaghandlers.h) and writes the responses and the notifications.
//
// A packet is handled only once its header and its whole body have arrived;
// responses are written in request order. Each read pass handles every whole
// packet that has arrived and sends the pass's responses at once, with one
// system call while the peer keeps up. A request body longer than the largest
// legal one is answered with error 3 and the connection is closed once that
// reply has left. A peer that does not read its replies stops being read once
// the unsent output passes CDiagSocketServer::MaxOutputBacklog, until it
// drains; at most CDiagSocketServer::ReadBufferSize bytes of requests wait
// here. A peer that closes its side gets the replies to the requests it sent
// before, then the connection closes.
//
// The connection owns its non-blocking socket and does its own reads and
// writes: the server watches all its connections through one epoll set, so a
// pass of the event loop costs one poll for all of them and a request costs
// one read and one write (Qt's socket classes take several rounds of the event
// loop and about three times the system calls per request).
//
// The Qt parent is always the server. When the connection closes, it leaves
// the server's list, emits disconnected() and deletes itself through the event
// loop.
class CDiagClientSocket : public QObject
{
    Q_OBJECT
public:
    // Takes over the connected socket; it is closed with the connection. A
    // socket the server cannot watch leaves the connection unconnected
    // (errorString says why).
    CDiagClientSocket(qintptr socket, CDiagSocketServer* server);
    ~CDiagClientSocket() override;

    CDiagSocketServer* server() const;

    bool isConnected() const { return m_fd >= 0 && !m_closed; }
    QString errorString() const { return m_error; }
    // Reply bytes not yet taken by the system; request bytes read and not yet
    // handled.
    qint64 bytesToWrite() const { return qint64(m_out.size()) - m_outSent; }
    qint64 bytesAvailable() const { return qint64(m_in.size()) - m_inRead; }

    // Closes at once, dropping unsent output.
    void abort();

    // The dispatchers of complete get and set requests.
    void handleGet(const diag::Header& request, const QByteArray& body);
    void handleSet(const diag::Header& request, const QByteArray& body);

    // Writers: 0x55 with the request's group, item and sender id; an error
    // response (0x56 when set, else 0x54); a notification without body
    // (8 bytes) or with one big-endian u32 (12 bytes).
    void sendSetAck(const diag::Header& request);
    void sendError(quint8 code, bool set, quint8 senderid);
    void sendEvent(quint8 code);
    void sendEvent(quint8 code, quint32 value);

    // True while requests wait because the peer does not read its replies.
    bool isReadingPaused() const { return m_paused; }

signals:
    // The connection has closed (it has left the server's list).
    void disconnected();
    // Bytes taken by one write to the system.
    void bytesWritten(qint64 bytes);
    // A read pass is over: its replies have been handed to the system.
    void readPassFinished();

public slots:
    void slotUsbError(CCvUsb* modem, unsigned long code);

private slots:
    void slotKDSLStateNotify(CCvUsb* modem, unsigned char state);
    void slotConfigured(CCvUsb* modem);

private:
    // The server connects the modem's signals to the notification slots and
    // hands over the socket's readiness.
    friend class ::CDiagSocketServer;

    // What epoll reported for the socket.
    void handleEvents(quint32 events);
    // Reads what has arrived (unless readSocket is false), handles every whole
    // packet and sends the replies.
    void readPass(bool readSocket);
    // One read into the input buffer; false when the peer has closed or the
    // socket failed.
    bool receive();
    // Hands the unsent output to the system as far as it takes it; false
    // (and the connection closed) when the socket failed.
    bool flushOutput();
    // Tells the server which readiness to watch for.
    void updateInterest();
    void closeNow();
    void writePacket(const QByteArray& packet);
    // Handles the whole packets waiting, until none is left or the peer's
    // backlog stops it.
    void readPackets();

    int m_fd = -1;
    quint64 m_watchId = 0;      // the server's key for this socket, 0 when unwatched
    quint32 m_interest = 0;     // the epoll events watched
    QString m_error;
    QByteArray m_in;            // requests read; handled up to m_inRead
    int m_inRead = 0;
    QByteArray m_out;           // replies; sent up to m_outSent
    int m_outSent = 0;
    bool m_closing = false;     // no more requests; closing once the output has left
    bool m_paused = false;
    bool m_closed = false;
    bool m_inPass = false;      // readPass is running
};

} // namespace diagserver
