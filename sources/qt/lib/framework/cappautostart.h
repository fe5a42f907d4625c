#pragma once

#include <QString>
#include <QStringList>

// Registering a program to start again at the next log-on.
//
// The record is the Windows one: the string value "Corvane" + application
// name, holding the start command, below the key
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Run" (or "...\RunOnce") of HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE in the registry stand-in. What makes the program start
// on Linux is the XDG autostart entry of the same name
// (platform/autostart/README.md), written and removed together with it.
class CAppAutostart
{
public:
    struct Request
    {
        QString appName;      // application name
        QString exeFile;      // the executable, absolute
        QString commandLine;  // the rebuilt command line (CCmdParam::commandLine)
        bool runOnce = false;
        bool machineWide = false;
        bool win9x = false;   // Windows 95, 98 and ME always use the machine's key
    };

    static QString valueName(const QString& appName);
    static QString runKey(bool runOnce);

    // A quote mark, the executable, a quote mark, a blank and the command line.
    static QString command(const QString& exeFile, const QString& commandLine);

    // The start script written when the environment variable TEMPSYSPATH is
    // set and not empty: the Linux form of the Windows batch file (a POSIX
    // shell script: it adds TEMPSYSPATH to PATH, exports TEMPSYSPATH, runs
    // the program with the arguments of the command line, and exits).
    static QString scriptFileName(const QString& tempSysPath, const QString& appName);
    static QByteArray scriptContent(const QString& tempSysPath, const QString& exeFile, const QString& commandLine);
    // The script's start line: the program and the arguments, each quoted for the shell.
    static QString scriptCommand(const QString& exeFile, const QString& commandLine);
    // text in single quotes for the shell ("'" becomes "'\''").
    static QString shellQuote(const QString& text);

    // Writes the start script when TEMPSYSPATH asks for it (in that directory
    // made absolute), then the registry value and the XDG entry; returns the
    // command registered: the script when it was written, otherwise the
    // program itself. Failures are not reported; the trace shows what was
    // attempted.
    static QString registerAutostart(const Request& request);
    // Deletes the value from the "RunOnce" and "Run" keys of HKEY_CURRENT_USER
    // and then of HKEY_LOCAL_MACHINE, and the matching XDG entries.
    static void removeAutostart(const QString& appName);
    // The program was started by its run-once entry: removes the "RunOnce"
    // value of both hives and the run-once XDG entries, as Windows deletes a
    // RunOnce value when it runs it.
    static void consumeRunOnce(const QString& appName);

    // The arguments of a command line split as the system splits a start
    // command (double quotes group, a quote mark inside a word is removed).
    static QStringList splitCommandLine(const QString& commandLine);
};
