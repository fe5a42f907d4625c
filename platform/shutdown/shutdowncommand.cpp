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

bool split(const QString& command, const QMap<QString, QString>& placeholders,
           QString* program, QStringList* arguments)
{
    if (command.count(QLatin1Char('"')) % 2 != 0)
        return false;
    QStringList parts = QProcess::splitCommand(command);
    if (parts.isEmpty() || parts.first().isEmpty())
        return false;
    for (QString& part : parts) {
        for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it)
            part.replace(QLatin1Char('%') + it.key() + QLatin1Char('%'), it.value());
    }
    *program = parts.takeFirst();
    *arguments = parts;
    return true;
}

namespace {

QString resolve(const QString& program)
{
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
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(path, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("cannot start: ") + path;
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        *error = QStringLiteral("timed out: ") + path;
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed with exit code %2").arg(path).arg(process.exitCode());
        return false;
    }
    return true;
}

} // namespace shutdowncommand
