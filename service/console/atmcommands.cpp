#include "service/console/atmcommands.h"

#include "service/console/cconsolecommand.h"

// The atm group with its phonebook group. Bodies answer "Not available."
// until the ATM commands are built.

namespace {

using P = CCommandParameter;

int notAvailable(CConsoleCommand& command)
{
    command.output(QStringLiteral("Not available.\n"));
    return eConsoleOk;
}

} // namespace

void addAtmCommands(CConsoleObject* console)
{
    CConsoleCommand* atm = console->group("atm", "atm.");

    CConsoleCommand* phonebook = atm->group("phonebook", "phonebook.");
    phonebook->command("add", "Add a new phonebook entry.",
                       {{"desc", "desc=<string>",
                         "The phonebook description for this destination.", P::Mandatory},
                        {"addr", "addr=<atmchannel format : vpi.vci>",
                         "Address for this destination.", P::Mandatory}},
                       notAvailable);
    phonebook->command("delete", "Deletes a phonebook entry.",
                       {{"desc", "desc=<string>", "The name of the entry to delete.",
                         P::Mandatory}},
                       notAvailable);
    phonebook->command("flush", "Flush all phonebook entries.", {}, notAvailable);
    phonebook->command("list", "Display all phonebook entries.", {}, notAvailable);

    atm->command("ifadd", "Create a new ATM interface.",
                 {{"intf", "intf=<string>", "The name of the new ATM interface.", P::Mandatory}},
                 notAvailable);
    atm->command("ifdelete", "Deletes a ATM interface.",
                 {{"intf", "name=<string>", "The name of the new ATM interface.", P::Mandatory}},
                 notAvailable);
    atm->command("ifconfig", "Modify an ATM interface.",
                 {{"intf", "name=<string>", "The name of the ATM interface to configure.",
                   P::Mandatory},
                  {"dest", "dest=<string>",
                   "The WAN destination for this ATM interface (Phonebook entry).", P::Optional},
                  {"encaps", "encaps=<none|llc|vcmux>",
                   "The WAN protocol encapsulation to be used on this interface.", P::Optional},
                  {"fcs", "fcs=<disabled|enabled|auto>",
                   "Wheter or not to include the Ethernet FCS in the packet header (only used "
                   "for llc encapsulation for mac).",
                   P::Optional}},
                 notAvailable);
    atm->command("iflist", "Display all phonebook entries.", {}, notAvailable);
    atm->command("flush", "Flush all ATM interfaces.", {}, notAvailable);
    atm->command("ifinfo", "Display information about an ATM interface.",
                 {{"intf", "intf=<string>", "The name of the ATM interface.", P::Mandatory}},
                 notAvailable);
    atm->command("ifattach", "Attach an ATM interface.",
                 {{"intf", "intf=<string>", "The name of the ATM interface.", P::Mandatory}},
                 notAvailable);
    atm->command("ifdetach", "Detach an ATM interface.",
                 {{"intf", "name=<string>", "The name of the ATM interface.", P::Mandatory}},
                 notAvailable);
}
