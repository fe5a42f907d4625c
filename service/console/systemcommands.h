#pragma once

#include <QString>

class CConsoleObject;
class QDateTime;

// The root commands "saveall" and "list", the commands of the group "system" other than
// "config" (reboot, stop, info) and the group "systemlog" (show, flush).
// Adds the groups and commands to the console root.
void addSystemCommands(CConsoleObject* console);

namespace systemcommands {

// The backup name saveall uses for a restore point made at that moment:
// "Restore_" + "dd_MM_yyyy_hhmmss".
QString restorePointName(const QDateTime& when);
// The clock saveall reads for that moment; null restores the system clock.
// Tests fix the moment with it.
using Clock = QDateTime (*)();
void setClock(Clock clock);
// The name "list" shows for a device state (eDeviceState), "unknown" for any
// other value.
QString deviceStateName(int state);
// The name "list" shows for the alternate setting of USB interface 1; empty
// for a value that names no transfer mode.
QString transferModeName(int alternateSetting);

} // namespace systemcommands
