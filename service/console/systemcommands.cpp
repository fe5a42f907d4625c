#include "service/console/systemcommands.h"

#include "service/console/cconsolecommand.h"

// The root commands saveall and list, the system group's reboot, stop and info
// (its config command is built by the telnet console) and the systemlog group.
// Bodies answer "Not available." until the system commands are built.

namespace {

using P = CCommandParameter;

int notAvailable(CConsoleCommand& command)
{
    command.output(QStringLiteral("Not available.\n"));
    return eConsoleOk;
}

} // namespace

void addSystemCommands(CConsoleObject* console)
{
    console->command("saveall", "Saves current configuration.", {}, notAvailable);
    console->command("list", "List Corvane USB devices.", {}, notAvailable);

    CConsoleCommand* system = console->group("system", "System group.");
    system->command("reboot", "Reboots the modem.", {}, notAvailable);
    system->command("stop", "Stops the system.", {}, notAvailable);
    system->command("info", "Generates system information file and opens viewer.",
                    {{"file", "file=<file name>", "dump file (can be MS WIN or MAC OSX format",
                      P::Optional}},
                    notAvailable);

    CConsoleCommand* systemlog = console->group("systemlog", "System log.");
    systemlog->command("show", "Show the system log.", {}, notAvailable);
    systemlog->command("flush", "Flush the system log.", {}, notAvailable);
}
