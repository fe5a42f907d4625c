#pragma once

class CConsoleObject;

// The group "config": save, load and list configuration backups.
// Adds the groups and commands to the console root.
void addConfigCommands(CConsoleObject* console);
