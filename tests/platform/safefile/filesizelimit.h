#pragma once

// A child process whose files cannot grow past a size, the way a full disk
// cuts writes short: RLIMIT_FSIZE is lowered in the child before it runs the
// program, and SIGXFSZ is ignored, so a write past the limit fails with EFBIG
// (or is cut short) instead of killing the process.

#include <QProcess>

#include <csignal>

#include <sys/resource.h>

class FileSizeLimitedProcess : public QProcess
{
public:
    explicit FileSizeLimitedProcess(rlim_t limit)
        : m_limit(limit)
    {
    }

protected:
    // Runs in the child between fork and exec: only async-signal-safe calls.
    void setupChildProcess() override
    {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = m_limit;
        limit.rlim_max = m_limit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlim_t m_limit;
};
