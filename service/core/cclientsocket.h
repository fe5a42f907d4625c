#pragma once

#include <QMutex>
#include <QTcpSocket>

class CCvUsb;
class CSocketServer;

// One served connection of the host-peer server. It would carry the 32-byte
// messages of WINHOST_MESSAGE for a device variant that this system never
// creates, so it serves no messages: whatever the peer sends is read in
// bounded pieces and discarded, and an arrival is traced (through the
// server's limiter) with the byte count and, with no served device, the
// warning that nothing is handled.
//
// Construction takes the connected socket, picks up the system core's served
// device and writes "Winhost session started" to the system log. The Qt parent
// is always the server, which deletes the client after its connection closes.
class CClientSocket : public QTcpSocket
{
    Q_OBJECT
public:
    // Bytes the socket buffers from the peer before they are read; the slot
    // reads them in pieces of this size at most.
    static constexpr qint64 ReadChunk = 4096;

    CClientSocket(qintptr socket, CSocketServer* server);
    ~CClientSocket() override;

    CSocketServer* server() const;
    // The served device, or null (always null in this system).
    CCvUsb* device() const;
    // Forgets the served device. Any thread.
    void clearDevice();
    // Bytes read from the peer and dropped so far.
    quint64 bytesDiscarded() const { return m_discarded; }

signals:
    // Text for the system log from the message handling of a served device.
    void logText(const QString& text);

private slots:
    void slotReadClient();

private:
    // Guards the served device against clearDevice from another thread.
    mutable QMutex m_clientLock;
    CCvUsb* m_device = nullptr;
    quint64 m_discarded = 0;
};
