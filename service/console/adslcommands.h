#pragma once

#include <QString>

class CConsoleObject;
class CCv740Service;
class CCvUsb;

// The group "adsl": info, log, config and monitor of the modems.
// Adds the groups and commands to the console root.
void addAdslCommands(CConsoleObject* console);

// What the adsl commands share.
namespace adslcommands {

// The only board type the adsl commands serve ("pirlu4").
const int AdslBoardType = 4;

// The service of the telnet console the node belongs to; null when the node
// has no console parent or the console has no service.
CCv740Service* serviceOf(CConsoleObject* node);
bool isAdslBoard(CCvUsb* device);
// "This command is not implemented for <board name> type modems\n".
QString notImplementedText(CCvUsb* device);

} // namespace adslcommands
