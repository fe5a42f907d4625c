#include "service/console/configcommands.h"

#include "service/console/cconsolecommand.h"
#include "service/console/ctelnetconsole.h"
#include "service/core/ccv740service.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

// The config group: named copies of the service's configuration, kept by the
// system core under the relative directory "backup" (so they follow the
// current directory). Names are plain names; any other name is refused as an
// invalid parameter before the system core is asked.

namespace {

using P = CCommandParameter;

// Runs the action on the backup the command's "filename" names. A name that
// is no plain name is an invalid parameter; a failed action prints the
// failure text (the name for its %1) and is an internal error.
int onBackup(CConsoleCommand& command, const QString& failure,
             bool (*action)(CCv740Service& service, const QString& name))
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const QString name = command.value(QStringLiteral("filename"));
    if (!CCv740Service::isValidBackupName(name))
        return eConsoleInvalidParameter;
    if (!action(*service, name)) {
        command.output(failure.arg(name));
        return eConsoleInternalError;
    }
    return eConsoleOk;
}

// config save: a backup of the configuration under the name; the main file
// stays as it is.
int configSave(CConsoleCommand& command)
{
    return onBackup(command, QStringLiteral("Failed to save configuration %1\n"),
                    [](CCv740Service& service, const QString& name) {
                        return service.saveConfiguration(name, false);
                    });
}

// config load: the backup of that name becomes the configuration and is
// applied. A backup that does not load changes nothing.
int configLoad(CConsoleCommand& command)
{
    return onBackup(command, QStringLiteral("Failed to load configuration %1\n"),
                    [](CCv740Service& service, const QString& name) {
                        return service.restoreConfiguration(name);
                    });
}

// config list: the backup directories, by name without regard to case. It
// needs no service.
int configList(CConsoleCommand& command)
{
    if (!command.consoleParent())
        return eConsoleOk;
    command.output(QStringLiteral("Configuration file(s):\n"));
    const QDir backups(QStringLiteral("./%1").arg(QStringLiteral("backup")), QStringLiteral("*"),
                       QDir::Name | QDir::IgnoreCase, QDir::AllEntries | QDir::NoDotAndDotDot);
    const QFileInfoList entries = backups.entryInfoList();
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir())
            continue;
        command.output(QStringLiteral("\t%1 - %2\n")
                           .arg(entry.fileName().leftJustified(30, QLatin1Char(' ')),
                                entry.lastModified().toString()));
    }
    command.output(QStringLiteral("\n"));
    return eConsoleOk;
}

} // namespace

void addConfigCommands(CConsoleObject* console)
{
    CConsoleCommand* config = console->group("config", "Configuration management.");
    config->command("save", "Store current configuration to backup file.",
                    {{"filename", "filename=<user configuration filename>",
                      "Filename for backupfile of current configuration.", P::Mandatory}},
                    configSave);
    // The parser accepts "filename" although the syntax text shows "file".
    config->command("load", "Load saved or default configuration.",
                    {{"filename", "file=<user configuration filename>",
                      "Configuration filename.", P::Mandatory}},
                    configLoad);
    config->command("list", "Show the current configuration set.", {}, configList);
}
