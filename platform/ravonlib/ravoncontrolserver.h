#pragma once

#include <atomic>
#include <string>
#include <thread>

// The control socket: a Unix stream socket, owner-only, served by a plain
// thread of its own. One client at a time; each line is one command, answered
// by the reply lines of RavonControl. A line longer than RavonControl::MaxLine
// gets an error and closes the connection; an idle client is dropped after 30 s.
class RavonControlServer
{
public:
    RavonControlServer() = default;
    ~RavonControlServer();
    RavonControlServer(const RavonControlServer&) = delete;
    RavonControlServer& operator=(const RavonControlServer&) = delete;

    // Binds the socket at path (a stale socket file is replaced; any other
    // existing file is left alone and refused) and starts the thread.
    bool start(const std::string& path, std::string* error);
    void stop();

private:
    void run();
    void serve(int client);

    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
