#pragma once

class CConsoleObject;

// The group "interface": list and info of the physical interfaces.
// Adds the groups and commands to the console root.
void addInterfaceCommands(CConsoleObject* console);
