#pragma once

#include <QString>

#include <functional>

class CConsoleObject;
class CCvUsb;
class CDomNode;

// The group "adsl": info, log, config and monitor of the modems.
// Adds the groups and commands to the console root.
void addAdslCommands(CConsoleObject* console);

// What the adsl commands share.
namespace adslcommands {

// The only board type the adsl commands serve ("pirlu4").
const int AdslBoardType = 4;

bool isAdslBoard(CCvUsb* device);
// "This command is not implemented for <board name> type modems\n".
QString notImplementedText(CCvUsb* device);

// The walk of the commands that change the modems' configuration: visit runs
// for every board-4 modem of the node's service in device-map order, and ends
// the walk by returning false. A modem that went away during an earlier
// visit (a soft reset runs nested) is skipped. Returns what the command
// answers: eConsoleUnknownWord without a service and eConsoleSyntaxError
// with no device (the console prints its syntax-error message for both),
// else eConsoleOk.
int forEachAdslBoard(CConsoleObject* node, const std::function<bool(CCvUsb* device)>& visit);
// Appends a "monitor" element with that ENABLE value to options; nothing
// when options is null.
void appendMonitor(CDomNode& options, int enable);

} // namespace adslcommands
