#pragma once

class CConsoleObject;

// The root commands "saveall" and "list", the commands of the group "system" other than
// "config" (reboot, stop, info) and the group "systemlog" (show, flush).
// Adds the groups and commands to the console root.
void addSystemCommands(CConsoleObject* console);
