#include "service/console/systemcommands.h"

#include "service/console/cconsolecommand.h"
#include "service/console/csysinfocommand.h"
#include "service/console/ctelnetconsole.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/cdomnode.h"

#include <QDateTime>

#include <atomic>
#include <cstdint>

// The root commands saveall and list, the system group's reboot, stop and info
// (its config command is built by the telnet console) and the systemlog group.
// Every command reaches the system core through the console root; without a
// parent or a service it does nothing.

namespace systemcommands {

QString restorePointName(const QDateTime& when)
{
    return QStringLiteral("Restore_%1").arg(when.toString(QStringLiteral("dd_MM_yyyy_hhmmss")));
}

namespace {

std::atomic<Clock> g_clock{nullptr};

} // namespace

void setClock(Clock clock)
{
    g_clock.store(clock);
}

// The moment saveall names its restore point after.
static QDateTime now()
{
    const Clock clock = g_clock.load();
    return clock ? clock() : QDateTime::currentDateTime();
}

QString deviceStateName(int state)
{
    switch (state) {
    case CCvUsb::eIdle: return QStringLiteral("eIdle");
    case CCvUsb::eInitialzing: return QStringLiteral("eInitialzing");
    case CCvUsb::eConfigured: return QStringLiteral("eConfigured");
    case CCvUsb::eModemReady: return QStringLiteral("eModemReady");
    case CCvUsb::eLineSyncing: return QStringLiteral("eLineSyncing");
    case CCvUsb::eShowTime: return QStringLiteral("eShowTime");
    case CCvUsb::eNeedReboot: return QStringLiteral("eNeedReboot");
    default: return QStringLiteral("unknown");
    }
}

QString transferModeName(int alternateSetting)
{
    switch (alternateSetting) {
    case 0: return QStringLiteral("None");
    case 1: return QStringLiteral("Bulk");
    case 2: return QStringLiteral("ISO1");
    case 3: return QStringLiteral("ISO2");
    case 4: return QStringLiteral("ISO3");
    case 5: return QStringLiteral("ISO4");
    default: return QString();
    }
}

} // namespace systemcommands

namespace {

// Bytes of the system log handed to the console at once.
const int SyslogOutputChunk = 32 * 1024;

QString left(const QString& text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

// saveall: a restore point named after the moment, written as backup and as
// the main configuration file.
int saveAll(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const QString name = systemcommands::restorePointName(systemcommands::now());
    if (!service->saveConfiguration(name, true)) {
        command.output(QStringLiteral("Failed to save configuration %1\n").arg(name));
        return eConsoleInternalError;
    }
    return eConsoleOk;
}

// list: the managed modems in the order of their instance ids.
int deviceList(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const CCv740Service::DeviceMap devices = service->devices();
    if (devices.isEmpty()) {
        command.output(QStringLiteral("Error : %1 - No device available\n").arg(16));
        return eConsoleOk;
    }
    command.output(left(QStringLiteral("ID"), 5) + left(QStringLiteral("Description"), 20)
                   + left(QStringLiteral("State"), 20) + left(QStringLiteral("Usb Speed"), 15)
                   + left(QStringLiteral("Usb Mode"), 10) + QLatin1Char('\n'));
    int number = 0;
    for (CCvUsb* device : devices) {
        ++number;
        if (!device)
            continue;
        QString row = QString::number(number).rightJustified(4, QLatin1Char(' ')) + QLatin1Char(' ')
                      + left(device->objectName(), 20);
        row += left(systemcommands::deviceStateName(device->state()), 20);
        std::uint32_t total = 0;
        std::uint32_t consumed = 0;
        bool highSpeed = false;
        device->usbSpeed(total, consumed, highSpeed);
        row += left(highSpeed ? QStringLiteral("High (USB 2.0)") : QStringLiteral("Full (USB 1.1)"), 15);
        // Left as it is when the call does not set it: no mode is shown.
        int alternate = -1;
        device->alternateSetting(1, alternate);
        const QString mode = systemcommands::transferModeName(alternate);
        if (!mode.isEmpty())
            row += left(mode, 10);
        command.output(row + QLatin1Char('\n'));
    }
    return eConsoleOk;
}

// system reboot: the configuration file is loaded again and applied, then
// every modem gets its device element and is reset (state 6). A file that
// does not load changes nothing and resets nothing.
int reboot(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    if (!service->reloadConfiguration()) {
        command.output(QStringLiteral("Configuration file cannot be loaded: nothing rebooted.\n"));
        return eConsoleInternalError;
    }
    const CCv740Service::DeviceMap devices = service->devices();
    if (devices.isEmpty()) {
        command.output(QStringLiteral("No devices found.\n"));
        return eConsoleOk;
    }
    const CDomNode config = service->configNode();
    for (CCvUsb* device : devices) {
        if (!device)
            continue;
        // The same lookup as the device scan: the device element by the
        // upper-case hardware id (a null node when there is none).
        const CDomNode element = config.selectSingleNode(
            QStringLiteral("device[@hwid='") + device->hardwareId().toUpper() + QStringLiteral("']"));
        device->setConfigNode(element);
        device->setState(CCvUsb::eNeedReboot);
    }
    return eConsoleOk;
}

// system stop: the system loop ends within its next pass.
int systemStop(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    if (command.envVariable(QStringLiteral("debug")) == QLatin1String("enabled"))
        command.consoleRoot()->removeCommand(QStringLiteral("debug"));
    service->stop();
    return eConsoleOk;
}

// systemlog show: the log as it is now. It is Latin-1 text; it is handed to
// the console in chunks so a long log never becomes one huge text.
int syslogShow(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const QByteArray log = service->syslogContents();
    for (int start = 0; start < log.size(); start += SyslogOutputChunk) {
        const int length = qMin(SyslogOutputChunk, log.size() - start);
        command.output(QString::fromLatin1(log.constData() + start, length));
    }
    return eConsoleOk;
}

// systemlog flush: the log is left empty.
int syslogFlush(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    // Before the log is named there is nothing to empty.
    if (!service->syslogFile().isEmpty() && !service->syslogFlush()) {
        command.output(QStringLiteral("Failed to flush the system log\n"));
        return eConsoleInternalError;
    }
    return eConsoleOk;
}

} // namespace

void addSystemCommands(CConsoleObject* console)
{
    console->command("saveall", "Saves current configuration.", {}, saveAll);
    console->command("list", "List Corvane USB devices.", {}, deviceList);

    CConsoleCommand* system = console->group("system", "System group.");
    system->command("reboot", "Reboots the modem.", {}, reboot);
    system->command("stop", "Stops the system.", {}, systemStop);
    system->addCommand(QStringLiteral("info"), new CSysInfoCommand(console->consoleRoot()));

    CConsoleCommand* systemlog = console->group("systemlog", "System log.");
    systemlog->command("show", "Show the system log.", {}, syslogShow);
    systemlog->command("flush", "Flush the system log.", {}, syslogFlush);
}
