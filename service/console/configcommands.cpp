#include "service/console/configcommands.h"

#include "service/console/cconsolecommand.h"

// The config group: configuration backups. Bodies answer "Not available."
// until the configuration commands are built.

namespace {

using P = CCommandParameter;

int notAvailable(CConsoleCommand& command)
{
    command.output(QStringLiteral("Not available.\n"));
    return eConsoleOk;
}

} // namespace

void addConfigCommands(CConsoleObject* console)
{
    CConsoleCommand* config = console->group("config", "Configuration management.");
    config->command("save", "Store current configuration to backup file.",
                    {{"filename", "filename=<user configuration filename>",
                      "Filename for backupfile of current configuration.", P::Mandatory}},
                    notAvailable);
    // The parser accepts "filename" although the syntax text shows "file".
    config->command("load", "Load saved or default configuration.",
                    {{"filename", "file=<user configuration filename>",
                      "Configuration filename.", P::Mandatory}},
                    notAvailable);
    config->command("list", "Show the current configuration set.", {}, notAvailable);
}
