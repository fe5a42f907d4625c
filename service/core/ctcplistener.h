#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

// The TCP listener of the host service's front ends (telnet console,
// diagnostics server, host-peer server): a QTcpServer that accepts on its own.
//
// QTcpServer retries a failed accept at once, or gives up for good, depending
// on what its socket engine last recorded; with no descriptor left (EMFILE,
// ENFILE) a waiting connection then keeps the event loop busy, or leaves the
// listener deaf after the descriptors are free again. This listener takes
// the readiness of its listening socket from QTcpServer's own watch and
// accepts itself: each connection goes to incomingConnection (then
// newConnection is emitted, as QTcpServer does). When an accept fails for any
// reason other than "nothing waits" or a connection lost before it was taken,
// accepting pauses for a short while (MinBackoffMs, doubling up to
// MaxBackoffMs, scaled by CV_TIME_SCALE), the failure is traced once per
// shortage under the server's trace source, and accepting resumes by itself;
// the shortage is over once every waiting connection has been taken. The
// connections that wait meanwhile stay in the system's queue and are served
// once descriptors are free.
//
// Subclasses override incomingConnection (nothing goes to the queue of pending
// connections) and call listen() and close() of this class.
class CTcpListener : public QTcpServer
{
    Q_OBJECT
public:
    // The pause after a failed accept, before CV_TIME_SCALE: the first one,
    // and the longest one while the failures go on.
    static constexpr int MinBackoffMs = 100;
    static constexpr int MaxBackoffMs = 1000;

    // traceSource names the server in the trace ("CV740TELNET", ...).
    explicit CTcpListener(const char* traceSource, QObject* parent = nullptr);
    ~CTcpListener() override;

    // QTcpServer::listen, then accepting is this object's own.
    bool listen(const QHostAddress& address = QHostAddress::Any, quint16 port = 0);
    // Stops listening (also ends a pause).
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void acceptWaiting();
    void slotResume();
    // Accepting pauses after a failed accept with that errno.
    void backOff(int error);
    // Forgets a pause and a shortage.
    void reset();
    // True while this server listens on the socket it watches.
    bool stillListening() const { return m_watch && isListening(); }

    QByteArray m_traceSource;
    // QTcpServer's watch of the listening socket, whose readiness this
    // object handles; it goes with the socket.
    QPointer<QSocketNotifier> m_watch;
    QTimer m_backoff;
    int m_delayMs = 0;
    // A failure has been traced and the queue has not been emptied since.
    bool m_failing = false;
};
