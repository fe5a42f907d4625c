#pragma once

#include <QString>

// What switching the application log on writes besides the trace lines: the
// trace settings below HKEY_LOCAL_MACHINE that the debug trace reads, and the
// trace file named after the program.
class CAppLogging
{
public:
    // "SOFTWARE\Halvard\qt\debug" and its sub-key "filter".
    static QString debugKey();
    static QString filterKey();

    // The anchored alternation of the six trace sources of the host
    // service's components that the log leaves out by default.
    static QString defaultExcludePattern();

    // includeTimeStamp = 1 (32-bit number) below the debug key, which is
    // created when it cannot be opened; and, only when the filter key cannot
    // be opened, the filter key created with exclude = the default pattern.
    // Keys that can be neither opened nor created are skipped.
    static void writeTraceSettings();

    // The trace file of an application: "<appName>.log", a plain name placed
    // in the trace's private directory.
    static QString logFileName(const QString& appName);
    // Where that file is on this system: the trace's private directory in the
    // user's data home, then the file name.
    static QString logFilePath(const QString& appName);
    // Names the trace file and opens it (trace flags 3).
    static void openLogFile(const QString& appName);
};
