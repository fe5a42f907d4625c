#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>

class CSocketTelnetServer;
class CTelnetConsole;

// One telnet connection with its line editor.
//
// Bytes are taken one by one: CR ends a line (so "\r\n" and "\r\0" are one
// line end), LF and TAB are ignored, NUL is dropped wherever it comes (the
// telnet no-operation character; it never cuts a line), backspace and DEL
// remove the last character (echoing blank + backspace), telnet IAC sequences
// (commands, option negotiation, sub-negotiation) are removed ("IAC IAC"
// stands for the byte 255). No byte of a sub-negotiation reaches the line;
// one that runs past MaxSubnegotiation bytes without "IAC SE" is a protocol
// error: the peer is told so in one line and the connection ends. Typed
// characters are not echoed. A line longer than MaxLineLength is refused as a
// whole with a message. The line "exit" ends the connection.
//
// The output of one pass of input (replies, prompts, echoes) is sent at the
// end of that pass, in one piece, not left for a later pass of the event loop.
class CClientTelnetSocket : public QTcpSocket
{
    Q_OBJECT
public:
    // Longest line the editor keeps.
    static const int MaxLineLength = 512;
    // Longest sub-negotiation: bytes between "IAC SB" and "IAC SE".
    static const int MaxSubnegotiation = 64;

    // Takes over the descriptor, binds the console to this connection and
    // prints the banner. idleTimeoutMs is scaled by CV_TIME_SCALE; 0 = none.
    CClientTelnetSocket(qintptr socketDescriptor, CSocketTelnetServer* server,
                        int idleTimeoutMs = 0);
    ~CClientTelnetSocket() override;

    // The line typed so far.
    QString lineBuffer() const { return QString::fromLatin1(m_line.constData(), m_line.size()); }

    // When the peer has already closed its end (the close may not have been
    // read yet), handles what it sent before that and ends this connection,
    // so that its slot is free. The server calls it when a new connection
    // comes in while this one is counted. Nothing while a pass of input of
    // this connection is running.
    void finishIfPeerClosed();

signals:
    // The connection ended: "exit", the peer closed it, or the idle time-out.
    // Emitted once.
    void connectionClosed();

public slots:
    void slotReadClient();

private:
    void handleByte(uchar byte);
    bool handleTelnetByte(uchar byte);
    void countSubnegotiation(int bytes);
    bool peerHasClosed() const;
    void endLine();
    void closeConnection();
    void slotIdle();
    void slotDisconnected();
    CTelnetConsole* console() const;

    enum TelnetState { Data, Iac, Option, Sub, SubIac };

    CSocketTelnetServer* m_server;
    QByteArray m_line;
    bool m_tooLong = false;
    TelnetState m_telnet = Data;
    int m_subLength = 0;
    bool m_closed = false;
    bool m_inPass = false;
    QTimer m_idle;
};
