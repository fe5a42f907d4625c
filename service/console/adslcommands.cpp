#include "service/console/adslcommands.h"

#include "service/console/cconsolecommand.h"

// The adsl group. Bodies answer "Not available." until the ADSL commands are
// built.

namespace {

using P = CCommandParameter;

int notAvailable(CConsoleCommand& command)
{
    command.output(QStringLiteral("Not available.\n"));
    return eConsoleOk;
}

} // namespace

void addAdslCommands(CConsoleObject* console)
{
    CConsoleCommand* adsl = console->group("adsl", "Adsl command group");
    adsl->command("info", "Show current adsl info.", {}, notAvailable);
    adsl->command("log", "Log adsl info.",
                  {{"state", "state=<on/off>", "Toggle logging.", P::Mandatory},
                   {"file", "file=<true/false>", "Toggle file dumping. Default false",
                    P::Optional}},
                  notAvailable);
    adsl->command("config", "config modem mode.",
                  {{"mode",
                    "mode=<NORMAL/LOV/LCL/PSD_ADSL1/PSD_ADSL2/PSD_ADSL2L1/PSD_ADSL2L2/"
                    "PSD_ADSL2PLUS>",
                    "set mode.", P::Mandatory}},
                  notAvailable);
    adsl->command("monitor", "toggle monitoring functionality.",
                  {{"state", "state=<on/off>", "Toggle logging.", P::Mandatory}}, notAvailable);
}
