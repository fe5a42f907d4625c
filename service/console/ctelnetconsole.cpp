/*
 * Implements the console bound to one telnet client. execute and output hop to the console's
 * thread when called elsewhere, and writeToClient turns text into CR LF Latin-1 bytes on the
 * current socket. beginOutput and endOutput keep a nesting counter that holds back per-write
 * flushes, so the output of a whole line leaves at the outermost end. setSocket and setService
 * rebind the client and the config-changed wiring. The static of and serviceOf let any tree node
 * find its console and service.
 */
#include "service/console/ctelnetconsole.h"

#include "service/console/ctelnetconfig.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>

namespace {

// How long readLine waits for the client's next bytes.
const int ReadLineWaitMs = 60 * 1000;

} // namespace

CTelnetConsole::CTelnetConsole(QObject* parent, const char* name)
    : CCVConsole(parent, name)
{
    // The console is the Qt parent of the group and of config. m_config is kept as a QPointer so
    // setService can tell whether config still exists.
    CConsoleCommand* system = new CConsoleCommand(QStringLiteral("System group."), this);
    system->setGroup(true);
    CTelnetConfig* config = new CTelnetConfig(this);
    system->addCommand(QStringLiteral("config"), config);
    addCommand(QStringLiteral("system"), system);
    m_config = config;
}

CTelnetConsole::~CTelnetConsole() = default;

bool CTelnetConsole::onConsoleThread() const
{
    return QThread::currentThread() == thread();
}

int CTelnetConsole::execute(const QString& line)
{
    if (!onConsoleThread()) {
        // The caller gets eConsoleOk at once; the real result of the queued line is lost.
        QMetaObject::invokeMethod(
            this, [this, line]() { execute(line); }, Qt::QueuedConnection);
        return eConsoleOk;
    }
    // An empty line returns before beginOutput, so it causes no flush.
    if (line.isEmpty())
        return eConsoleOk;
    // execute may nest (a command running lines); only the outermost endOutput flushes.
    beginOutput();
    const int result = CCVConsole::execute(line);
    endOutput();
    return result;
}

void CTelnetConsole::output(const QString& text)
{
    if (!onConsoleThread()) {
        // The socket belongs to the console's thread; the text is written
        // there, to whichever client is connected by then.
        QMetaObject::invokeMethod(
            this, [this, text]() { writeToClient(text); }, Qt::QueuedConnection);
        return;
    }
    writeToClient(text);
}

void CTelnetConsole::writeToClient(const QString& text)
{
    QTcpSocket* client = m_socket.data();
    // With no client, a socket that is not connected, or empty text, the text is dropped, not kept
    // for later.
    if (!client || client->state() != QAbstractSocket::ConnectedState || text.isEmpty())
        return;
    // A peer that reads nothing cannot make the console hold its output
    // without bound: past the limit, output to it is dropped.
    if (client->bytesToWrite() > MaxPendingOutput) {
        if (!m_outputDropped)
            trace("CV740TELNET") << "Telnet client does not read; console output dropped.";
        m_outputDropped = true;
        return;
    }
    m_outputDropped = false;
    QString wire = text;
    wire.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    client->write(wire.toLatin1());
    // Outside any begin/end span each write is flushed at once; inside one, the write waits for
    // endOutput.
    if (m_outputDepth == 0)
        client->flush();
}

void CTelnetConsole::beginOutput()
{
    ++m_outputDepth;
}

void CTelnetConsole::endOutput()
{
    // An endOutput at depth 0 still flushes; only an inner end, with depth still above 0, returns
    // early.
    if (m_outputDepth > 0 && --m_outputDepth > 0)
        return;
    QTcpSocket* client = m_socket.data();
    if (client && client->state() == QAbstractSocket::ConnectedState && client->bytesToWrite() > 0)
        client->flush();
}

int CTelnetConsole::readLine(QString& line, const QString& prompt)
{
    line.clear();
    QTcpSocket* client = m_socket.data();
    // Runs only on the console thread, because waitForReadyRead blocks the thread that owns the
    // socket.
    if (!client || !onConsoleThread())
        return 1;
    output(prompt);
    client->flush();
    // Bytes already buffered are taken without waiting; otherwise the call blocks for up to a
    // minute.
    if (client->bytesAvailable() == 0 && !client->waitForReadyRead(ReadLineWaitMs))
        return 1;
    // At most LineBufferSize bytes are read in one go, which may hold part of a line or more than
    // one.
    line = typedLine(client->read(LineBufferSize));
    return 0;
}

void CTelnetConsole::printBanner()
{
    output(QStringLiteral("Default Corvane telnet console\n"));
}

void CTelnetConsole::printPrompt()
{
    output(groupPath() + prompt());
}

void CTelnetConsole::setService(CCv740Service* service)
{
    // The old service's connection is removed first, so repeated setService calls do not stack
    // connections.
    if (m_service && m_config)
        QObject::disconnect(m_config.data(), &CConfigCommand::configChanged, m_service, nullptr);
    m_service = service;
    if (m_service && m_config)
        connect(m_config.data(), &CConfigCommand::configChanged, m_service,
                &CCv740Service::slotConfigChanged);
}

void CTelnetConsole::setSocket(QTcpSocket* socket)
{
    m_socket = socket;
    // A new session starts at the root group, not where the last one left.
    if (socket)
        setGroupPath(QString());
}

bool CTelnetConsole::hasClient() const
{
    return !m_socket.isNull();
}

CPropertyObject* CTelnetConsole::serviceObject() const
{
    return m_service;
}

CTelnetConsole* CTelnetConsole::of(CConsoleObject* node)
{
    return node ? qobject_cast<CTelnetConsole*>(node->consoleRoot()) : nullptr;
}

CCv740Service* CTelnetConsole::serviceOf(CConsoleObject* node)
{
    // A node not yet in the tree (no console parent) gets null even when its root has a service.
    if (!node || !node->consoleParent())
        return nullptr;
    CTelnetConsole* console = of(node);
    return console ? console->service() : nullptr;
}
