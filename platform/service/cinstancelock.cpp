/*
 * Keeps one instance of a program per user by holding an exclusive flock on <dir>/<name>.lock.
 * acquire() checks the name, gets the path from lockFilePath and lockDirectory, opens the file
 * without following a symbolic link and tries a non-blocking lock. The directory is the runtime
 * directory, else a private /tmp/<name>-<uid>, else ~/.cache/<name>-<uid>. The descriptor kept in
 * m_fd is the lock itself: it stays held until release() or the destructor closes it.
 */
#include "platform/service/cinstancelock.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accepts 1 to 64 letters, digits, '_', '-' and '.', not starting with '.'; "cv740srv" passes,
// while "../x", "a/b" and ".hidden" fail, so the name can never reach another directory when
// joined to a path.
bool plainName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// Uses lstat, so a symbolic link to a directory fails; mode 0700 passes, while 0750 fails because
// 0750 & 0077 is 050.
bool privateDirectory(const std::string& dir)
{
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

} // namespace

CInstanceLock::~CInstanceLock()
{
    release();
}

std::string CInstanceLock::lockDirectory(const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
            return runtime;
    }
    // EEXIST is accepted so a directory left by an earlier run is reused, but privateDirectory
    // still decides whether it is ours; for uid 1000 and "cv740srv" this is /tmp/cv740srv-1000.
    const std::string dir = "/tmp/" + name + "-" + std::to_string(::getuid());
    if ((::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) && privateDirectory(dir))
        return dir;
    // Somebody else holds that name in /tmp (it is not ours, or not private):
    // fall back to the home directory rather than refuse to start.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return std::string();
    // A failure to create ~/.cache is not checked here: the mkdir of the subdirectory then fails
    // with an error other than EEXIST and the result is empty.
    const std::string cache = std::string(home) + "/.cache";
    ::mkdir(cache.c_str(), 0700);
    const std::string own = cache + "/" + name + "-" + std::to_string(::getuid());
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return privateDirectory(own) ? own : std::string();
}

std::string CInstanceLock::lockFilePath(const std::string& name)
{
    if (!plainName(name))
        return std::string();
    const std::string dir = lockDirectory(name);
    return dir.empty() ? std::string() : dir + "/" + name + ".lock";
}

std::uint32_t CInstanceLock::acquire(const std::string& name)
{
    // A held lock answers Acquired again without reopening, whatever name is passed.
    if (m_fd >= 0)
        return Acquired;
    const std::string path = lockFilePath(name);
    if (path.empty())
        return AccessDenied;
    // O_NOFOLLOW refuses a symbolic link placed at the lock path; O_CLOEXEC keeps the descriptor
    // out of programs this process executes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return AccessDenied;
    int rc;
    // Retried when a signal interrupts it; LOCK_NB makes a lock held through another open file
    // fail at once with EWOULDBLOCK, reported as AlreadyExists, and any other error as
    // AccessDenied.
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? AlreadyExists : AccessDenied;
    }
    // The holder's process id, for people looking at the file.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first stops a shorter pid from leaving digits of a longer earlier one; a failed
    // write is ignored because only the lock counts.
    if (::ftruncate(fd, 0) == 0) {
        ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written;
    }
    m_fd = fd;
    m_path = path;
    return Acquired;
}

void CInstanceLock::release()
{
    // Without a lock this only resets the fields, so the destructor can call it after an explicit
    // release().
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
}
