/*
 * Each handler first asks CTelnetConsole for the command's service and answers eConsoleOk without
 * printing anything when there is none. Configuration runs in two stages. First,
 * lookupAtmInterface turns the "dest" ATM interface and its phonebook entry into an AtmBinding.
 * Then every device of the service's map is searched for the "intf" adapter, which gets the
 * binding only while linkStateOf reads LinkPreset. Connect and disconnect share onEthAdapter,
 * which hands each adapter it finds to a per-command visitor. Adapters arrive as unique_ptr, so
 * each one lives only for its own loop pass.
 */
#include "service/console/adaptercommands.h"

#include "service/console/cconsolecommand.h"
#include "service/console/ctelnetconsole.h"
#include "service/console/interfacecommands.h"
#include "service/core/ccv740service.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvbus.h"
#include "service/device/ccvusb.h"

#include <QVariant>

#include <memory>

// The eth, pppoa and pppoe groups: list the network adapters of the modems'
// buses and bind an adapter to an ATM interface of the service's tables (its
// name, the VPI and VCI of its phonebook entry, its encapsulation and FCS).
// The eth group also connects and disconnects an adapter.

namespace {

using P = CCommandParameter;

// Link state as the driver reports it; callers preset "not connected".
const int LinkConnected = 0;
// linkStateOf starts from this value, so an adapter whose linkState call leaves the out value
// alone reads as not connected. For the ifconfig commands any other value, not only LinkConnected,
// counts as a link that is up.
const int LinkPreset = 1;

QString pad(const QString& value, int width)
{
    return value.leftJustified(width, QLatin1Char(' '));
}

using interfacecommands::findAdapter;

// The driver answers through the out parameter; because of the preset, the result is LinkPreset
// whenever linkState writes nothing. The call's own return value is not used.
int linkStateOf(CCvAdapter* adapter)
{
    int state = LinkPreset;
    adapter->linkState(state);
    return state;
}

// ---------------------------------------------------------------- listing

int listAdapters(CConsoleCommand& command, int adapterType)
{
    // Without a service the command prints nothing, not even the closing blank line.
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const CCv740Service::DeviceMap devices = service->devices();
    // The loop below still runs over the empty map, so only this message and the final blank line
    // appear.
    if (devices.isEmpty())
        command.output(QStringLiteral("No interfaces found\n"));
    for (CCvUsb* device : devices) {
        // A null entry in the map, or a device without a bus, adds no lines.
        CCvBus* bus = device ? device->bus() : nullptr;
        if (!bus)
            continue;
        CCvAdapterList adapters;
        // A non-zero result from the bus skips that modem's adapters; the other modems are still
        // listed.
        if (bus->adapters(adapters) != 0)
            continue;
        for (const std::unique_ptr<CCvAdapter>& adapter : adapters) {
            // Only adapters of the requested type are shown, e.g. CCvAdapter::PPPoA for "pppoa
            // iflist"; an empty result still ends with the blank line.
            if (adapter->adapterType() != adapterType)
                continue;
            // The labels are padded to 16 characters so that the colons line up under each other
            // for every adapter.
            const QString destination = interfacecommands::adapterDestination(adapter.get());
            command.output(QLatin1String("\nName: ") + adapter->interfaceName()
                           + QLatin1Char('\n'));
            command.output(QLatin1Char('\t') + pad(QStringLiteral("State"), 16)
                           + QLatin1String(": ")
                           + interfacecommands::linkStateText(adapter.get()) + QLatin1Char('\n'));
            command.output(QLatin1Char('\t') + pad(QStringLiteral("Destination"), 16)
                           + QLatin1String(": ") + destination + QLatin1Char('\n'));
        }
    }
    // One blank line closes the listing in every case, also when no adapter matched.
    command.output(QStringLiteral("\n"));
    return eConsoleOk;
}

// ---------------------------------------------------------------- configuration

// What an adapter is given for a usable ATM interface.
struct AtmBinding
{
    // The ATM interface's name as the table stores it; it is passed to the driver together with
    // the numbers below.
    QString name;
    int vpi = 0;
    int vci = 0;
    int encapsulation = 0;
    // 2 is also what encapsulationCodes gives for vcmux, for unknown encapsulations and for llc
    // with an fcs other than "disabled" or "enabled".
    int fcs = 2;
};

// The driver's codes for the ATM interface's texts.
void encapsulationCodes(const QString& encapsulation, const QString& fcs, int& encapsulationCode,
                        int& fcsCode)
{
    // Traced codes: "vcmux" gives 2 and 2; "llc" with "disabled" gives 1 and 0; "llc" with "auto"
    // gives 1 and 2; "none" or any other text gives 0 and 2. The fcs text matters only for llc,
    // and all comparisons are exact and case-sensitive.
    if (encapsulation == QLatin1String("vcmux")) {
        encapsulationCode = 2;
        fcsCode = 2;
    } else if (encapsulation == QLatin1String("llc")) {
        encapsulationCode = 1;
        if (fcs == QLatin1String("disabled"))
            fcsCode = 0;
        else if (fcs == QLatin1String("enabled"))
            fcsCode = 1;
        else
            fcsCode = 2;
    } else {
        encapsulationCode = 0;
        fcsCode = 2;
    }
}

// Three outcomes, so that each caller can print its own messages. Only Usable fills the binding;
// the other two leave it untouched.
enum class Lookup { Usable, NotFound, NotUsable };

// The ATM interface named dest is usable when its destination names a
// phonebook entry and it is attached.
Lookup lookupAtmInterface(CCv740Service* service, const QString& dest, AtmBinding& binding)
{
    // The interface is looked up by the exact dest text the command was given.
    const CPropertyObject* atmIf = service->atmIfFind(dest);
    if (!atmIf)
        return Lookup::NotFound;
    const CPropertyObject* entry =
        service->phonebookFind(atmIf->property("destination").toString());
    // A missing phonebook entry and an "attached" value of 0 both give NotUsable, so the callers
    // print one message for either case.
    if (!entry || atmIf->property("attached").toInt() == 0)
        return Lookup::NotUsable;
    // The binding is filled only on this path. The vpi and vci come from the phonebook entry,
    // while the encapsulation and fcs come from the interface.
    binding.name = atmIf->name();
    binding.vpi = entry->property("vpi").toInt();
    binding.vci = entry->property("vci").toInt();
    encapsulationCodes(atmIf->property("encapsulation").toString(),
                       atmIf->property("fcs").toString(), binding.encapsulation, binding.fcs);
    return Lookup::Usable;
}

// Returns the driver's result. pppoaIfConfig treats 0 as success and reports any other value.
int applyBinding(CCvAdapter* adapter, const AtmBinding& binding)
{
    return adapter->setAtmConfig(binding.name, binding.vpi, binding.vci, binding.encapsulation,
                                 binding.fcs);
}

// The two messages that differ between eth and pppoe ifconfig; every other text they print is
// shared.
struct ConfigTexts
{
    const char* noAdapter;
    const char* connected;
};

const ConfigTexts EthTexts = {
    "Ethernet interface not found.\n",
    "Ethernet interface can not be configured (state = connected)\n"};
const ConfigTexts PPPoETexts = {
    "PPPoE interface not found.\n", "PPPoE interface can not be configured (state = connected)\n"};

// eth and pppoe ifconfig: the adapter found by name is configured whatever
// its type, unless its link is up; an unknown adapter name is silent.
int configureAdapter(CConsoleCommand& command, const ConfigTexts& texts)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    AtmBinding binding;
    // The ATM side is checked before any modem is touched, so a bad dest ends the command without
    // any adapter being looked up.
    switch (lookupAtmInterface(service, command.value(QStringLiteral("dest")), binding)) {
    case Lookup::NotFound:
        command.output(QStringLiteral("ATM interface not found.\n"));
        command.output(QStringLiteral("\n"));
        return eConsoleOk;
    case Lookup::NotUsable:
        command.output(QStringLiteral("Atm interface not configured or not attached.\n"));
        command.output(QStringLiteral("\n"));
        return eConsoleOk;
    case Lookup::Usable:
        break;
    }

    // The devices are held in a local map, so the walk below runs over a fixed set of modems.
    const CCv740Service::DeviceMap devices = service->devices();
    if (devices.isEmpty()) {
        command.output(QLatin1String(texts.noAdapter));
        command.output(QStringLiteral("\n"));
        return eConsoleOk;
    }
    const QString intf = command.value(QStringLiteral("intf"));
    for (CCvUsb* device : devices) {
        // Every device is searched, so an adapter name present on two modems is configured on
        // both. A name that matches nowhere prints only the closing blank line.
        const std::unique_ptr<CCvAdapter> adapter = findAdapter(device, intf);
        if (!adapter)
            continue;
        // Any reported state other than LinkPreset prints the connected refusal for that modem and
        // leaves its adapter as it was.
        if (linkStateOf(adapter.get()) != LinkPreset)
            command.output(QLatin1String(texts.connected));
        else
            applyBinding(adapter.get(), binding);
    }
    command.output(QStringLiteral("\n"));
    return eConsoleOk;
}

// Shares configureAdapter with pppoeIfConfig; only the two texts differ.
int ethIfConfig(CConsoleCommand& command)
{
    return configureAdapter(command, EthTexts);
}

int pppoeIfConfig(CConsoleCommand& command)
{
    return configureAdapter(command, PPPoETexts);
}

// Wraps the interface name in double quotes for the PPPoA messages.
QString quoted(const QString& value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// pppoa ifconfig reports failures as its result: 6 for an adapter that is
// missing or whose driver is not started, else the adapter's own error.
int pppoaIfConfig(CConsoleCommand& command)
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const QString dest = command.value(QStringLiteral("dest"));
    AtmBinding binding;
    switch (lookupAtmInterface(service, dest, binding)) {
    case Lookup::NotFound:
        command.output(QLatin1String("PPPoA : ATM interface ") + dest
                       + QLatin1String(" not found.\n"));
        command.output(QStringLiteral("\n"));
        return eConsoleOk;
    case Lookup::NotUsable:
        command.output(QLatin1String("PPPoA : Atm interface ") + dest
                       + QLatin1String(" not configured or not attached.\n"));
        command.output(QStringLiteral("\n"));
        return eConsoleOk;
    case Lookup::Usable:
        break;
    }

    const CCv740Service::DeviceMap devices = service->devices();
    if (devices.isEmpty()) {
        command.output(QStringLiteral("PPPOA : No devices found.\n"));
        command.output(QStringLiteral("\n"));
        return eConsoleOk;
    }

    const QString intf = command.value(QStringLiteral("intf"));
    int result = eConsoleOk;
    // The adapter lives on one modem's bus: "not found" on the others is no
    // failure once a modem had it, whatever the order of the device map.
    bool found = false;
    for (CCvUsb* device : devices) {
        // Unlike the eth and pppoe walks, null devices and devices whose bus is not enabled are
        // skipped before the adapter search, and they print nothing.
        if (!device || !device->busEnabled())
            continue;
        const std::unique_ptr<CCvAdapter> adapter = findAdapter(device, intf);
        if (!adapter) {
            command.output(QLatin1String("PPPoA : interface ") + quoted(intf)
                           + QLatin1String(" not found.\n"));
            // A miss turns the result into an internal error only while no earlier modem had the
            // adapter; after a hit, misses leave the result alone.
            if (!found)
                result = eConsoleInternalError;
            continue;
        }
        // The first hit clears an error left by misses on modems visited earlier. With map order A
        // (no adapter) then B (adapter), the command ends with B's result, not with A's error.
        if (!found)
            result = eConsoleOk;
        found = true;
        // A NotStarted adapter ends the whole command at once, which skips the closing blank line
        // below and any later modem.
        if (adapter->adapterType() == CCvAdapter::NotStarted) {
            command.output(QLatin1String("PPPoA : interface  ") + quoted(intf)
                           + QLatin1String(" driver not installed or not started\n\n"));
            return eConsoleInternalError;
        }
        // A connected adapter is skipped with a message, and the result keeps its current value,
        // so the command can still answer eConsoleOk.
        if (linkStateOf(adapter.get()) != LinkPreset) {
            command.output(QLatin1String("PPPoA : interface  ") + quoted(intf)
                           + QLatin1String(" can not be configured (state = connected)\n"));
            continue;
        }
        // The driver's code becomes the command's result. When several modems have the adapter,
        // the code of the last one configured is returned.
        result = applyBinding(adapter.get(), binding);
        if (result != 0)
            command.output(QLatin1String("PPPoA : interface  ") + quoted(intf)
                           + QLatin1String(" configuration failed (error = ")
                           + QString::number(result) + QLatin1String(")\n"));
    }
    // The closing blank line is printed on every path through the loop except the NotStarted
    // return.
    command.output(QStringLiteral("\n"));
    // A driver error that reads as "group selected" would make the console
    // enter a group and report success: it is an internal error here.
    if (result == eConsoleGroupSelected)
        result = eConsoleInternalError;
    return result;
}

// ---------------------------------------------------------------- link

// eth ifconnect and ifdisconnect: the visit runs for the adapter that "intf"
// names on every modem that has it; an unknown name is silent.
int onEthAdapter(CConsoleCommand& command,
                 void (*visit)(CConsoleCommand& command, CCvUsb* device, CCvAdapter* adapter))
{
    CCv740Service* service = CTelnetConsole::serviceOf(&command);
    if (!service)
        return eConsoleOk;
    const CCv740Service::DeviceMap devices = service->devices();
    // Only this path prints a message; an intf that matches no adapter prints nothing at all.
    if (devices.isEmpty()) {
        command.output(QStringLiteral("Ethernet interface not found.\n"));
        return eConsoleOk;
    }
    const QString intf = command.value(QStringLiteral("intf"));
    for (CCvUsb* device : devices) {
        const std::unique_ptr<CCvAdapter> adapter = findAdapter(device, intf);
        // The visitor also receives the device, which ifconnect needs for its showtime check.
        if (adapter)
            visit(command, device, adapter.get());
    }
    return eConsoleOk;
}

int ethIfConnect(CConsoleCommand& command)
{
    // The lambda captures nothing, so it converts to the plain function pointer that onEthAdapter
    // takes.
    return onEthAdapter(command, [](CConsoleCommand& c, CCvUsb* device, CCvAdapter* adapter) {
        // LinkConnected is the only state treated as connected here. The preset value and any
        // other value go on to the showtime check.
        if (linkStateOf(adapter) == LinkConnected) {
            c.output(QStringLiteral("Ethernet interface already connected\n"));
        } else if (device->state() == CCvUsb::eShowTime) {
            if (adapter->connectLink() != 0)
                c.output(QStringLiteral("Failed to connect ethernet interface\n"));
        } else {
            c.output(QStringLiteral("Failed to connect ethernet interface.\n"));
        }
    });
}

int ethIfDisconnect(CConsoleCommand& command)
{
    return onEthAdapter(command, [](CConsoleCommand& c, CCvUsb*, CCvAdapter* adapter) {
        // The preset value is the only one treated as disconnected, so disconnectLink is called
        // for LinkConnected and for any other reported value.
        if (linkStateOf(adapter) == LinkPreset) {
            c.output(QStringLiteral("Ethernet interface already disconnected\n"));
        } else if (adapter->disconnectLink() != 0) {
            c.output(QStringLiteral("Failed to disconnect ethernet interface\n"));
        }
    });
}

} // namespace

// Each iflist lambda fixes the adapter type that listAdapters filters on. The other commands point
// straight at their handlers, which read the declared parameter keys ("intf", "dest") through
// command.value.
void addAdapterCommands(CConsoleObject* console)
{
    CConsoleCommand* eth = console->group("eth", "eth.");
    eth->command("iflist", "Display all ethernet interfaces.", {},
                 [](CConsoleCommand& c) { return listAdapters(c, CCvAdapter::Ethernet); });
    eth->command("ifconfig", "Configure ethernet interface.",
                 {{"intf", "name=<string>", "The name of the Ethernet interface to configure.",
                   P::Mandatory},
                  {"dest", "dest=<string>",
                   "The ATM destination interface for this Ethernet interface.", P::Mandatory}},
                 ethIfConfig);
    eth->command("ifconnect", "Connects an ethernet interface.",
                 {{"intf", "intf=<string>", "The name of the Ethernet interface to connect.",
                   P::Mandatory}},
                 ethIfConnect);
    eth->command("ifdisconnect", "Disonnect an ethernet interface.",
                 {{"intf", "intf=<string>", "The name of the Ethernet interface to disconnect.",
                   P::Mandatory}},
                 ethIfDisconnect);

    CConsoleCommand* pppoa = console->group("pppoa", "pppoa.");
    pppoa->command("iflist", "Display all pppoa interfaces.", {},
                   [](CConsoleCommand& c) { return listAdapters(c, CCvAdapter::PPPoA); });
    pppoa->command("ifconfig", "Configure PPPoA interface.",
                   {{"intf", "name=<string>", "The name of the PPPoA interface to configure.",
                     P::Mandatory},
                    {"dest", "dest=<string>",
                     "The ATM destination interface for this PPPoA interface.", P::Mandatory}},
                   pppoaIfConfig);

    CConsoleCommand* pppoe = console->group("pppoe", "pppoe.");
    pppoe->command("iflist", "Display all PPPoE interfaces.", {},
                   [](CConsoleCommand& c) { return listAdapters(c, CCvAdapter::PPPoE); });
    pppoe->command("ifconfig", "Configure PPPoE interface.",
                   {{"intf", "name=<string>", "The name of the PPPoE interface to configure.",
                     P::Mandatory},
                    {"dest", "dest=<string>",
                     "The ATM destination interface for this PPPoE interface.", P::Mandatory}},
                   pppoeIfConfig);
}
