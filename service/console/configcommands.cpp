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

CCv740Service* serviceOf(CConsoleCommand& command)
{
    if (!command.consoleParent())
        return nullptr;
    CTelnetConsole* console = CTelnetConsole::of(&command);
    return console ? console->service() : nullptr;
}

// config save: a backup of the configuration under the name; the main file
// stays as it is.
int configSave(CConsoleCommand& command)
{
    CCv740Service* service = serviceOf(command);
    if (!service)
        return eConsoleOk;
    const QString name = command.value(QStringLiteral("filename"));
    if (!CCv740Service::isValidBackupName(name))
        return eConsoleInvalidParameter;
    if (!service->saveConfiguration(name, false)) {
        command.output(QStringLiteral("Failed to save configuration %1\n").arg(name));
        return eConsoleInternalError;
    }
    return eConsoleOk;
}

// config load: the backup of that name becomes the configuration and is
// applied. A backup that does not load changes nothing.
int configLoad(CConsoleCommand& command)
{
    CCv740Service* service = serviceOf(command);
    if (!service)
        return eConsoleOk;
    const QString name = command.value(QStringLiteral("filename"));
    if (!CCv740Service::isValidBackupName(name))
        return eConsoleInvalidParameter;
    if (!service->restoreConfiguration(name)) {
        command.output(QStringLiteral("Failed to load configuration %1\n").arg(name));
        return eConsoleInternalError;
    }
    return eConsoleOk;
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
