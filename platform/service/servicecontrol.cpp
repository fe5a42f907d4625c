/*
 * Runs one service in this process under a notify-style service manager. startDispatcher opens the
 * notification client, starts a stop-signal waiter whose handler calls deliver(ControlStop), and
 * runs the service main on the calling thread. The service registers its handler with
 * registerHandler and reports states with setStatus, which sends notifyMessage text and records
 * the state and accepted controls. All of them share the one Dispatcher under its mutex; deliver
 * waits on its condition variable until the reported status allows the control. Failures set a
 * per-thread error code and text.
 */
#include "platform/service/servicecontrol.h"

#include "platform/service/cnotifyclient.h"
#include "platform/service/cstopsignalwaiter.h"

#include <condition_variable>
#include <csignal>
#include <mutex>

namespace svc {
namespace {

thread_local std::uint32_t t_lastError = 0;
thread_local std::string t_lastErrorText;

void setLastError(std::uint32_t error, const std::string& text = std::string())
{
    t_lastError = error;
    t_lastErrorText = text;
}

// The one service of this process.
struct Dispatcher
{
    std::mutex mutex;
    std::condition_variable changed;
    bool active = false;          // startDispatcher is running the service
    bool quitting = false;        // the service's main has returned
    HandlerFunction handler = nullptr;
    // State and controlsAccepted of the last status that was sent; a failed send leaves both
    // unchanged.
    std::uint32_t state = 0;
    std::uint32_t accepted = 0;
    CNotifyClient client;
};

Dispatcher& dispatcher()
{
    static Dispatcher d;
    return d;
}

// registerHandler returns 0 on failure, so a failed registration never matches this handle in
// setStatus.
const StatusHandle TheHandle = 1;

// Any other control maps to 0, which never satisfies the wait in deliver, so it is held until the
// service stops or the dispatcher ends.
std::uint32_t acceptFlagFor(std::uint32_t control)
{
    switch (control) {
    case ControlStop: return AcceptStop;
    case ControlShutdown: return AcceptShutdown;
    default: return 0;
    }
}

// Hands one control to the handler once the service accepts it; drops it
// when the service has stopped or the dispatcher ends.
void deliver(std::uint32_t control)
{
    Dispatcher& d = dispatcher();
    HandlerFunction handler = nullptr;
    {
        std::unique_lock<std::mutex> lock(d.mutex);
        const std::uint32_t flag = acceptFlagFor(control);
        // Runs on the signal-waiter thread and may block it: while START_PENDING is reported with
        // no accepted controls, a SIGTERM waits here until a status with AcceptStop or Stopped
        // arrives.
        d.changed.wait(lock, [&] {
            return d.quitting || d.state == Stopped || (d.handler && (d.accepted & flag));
        });
        if (d.quitting || d.state == Stopped)
            return;
        handler = d.handler;
    }
    // Called outside the lock, so the handler may itself call setStatus, which takes the same
    // mutex.
    handler(control);
}

std::string stateText(const Status& s)
{
    switch (s.currentState) {
    case Stopped: return "Stopped";
    case StartPending: return "Starting";
    case StopPending: return "Stopping";
    case Running: return "Running";
    default: return "State " + std::to_string(s.currentState);
    }
}

} // namespace

// A StopPending status with waitHint 5000 gives
// "STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=5000000"; Stopped with exit code 1066 and
// service-specific code 3 gives "STATUS=Stopped (exit code 1066, service-specific 3)".
std::string notifyMessage(const Status& s)
{
    std::string text;
    if (s.currentState == Running)
        text += "READY=1\n";
    if (s.currentState == StopPending)
        text += "STOPPING=1\n";
    text += "STATUS=" + stateText(s);
    if (s.currentState == Stopped && s.win32ExitCode != 0) {
        text += " (exit code " + std::to_string(s.win32ExitCode);
        if (s.win32ExitCode == ErrorServiceSpecificError)
            text += ", service-specific " + std::to_string(s.serviceSpecificExitCode);
        text += ")";
    }
    if ((s.currentState == StartPending || s.currentState == StopPending) && s.waitHint != 0)
        text += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(std::uint64_t(s.waitHint) * 1000u);
    return text;
}

bool startDispatcher(const TableEntry* table, int argc, char** argv)
{
    if (!table || !table[0].serviceName || !table[0].serviceMain) {
        setLastError(ErrorInvalidParameter);
        return false;
    }
    Dispatcher& d = dispatcher();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.active) {
            setLastError(ErrorFailedServiceControllerConnect);
            return false;
        }
        if (!d.client.open(CNotifyClient::environmentSocket())) {
            setLastError(ErrorFailedServiceControllerConnect, d.client.errorString());
            return false;
        }
        // Every field is reset, so a later run in the same process starts with no handler, state 0
        // and no accepted controls.
        d.active = true;
        d.quitting = false;
        d.handler = nullptr;
        d.state = 0;
        d.accepted = 0;
    }

    CStopSignalWaiter waiter;
    waiter.start([](int signalNumber) {
        (void)signalNumber;
        deliver(ControlStop);
    });

    // Blocks until the service main returns; stop signals arriving meanwhile reach the handler on
    // the waiter thread.
    table[0].serviceMain(argc, argv);

    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // quitting is set and announced before waiter.stop(): the waiter thread may be blocked in
        // deliver, and only this lets it return to sigwait and be joined.
        d.quitting = true;
    }
    d.changed.notify_all();
    waiter.stop();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.active = false;
        d.handler = nullptr;
        d.client.close();
    }
    return true;
}

StatusHandle registerHandler(const char* serviceName, HandlerFunction handler)
{
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.active || !serviceName || !handler) {
        setLastError(d.active ? ErrorInvalidParameter : ErrorFailedServiceControllerConnect);
        return 0;
    }
    d.handler = handler;
    return TheHandle;
}

bool setStatus(StatusHandle handle, const Status& status)
{
    Dispatcher& d = dispatcher();
    bool sent;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.active || handle != TheHandle) {
            setLastError(ErrorInvalidHandle);
            return false;
        }
        sent = d.client.send(notifyMessage(status));
        if (!sent)
            failure = d.client.errorString();
        // Only a sent status is recorded, yet changed is notified either way so every waiting
        // delivery checks again.
        if (sent) {
            d.state = status.currentState;
            d.accepted = status.controlsAccepted;
        }
    }
    d.changed.notify_all();
    // The error is set after the lock is released, from the text copied while it was held.
    if (!sent)
        setLastError(ErrorFailedServiceControllerConnect, failure);
    return sent;
}

std::uint32_t lastError()
{
    return t_lastError;
}

std::string lastErrorText()
{
    return t_lastErrorText;
}

} // namespace svc
