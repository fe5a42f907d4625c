#include "service/console/adslcommands.h"

#include "service/console/cadslconfigcommand.h"
#include "service/console/cadslinfocommand.h"
#include "service/console/cadsllogcommand.h"
#include "service/console/cadslmonitorcommand.h"
#include "service/console/ctelnetconsole.h"
#include "service/device/ccvusb.h"

namespace adslcommands {

CCv740Service* serviceOf(CConsoleObject* node)
{
    if (!node || !node->consoleParent())
        return nullptr;
    CTelnetConsole* console = CTelnetConsole::of(node);
    return console ? console->service() : nullptr;
}

bool isAdslBoard(CCvUsb* device)
{
    return device && device->boardType() == AdslBoardType;
}

QString notImplementedText(CCvUsb* device)
{
    return QStringLiteral("This command is not implemented for %1 type modems\n")
        .arg(device ? device->boardName() : QString());
}

} // namespace adslcommands

// Every command has the console root as Qt parent and is registered in the
// group "adsl".
void addAdslCommands(CConsoleObject* console)
{
    CConsoleObject* root = console->consoleRoot();
    CConsoleCommand* adsl = console->group("adsl", "Adsl command group");
    adsl->addCommand(QStringLiteral("info"), new CAdslInfoCommand(root));
    adsl->addCommand(QStringLiteral("log"), new CAdslLogCommand(root));
    adsl->addCommand(QStringLiteral("monitor"), new CAdslMonitorCommand(root));
    adsl->addCommand(QStringLiteral("config"), new CAdslConfigCommand(root));
}
