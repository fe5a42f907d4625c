#include "service/console/cclienttelnetsocket.h"

#include "service/console/csockettelnetserver.h"
#include "service/console/ctelnetconsole.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QPointer>

#include <poll.h>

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
        // The banner and the first prompt leave together, now.
        c->beginOutput();
        c->printBanner();
        c->endOutput();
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
    // A pass already running (a command that waits on the event loop) takes
    // the new bytes itself.
    if (m_closed || m_inPass)
        return;
    if (m_idle.interval() > 0)
        m_idle.start();

    // Everything the console writes in this pass goes out once, at its end.
    QPointer<CClientTelnetSocket> self(this);
    QPointer<CTelnetConsole> c(console());
    if (c)
        c->beginOutput();
    m_inPass = true;
    // A command may close this connection (exit, a changed telnet port, a
    // stop); bytes after that are not looked at.
    while (self && !m_closed && bytesAvailable() > 0) {
        char byte = 0;
        if (!getChar(&byte))
            break;
        handleByte(uchar(byte));
    }
    if (self)
        m_inPass = false;
    if (c)
        c->endOutput();
    // Echoes are written to this socket directly.
    if (self && !m_closed && state() == QAbstractSocket::ConnectedState && bytesToWrite() > 0)
        flush();
}

bool CClientTelnetSocket::peerHasClosed() const
{
    if (state() != QAbstractSocket::ConnectedState)
        return true;
    pollfd p = {};
    p.fd = int(socketDescriptor());
    p.events = POLLRDHUP;
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void CClientTelnetSocket::finishIfPeerClosed()
{
    if (m_closed || m_inPass || !peerHasClosed())
        return;
    // The lines the peer sent before its close still run, in order; the read
    // that meets the end of its stream then ends the connection as any close
    // by the peer does. The peer sends nothing more, so this ends.
    QPointer<CClientTelnetSocket> self(this);
    while (self && !m_closed && state() == QAbstractSocket::ConnectedState) {
        const qint64 before = bytesAvailable();
        if (before > 0) {
            slotReadClient();
            if (self && !m_closed && bytesAvailable() >= before)
                break;
        } else if (!waitForReadyRead(0)) {
            break;
        }
    }
    if (self && !m_closed) {
        m_closed = true;
        m_idle.stop();
        abort();
        emit connectionClosed();
    }
}

// Telnet commands and option negotiation are taken out of the stream; true
// when the byte was one of theirs.
bool CClientTelnetSocket::handleTelnetByte(uchar byte)
{
    switch (m_telnet) {
    case Data:
        if (byte != TelnetIac)
            return false;
        m_telnet = Iac;
        return true;
    case Iac:
        if (byte == TelnetIac) {
            m_telnet = Data;
            return false; // "IAC IAC" is the data byte 255
        }
        if (byte >= TelnetWill && byte <= TelnetDont) {
            m_telnet = Option;
        } else if (byte == TelnetSb) {
            m_telnet = Sub;
            m_subLength = 0;
        } else {
            m_telnet = Data;
        }
        return true;
    case Option:
        m_telnet = Data;
        return true;
    case Sub:
        // The IAC may open "IAC SE"; it is counted with the byte after it.
        if (byte == TelnetIac)
            m_telnet = SubIac;
        else
            countSubnegotiation(1);
        return true;
    case SubIac:
        if (byte == TelnetSe) {
            m_telnet = Data;
            return true;
        }
        // "IAC IAC" (an escaped 255) or a stray command: both bytes belong to
        // the sub-negotiation.
        m_telnet = Sub;
        countSubnegotiation(2);
        return true;
    }
    return false;
}

// None of its bytes is ever read as input: one that runs past its longest
// length without "IAC SE" cannot be framed any more, so the session ends.
void CClientTelnetSocket::countSubnegotiation(int bytes)
{
    m_subLength += bytes;
    if (m_subLength <= MaxSubnegotiation || m_closed)
        return;
    trace("CV740TELNET") << "Telnet sub-negotiation longer than " << MaxSubnegotiation
                         << " bytes; connection closed.";
    write(QByteArray("\r\nTelnet protocol error: sub-negotiation longer than ")
          + QByteArray::number(MaxSubnegotiation) + " bytes, connection closed.\r\n");
    closeConnection();
}

void CClientTelnetSocket::handleByte(uchar byte)
{
    if (handleTelnetByte(byte))
        return;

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
    case 0: // no operation (so "CR NUL" is a plain carriage return)
        return;
    case CarriageReturn:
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
        c->execute(CCVConsole::typedLine(line));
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
