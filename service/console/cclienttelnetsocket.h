#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>

class CSocketTelnetServer;
class CTelnetConsole;

// One telnet connection with its line editor.
//
// Bytes are taken one by one: CR ends a line (an LF or NUL after it is
// ignored, so "\r\n" and "\r\0" are one line end), LF and TAB are ignored,
// backspace and DEL remove the last character (echoing blank + backspace),
// telnet IAC sequences (commands, option negotiation, sub-negotiation) are
// removed ("IAC IAC" stands for the byte 255). Typed characters are not echoed.
// A line longer than MaxLineLength is refused as a whole with a message. The
// line "exit" ends the connection.
class CClientTelnetSocket : public QTcpSocket
{
    Q_OBJECT
public:
    // Longest line the editor keeps.
    static const int MaxLineLength = 512;

    // Takes over the descriptor, binds the console to this connection and
    // prints the banner. idleTimeoutMs is scaled by CV_TIME_SCALE; 0 = none.
    CClientTelnetSocket(qintptr socketDescriptor, CSocketTelnetServer* server,
                        int idleTimeoutMs = 0);
    ~CClientTelnetSocket() override;

    // The line typed so far.
    QString lineBuffer() const { return QString::fromLatin1(m_line); }

signals:
    // The connection ended: "exit", the peer closed it, or the idle time-out.
    // Emitted once.
    void connectionClosed();

public slots:
    void slotReadClient();

private:
    void handleByte(uchar byte);
    void endLine();
    void closeConnection();
    void slotIdle();
    void slotDisconnected();
    CTelnetConsole* console() const;

    enum TelnetState { Data, Iac, Option, Sub, SubIac };

    CSocketTelnetServer* m_server;
    QByteArray m_line;
    bool m_tooLong = false;
    bool m_afterCr = false;
    TelnetState m_telnet = Data;
    bool m_closed = false;
    QTimer m_idle;
};
