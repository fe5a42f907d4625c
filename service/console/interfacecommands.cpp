#include "service/console/interfacecommands.h"

#include "service/console/cconsolecommand.h"

// The interface group. Bodies answer "Not available." until the interface
// commands are built.

namespace {

using P = CCommandParameter;

int notAvailable(CConsoleCommand& command)
{
    command.output(QStringLiteral("Not available.\n"));
    return eConsoleOk;
}

} // namespace

void addInterfaceCommands(CConsoleObject* console)
{
    CConsoleCommand* interface = console->group("interface", "Interfaces.");
    interface->command("list", "Display interfaces.", {}, notAvailable);
    interface->command("info", "Displays inforamtion about physical interface.",
                       {{"intf", "intf=<interface name>", "Quoted interface name.",
                         P::Mandatory}},
                       notAvailable);
}
