/*
 * Supplies the registry keys and default exclude pattern of the debug trace, writes the trace
 * settings below HKEY_LOCAL_MACHINE, and names and opens the application's trace file.
 */
#include "sources/qt/lib/framework/capplogging.h"

#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

QString CAppLogging::debugKey()
{
    return QStringLiteral("SOFTWARE\\Halvard\\qt\\debug");
}

QString CAppLogging::filterKey()
{
    return QStringLiteral("SOFTWARE\\Halvard\\qt\\debug\\filter");
}

QString CAppLogging::defaultExcludePattern()
{
    return QStringLiteral("^(CV740SRV|CV740USB|KESTO|DIAGSERVER|CV740TELNET|SYSINFO)$");
}

void CAppLogging::writeTraceSettings()
{
    CRegistryKey debug = CRegistryKey::open(CRegistryKey::LocalMachine, debugKey(), CRegistryKey::AllAccess);
    // Open or create, so includeTimeStamp is rewritten on every call.
    if (!debug.isOpen())
        debug = CRegistryKey::create(CRegistryKey::LocalMachine, debugKey(), CRegistryKey::AllAccess);
    if (debug.isOpen())
        debug.writeDWORD(QStringLiteral("includeTimeStamp"), quint32(1));

    // Opened read-only just to test whether the filter key exists. An existing key keeps whatever
    // exclude value it holds; only a newly created key receives the default pattern.
    CRegistryKey filter = CRegistryKey::open(CRegistryKey::LocalMachine, filterKey(), CRegistryKey::Read);
    if (!filter.isOpen()) {
        filter = CRegistryKey::create(CRegistryKey::LocalMachine, filterKey(), CRegistryKey::AllAccess);
        if (filter.isOpen())
            filter.writeString(QStringLiteral("exclude"), defaultExcludePattern());
    }
}

QString CAppLogging::logFileName(const QString& appName)
{
    return appName + QStringLiteral(".log");
}

QString CAppLogging::logFilePath(const QString& appName)
{
    return traceDirectory() + QLatin1Char('/') + logFileName(appName);
}

void CAppLogging::openLogFile(const QString& appName)
{
    // The name is set before the trace file is enabled, so the file opened is "<appName>.log".
    setTraceFileName(logFileName(appName));
    enableTraceFile(3);
}
