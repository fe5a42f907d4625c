/*
 * Writes, reads and clears the recovery entries of a settings store. registerSettings stores the
 * entries and flushes, readSettings turns the stored scenario and each recovery entry into
 * properties of an object, and clearSettings removes them all again and flushes.
 */
#include "sources/qt/lib/framework/capprecovery.h"

#include "sources/qt/lib/framework/csettings.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"
#include "sources/qt/lib/kernel/trace.h"

#include <algorithm>

namespace {
const char* const kTraceSource = "app";
const QString kReboot = QStringLiteral("reboot");
const QString kScenario = QStringLiteral("recoveryScenario");
const QString kRecovery = QStringLiteral("recovery");
} // namespace

void CAppRecovery::registerSettings(CSettings& settings, const QString& reboot, const QStringList& keys,
                                    const QStringList& values, const QString& scenario)
{
    trace(kTraceSource) << "registerRecoverySettings";
    // Pairs beyond the shorter list are dropped: three keys with two values write two entries.
    const int count = std::min(keys.size(), values.size());
    for (int i = 0; i < count; ++i) {
        trace(kTraceSource) << "write recovery entry, key = " << keys.at(i);
        settings.writeEntry(QStringLiteral("/recovery/") + keys.at(i), values.at(i));
    }
    settings.writeEntry(kReboot, reboot);
    settings.writeEntry(kScenario, scenario);
    // Flushed before returning, so the entries reach the store before the caller goes on.
    settings.flush();
}

void CAppRecovery::readSettings(CSettings& settings, CPropertyObject& properties)
{
    properties.setProperty("recoveryScenario", settings.readEntry(kScenario));
    // Each name below "recovery" becomes a property of the same name, converted to Latin-1 for the
    // property system; the scenario is set first, even when it is empty.
    const QStringList names = settings.entryList(kRecovery);
    for (const QString& name : names) {
        const QString value = settings.readEntry(kRecovery + QLatin1Char('/') + name);
        trace(kTraceSource) << "Application recovery setting: key = \"" << name << "\" value = \"" << value << "\"";
        properties.setProperty(name.toLatin1().constData(), value);
    }
}

void CAppRecovery::clearSettings(CSettings& settings)
{
    settings.removeEntry(kReboot);
    settings.removeEntry(kScenario);
    // The names are listed before any entry is removed, so the removals do not disturb the loop.
    const QStringList names = settings.entryList(kRecovery);
    for (const QString& name : names)
        settings.removeEntry(kRecovery + QLatin1Char('/') + name);
    settings.flush();
}
