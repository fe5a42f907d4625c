#pragma once

#include "service/console/cconsoleobject.h"

#include <QPointer>
#include <memory>

class QFile;
class QIODevice;

// The console root: it keeps the user's group path and turns a typed line into
// a walk down the tree, printing the message of the result. Its own named
// properties are the console variables (names beginning with '_' are system
// variables).
//
// Standard mode: execute("") reads lines from the input device and writes
// prompts and output to the output device (process standard input and output
// unless others are set). The console variable "output" may name a file that
// output is appended to instead; it must lie inside the file-system root that
// the console's owner sets, anything else falls back to standard output with a
// message. The telnet console replaces readLine and output.
//
// The tree has no lock: lines are run on the console's own thread only.
class CCVConsole : public CConsoleObject
{
    Q_OBJECT
public:
    // What readLine returns when the input ends or cannot be read.
    enum { ReadEndOfInput = -1 };
    // The line buffer of the standard mode: a line and its line end.
    static const int LineBufferSize = 512;

    explicit CCVConsole(QObject* parent = nullptr, const char* name = nullptr);
    ~CCVConsole() override;

    // A typed line: ":" alone returns to the root, a leading ':' makes the
    // line absolute, any other line is relative to the group path. A reached
    // group is entered. An empty line runs the interactive loop.
    int execute(const QString& line) override;
    void output(const QString& text) override;
    QString envVariable(const QString& name) const override;
    void setEnvVariable(const QString& name, const QString& value) override;
    void enterGroup(const QString& name) override;
    void setGroupPath(const QString& path) override;
    void leaveGroup() override;
    QString groupPath() const override;

    // Writes the prompt and reads one line (without its line end). 0 on
    // success; ReadEndOfInput at the end of the input.
    virtual int readLine(QString& line, const QString& prompt);
    // Runs the node dispatch of the console itself on line and prints the
    // message of the result.
    virtual int executeAndReport(const QString& line);

    // The message printed for a result, empty for none.
    static QString resultMessage(int result, const QString& line);
    // A typed line as text: its bytes as Latin-1, each NUL byte left out (a
    // no-operation character, never the end of the line).
    static QString typedLine(const QByteArray& bytes);

    // Standard-mode devices; not owned. Null restores the process's standard
    // input or output.
    void setInputDevice(QIODevice* device);
    void setOutputDevice(QIODevice* device);

    // The directory that the "output" variable's file must lie in; relative
    // names are taken from it. Empty: no output file is allowed.
    void setFileSystemRoot(const QString& path);
    QString fileSystemRoot() const { return m_fileSystemRoot; }

private:
    int runLine(const QString& line);
    int interactiveLoop();
    QIODevice* inputDevice();
    QIODevice* outputDevice();
    void writeStandard(const QString& text);
    // The canonical path of the output file, or empty with the reason.
    QString outputFilePath(const QString& name, QString* refusal) const;

    QString m_groupPath;
    QString m_fileSystemRoot;
    QPointer<QIODevice> m_input;
    QPointer<QIODevice> m_output;
    std::unique_ptr<QFile> m_stdin;
    std::unique_ptr<QFile> m_stdout;
    // The "output" value last refused, so its message is printed once.
    QString m_refusedOutput;
};
