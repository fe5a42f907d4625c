#include "service/console/adslcommands.h"

#include "service/console/cadslconfigcommand.h"
#include "service/console/cadslinfocommand.h"
#include "service/console/cadsllogcommand.h"
#include "service/console/cadslmonitorcommand.h"
#include "service/console/ctelnetconsole.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/cdomnode.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPointer>

namespace adslcommands {

bool isAdslBoard(CCvUsb* device)
{
    return device && device->boardType() == AdslBoardType;
}

QString notImplementedText(CCvUsb* device)
{
    return QStringLiteral("This command is not implemented for %1 type modems\n")
        .arg(device ? device->boardName() : QString());
}

int forEachAdslBoard(CConsoleObject* node, const std::function<bool(CCvUsb* device)>& visit)
{
    CCv740Service* service = CTelnetConsole::serviceOf(node);
    if (!service)
        return eConsoleUnknownWord;
    const CCv740Service::DeviceMap devices = service->devices();
    if (devices.isEmpty())
        return eConsoleSyntaxError;
    // A soft reset runs nested in setState: every device is guarded before the
    // first visit, so one that goes away during an earlier visit reads null.
    QList<QPointer<CCvUsb>> guarded;
    for (CCvUsb* entry : devices)
        guarded.append(QPointer<CCvUsb>(entry));
    for (const QPointer<CCvUsb>& device : guarded) {
        if (!device || !isAdslBoard(device))
            continue;
        if (!visit(device))
            break;
    }
    return eConsoleOk;
}

void appendMonitor(CDomNode& options, int enable)
{
    if (options.isNull())
        return;
    QDomElement monitor = options.ownerDocument().createElement(QStringLiteral("monitor"));
    monitor.setAttribute(QStringLiteral("ENABLE"), enable);
    options.appendChild(monitor);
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
