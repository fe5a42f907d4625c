#include "platform/service/cstopsignalwaiter.h"

#include <csignal>

#include <pthread.h>

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

CStopSignalWaiter::~CStopSignalWaiter()
{
    stop();
}

bool CStopSignalWaiter::blockStopSignals()
{
    const sigset_t set = stopSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool CStopSignalWaiter::start(Handler handler)
{
    if (m_thread.joinable())
        return false;
    // The waiting thread must have the signals blocked too, whatever the
    // caller's mask: sigwait only takes blocked signals reliably.
    sigset_t set = stopSignals();
    sigset_t old;
    if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0)
        return false;
    m_handler = std::move(handler);
    m_quit = false;
    m_thread = std::thread([this] { loop(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void CStopSignalWaiter::stop()
{
    if (!m_thread.joinable())
        return;
    m_quit = true;
    // Wakes sigwait: the signal is blocked in that thread, so it stays
    // pending for it and is taken there.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void CStopSignalWaiter::loop()
{
    const sigset_t set = stopSignals();
    while (!m_quit) {
        int signalNumber = 0;
        if (sigwait(&set, &signalNumber) != 0)
            continue;
        if (m_quit)
            break;
        if (m_handler)
            m_handler(signalNumber);
    }
}
