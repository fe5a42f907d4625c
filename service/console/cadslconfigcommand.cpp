#include "service/console/cadslconfigcommand.h"

#include "service/console/adslcommands.h"
#include "service/device/ccvusb.h"

#include <QDomDocument>
#include <QDomElement>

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

    return adslcommands::forEachAdslBoard(this, [this, &mode, normal](CCvUsb* device) {
        const CDomNode config = device->configNode();
        CDomNode options = config.selectSingleNode(QStringLiteral("adsloptions"));
        CDomNode test = options.isNull() ? CDomNode()
                                         : options.selectSingleNode(QStringLiteral("test"));
        if (!normal) {
            if (test.isNull()) {
                test = config.ownerDocument().createElement(QStringLiteral("test"));
                if (!options.isNull())
                    options.appendChild(test);
            }
            test.toElement().setAttribute(QStringLiteral("type"), mode);
            output(QStringLiteral("disabling monitor, please re-enable after going back to "
                                  "NORMAL mode if needed\n"));
            adslcommands::appendMonitor(options, 0);
        } else {
            // Nothing to undo: this device stays as it is and the walk ends.
            if (test.isNull())
                return false;
            // Only a mode element directly below the options is removed; one
            // found deeper stays where it is.
            options.removeChild(test);
        }
        device->setConfigNode(config);
        device->setState(CCvUsb::eNeedReboot);
        return true;
    });
}
