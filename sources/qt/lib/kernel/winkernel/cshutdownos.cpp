/*
 * Runs system shutdown, reboot, log-off and delayed shutdown by executing one command per action,
 * read from a setting under the local-machine root of the registry key store, or the action's
 * default when that setting is blank. Every action goes through runAction, which adds the caller's
 * UID to the placeholders, runs the command with a 60-second limit and traces failures. Shutdown
 * and reboot first pass a privilege step; log-off has none. The delayed shutdown checks its own
 * command and fills in the mode, time and message placeholders.
 */
#include "sources/qt/lib/kernel/winkernel/cshutdownos.h"

#include "platform/osversion/osversionrecord.h"
#include "platform/shutdown/shutdowncommand.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QMap>

#include <unistd.h>

namespace {

const char* const kTraceSource = "shutdown";
const char* const kSettingsKey = "SOFTWARE\\Corvane\\shutdown";
const int kCommandTimeoutMs = 60000;

QString commandOf(shutdowncommand::Action action)
{
    const QString configured = CRegistryKey::readStringValue(
            CRegistryKey::LocalMachine, QLatin1String(kSettingsKey), shutdowncommand::settingName(action));
    // A whitespace-only setting counts as blank. A non-blank setting is returned as stored,
    // untrimmed.
    return configured.trimmed().isEmpty() ? shutdowncommand::defaultCommand(action) : configured;
}

bool isWindowsNonNt()
{
    OsVersionRecord rec;
    // The extended query is tried first, then the basic one. When both fail, the platform is taken
    // as non-NT.
    if (!queryOsVersion(OsQuery::Extended, &rec) && !queryOsVersion(OsQuery::Basic, &rec))
        return true; // a zero record is platform 0
    // Only the NT and Linux platform codes count as the NT family; any other code is treated as
    // non-NT.
    return rec.platform != OsPlatformNT && rec.platform != OsPlatformLinux;
}

bool runAction(shutdowncommand::Action action, const QMap<QString, QString>& extra = {})
{
    // The caller's map is copied, so it is left unchanged. The UID inserted below replaces any UID
    // entry the caller gave.
    QMap<QString, QString> placeholders = extra;
    placeholders.insert(QStringLiteral("UID"), QString::number(getuid()));
    const QString command = commandOf(action);
    QString error;
    const bool ok = shutdowncommand::run(command, placeholders, kCommandTimeoutMs, &error);
    if (!ok)
        trace(kTraceSource) << shutdowncommand::settingName(action) << " failed: " << error;
    return ok;
}

} // namespace

QString CShutdownOS::command(const QString& request)
{
    // The request must equal a setting name exactly, case included; any other request falls
    // through to the empty string.
    for (auto action : {shutdowncommand::Shutdown, shutdowncommand::Reboot, shutdowncommand::Logoff,
                        shutdowncommand::Initiate}) {
        if (shutdowncommand::settingName(action) == request)
            return commandOf(action);
    }
    return QString();
}

bool CShutdownOS::enableShutdownPrivilege()
{
    // Only the Shutdown command is checked here, even when the caller goes on to reboot or
    // initiate.
    return shutdowncommand::canRun(commandOf(shutdowncommand::Shutdown));
}

// The privilege step: skipped on the Windows 9x family, which has none.
static bool privilegeFor(shutdowncommand::Action action)
{
    return isWindowsNonNt() || shutdowncommand::canRun(commandOf(action));
}

bool CShutdownOS::shutdown()
{
    if (!privilegeFor(shutdowncommand::Shutdown))
        return false;
    return runAction(shutdowncommand::Shutdown);
}

bool CShutdownOS::reboot()
{
    if (!privilegeFor(shutdowncommand::Reboot))
        return false;
    return runAction(shutdowncommand::Reboot);
}

bool CShutdownOS::logoff()
{
    // Log-off runs its command without any privilege step.
    return runAction(shutdowncommand::Logoff);
}

bool CShutdownOS::initiateShutdown(int timeoutSeconds, const QString& message, bool reboot)
{
    if (isWindowsNonNt())
        qWarning("ASSERT: \"osv.platformID() == 2\" in cshutdownos.cpp");
    if (!shutdowncommand::canRun(commandOf(shutdowncommand::Initiate)))
        return false;
    // A negative timeout is clamped to 0, so the time placeholders never go below zero.
    const int seconds = timeoutSeconds < 0 ? 0 : timeoutSeconds;
    QMap<QString, QString> placeholders;
    placeholders.insert(QStringLiteral("MODE"), reboot ? QStringLiteral("-r") : QStringLiteral("-h"));
    // The minutes are rounded up: 90 s gives (90+59)/60 = 2, 60 s gives 1 and 0 s gives 0.
    placeholders.insert(QStringLiteral("MINUTES"), QString::number((seconds + 59) / 60));
    placeholders.insert(QStringLiteral("SECONDS"), QString::number(seconds));
    placeholders.insert(QStringLiteral("MESSAGE"), message);
    return runAction(shutdowncommand::Initiate, placeholders);
}
