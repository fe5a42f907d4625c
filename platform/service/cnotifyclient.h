#pragma once

#include <string>

// The client end of the service manager's notification socket (the sd_notify
// protocol of systemd): datagrams of "KEY=value" lines sent to the AF_UNIX
// socket named by the environment variable NOTIFY_SOCKET. A name beginning
// with '@' is an abstract socket. No library is needed.
class CNotifyClient
{
public:
    CNotifyClient() = default;
    ~CNotifyClient();
    CNotifyClient(const CNotifyClient&) = delete;
    CNotifyClient& operator=(const CNotifyClient&) = delete;

    // The value of NOTIFY_SOCKET, empty when unset.
    static std::string environmentSocket();

    // Prepares sending to the socket path ('/'-absolute or '@'-abstract, shorter
    // than the address field). False for any other name or when no socket can
    // be made.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Sends one message; false when it was not delivered.
    bool send(const std::string& message);

    // Why the last open() or send() failed, in words.
    const std::string& errorString() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_error;
};
