/*
 * Builds on the info command to switch the line-report stream of the first ADSL device on or off.
 * execute first updates the file-dump flag and looks for the target device. It then connects or
 * disconnects that device's KDSLEchoStatus signal to slotKDSLEchoStatus. Each emission is copied
 * into a KDSL_STATUS and printed through the inherited printLineStatus, whose pieces reach the
 * overridden print and, while file dumping is on, the service's system log.
 */
#include "service/console/cadsllogcommand.h"

#include "service/console/adslcommands.h"
#include "service/console/ctelnetconsole.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvusb.h"

#include <QMetaObject>
#include <QThread>

CAdslLogCommand::CAdslLogCommand(QObject* parent, const char* name)
    : CAdslInfoCommand(QStringLiteral("Log adsl info."), parent, name)
{
    addParameter(QStringLiteral("state"), QStringLiteral("state=<on/off>"),
                 QStringLiteral("Toggle logging."), true);
    addParameter(QStringLiteral("file"), QStringLiteral("file=<true/false>"),
                 QStringLiteral("Toggle file dumping. Default false"), false);
}

CAdslLogCommand::~CAdslLogCommand() = default;

void CAdslLogCommand::print(const QString& text)
{
    output(text);
    if (!m_fileDump)
        return;
    if (CCv740Service* service = CTelnetConsole::serviceOf(this))
        service->syslog(text);
}

int CAdslLogCommand::execute(const QString& args)
{
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;

    const QString file = value(QStringLiteral("file"));
    // Any other text leaves the flag unchanged, so "state=on" after an earlier "file=true" keeps
    // dumping.
    if (file == QLatin1String("true"))
        m_fileDump = true;
    else if (file == QLatin1String("false"))
        m_fileDump = false;

    CCv740Service* service = CTelnetConsole::serviceOf(this);
    const CCv740Service::DeviceMap devices = service ? service->devices()
                                                     : CCv740Service::DeviceMap();
    if (devices.isEmpty()) {
        print(QStringLiteral("No devices found.\n"));
        return eConsoleOk;
    }

    CCvUsb* target = nullptr;
    // Only the first ADSL device is used. Every non-ADSL device before it gets the not-implemented
    // message, and devices after it are not looked at.
    for (CCvUsb* device : devices) {
        if (!device)
            continue;
        if (adslcommands::isAdslBoard(device)) {
            target = device;
            break;
        }
        output(adslcommands::notImplementedText(device));
    }
    // A device without a status record counts as no device; the state parameter is then not
    // applied.
    if (!target || !target->lineStatus()) {
        print(QStringLiteral("No devices found.\n"));
        return eConsoleOk;
    }

    // Direct: the record behind the argument lives only during the emission.
    // Unique: switching on twice must not print every record twice.
    const QString state = value(QStringLiteral("state"));
    // A state other than on or off changes nothing and still reports success.
    if (state == QLatin1String("on"))
        connect(target, SIGNAL(KDSLEchoStatus(CCvUsb*, unsigned long)), this,
                SLOT(slotKDSLEchoStatus(CCvUsb*, unsigned long)),
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    else if (state == QLatin1String("off"))
        disconnect(target, SIGNAL(KDSLEchoStatus(CCvUsb*, unsigned long)), this,
                   SLOT(slotKDSLEchoStatus(CCvUsb*, unsigned long)));
    return eConsoleOk;
}

void CAdslLogCommand::slotKDSLEchoStatus(CCvUsb*, unsigned long pKDSLMan)
{
    if (pKDSLMan == 0)
        return;
    KDSL_STATUS copy = KDSL_STATUS::fromBytes(
        reinterpret_cast<const std::uint8_t*>(static_cast<quintptr>(pKDSLMan)), KDSL_STATUS::Size);
    // On the command's own thread the copy is printed at once. Otherwise the queued lambda holds
    // its own copy, so the print still works after the emitter's record is gone.
    if (QThread::currentThread() == thread()) {
        printLineStatus(copy);
        return;
    }
    // Console output and the file-dump flag belong to the console's thread.
    QMetaObject::invokeMethod(
        this, [this, copy]() mutable { printLineStatus(copy); }, Qt::QueuedConnection);
}
