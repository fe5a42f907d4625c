#pragma once

#include <QString>

// Shutdown, reboot and log-off of the system. On Linux each goes through a
// configurable command (platform/shutdown/README.md); every operation answers
// what the system reported.
class CShutdownOS
{
public:
    static bool shutdown();
    static bool reboot();
    static bool logoff();
    // A delayed shutdown (or reboot) of this computer that shows message.
    static bool initiateShutdown(int timeoutSeconds, const QString& message, bool reboot);
    // Whether the process may shut the system down: the command's program can
    // be found and executed.
    static bool enableShutdownPrivilege();

    // The command configured for a request ("shutdown", "reboot", "logoff",
    // "initiate"), or its default.
    static QString command(const QString& request);
};
