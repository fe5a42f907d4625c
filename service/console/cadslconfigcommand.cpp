#include "service/console/cadslconfigcommand.h"

#include "service/console/adslcommands.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvusb.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPointer>

CAdslConfigCommand::CAdslConfigCommand(QObject* parent, const char* name)
    : CConsoleCommand(QStringLiteral("config modem mode."), parent, name)
{
    addParameter(QStringLiteral("mode"),
                 QStringLiteral("mode=<NORMAL/LOV/LCL/PSD_ADSL1/PSD_ADSL2/PSD_ADSL2L1/"
                                "PSD_ADSL2L2/PSD_ADSL2PLUS>"),
                 QStringLiteral("set mode."), true);
}

CAdslConfigCommand::~CAdslConfigCommand() = default;

int CAdslConfigCommand::execute(const QString& args)
{
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;

    // Any text but NORMAL (also one outside the list) is a mode to set, stored
    // as it was typed.
    const QString mode = value(QStringLiteral("mode"));
    const bool normal = mode == QLatin1String("NORMAL");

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
        CDomNode test = options.isNull() ? CDomNode()
                                         : options.selectSingleNode(QStringLiteral("test"));
        if (!normal) {
            QDomDocument document = config.ownerDocument();
            if (test.isNull()) {
                test = document.createElement(QStringLiteral("test"));
                if (!options.isNull())
                    options.appendChild(test);
            }
            test.toElement().setAttribute(QStringLiteral("type"), mode);
            output(QStringLiteral("disabling monitor, please re-enable after going back to "
                                  "NORMAL mode if needed\n"));
            QDomElement monitor = document.createElement(QStringLiteral("monitor"));
            monitor.setAttribute(QStringLiteral("ENABLE"), 0);
            if (!options.isNull())
                options.appendChild(monitor);
        } else {
            // Nothing to undo: this device stays as it is and the walk ends.
            if (test.isNull())
                return eConsoleOk;
            test.parentNode().removeChild(test);
        }
        device->setConfigNode(config);
        device->setState(CCvUsb::eNeedReboot);
    }
    return eConsoleOk;
}
