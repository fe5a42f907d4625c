#include "service/console/adaptercommands.h"

#include "service/console/cconsolecommand.h"

// The eth, pppoa and pppoe groups. Bodies answer "Not available." until the
// adapter commands are built.

namespace {

using P = CCommandParameter;

int notAvailable(CConsoleCommand& command)
{
    command.output(QStringLiteral("Not available.\n"));
    return eConsoleOk;
}

} // namespace

void addAdapterCommands(CConsoleObject* console)
{
    CConsoleCommand* eth = console->group("eth", "eth.");
    eth->command("iflist", "Display all ethernet interfaces.", {}, notAvailable);
    eth->command("ifconfig", "Configure ethernet interface.",
                 {{"intf", "name=<string>", "The name of the Ethernet interface to configure.",
                   P::Mandatory},
                  {"dest", "dest=<string>",
                   "The ATM destination interface for this Ethernet interface.", P::Mandatory}},
                 notAvailable);
    eth->command("ifconnect", "Connects an ethernet interface.",
                 {{"intf", "intf=<string>", "The name of the Ethernet interface to connect.",
                   P::Mandatory}},
                 notAvailable);
    eth->command("ifdisconnect", "Disonnect an ethernet interface.",
                 {{"intf", "intf=<string>", "The name of the Ethernet interface to disconnect.",
                   P::Mandatory}},
                 notAvailable);

    CConsoleCommand* pppoa = console->group("pppoa", "pppoa.");
    pppoa->command("iflist", "Display all pppoa interfaces.", {}, notAvailable);
    pppoa->command("ifconfig", "Configure PPPoA interface.",
                   {{"intf", "name=<string>", "The name of the PPPoA interface to configure.",
                     P::Mandatory},
                    {"dest", "dest=<string>",
                     "The ATM destination interface for this PPPoA interface.", P::Mandatory}},
                   notAvailable);

    CConsoleCommand* pppoe = console->group("pppoe", "pppoe.");
    pppoe->command("iflist", "Display all PPPoE interfaces.", {}, notAvailable);
    pppoe->command("ifconfig", "Configure PPPoE interface.",
                   {{"intf", "name=<string>", "The name of the PPPoE interface to configure.",
                     P::Mandatory},
                    {"dest", "dest=<string>",
                     "The ATM destination interface for this PPPoE interface.", P::Mandatory}},
                   notAvailable);
}
