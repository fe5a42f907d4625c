/*
 * Serves the simulator's control socket. start binds an owner-only Unix stream socket, first
 * clearing a stale socket file, then starts one thread that polls the listening socket and a wake
 * pipe. Each accepted client is served to the end on that same thread before the next accept: its
 * newline-ended lines go to RavonControl::execute and the reply lines are written back. stop
 * reaches the thread through m_stop and a byte written into the wake pipe, then joins it, closes
 * the descriptors and unlinks the socket file.
 */
#include "platform/ravonlib/ravoncontrolserver.h"

#include "platform/ravonlib/ravoncontrol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Idle limit for one client in milliseconds: serve gives up after 30 s with no bytes, so a silent
// client cannot hold the only serving thread forever.
const int kIdleMs = 30000;

// Loops over partial sends and retries EINTR. MSG_NOSIGNAL makes a peer that has gone away fail
// the send instead of raising SIGPIPE in the process. Returns false on any error or zero-byte
// send.
bool sendAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

RavonControlServer::~RavonControlServer()
{
    stop();
}

bool RavonControlServer::start(const std::string& path, std::string* error)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path (108
    // bytes on Linux) is already refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        *error = "path is empty or too long for a socket";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    struct stat st;
    // lstat does not follow a symlink, so a symlink here counts as "not a socket". If a socket
    // file accepts a connection, a live server owns it. If it does not, the file is stale and is
    // unlinked so that bind can take the name.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = "a file that is not a socket exists there";
            return false;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0) {
            bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(probe);
            if (alive) {
                *error = "another simulator already serves this socket";
                return false;
            }
        }
        ::unlink(path.c_str());
    }

    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // chmod to 0600 right after bind limits connecting to the owning user. The backlog of 4 queues
    // clients while another one is being served.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(m_listen, 4) != 0) {
        *error = std::strerror(errno);
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    // Both poll loops watch m_wake[0]; stop writes to m_wake[1]. The socket file is unlinked here
    // because bind has already created it.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        ::close(m_listen);
        m_listen = -1;
        ::unlink(path.c_str());
        return false;
    }
    m_path = path;
    // Reset before the thread starts, so a server can be started again after stop.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void RavonControlServer::stop()
{
    // With no joinable thread (never started, or already stopped) there is nothing to close, so
    // stop and the destructor may run any number of times.
    if (!m_thread.joinable())
        return;
    m_stop = true;
    // The byte is never read, so the pipe stays readable and every later poll in run or serve also
    // returns at once.
    char c = 1;
    ssize_t ignored = ::write(m_wake[1], &c, 1);
    (void)ignored;
    // A thread cannot join itself, so when stop runs on the serving thread that thread is detached
    // instead.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listen = -1;
    m_wake[0] = m_wake[1] = -1;
    ::unlink(m_path.c_str());
}

void RavonControlServer::run()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop flag and the pipe are checked after every wake, so a stop is seen before any
        // pending connection is accepted.
        if (m_stop || (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & POLLIN) {
            int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // serve runs inline, so a second client waits in the listen backlog until the
                // first one disconnects, goes idle or fails.
                serve(client);
                ::close(client);
            }
        }
    }
}

void RavonControlServer::serve(int client)
{
    std::string buffer;
    char chunk[1024];
    while (!m_stop) {
        std::size_t eol;
        // Every complete line in the buffer is executed before more is read, so several commands
        // arriving in one read each get their reply, in order. A partial line stays buffered.
        while ((eol = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            std::vector<std::string> reply = RavonControl::execute(line);
            std::string text;
            for (const auto& l : reply)
                text += l + "\n";
            if (!sendAll(client, text))
                return;
        }
        // This is measured only on what remains after the complete lines are taken out, for
        // example 4097 bytes with no newline yet.
        if (buffer.size() > RavonControl::MaxLine) {
            sendAll(client, "ERR line too long\n");
            return;
        }
        pollfd fds[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        int r = ::poll(fds, 2, kIdleMs);
        if (r < 0 && errno == EINTR)
            continue;
        // r == 0 is the idle timeout. A readable wake pipe means stop. Either way the client is
        // dropped.
        if (r <= 0 || (fds[1].revents & POLLIN))
            return;
        ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 means the client closed its end.
        if (n <= 0)
            return;
        buffer.append(chunk, std::size_t(n));
    }
}
