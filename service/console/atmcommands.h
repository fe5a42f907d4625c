#pragma once

class CConsoleObject;

// The group "atm" with its group "phonebook": the ATM phonebook and ATM interfaces.
// Adds the groups and commands to the console root.
void addAtmCommands(CConsoleObject* console);
