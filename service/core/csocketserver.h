#pragma once

#include "service/core/ctcplistener.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>

class CClientSocket;
class CCv740Service;

// The host-peer message server ("winhost"): a TCP listener on port 2000 for a
// host-side peer program. It serves one connection at a time; a connection
// that arrives while a client is served is closed at once. Each served
// connection is a CClientSocket, a Qt child of the server.
//
// The system core is the Qt parent: the clients reach its system log and its
// served device through service(). The server, its client and every slot
// live on the main thread; clearClientDevice() may be called from any thread.
//
// The per-arrival trace of the clients goes through one limiter of the server
// (at most one arrival traced per interval, the skipped ones counted), so a
// chatty or reconnecting peer cannot flood the trace.
class CSocketServer : public CTcpListener
{
    Q_OBJECT
public:
    static constexpr quint16 Port = 2000;
    static constexpr int DefaultTraceIntervalMs = 1000;

    // Listens on address:port (port 0 takes a free one; the service always
    // uses 2000). A failed bind traces "Failed to bind to port <port>" and the
    // object stays, accepting nothing.
    explicit CSocketServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                           QObject* parent = nullptr, quint16 port = Port);
    ~CSocketServer() override;

    // The port asked for (serverPort() is 0 when the bind failed).
    quint16 port() const { return m_port; }
    // The system core (the Qt parent), or null.
    CCv740Service* service() const;
    // The served client, or null.
    CClientSocket* client() const { return m_client; }
    // 0 or 1.
    int clientCount() const { return m_clientCount; }

    // Makes the served client forget its device (the device is going away).
    // Any thread.
    void clearClientDevice();

    // The shortest time between two traced arrivals; 0 traces every one.
    void setTraceInterval(int ms) { m_traceIntervalMs = ms; }
    int traceInterval() const { return m_traceIntervalMs; }
    // True when an arrival may be traced now; skipped receives the number of
    // arrivals not traced since the last traced one. Main thread.
    bool takeTraceTurn(quint64& skipped);

signals:
    void newConnect(CClientSocket* client);

public slots:
    void slotConnectionClosed();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    quint16 m_port;
    // Guards m_client against clearClientDevice from another thread.
    mutable QMutex m_clientLock;
    CClientSocket* m_client = nullptr;
    int m_clientCount = 0;
    int m_traceIntervalMs = DefaultTraceIntervalMs;
    QElapsedTimer m_lastTrace;
    quint64 m_skippedTraces = 0;
};
