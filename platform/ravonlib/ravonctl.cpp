// ravonctl: sends one control command to a running simulated modem over its
// control socket, or writes a firmware image in the simulator's format.

#include "platform/ravonlib/ravoncontrolpath.h"
#include "platform/ravonlib/ravonsim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Limit on each wait for more reply bytes. A command that stays silent longer ends with "no reply"
// and exit status 2.
const int kReplyTimeoutMs = 60000;
// 16 << 20 = 16777216 bytes: the limit on buffered reply text with no line end. Past it the loop
// stops with exit status 2.
const std::size_t kMaxReply = 16u << 20;

const char* const UsageText =
    "usage: ravonctl [-s <socket>] <command> [arguments...]\n"
    "       ravonctl [-s <socket>] socket\n"
    "       ravonctl mkimage <phase 1|2> <board 0..5|any> <payload bytes> <file>\n"
    "The socket is the one of -s, else $RAVONLIB_CONTROL, else ravonlib.sock in\n"
    "$XDG_RUNTIME_DIR (without one: in ~/.cache/ravonlib/, made private), where\n"
    "scripts/run puts it. 'ravonctl socket' prints it; 'ravonctl help' lists the commands.\n";

// A command line that cannot be used: the usage on standard error, exit 2.
int usage()
{
    std::fputs(UsageText, stderr);
    return 2;
}

// Asked for with -h or --help: the usage on standard output, exit 0.
int help()
{
    std::fputs(UsageText, stdout);
    // A failed flush (for example stdout closed) gives status 1, so a lost usage text is not
    // reported as success.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// argv[0] is "mkimage", followed by phase, board, payload size and output file. strtol must
// consume the whole argument, so "2x" is refused. The payload size must lie in 1..1048576 (1 <<
// 20).
int makeImage(int argc, char** argv)
{
    if (argc != 5)
        return usage();
    char* end = nullptr;
    long phase = std::strtol(argv[1], &end, 10);
    if (*end || (phase != 1 && phase != 2))
        return usage();
    // The word "any" is passed on as 0xFF. Digits must give 0..5.
    long board = 0xFF;
    if (std::strcmp(argv[2], "any") != 0) {
        board = std::strtol(argv[2], &end, 10);
        if (*end || board < 0 || board > 5)
            return usage();
    }
    long size = std::strtol(argv[3], &end, 10);
    if (*end || size < 1 || size > (1L << 20))
        return usage();
    std::vector<std::uint8_t> image = ravonsim::firmwareImage(int(phase), int(board), std::uint32_t(size));
    FILE* f = std::fopen(argv[4], "wb");
    if (!f) {
        std::fprintf(stderr, "ravonctl: cannot write %s: %s\n", argv[4], std::strerror(errno));
        return 1;
    }
    bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // fclose always runs, even after a short fwrite, because it is evaluated before && ok. A write
    // error that shows up only at close still fails the command.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "ravonctl: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-s") == 0) {
        path = argv[2];
        first = 3;
    }
    if (first < argc && (std::strcmp(argv[first], "-h") == 0 || std::strcmp(argv[first], "--help") == 0))
        return help();
    // No command, or an option where the command belongs (no command starts
    // with "-"; "-s" without its socket is one too).
    if (first >= argc || argv[first][0] == '-')
        return usage();
    // mkimage is recognised only as the very first argument. After -s x it would be sent to the
    // simulator as an ordinary command.
    if (first == 1 && std::strcmp(argv[1], "mkimage") == 0)
        return makeImage(argc - 1, argv + 1);
    // Only when -s gave no socket: RAVONLIB_CONTROL, else the default path rule.
    if (path.empty()) {
        std::string error;
        path = ravonsim::controlSocketPath(&error);
        if (path.empty()) {
            std::fprintf(stderr, "ravonctl: no socket: %s (use -s or set RAVONLIB_CONTROL)\n", error.c_str());
            return 2;
        }
    }
    // The socket this command line talks to, for scripts (scripts/run).
    if (first + 1 == argc && std::strcmp(argv[first], "socket") == 0) {
        std::printf("%s\n", path.c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string line;
    // Arguments are joined with single spaces, so the shell's quoting is lost: ravonctl a "b c"
    // sends "a b c".
    for (int i = first; i < argc; ++i) {
        if (i > first)
            line += ' ';
        line += argv[i];
    }
    // 4096 is the same value as RavonControl::MaxLine. A longer line is refused here with a clear
    // message instead of being sent.
    if (line.find('\n') != std::string::npos || line.size() > 4096) {
        std::fprintf(stderr, "ravonctl: the command must be one line of at most 4096 bytes\n");
        return 2;
    }
    line += '\n';

    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "ravonctl: socket path too long\n");
        return 2;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "ravonctl: cannot connect to %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return 2;
    }
    // Same loop as the server's sendAll: partial sends continue, EINTR retries, and MSG_NOSIGNAL
    // avoids SIGPIPE.
    std::size_t sent = 0;
    while (sent < line.size()) {
        ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "ravonctl: send failed: %s\n", std::strerror(errno));
            ::close(fd);
            return 2;
        }
        sent += std::size_t(n);
    }

    // rc stays 2 for a timeout, a closed connection or an overlong reply. Data lines are printed
    // as they arrive, before the status line decides the exit status.
    std::string reply;
    int rc = 2;
    char chunk[4096];
    for (;;) {
        std::size_t eol;
        bool finished = false;
        while ((eol = reply.find('\n')) != std::string::npos) {
            std::string l = reply.substr(0, eol);
            reply.erase(0, eol + 1);
            // "OK 42" prints "42" and gives 0. A bare "OK", or "OK " with empty text, prints
            // nothing. A line such as "OKAY" is not a status line and is printed as data.
            if (l == "OK" || l.compare(0, 3, "OK ") == 0) {
                if (l.size() > 3)
                    std::printf("%s\n", l.c_str() + 3);
                rc = 0;
                finished = true;
                break;
            }
            // A bare "ERR" is reported as "ravonctl: error" with status 1.
            if (l.compare(0, 4, "ERR ") == 0 || l == "ERR") {
                std::fprintf(stderr, "ravonctl: %s\n", l.size() > 4 ? l.c_str() + 4 : "error");
                rc = 1;
                finished = true;
                break;
            }
            std::printf("%s\n", l.c_str());
        }
        // Anything the server sends after the status line is not read.
        if (finished || reply.size() > kMaxReply)
            break;
        pollfd p = {fd, POLLIN, 0};
        int r = ::poll(&p, 1, kReplyTimeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            std::fprintf(stderr, "ravonctl: no reply\n");
            break;
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "ravonctl: connection closed without a reply\n");
            break;
        }
        reply.append(chunk, std::size_t(n));
    }
    ::close(fd);
    // Data lines reach stdout even when the exit status reports a failure.
    std::fflush(stdout);
    return rc;
}
