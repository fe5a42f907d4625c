#pragma once

#include "sources/qt/lib/net/diagpacket.h"

#include <QTcpSocket>

#include <memory>

// The diagnostics program's end of the diagnostics protocol.
//
// Naming: the host service has a class of the same name for the server's side
// of one connection. The two live in their own namespaces so that both can be
// linked into one binary: this one is diagclient::CDiagClientSocket, the
// server's is diagserver::CDiagClientSocket. Code of the diagnostics program
// writes `using diagclient::CDiagClientSocket;` in its own source files (never
// in a header that the service could include).
namespace diagclient {

// A TCP socket that sends request packets and cuts the byte stream coming back
// into packets, handed one at a time to dataReceived(). It knows nothing of
// the meaning of requests and replies.
//
// After an established connection closes (the peer closed it, or it was
// closed here), the socket deletes itself through the event loop; its owner,
// which also receives disconnected(), must drop its pointer then. A connection
// attempt that fails only reports an error, so the same socket may try again.
class CDiagClientSocket : public QTcpSocket
{
    Q_OBJECT
public:
    // A socket with that parent; a descriptor above 0 is taken over, 0 means
    // none (the caller connects with connectToHost()).
    explicit CDiagClientSocket(int socket = 0, QObject* parent = nullptr);
    ~CDiagClientSocket() override;

    // Writes one packet in one write when connected: the get marker 0x50
    // whatever the packet's control byte holds, its request type, request id
    // and sender id, the big-endian length, then the body. In any other state
    // nothing is written. Always 0; the caller keeps its packet.
    int send(const REQUEST_PACKET* packet);
    // send() of a packet with these header bytes, sender id 0, empty body.
    int sendRequest(quint8 control, quint8 reqtype, quint8 reqid);

signals:
    // Once per received packet, synchronously: the packet belongs to the socket
    // and is freed when the emission returns, so receivers copy what they need
    // (connect directly only). Its data area is at least the largest fixed
    // reply long and zero past the body.
    void dataReceived(PREQUEST_PACKET packet);

private slots:
    void slotReadClient();
    void slotConnectionClosed();

private:
    // Traces by the control byte, then emits. False when a receiver deleted
    // the socket.
    bool deliver(std::unique_ptr<REQUEST_PACKET> packet);

    std::unique_ptr<REQUEST_PACKET> m_pending;   // header read, body incomplete
    quint32 m_received = 0;                      // body bytes of m_pending read so far
};

} // namespace diagclient
