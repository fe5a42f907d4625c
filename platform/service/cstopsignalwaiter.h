#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Turns SIGTERM and SIGINT into calls on a thread of our own: the signals are
// blocked in every thread (blockStopSignals, before the first thread starts)
// and one thread takes them with sigwait, so the reaction runs as ordinary
// code, never inside a signal handler.
class CStopSignalWaiter
{
public:
    using Handler = std::function<void(int signalNumber)>;

    CStopSignalWaiter() = default;
    ~CStopSignalWaiter();
    CStopSignalWaiter(const CStopSignalWaiter&) = delete;
    CStopSignalWaiter& operator=(const CStopSignalWaiter&) = delete;

    // Blocks SIGTERM and SIGINT in the calling thread; threads started later
    // inherit the mask. Call first thing in main.
    static bool blockStopSignals();

    // Starts the waiting thread; every SIGTERM or SIGINT calls handler on it.
    bool start(Handler handler);
    // Ends the waiting thread (no handler call after this returns).
    void stop();
    bool running() const { return m_thread.joinable(); }

private:
    void loop();

    Handler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
};
