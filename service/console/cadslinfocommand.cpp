/*
 * Prints the line report of each device in the service's device map. execute lets the base class
 * parse the arguments, then showLineStatus walks the map. A device that is not an ADSL board gets
 * a not-implemented message. The status record of each ADSL device is copied and handed to
 * printLineStatus, which formats it with adslreport and sends every piece through the virtual
 * print, so a subclass can redirect the whole report.
 */
#include "service/console/cadslinfocommand.h"

#include "service/console/adslcommands.h"
#include "service/console/ctelnetconsole.h"
#include "service/console/adslreport.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvusb.h"

namespace {

// The number the empty-map message carries.
const int NoDeviceCode = 16;

} // namespace

CAdslInfoCommand::CAdslInfoCommand(QObject* parent, const char* name)
    : CConsoleCommand(QStringLiteral("Show current adsl info."), parent, name)
{
}

CAdslInfoCommand::CAdslInfoCommand(const QString& description, QObject* parent, const char* name)
    : CConsoleCommand(description, parent, name)
{
}

CAdslInfoCommand::~CAdslInfoCommand() = default;

int CAdslInfoCommand::execute(const QString& args)
{
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;
    return showLineStatus();
}

void CAdslInfoCommand::print(const QString& text)
{
    output(text);
}

int CAdslInfoCommand::printLineStatus(KDSL_STATUS& record)
{
    return adslreport::printLineStatus(record, [this](const QString& piece) { print(piece); });
}

int CAdslInfoCommand::showLineStatus()
{
    CCv740Service* service = CTelnetConsole::serviceOf(this);
    // With no service the command prints nothing and still reports success.
    if (!service)
        return eConsoleOk;
    const CCv740Service::DeviceMap devices = service->devices();
    if (devices.isEmpty()) {
        output(QStringLiteral("Error : %1 - No device available\n").arg(NoDeviceCode));
        return eConsoleOk;
    }
    // Null entries are skipped, and an ADSL device without a status record prints nothing.
    for (CCvUsb* device : devices) {
        if (!device)
            continue;
        if (!adslcommands::isAdslBoard(device)) {
            output(adslcommands::notImplementedText(device));
            continue;
        }
        // The report is printed from a copy: the device's own record is
        // never written here.
        if (const KDSL_STATUS* status = device->lineStatus()) {
            KDSL_STATUS copy = *status;
            printLineStatus(copy);
        }
    }
    return eConsoleOk;
}
