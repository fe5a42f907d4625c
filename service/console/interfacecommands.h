#pragma once

#include <QString>

#include <memory>

class CConsoleObject;
class CCvAdapter;
class CCvUsb;

// The group "interface": list and info of the physical interfaces.
// Adds the groups and commands to the console root.
void addInterfaceCommands(CConsoleObject* console);

namespace interfacecommands {

// "connected" when the adapter's link state can be read and is 0 (the state
// is preset to 1 before the call), else "not-connected".
QString linkStateText(CCvAdapter* adapter);
// The destination the driver reports for the adapter; empty when it cannot
// be read.
QString adapterDestination(CCvAdapter* adapter);
// The adapter of that interface name on the device's bus, when the bus is
// enabled; null otherwise. The caller owns it.
std::unique_ptr<CCvAdapter> findAdapter(CCvUsb* device, const QString& name);

} // namespace interfacecommands
