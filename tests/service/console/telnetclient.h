#pragma once

#include <QByteArray>
#include <QTcpSocket>

// A telnet peer for tests: a plain TCP client that waits on the event loop
// (the server runs in the same thread), so the server side keeps working
// while the test waits.
class TelnetClient
{
public:
    // Waits this long (ms) for any expected bytes or state.
    static const int WaitMs = 20000;

    TelnetClient();
    ~TelnetClient();

    bool connectTo(quint16 port);
    void send(const QByteArray& bytes);
    // Everything received until the received bytes end with suffix (or the
    // wait runs out); the bytes returned are consumed.
    QByteArray readUntil(const QByteArray& suffix);
    // What a new session of the host console shows first: readUntil the rule
    // that closes its banner and the first prompt.
    QByteArray readBanner();
    // Sends the line with "\r\n" and reads up to the prompt.
    QByteArray command(const QByteArray& line, const QByteArray& prompt);
    // Waits until the peer has closed the connection; true when it did.
    bool waitClosed();
    // Waits until at least n bytes are there or the connection is closed.
    QByteArray readAtLeast(int n);
    // Whatever has arrived so far, after letting the event loop run a little.
    QByteArray drain(int ms = 50);
    bool isConnected() const;

    QTcpSocket socket;

private:
    QByteArray m_pending;
};
