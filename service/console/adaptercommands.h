#pragma once

class CConsoleObject;

// The groups "eth", "pppoa" and "pppoe": the network adapters of the modems.
// Adds the groups and commands to the console root.
void addAdapterCommands(CConsoleObject* console);
