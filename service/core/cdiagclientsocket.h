#pragma once

#include "sources/qt/lib/net/diagpacket.h"

#include <QByteArray>
#include <QTcpSocket>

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
// packet that has arrived and sends the pass's responses at once. A request
// body longer than the largest legal one is answered with error 3 and the
// connection is closed. A peer that does not read its replies stops being
// read once the unsent output passes CDiagSocketServer::MaxOutputBacklog,
// until it drains.
//
// The Qt parent is always the server. When the peer closes, the connection
// leaves the server's list and deletes itself through the event loop.
class CDiagClientSocket : public QTcpSocket
{
    Q_OBJECT
public:
    CDiagClientSocket(qintptr socket, CDiagSocketServer* server);
    ~CDiagClientSocket() override;

    CDiagSocketServer* server() const;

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

public slots:
    void slotUsbError(CCvUsb* modem, unsigned long code);

private slots:
    void slotReadClient();
    void slotConnectionClosed();
    void slotKDSLStateNotify(CCvUsb* modem, unsigned char state);
    void slotConfigured(CCvUsb* modem);
    void slotBytesWritten();

private:
    // The server connects the modem's signals to the notification slots.
    friend class ::CDiagSocketServer;

    void socketClosed();
    void writePacket(const QByteArray& packet);
    // Handles the whole packets waiting, until none is left or the peer's
    // backlog stops it.
    void readPackets();

    bool m_closing = false;   // refused an oversized packet; closing after the error is sent
    bool m_paused = false;
    bool m_closed = false;
    bool m_inPass = false;    // slotReadClient is running
};

} // namespace diagserver
