#pragma once

#include <QString>
#include <QStringList>

class CPropertyObject;
class CSettings;

// The recovery state that a program which restarts the computer in the middle
// of its work leaves in the settings store: the marker `reboot`, the scenario
// `recoveryScenario` and one entry "/recovery/<key>" per recovery key.
class CAppRecovery
{
public:
    // Writes the entries of the first min(keys, values) pairs, then `reboot`
    // and `recoveryScenario`, then flushes the store.
    static void registerSettings(CSettings& settings, const QString& reboot, const QStringList& keys,
                                 const QStringList& values, const QString& scenario);
    // Property recoveryScenario = the stored scenario; one property per entry
    // below "recovery", with the trace line "Application recovery setting: ...".
    static void readSettings(CSettings& settings, CPropertyObject& properties);
    // Removes `reboot`, `recoveryScenario` and every "recovery/<name>", then
    // flushes the store.
    static void clearSettings(CSettings& settings);
};
