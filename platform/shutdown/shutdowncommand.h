#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Shutdown, reboot and log-off go through configurable commands (README.md).
// A command is a program and its arguments, split like a shell would split
// them but run without a shell; placeholders such as %MESSAGE% are replaced
// inside each argument after the split, so a value never adds arguments.
namespace shutdowncommand {

enum Action { Shutdown, Reboot, Logoff, Initiate };

// The registry value (below HKEY_LOCAL_MACHINE "SOFTWARE\Corvane\shutdown")
// that holds the command of an action, and its default.
QString settingName(Action action);
QString defaultCommand(Action action);

// Program and arguments of a command with the placeholders replaced; false
// for an empty command or unbalanced quotes.
bool split(const QString& command, const QMap<QString, QString>& placeholders,
           QString* program, QStringList* arguments);

// Whether the command's program can be found and executed.
bool canRun(const QString& command);

// Runs the command and waits for it at most timeoutMs; true when it ran and
// exited with code 0. error receives the reason of a failure.
bool run(const QString& command, const QMap<QString, QString>& placeholders, int timeoutMs,
         QString* error);

} // namespace shutdowncommand
