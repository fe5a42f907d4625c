/*
 * Writes a monitor on/off option into the configuration of each ADSL board and marks the board for
 * a reboot. execute parses state and maps on to 1 and off to 0. forEachAdslBoard then runs the
 * lambda on each board; returning true lets the walk go on.
 */
#include "service/console/cadslmonitorcommand.h"

#include "service/console/adslcommands.h"
#include "service/device/ccvusb.h"
#include "service/device/kdsl_status.h"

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

    return adslcommands::forEachAdslBoard(this, [enable](CCvUsb* device) {
        const CDomNode config = device->configNode();
        CDomNode options = config.selectSingleNode(QStringLiteral("adsloptions"));
        // Each run adds one more element; earlier ones stay as they are.
        adslcommands::appendMonitor(options, enable);
        device->setConfigNode(config);
        // The modem state field is cleared only when the device has a status record; the reboot
        // mark is set either way.
        if (KDSL_STATUS* status = device->lineStatus())
            status->setU16(KDSL_STATUS::OffModemState, 0);
        device->setState(CCvUsb::eNeedReboot);
        return true;
    });
}
