#pragma once

#include <cstdint>
#include <string>

// The service-control stand-in: the service frame of a Windows service
// (dispatcher, control handler, status reports) on a Linux service manager.
//
// - The service manager is systemd with Type=notify: status reports become
//   sd_notify messages on NOTIFY_SOCKET (READY, STOPPING, STATUS,
//   EXTEND_TIMEOUT_USEC). Without NOTIFY_SOCKET the dispatcher fails with
//   error 1063, as it does on Windows when a service is started from a console.
// - The stop control is SIGTERM or SIGINT, taken by a signal-waiting thread of
//   the dispatcher and handed to the registered control handler on that
//   thread. A control is delivered only once the last status accepts it
//   (nothing while START_PENDING is reported); after STOPPED it is dropped.
// - The dispatcher runs the service's main function on the calling thread
//   (the program's main thread, where Qt wants its event loop) and returns
//   when it has returned.
namespace svc {

enum : std::uint32_t {
    ServiceWin32OwnProcess = 0x10,

    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,

    ControlStop = 1,
    ControlInterrogate = 4,
    ControlShutdown = 5,

    AcceptStop = 1,
    AcceptShutdown = 4,

    ErrorInvalidHandle = 6,
    ErrorInvalidParameter = 87,
    ErrorFailedServiceControllerConnect = 1063,
    ErrorServiceSpecificError = 1066,
};

struct Status
{
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

typedef void (*MainFunction)(int argc, char** argv);
typedef void (*HandlerFunction)(std::uint32_t control);
typedef std::uintptr_t StatusHandle;

struct TableEntry
{
    const char* serviceName;
    MainFunction serviceMain;
};

// Runs the first entry of the table (closed by an entry with a null name).
// False, with lastError(), when no service manager can be reached or the
// table is empty.
bool startDispatcher(const TableEntry* table, int argc, char** argv);
// Registers the control handler of the running service; 0 (with lastError())
// outside a dispatcher.
StatusHandle registerHandler(const char* serviceName, HandlerFunction handler);
// Reports a status to the service manager; false when it is not delivered.
bool setStatus(StatusHandle handle, const Status& status);
// The error of the last failed call of this thread.
std::uint32_t lastError();
// Why the service manager could not be reached in the last failed call of
// this thread (the notification socket's failure, in words); empty when
// another error ended it.
std::string lastErrorText();

// The notification message that reports status (sd_notify text).
std::string notifyMessage(const Status& status);

} // namespace svc
