#pragma once

#include "service/console/cconfigcommand.h"
#include "service/console/ccvconsole.h"

#include <QPointer>
#include <QTcpSocket>

class CCv740Service;
class CPropertyObject;

// The console bound to one telnet connection. Output goes to the connected
// client's socket ("\n" sent as CR LF, Latin-1 bytes) and is dropped while no
// client is connected, or while the client leaves more than MaxPendingOutput
// bytes unread; the console variable "output" has no effect here.
//
// Output is sent without waiting for a later pass of the event loop: output
// written between beginOutput() and the matching endOutput() (a pass of the
// client's input, a line run by execute) leaves in one piece at the outermost
// endOutput(), any other output as soon as it is written, in order.
//
// Threads: the console, its tree and the client socket live on the main
// thread. Lines run there only: execute() called on another thread is queued
// to the console's thread (and answers 0), and output produced on another
// thread is queued the same way, in the order it was produced.
//
// The constructor builds the group "system" with its command "config"
// (CTelnetConfig); setService connects that command's configChanged signal to
// the service's slotConfigChanged.
class CTelnetConsole : public CCVConsole
{
    Q_OBJECT
public:
    // Output waiting for a client beyond this many bytes is dropped.
    static const qint64 MaxPendingOutput = 4 * 1024 * 1024;

    explicit CTelnetConsole(QObject* parent = nullptr, const char* name = nullptr);
    ~CTelnetConsole() override;

    // A typed line (line language of the console root). Queued to the
    // console's thread when called elsewhere. An empty line does nothing here
    // (the telnet line editor, not a read loop, feeds this console).
    int execute(const QString& line) override;
    void output(const QString& text) override;
    // Writes the prompt and waits (bounded) for the next bytes of the client;
    // 1 without a client or when nothing arrives. The line editor of
    // CClientTelnetSocket is the normal way lines reach this console.
    int readLine(QString& line, const QString& prompt) override;

    virtual void printBanner();
    virtual void printPrompt();
    // Stores the service; connects "system config" to its slotConfigChanged.
    virtual void setService(CCv740Service* service);
    // The connected client's socket, or null to detach.
    virtual void setSocket(QTcpSocket* socket);
    // Holds output back until the matching endOutput(); they nest.
    void beginOutput();
    // Sends what was held back when the outermost span ends.
    void endOutput();

    CCv740Service* service() const { return m_service; }
    // The service as a property object (its settings), or null.
    CPropertyObject* serviceObject() const;
    // The telnet console a tree node belongs to (its console root), or null.
    static CTelnetConsole* of(CConsoleObject* node);
    // The service of the telnet console a node belongs to; null when the node
    // has no console parent or the console has no service.
    static CCv740Service* serviceOf(CConsoleObject* node);
    QTcpSocket* socket() const { return m_socket.data(); }
    bool hasClient() const;

    // The command "config" of the group "system".
    CConfigCommand* configCommand() const { return m_config.data(); }

    // True on the thread the console lives on.
    bool onConsoleThread() const;

private:
    void writeToClient(const QString& text);

    CCv740Service* m_service = nullptr;
    QPointer<QTcpSocket> m_socket;
    QPointer<CConfigCommand> m_config;
    bool m_outputDropped = false;
    int m_outputDepth = 0;
};
