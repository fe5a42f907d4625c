#pragma once

class CConsoleObject;

// The group "env": list, set, get, unset and flush the console variables.
// Adds the groups and commands to the console root.
void addEnvCommands(CConsoleObject* console);
