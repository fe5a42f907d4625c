/*
 * A TCP client for the console's telnet listener that never blocks the thread. Every wait polls
 * the socket and yields to the event loop in 5 ms steps through QTest::qWait, giving up after
 * WaitMs. Received bytes collect in m_pending. readUntil, readAtLeast and drain hand over
 * everything collected and clear it. waitClosed only adds to it, so its bytes go to the next read.
 */
#include "telnetclient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTest>

TelnetClient::TelnetClient() = default;

TelnetClient::~TelnetClient()
{
    // abort drops the connection at once without waiting for unsent bytes.
    socket.abort();
}

bool TelnetClient::connectTo(quint16 port)
{
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QElapsedTimer timer;
    timer.start();
    while (socket.state() != QAbstractSocket::ConnectedState && timer.elapsed() < WaitMs) {
        // A refused connection drops back to unconnected and ends the wait early.
        if (socket.state() == QAbstractSocket::UnconnectedState)
            return false;
        QTest::qWait(5);
    }
    return socket.state() == QAbstractSocket::ConnectedState;
}

void TelnetClient::send(const QByteArray& bytes)
{
    socket.write(bytes);
    // flush pushes the bytes to the socket now instead of at the next event-loop turn.
    socket.flush();
}

QByteArray TelnetClient::readUntil(const QByteArray& suffix)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        m_pending += socket.readAll();
        // The loop stops on the suffix, on timeout, or when the peer has closed and nothing is
        // left. Each case returns everything collected, so callers must check the suffix
        // themselves. The suffix is only matched at the very end, so extra bytes after it keep the
        // loop waiting.
        if (m_pending.endsWith(suffix) || timer.elapsed() > WaitMs
            || (socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0))
            break;
        QTest::qWait(5);
    }
    const QByteArray result = m_pending;
    m_pending.clear();
    return result;
}

QByteArray TelnetClient::readBanner()
{
    // The closing rule is CR LF, 75 dashes and then the prompt.
    return readUntil("\r\n" + QByteArray(75, '-') + "=>");
}

QByteArray TelnetClient::command(const QByteArray& line, const QByteArray& prompt)
{
    send(line + "\r\n");
    return readUntil(prompt);
}

bool TelnetClient::waitClosed()
{
    QElapsedTimer timer;
    timer.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < WaitMs) {
        m_pending += socket.readAll();
        QTest::qWait(5);
    }
    m_pending += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
}

QByteArray TelnetClient::readAtLeast(int n)
{
    QElapsedTimer timer;
    timer.start();
    // May return more than n bytes, because each readAll takes everything available.
    while (m_pending.size() < n && timer.elapsed() < WaitMs) {
        m_pending += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState)
            break;
        if (m_pending.size() < n)
            QTest::qWait(5);
    }
    const QByteArray result = m_pending;
    m_pending.clear();
    return result;
}

QByteArray TelnetClient::drain(int ms)
{
    // The whole pause runs before the one read, so bytes arriving later stay for the next call.
    QTest::qWait(ms);
    m_pending += socket.readAll();
    const QByteArray result = m_pending;
    m_pending.clear();
    return result;
}

bool TelnetClient::isConnected() const
{
    return socket.state() == QAbstractSocket::ConnectedState;
}
