/*
 * Builds the console's interface reports from the service's USB modems, their bus adapters, and
 * the configured ATM interfaces and phonebook entries. Each handler reaches the service through
 * the command's telnet console, formats text with small padding helpers and passes each piece to
 * command.output. The exported interfacecommands helpers read the link state and destination and
 * look up an adapter by name. addInterfaceCommands wires list and info into an "interface" group.
 */
#include "service/console/interfacecommands.h"

#include "service/console/cconsolecommand.h"
#include "service/console/ctelnetconsole.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvbus.h"
#include "service/device/ccvusb.h"
#include "service/device/cdmdeviceclass.h"
#include "service/device/cguid.h"

#include <QVariant>

#include <cstdint>
#include <cstring>
#include <memory>

// The interface group: a short block for every adapter, ATM interface,
// phonebook entry and USB modem ("list"), and the full report of one modem
// or adapter ("info"). Driver queries that fail remove or zero the lines that
// depend on them; they never stop a report.

namespace {

using P = CCommandParameter;

// Labels of item lines are padded to this width (never cut).
const int LabelWidth = 16;
// These are the codes printed in "Error : <code> - <text>" lines; the handlers still return
// eConsoleOk.
const int ErrorNoDevice = 16;
const int ErrorNoInterface = 19;

// leftJustified is called without truncation, so a value longer than the width is kept whole and
// simply gets no padding.
QString pad(const QString& value, int width)
{
    return value.leftJustified(width, QLatin1Char(' '));
}

// "label: value" with the label padded.
QString line(const QString& label, const QString& value)
{
    return pad(label, LabelWidth) + QLatin1String(": ") + value + QLatin1Char('\n');
}

QString line(const QString& label, qint64 value)
{
    return line(label, QString::number(value));
}

// "label: 0x" and the value in lower-case hexadecimal padded to 4.
QString hexLine(const QString& label, unsigned value)
{
    // The hex digits are padded on the right rather than zero-filled: 0x1a2 prints as "0x1a2 " and
    // 0x5 as "0x5   ".
    return line(label, QLatin1String("0x") + pad(QString::number(value, 16), 4));
}

// A block head of the list: "\nName: value\n" (the label not padded).
QString blockHead(const QString& name)
{
    // The leading newline separates each block of the list from the one before it.
    return QLatin1String("\nName: ") + name + QLatin1Char('\n');
}

QString item(const QString& label, const QString& value)
{
    // Items inside a block are indented by a tab in front of the padded label.
    return QLatin1Char('\t') + line(label, value);
}

unsigned word16(const std::uint8_t* p)
{
    // Reads a little-endian 16-bit field, the byte order of USB descriptors: bytes 0x34, 0x12 give
    // 0x1234.
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

// The words the driver writes are in the host's order.
std::uint32_t hostWord(const std::uint8_t* p)
{
    std::uint32_t value = 0;
    // memcpy copies the bytes into an integer without an aligned or type-punned read; on a
    // little-endian host, bytes 01 00 00 00 give 1.
    std::memcpy(&value, p, sizeof value);
    return value;
}

QString adapterTypeShort(int type)
{
    switch (type) {
    case CCvAdapter::Ethernet: return QStringLiteral("eth");
    case CCvAdapter::PPPoA: return QStringLiteral("PPPoA");
    case CCvAdapter::PPPoE: return QStringLiteral("PPPoE");
    // Any other type prints "unknown" in the list, whereas the info report omits the "Adapter
    // type" line for it.
    default: return QStringLiteral("unknown");
    }
}

// The list block of every adapter on the device's bus; the bus's error when
// its adapters cannot be listed (nothing printed then).
int printAdapterSummaries(CConsoleCommand& command, CCvUsb* device)
{
    CCvBus* bus = device->bus();
    // A device without a bus adds no adapter blocks and still counts as success.
    if (!bus)
        return 0;
    CCvAdapterList adapters;
    const int result = bus->adapters(adapters);
    // interfaceList ignores this return, so a failing bus only drops its own adapters from the
    // list.
    if (result != 0)
        return result;
    // The list owns its adapters through unique_ptr, so they are released when adapters leaves
    // scope.
    for (const std::unique_ptr<CCvAdapter>& adapter : adapters) {
        command.output(blockHead(adapter->interfaceName()));
        command.output(item(QStringLiteral("Type"), adapterTypeShort(adapter->adapterType())));
        command.output(
            item(QStringLiteral("State"), interfacecommands::linkStateText(adapter.get())));
        command.output(item(QStringLiteral("Destination"),
                            interfacecommands::adapterDestination(adapter.get())));
    }
    return 0;
}

void printUsbSummary(CConsoleCommand& command, CCvUsb* device)
{
    command.output(blockHead(device->friendlyName()));
    command.output(item(QStringLiteral("Type"), QStringLiteral("usb")));
    // A USB device is printed as connected without querying any state.
    command.output(item(QStringLiteral("State"), QStringLiteral("connected")));
}

void printUsbDetails(CConsoleCommand& command, CCvUsb* device)
{
    QString name = device->friendlyName();
    // Falls back to the driver description when the device has no friendly name.
    if (name.isEmpty())
        name = device->description();
    command.output(line(QStringLiteral("Name"), name) + QLatin1Char('\n'));

    const QString classGuid = device->classGuid();
    // The class GUID string is parsed to look up a readable class description, and both are
    // printed on one line.
    const CDMDeviceClass deviceClass{CGUID(classGuid)};
    command.output(line(QStringLiteral("Device class"),
                        deviceClass.description() + QLatin1String(" (") + classGuid
                            + QLatin1Char(')')));
    command.output(line(QStringLiteral("Service name"), device->serviceName()));
    command.output(line(QStringLiteral("DriverKey"), device->driverKey()));
    command.output(line(QStringLiteral("Hardware ID"), device->hardwareId()));
    command.output(line(QStringLiteral("Instance ID"), device->instanceId()));

    std::uint32_t total = 0;
    std::uint32_t consumed = 0;
    bool highSpeed = false;
    // The result of usbSpeed is not checked; when the call fails, the preset zero bandwidths and
    // full speed are printed.
    device->usbSpeed(total, consumed, highSpeed);
    command.output(line(QStringLiteral("Usb speed"),
                        highSpeed ? QStringLiteral("High (2.0)") : QStringLiteral("Full (1.1)")));
    command.output(line(QStringLiteral("TotalBW"), QString::number(total) + QLatin1String(" kb/s")));
    command.output(
        line(QStringLiteral("ConsumedBW"), QString::number(consumed) + QLatin1String(" kb/s")));

    // Buffers are cleared before each read: what cannot be read prints as 0.
    std::uint8_t dd[CCvUsb::DeviceDescriptorSize];
    std::memset(dd, 0, sizeof dd);
    device->deviceDescriptor(dd);
    command.output(QStringLiteral("\ndevice descriptor\n=================\n"));
    // Offsets follow the standard USB device descriptor: byte 4 holds bDeviceClass, and bytes 8 to
    // 13 hold the three 16-bit ids.
    command.output(line(QStringLiteral("bDeviceClass"), dd[4]));
    command.output(line(QStringLiteral("bDeviceSubClass"), dd[5]));
    command.output(line(QStringLiteral("bDeviceProtocol"), dd[6]));
    command.output(line(QStringLiteral("bMaxPacketSize0"), dd[7]));
    command.output(hexLine(QStringLiteral("idVendor"), word16(dd + 8)));
    command.output(hexLine(QStringLiteral("idProduct"), word16(dd + 10)));
    command.output(hexLine(QStringLiteral("bcdDevice"), word16(dd + 12)));
    command.output(line(QStringLiteral("iManufacturer"), dd[14]));
    command.output(line(QStringLiteral("iProduct"), dd[15]));
    command.output(line(QStringLiteral("iSerialNumber"), dd[16]));
    command.output(line(QStringLiteral("bNumConf"), dd[17]));

    std::uint8_t config[CCvUsb::ConfigDescriptorHeaderSize];
    std::memset(config, 0, sizeof config);
    device->configDescriptorHeader(config);
    command.output(QStringLiteral("\nconfiguration descriptor\n=========================\n"));
    // Byte 4 of the configuration descriptor is the interface count, and it also bounds the
    // interface loop below.
    command.output(line(QStringLiteral("bNumInterfaces"), config[4]));
    command.output(line(QStringLiteral("bConfigValue"), config[5]));
    command.output(line(QStringLiteral("iConfiguration"), config[6]));
    command.output(hexLine(QStringLiteral("bmAttributes"), config[7]));
    command.output(hexLine(QStringLiteral("MaxPower"), config[8]));

    command.output(QStringLiteral("\ninterfaces\n===========\n"));
    // The indent is LabelWidth plus two, the width of "label: ", so the sub-lines start under the
    // values of the "Interface" lines.
    const QString indent = pad(QString(), LabelWidth) + QLatin1String("  ");
    // When the header cannot be read, config[4] stays 0 and no interface is listed.
    for (int i = 0; i < config[4]; ++i) {
        command.output(line(QStringLiteral("Interface"), i));
        int setting = 0;
        // The current alternate setting is read first so that the descriptor for that setting is
        // fetched; if the call fails, setting stays 0.
        device->alternateSetting(i, setting);
        std::uint8_t interfaceDesc[CCvUsb::InterfaceDescriptorSize];
        std::memset(interfaceDesc, 0, sizeof interfaceDesc);
        device->interfaceDescriptor(interfaceDesc, nullptr, i, setting);
        command.output(indent + pad(QStringLiteral("current alternate"), 20) + QLatin1String(": ")
                       + QString::number(setting) + QLatin1Char('\n'));
        command.output(indent + pad(QStringLiteral("number endpoints"), 20) + QLatin1String(": ")
                       + QString::number(interfaceDesc[4]) + QLatin1Char('\n'));
        command.output(QStringLiteral("\n"));
    }

    std::uint8_t atm[CCvUsb::AtmInfoSize];
    std::memset(atm, 0, sizeof atm);
    device->atmInfo(atm, sizeof atm, false);
    command.output(QStringLiteral("\natm\n====\n"));
    // The counters are three consecutive 32-bit words at offsets 0, 4 and 8.
    command.output(line(QStringLiteral("RxCells"), hostWord(atm)));
    command.output(line(QStringLiteral("TxCells"), hostWord(atm + 4)));
    command.output(line(QStringLiteral("RxDroppedCells"), hostWord(atm + 8)));
}

void printAdapterDetails(CConsoleCommand& command, CCvAdapter* adapter)
{
    command.output(line(QStringLiteral("Name"), adapter->interfaceName()) + QLatin1Char('\n'));
    command.output(line(QStringLiteral("Hardware ID"), adapter->hardwareId()));
    command.output(line(QStringLiteral("Tag"), adapter->tag()));
    // Unknown adapter types print no type line.
    switch (adapter->adapterType()) {
    case CCvAdapter::Ethernet:
        command.output(line(QStringLiteral("Adapter type"), QStringLiteral("Ethernet")));
        break;
    case CCvAdapter::PPPoA:
        command.output(line(QStringLiteral("Adapter type"), QStringLiteral("PPPoA")));
        break;
    case CCvAdapter::PPPoE:
        command.output(line(QStringLiteral("Adapter type"), QStringLiteral("PPPoE")));
        break;
    default:
        break;
    }

    QString destination;
    int vpi = 0;
    int vci = 0;
    int encapsulation = 0;
    int fcs = 0;
    // The ATM lines appear only when the driver returns 0; otherwise the report goes straight to
    // the state line.
    if (adapter->atmConfig(destination, vpi, vci, encapsulation, fcs) == 0) {
        command.output(line(QStringLiteral("destination"), destination));
        command.output(line(QStringLiteral("vpi"), vpi));
        command.output(line(QStringLiteral("vci"), vci));
        static const char* const encapsulations[] = {"none", "LLC/SNAP", "VCMUX"};
        // The range check keeps other codes from indexing the table, and such a code prints no
        // encapsulation line.
        if (encapsulation >= 0 && encapsulation <= 2)
            command.output(line(QStringLiteral("encapsulation"),
                                QLatin1String(encapsulations[encapsulation])));
        static const char* const checks[] = {"disabled", "enabled", "auto"};
        // fcs is shown only with encapsulation 1 (LLC/SNAP); with none or VCMUX the line is left
        // out even when the value is in range.
        if (encapsulation == 1 && fcs >= 0 && fcs <= 2)
            command.output(line(QStringLiteral("fcs"), QLatin1String(checks[fcs])));
    }
    command.output(line(QStringLiteral("state"), interfacecommands::linkStateText(adapter))
                   + QLatin1Char('\n'));
}

QString errorLine(int code, const QString& text)
{
    return QLatin1String("Error : ") + QString::number(code) + QLatin1String(" - ") + text
           + QLatin1Char('\n');
}

int interfaceList(CConsoleCommand& command)
{
    // Without a service the command prints nothing and still reports success.
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    // The map is held in a local so that both passes over the devices and the final emptiness test
    // see the same set.
    const CCv740Service::DeviceMap devices = service->devices();

    // The sections come in a fixed order: adapters of every device, then ATM interfaces, then
    // phonebook entries, and last the USB devices themselves.
    for (CCvUsb* device : devices) {
        if (device)
            printAdapterSummaries(command, device);
    }

    for (auto it = service->atmIfBegin(); it != service->atmIfEnd(); ++it) {
        const CPropertyObject* atmIf = it.value();
        command.output(blockHead(it.key()));
        command.output(item(QStringLiteral("Type"), QStringLiteral("atm")));
        command.output(item(QStringLiteral("Use"), atmIf->property("use").toString()));
        command.output(
            item(QStringLiteral("Destination"), atmIf->property("destination").toString()));
        command.output(
            item(QStringLiteral("encapsulation"), atmIf->property("encapsulation").toString()));
        command.output(item(QStringLiteral("fcs"), atmIf->property("fcs").toString()));
    }

    for (auto it = service->phonebookBegin(); it != service->phonebookEnd(); ++it) {
        const CPropertyObject* entry = it.value();
        command.output(blockHead(it.key()));
        command.output(item(QStringLiteral("Type"), QStringLiteral("phonebook")));
        command.output(item(QStringLiteral("Use"), entry->property("use").toString()));
        command.output(item(QStringLiteral("Destination"),
                            QLatin1String("usb.") + entry->property("vpi").toString()
                                + QLatin1Char('.') + entry->property("vci").toString()));
    }

    for (CCvUsb* device : devices) {
        if (device)
            printUsbSummary(command, device);
    }

    // The error appears only when there is no device, no ATM interface and no phonebook entry; a
    // device without adapters still produces its USB block.
    if (devices.isEmpty() && service->atmIfBegin() == service->atmIfEnd()
        && service->phonebookBegin() == service->phonebookEnd())
        command.output(errorLine(ErrorNoInterface, QStringLiteral("No interfaces found")));
    else
        command.output(QStringLiteral("\n"));
    return eConsoleOk;
}

int interfaceInfo(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const CCv740Service::DeviceMap devices = service->devices();
    // info stops with error 16 when no modem is present, before the name is even read.
    if (devices.isEmpty()) {
        command.output(errorLine(ErrorNoDevice, QStringLiteral("No device available")));
        return eConsoleOk;
    }

    const QString name = command.value(QStringLiteral("intf"));
    bool matched = false;
    // Every device is visited: several matches print several reports.
    for (CCvUsb* device : devices) {
        if (!device)
            continue;
        // The friendly name is tried first, and the device's adapters are searched only when it
        // does not match, so a name matching both prints only the USB report for that device.
        if (device->friendlyName() == name) {
            printUsbDetails(command, device);
            matched = true;
        } else if (const std::unique_ptr<CCvAdapter> adapter =
                       interfacecommands::findAdapter(device, name)) {
            printAdapterDetails(command, adapter.get());
            matched = true;
        }
    }
    if (!matched)
        command.output(errorLine(ErrorNoInterface, QLatin1String("Interface not found ") + name
                                                       + QLatin1String("\nMust be usb interface or "
                                                                       "network interface (pppoa, "
                                                                       "pppoe, ethernet)")));
    return eConsoleOk;
}

} // namespace

namespace interfacecommands {

QString linkStateText(CCvAdapter* adapter)
{
    // The state is preset to 1, so a call that returns 0 without writing the state still reads as
    // not connected.
    int state = 1;
    if (adapter && adapter->linkState(state) == 0 && state == 0)
        return QStringLiteral("connected");
    return QStringLiteral("not-connected");
}

QString adapterDestination(CCvAdapter* adapter)
{
    QString destination;
    int vpi = 0;
    int vci = 0;
    int encapsulation = 0;
    int fcs = 0;
    // atmConfig fills all five values, but only the destination is kept.
    if (adapter->atmConfig(destination, vpi, vci, encapsulation, fcs) != 0)
        return QString();
    return destination;
}

std::unique_ptr<CCvAdapter> findAdapter(CCvUsb* device, const QString& name)
{
    // busEnabled is checked before the bus is used, so a disabled bus yields null even when an
    // adapter of that name exists.
    if (!device || !device->busEnabled() || !device->bus())
        return nullptr;
    // The raw pointer from the bus is wrapped so that the caller's unique_ptr deletes it.
    return std::unique_ptr<CCvAdapter>(device->bus()->findAdapter(name));
}

} // namespace interfacecommands

void addInterfaceCommands(CConsoleObject* console)
{
    CConsoleCommand* interface = console->group("interface", "Interfaces.");
    interface->command("list", "Display interfaces.", {}, interfaceList);
    // The single parameter declares intf as mandatory, together with its syntax and help text.
    interface->command("info", "Displays inforamtion about physical interface.",
                       {{"intf", "intf=<interface name>", "Quoted interface name.",
                         P::Mandatory}},
                       interfaceInfo);
}
