#pragma once

#include <cstdint>
#include <string>

// Single-instance guard: an advisory lock (flock) on a fixed per-program file
// in the user's runtime directory ($XDG_RUNTIME_DIR, else a private directory
// /tmp/<name>-<uid> of mode 0700). The lock goes with the process, so a lock
// left by a crashed instance is free again at once.
//
// acquire() answers like the creation of a named mutex on Windows: 0 when this
// process holds the lock, 183 (already exists) when another process holds it,
// 5 (access denied) when the lock file cannot be made or opened.
class CInstanceLock
{
public:
    enum : std::uint32_t { Acquired = 0, AccessDenied = 5, AlreadyExists = 183 };

    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // name: a plain file-name stem ("cv740srv"); the file is <dir>/<name>.lock.
    std::uint32_t acquire(const std::string& name);
    void release();
    bool held() const { return m_fd >= 0; }
    std::string path() const { return m_path; }

    // The directory the lock files live in for name; empty when no safe one.
    static std::string lockDirectory(const std::string& name);
    // The lock file acquire(name) takes, <dir>/<name>.lock; empty when there
    // is no safe directory or name is not a plain name.
    static std::string lockFilePath(const std::string& name);

private:
    int m_fd = -1;
    std::string m_path;
};
