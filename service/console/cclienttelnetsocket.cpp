#include "service/console/cclienttelnetsocket.h"

#include "service/console/csockettelnetserver.h"
#include "service/console/ctelnetconsole.h"
#include "sources/qt/lib/kernel/cvtime.h"

#include <QPointer>

namespace {

// Telnet commands (RFC 854).
const uchar TelnetSe = 240;
const uchar TelnetSb = 250;
const uchar TelnetWill = 251;
const uchar TelnetDont = 254;
const uchar TelnetIac = 255;

const uchar Backspace = 8;
const uchar Tab = 9;
const uchar LineFeed = 10;
const uchar CarriageReturn = 13;
const uchar Delete = 0x7f;

} // namespace

CClientTelnetSocket::CClientTelnetSocket(qintptr socketDescriptor, CSocketTelnetServer* server,
                                         int idleTimeoutMs)
    : QTcpSocket(server)
    , m_server(server)
{
    connect(this, &QTcpSocket::readyRead, this, &CClientTelnetSocket::slotReadClient);
    connect(this, &QTcpSocket::disconnected, this, &CClientTelnetSocket::slotDisconnected);
    if (!setSocketDescriptor(socketDescriptor)) {
        // Not served: the server sees the closed state and lets it go.
        m_closed = true;
        return;
    }

    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &CClientTelnetSocket::slotIdle);
    if (idleTimeoutMs > 0) {
        m_idle.setInterval(cvtime::scaled(idleTimeoutMs));
        m_idle.start();
    }

    if (CTelnetConsole* c = console()) {
        c->setSocket(this);
        c->printBanner();
    }
}

// The socket base emits disconnected() while it is torn down; by then this
// class is gone, so its own slots are detached first.
CClientTelnetSocket::~CClientTelnetSocket()
{
    QObject::disconnect(this, nullptr, this, nullptr);
    m_closed = true;
}

CTelnetConsole* CClientTelnetSocket::console() const
{
    return m_server ? m_server->console() : nullptr;
}

void CClientTelnetSocket::slotReadClient()
{
    if (m_closed)
        return;
    if (m_idle.interval() > 0)
        m_idle.start();

    // A command may close this connection (exit, a changed telnet port, a
    // stop); bytes after that are not looked at.
    QPointer<CClientTelnetSocket> self(this);
    while (self && !m_closed && bytesAvailable() > 0) {
        char byte = 0;
        if (!getChar(&byte))
            break;
        handleByte(uchar(byte));
    }
}

void CClientTelnetSocket::handleByte(uchar byte)
{
    // Telnet commands and option negotiation are removed from the stream.
    switch (m_telnet) {
    case Data:
        if (byte == TelnetIac) {
            m_telnet = Iac;
            return;
        }
        break;
    case Iac:
        if (byte == TelnetIac) {
            m_telnet = Data;
            break; // "IAC IAC" is the data byte 255
        }
        if (byte >= TelnetWill && byte <= TelnetDont)
            m_telnet = Option;
        else if (byte == TelnetSb)
            m_telnet = Sub;
        else
            m_telnet = Data;
        return;
    case Option:
        m_telnet = Data;
        return;
    case Sub:
        if (byte == TelnetIac)
            m_telnet = SubIac;
        return;
    case SubIac:
        m_telnet = (byte == TelnetSe) ? Data : Sub;
        return;
    }

    const bool afterCr = m_afterCr;
    m_afterCr = false;
    switch (byte) {
    case Backspace:
    case Delete:
        if (!m_line.isEmpty()) {
            m_line.chop(1);
            write("\x20\x08", 2);
        }
        return;
    case Tab:
    case LineFeed:
        return;
    case 0:
        if (afterCr)
            return; // "CR NUL" is a plain carriage return
        break;
    case CarriageReturn:
        m_afterCr = true;
        endLine();
        return;
    default:
        break;
    }

    if (m_tooLong)
        return;
    if (m_line.size() >= MaxLineLength) {
        m_tooLong = true;
        m_line.clear();
        return;
    }
    m_line.append(char(byte));
}

void CClientTelnetSocket::endLine()
{
    const QByteArray line = m_line;
    const bool tooLong = m_tooLong;
    m_line.clear();
    m_tooLong = false;

    if (!tooLong && line == "exit") {
        closeConnection();
        return;
    }

    CTelnetConsole* c = console();
    if (!c)
        return;
    QPointer<CTelnetConsole> guard(c);
    if (tooLong)
        c->output(QStringLiteral("Line too long (more than %1 characters), ignored.\n")
                      .arg(MaxLineLength));
    else if (!line.isEmpty())
        c->execute(QString::fromLatin1(line));
    if (guard)
        guard->printPrompt();
}

void CClientTelnetSocket::slotIdle()
{
    if (m_closed)
        return;
    write("\r\nIdle time-out, connection closed.\r\n");
    closeConnection();
}

void CClientTelnetSocket::closeConnection()
{
    if (m_closed)
        return;
    m_closed = true;
    m_idle.stop();
    flush();
    disconnectFromHost();
    emit connectionClosed();
}

void CClientTelnetSocket::slotDisconnected()
{
    if (m_closed)
        return;
    m_closed = true;
    m_idle.stop();
    emit connectionClosed();
}
