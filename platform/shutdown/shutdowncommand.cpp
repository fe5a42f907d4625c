/*
 * Turns a configured command text into a program and its arguments and runs it without a shell.
 * split() tokenizes with QProcess::splitCommand and then replaces %NAME% placeholders inside each
 * token; resolve() finds the executable; canRun() checks a command as written; run() starts the
 * resolved path with forwarded output and waits within the timeout.
 */
#include "platform/shutdown/shutdowncommand.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace shutdowncommand {

QString settingName(Action action)
{
    switch (action) {
    case Shutdown: return QStringLiteral("shutdown");
    case Reboot: return QStringLiteral("reboot");
    case Logoff: return QStringLiteral("logoff");
    case Initiate: return QStringLiteral("initiate");
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

QString defaultCommand(Action action)
{
    switch (action) {
    case Shutdown: return QStringLiteral("systemctl poweroff");
    case Reboot: return QStringLiteral("systemctl reboot");
    case Logoff: return QStringLiteral("loginctl terminate-user %UID%");
    case Initiate: return QStringLiteral("shutdown %MODE% +%MINUTES% %MESSAGE%");
    }
    return QString();
}

namespace {

// The placeholders of one argument replaced in a single pass from left to
// right, so a replacement that holds a placeholder name (a message such as
// "50% done, %UID%") stays as it is.
QString substitute(const QString& part, const QMap<QString, QString>& placeholders)
{
    // With {MINUTES: "5"}, "+%MINUTES%" gives "+5"; an unknown "%FOO%" is copied unchanged, and
    // "%%" or a lone '%' stays as it is because an empty name or no closing '%' matches nothing.
    QString out;
    int i = 0;
    while (i < part.size()) {
        if (part.at(i) == QLatin1Char('%')) {
            const int end = part.indexOf(QLatin1Char('%'), i + 1);
            if (end > i + 1) {
                const auto it = placeholders.constFind(part.mid(i + 1, end - i - 1));
                if (it != placeholders.cend()) {
                    out += it.value();
                    i = end + 1;
                    continue;
                }
            }
        }
        out += part.at(i);
        ++i;
    }
    return out;
}

} // namespace

bool split(const QString& command, const QMap<QString, QString>& placeholders,
           QString* program, QStringList* arguments)
{
    // An odd count of double quotes counts as unbalanced and is refused before splitting.
    if (command.count(QLatin1Char('"')) % 2 != 0)
        return false;
    QStringList parts = QProcess::splitCommand(command);
    // An empty token list or an empty first token leaves no program name.
    if (parts.isEmpty() || parts.first().isEmpty())
        return false;
    for (QString& part : parts)
        part = substitute(part, placeholders);
    *program = parts.takeFirst();
    *arguments = parts;
    return true;
}

namespace {

QString resolve(const QString& program)
{
    // A name holding '/' is taken as a path, relative ones against the working directory, and must
    // be an executable regular file; a bare name is searched on PATH.
    if (program.contains(QLatin1Char('/'))) {
        QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace

bool canRun(const QString& command)
{
    QString program;
    QStringList arguments;
    // Placeholders are left unreplaced here; only the program name is checked, as written.
    if (!split(command, {}, &program, &arguments))
        return false;
    return !resolve(program).isEmpty();
}

bool run(const QString& command, const QMap<QString, QString>& placeholders, int timeoutMs,
         QString* error)
{
    QString program;
    QStringList arguments;
    if (!split(command, placeholders, &program, &arguments)) {
        *error = QStringLiteral("bad command: ") + command;
        return false;
    }
    const QString path = resolve(program);
    if (path.isEmpty()) {
        *error = QStringLiteral("program not found: ") + program;
        return false;
    }
    QProcess process;
    // ForwardedChannels sends the child's output straight to this process's standard output and
    // error.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(path, arguments, QIODevice::ReadOnly);
    // The timeout applies separately to starting and to finishing, so the whole call can last
    // about twice timeoutMs, plus one second after a kill.
    if (!process.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("cannot start: ") + path;
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The timed-out child is killed and given up to one second to be reaped before the failure
        // is reported.
        process.kill();
        process.waitForFinished(1000);
        *error = QStringLiteral("timed out: ") + path;
        return false;
    }
    // A crash counts as failure even when the exit code reads 0.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed with exit code %2").arg(path, QString::number(process.exitCode()));
        return false;
    }
    return true;
}

} // namespace shutdowncommand
