#pragma once

#include <QString>

class CConsoleObject;
class CCvAdapter;

// The group "interface": list and info of the physical interfaces.
// Adds the groups and commands to the console root.
void addInterfaceCommands(CConsoleObject* console);

namespace interfacecommands {

// "connected" when the adapter's link state can be read and is 0 (the state
// is preset to 1 before the call), else "not-connected".
QString linkStateText(CCvAdapter* adapter);

} // namespace interfacecommands
