/*
 * Registers an application to start at log-on, both as a value under the registry's Run or RunOnce
 * key and as an XDG autostart entry, under the same name from valueName, and removes such entries
 * again. registerAutostart builds a command line that quotes the program. When TEMPSYSPATH is set,
 * it writes a shell script instead, which extends PATH, exports TEMPSYSPATH and runs the program,
 * and it registers that script. removeAutostart clears all four combinations of scope and key,
 * while consumeRunOnce clears only the run-once entries.
 */
#include "sources/qt/lib/framework/cappautostart.h"

#include "platform/autostart/xdgautostart.h"
#include "platform/safefile/csafefile.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
const char* const kTraceSource = "app";
} // namespace

QString CAppAutostart::valueName(const QString& appName)
{
    // The same name is written, deleted and consumed, so every method derives it here.
    return QStringLiteral("Corvane") + appName;
}

QString CAppAutostart::runKey(bool runOnce)
{
    return runOnce ? QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce")
                   : QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString CAppAutostart::command(const QString& exeFile, const QString& commandLine)
{
    // Only the program path is quoted and commandLine is appended as given: "/opt/my app/run" with
    // "-v" gives "/opt/my app/run" in double quotes, a space, then -v.
    return QLatin1Char('"') + exeFile + QStringLiteral("\" ") + commandLine;
}

QStringList CAppAutostart::splitCommandLine(const QString& commandLine)
{
    return QProcess::splitCommand(commandLine);
}

QString CAppAutostart::shellQuote(const QString& text)
{
    // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s' and the shell expands nothing inside.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString CAppAutostart::scriptFileName(const QString& tempSysPath, const QString& appName)
{
    return tempSysPath + QLatin1Char('/') + appName + QStringLiteral(".sh");
}

QString CAppAutostart::scriptCommand(const QString& exeFile, const QString& commandLine)
{
    QStringList parts;
    parts << shellQuote(exeFile);
    // Quoting each argument on its own makes the script pass exactly the arguments
    // splitCommandLine found, with spaces and quotes kept.
    for (const QString& argument : splitCommandLine(commandLine))
        parts << shellQuote(argument);
    return parts.join(QLatin1Char(' '));
}

QByteArray CAppAutostart::scriptContent(const QString& tempSysPath, const QString& exeFile,
                                        const QString& commandLine)
{
    QStringList lines;
    lines << QStringLiteral("#!/bin/sh");
    // The directory is appended last, so a program found earlier on PATH is still chosen first.
    lines << QStringLiteral("PATH=\"$PATH\":") + shellQuote(tempSysPath) + QStringLiteral("; export PATH");
    lines << QStringLiteral("TEMPSYSPATH=") + shellQuote(tempSysPath) + QStringLiteral("; export TEMPSYSPATH");
    lines << scriptCommand(exeFile, commandLine);
    lines << QStringLiteral("exit");
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QString CAppAutostart::registerAutostart(const Request& request)
{
    QString command = CAppAutostart::command(request.exeFile, request.commandLine);
    QString program = request.exeFile;
    // These defaults stay when no script is written: the program is registered directly with its
    // parsed arguments.
    QStringList arguments = splitCommandLine(request.commandLine);

    const QString tempSysPath = qEnvironmentVariable("TEMPSYSPATH");
    if (!tempSysPath.isEmpty()) {
        trace(kTraceSource) << "TEMPSYSPATH = " << tempSysPath;
        // Absolute, so that the entry names the file written here whatever the
        // current directory is at the next log-on.
        const QString directory = QDir(tempSysPath).absolutePath();
        const QString script = scriptFileName(directory, request.appName);
        trace(kTraceSource) << "batFile = " << script;
        trace(kTraceSource) << "batCommand = " << scriptCommand(request.exeFile, request.commandLine);
        // A symlink in its place is removed, never followed; the file is then
        // written by a rename.
        if (QFileInfo(script).isSymLink())
            QFile::remove(script);
        QString failure;
        if (CSafeFile::writeFile(script, scriptContent(directory, request.exeFile, request.commandLine),
                                 &failure)) {
            // Owner-only read, write and execute, so the entry can run the script as a program.
            QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            command = script;
            program = script;
            // The script carries the arguments itself, so the entries name only the script.
            arguments.clear();
        } else {
            // Only a script written here is registered: a file of that name
            // left from before, or put there by someone else, must not run at
            // the next log-on. The program is registered directly instead.
            trace(kTraceSource) << "batFile not written: " << failure;
        }
    }
    trace(kTraceSource) << "autostartup command = " << command;

    // Either flag selects the machine-wide scope. The registry value is written only if the key
    // opens, while the XDG entry is written in any case.
    const bool machine = request.win9x || request.machineWide;
    const int root = machine ? CRegistryKey::LocalMachine : CRegistryKey::CurrentUser;
    CRegistryKey key = CRegistryKey::create(root, runKey(request.runOnce), CRegistryKey::AllAccess);
    if (key.isOpen())
        key.writeString(valueName(request.appName), command);
    xdgautostart::writeEntry(valueName(request.appName), program, arguments, request.runOnce, machine);
    // Returns the command actually registered: the script path, or the quoted program with its
    // command line.
    return command;
}

void CAppAutostart::removeAutostart(const QString& appName)
{
    const QString name = valueName(appName);
    // Both scopes and both keys are cleared, four combinations in all, so an entry registered
    // under any combination of flags is found.
    for (const int root : {int(CRegistryKey::CurrentUser), int(CRegistryKey::LocalMachine)}) {
        for (const bool runOnce : {true, false}) {
            CRegistryKey key = CRegistryKey::open(root, runKey(runOnce), CRegistryKey::AllAccess);
            if (key.isOpen())
                key.deleteValue(name);
            xdgautostart::removeEntry(name, runOnce, root == CRegistryKey::LocalMachine);
        }
    }
}

void CAppAutostart::consumeRunOnce(const QString& appName)
{
    const QString name = valueName(appName);
    // Only run-once entries are removed, in both scopes; entries under Run stay.
    for (const int root : {int(CRegistryKey::CurrentUser), int(CRegistryKey::LocalMachine)}) {
        CRegistryKey key = CRegistryKey::open(root, runKey(true), CRegistryKey::AllAccess);
        if (key.isOpen())
            key.deleteValue(name);
        xdgautostart::removeEntry(name, true, root == CRegistryKey::LocalMachine);
    }
}
