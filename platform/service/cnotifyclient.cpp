/*
 * Sends service-manager notification datagrams from an unbound AF_UNIX datagram socket. open()
 * checks the target name, creates the socket and stores the name; send() builds the destination
 * address from that name on every call; close() and the destructor drop both. m_error keeps the
 * reason of the last failure for errorString().
 */
#include "platform/service/cnotifyclient.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

CNotifyClient::~CNotifyClient()
{
    close();
}

std::string CNotifyClient::environmentSocket()
{
    const char* value = std::getenv("NOTIFY_SOCKET");
    return value ? std::string(value) : std::string();
}

bool CNotifyClient::open(const std::string& path)
{
    close();
    sockaddr_un address;
    if (path.empty()) {
        m_error = "no socket named";
        return false;
    }
    // A single '/' or '@' is refused, and so is an embedded NUL, which would cut the address
    // short.
    if (path.size() < 2 || (path[0] != '/' && path[0] != '@') || path.find('\0') != std::string::npos) {
        m_error = "not an absolute path nor an abstract socket name";
        return false;
    }
    // The limit leaves room for the terminating zero that send() counts for a path name.
    if (path.size() >= sizeof(address.sun_path)) {
        m_error = "too long for a socket address";
        return false;
    }
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    m_path = path;
    m_error.clear();
    return true;
}

void CNotifyClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool CNotifyClient::send(const std::string& message)
{
    if (m_fd < 0) {
        m_error = "not open";
        return false;
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    // For "/run/x" the length is the offset of sun_path plus 6, plus 1 for the terminating zero;
    // for "@x" the '@' is replaced by the NUL that marks an abstract name and no terminator is
    // counted.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + m_path.size());
    if (m_path[0] == '@')
        address.sun_path[0] = '\0';   // abstract name: no terminating zero counted
    else
        length += 1;
    ssize_t sent;
    do {
        // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; a send interrupted by a signal is
        // repeated.
        sent = ::sendto(m_fd, message.data(), message.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    if (sent != ssize_t(message.size())) {
        m_error = "message cut short";
        return false;
    }
    return true;
}
