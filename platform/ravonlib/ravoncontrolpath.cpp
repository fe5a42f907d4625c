#include "platform/ravonlib/ravoncontrolpath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* const SocketName = "ravonlib.sock";

// A directory (not a symlink) of this user that nobody else may write into,
// so nobody else can put a socket of their own in its place.
bool ownDirectory(const std::string& dir, std::string* why)
{
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) {
        *why = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = dir + " is not a directory";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *why = dir + " belongs to another user";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = dir + " may be written by others";
        return false;
    }
    return true;
}

bool makeDirectory(const std::string& dir, std::string* why)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string socketIn(const std::string& dir, std::string* error)
{
    const std::string path = dir + "/" + SocketName;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        if (error)
            *error = path + " is too long for a socket";
        return std::string();
    }
    return path;
}

} // namespace

namespace ravonsim {

std::string controlSocketPath(std::string* error)
{
    const char* named = std::getenv("RAVONLIB_CONTROL");
    if (named && *named)
        return named;
    return defaultControlSocketPath(error);
}

std::string defaultControlSocketPath(std::string* error)
{
    std::string why;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        // A runtime directory that does not qualify, or whose socket path
        // would not fit a socket address, is passed over, as an unset one is.
        std::string ignored;
        if (ownDirectory(runtime, &ignored)) {
            const std::string path = socketIn(runtime, &ignored);
            if (!path.empty())
                return path;
        }
    }

    std::string cache;
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome && cacheHome[0] == '/') {
        cache = cacheHome;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            if (error)
                *error = "neither XDG_RUNTIME_DIR nor HOME names a directory";
            return std::string();
        }
        cache = std::string(home) + "/.cache";
    }
    const std::string dir = cache + "/ravonlib";
    if (!makeDirectory(cache, &why) || !makeDirectory(dir, &why) || !ownDirectory(dir, &why)) {
        if (error)
            *error = why;
        return std::string();
    }
    return socketIn(dir, error);
}

} // namespace ravonsim
