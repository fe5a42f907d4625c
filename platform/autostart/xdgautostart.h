#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// XDG autostart entries (README.md): the Linux stand-in for the Windows "Run"
// and "RunOnce" registry keys. An entry is "<dir>/<name>.desktop" (run at
// every log-on) or "<dir>/<name>-runonce.desktop" (run once); the user's
// directory is $XDG_CONFIG_HOME/autostart, the machine's the autostart
// folder of the first directory of $XDG_CONFIG_DIRS (default /etc/xdg).
namespace xdgautostart {

// The variable a run-once entry sets for the program it starts.
constexpr const char* RunOnceVariable = "CV_AUTOSTART_RUNONCE";

QString directory(bool machineWide);
// Empty for a name that is not a plain file name.
QString entryPath(const QString& name, bool runOnce, bool machineWide);

// One argument quoted for an Exec key (before the key's own escaping).
QString quoteArgument(const QString& argument);
// The Exec value of a program and its arguments, escaped for the file.
QString execValue(const QString& program, const QStringList& arguments, bool runOnce);
QByteArray entryContent(const QString& name, const QString& program, const QStringList& arguments, bool runOnce);

// Writes (atomically, never through a symlink) or removes an entry; false on
// failure. A run-once entry is refused for a program whose path holds '='
// (env would read it as an assignment and run the first argument instead).
bool writeEntry(const QString& name, const QString& program, const QStringList& arguments, bool runOnce,
                bool machineWide);
bool removeEntry(const QString& name, bool runOnce, bool machineWide);

// True (once) when the process was started by a run-once entry; the variable
// is then removed from the environment so children do not inherit it.
bool takeRunOnceStart();

} // namespace xdgautostart
