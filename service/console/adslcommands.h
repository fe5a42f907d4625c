#pragma once

class CConsoleObject;

// The group "adsl": info, log, config and monitor of the modems.
// Adds the groups and commands to the console root.
void addAdslCommands(CConsoleObject* console);
