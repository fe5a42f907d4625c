#include "service/console/cadslmonitorcommand.h"

#include "service/console/adslcommands.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvusb.h"
#include "service/device/kdsl_status.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPointer>

CAdslMonitorCommand::CAdslMonitorCommand(QObject* parent, const char* name)
    : CConsoleCommand(QStringLiteral("toggle monitoring functionality."), parent, name)
{
    addParameter(QStringLiteral("state"), QStringLiteral("state=<on/off>"),
                 QStringLiteral("Toggle logging."), true);
}

CAdslMonitorCommand::~CAdslMonitorCommand() = default;

int CAdslMonitorCommand::execute(const QString& args)
{
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;

    const QString state = value(QStringLiteral("state"));
    int enable;
    if (state == QLatin1String("on"))
        enable = 1;
    else if (state == QLatin1String("off"))
        enable = 0;
    else
        return eConsoleInvalidParameter;

    CCv740Service* service = adslcommands::serviceOf(this);
    // 1 and 2 make the console print its syntax-error message.
    if (!service)
        return eConsoleUnknownWord;
    const CCv740Service::DeviceMap devices = service->devices();
    if (devices.isEmpty())
        return eConsoleSyntaxError;

    for (CCvUsb* entry : devices) {
        // A soft reset runs nested in setState: look at each device afresh.
        QPointer<CCvUsb> device(entry);
        if (!device || !adslcommands::isAdslBoard(device))
            continue;
        const CDomNode config = device->configNode();
        CDomNode options = config.selectSingleNode(QStringLiteral("adsloptions"));
        // Each run adds one more element; earlier ones stay as they are.
        if (!options.isNull()) {
            QDomElement monitor = config.ownerDocument().createElement(QStringLiteral("monitor"));
            monitor.setAttribute(QStringLiteral("ENABLE"), enable);
            options.appendChild(monitor);
        }
        device->setConfigNode(config);
        if (KDSL_STATUS* status = device->lineStatus())
            status->setU16(KDSL_STATUS::OffModemState, 0);
        device->setState(CCvUsb::eNeedReboot);
    }
    return eConsoleOk;
}
