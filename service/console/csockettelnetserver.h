#pragma once

#include "service/core/ctcplistener.h"

#include <QHostAddress>
#include <QPointer>

class QTcpSocket;

class CTelnetConsole;
class CClientTelnetSocket;

// The telnet listener of the host console: one client at a time.
//
// It listens on the given address (the setting "telnet_address", loopback by
// default) and port. A connection that arrives while a client is served gets
// the line "Console busy, try again later." and is closed at once; a client
// whose peer has already closed does not count as served. A client
// that sends nothing for the idle time-out is told so and disconnected, so an
// idle peer cannot hold the only slot.
//
// The owner (the system core) is the Qt parent; the system core normally
// deletes the server with deleteLater when telnet is switched off or the
// service stops. Deleting the server closes a connected client and detaches
// the console from it.
class CSocketTelnetServer : public CTcpListener
{
    Q_OBJECT
public:
    // Idle time-out of a client before CV_TIME_SCALE is applied.
    static const int DefaultIdleTimeoutMs = 10 * 60 * 1000;

    CSocketTelnetServer(CTelnetConsole* console, quint16 port,
                        const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                        QObject* owner = nullptr);
    ~CSocketTelnetServer() override;

    CTelnetConsole* console() const;
    // The served client, or null.
    CClientTelnetSocket* client() const;
    bool hasClient() const;
    int clientCount() const { return m_clientCount; }

    // Detaches the console from the client and closes the connection (the
    // client socket is deleted later). Nothing without a client.
    void closeClient();

    // Idle time-out in milliseconds before scaling; 0 switches it off. Applies
    // to clients accepted afterwards.
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    int idleTimeout() const { return m_idleTimeoutMs; }

signals:
    void newConnect(CClientTelnetSocket* client);

public slots:
    void slotConnectionClosed();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void refuse(qintptr socketDescriptor);
    void retire(QTcpSocket* socket);

    QPointer<CTelnetConsole> m_console;
    QPointer<CClientTelnetSocket> m_client;
    int m_clientCount = 0;
    int m_idleTimeoutMs = DefaultIdleTimeoutMs;
};
