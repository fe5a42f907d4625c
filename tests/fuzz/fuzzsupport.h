#pragma once

// Shared pieces of the fuzz targets: the process set-up (environment, the
// application object, a scratch folder), conversions of the input, and a
// stream socket pair through which a target feeds bytes to the real
// connection classes as a peer would.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>

class QCoreApplication;

namespace fuzz {

// Set-up of the process before the application object exists: the offscreen
// platform, private configuration and data homes and registry folder below
// the scratch folder (unless the caller's environment names its own), no
// system information tool, and trace output dropped (a fuzzer runs millions
// of inputs; the trace code itself still runs).
void prepareEnvironment();

// The process's scratch folder (made on first use, removed at exit).
QString scratchDir();
// A folder of its own below the scratch folder, made afresh (emptied) on
// every call with the same name.
QString freshDir(const QString& name);

// Writes bytes to path (replacing it); false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}
inline QString latin1(const std::uint8_t* data, std::size_t size)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
}

// Runs posted events, socket notifications and deferred deletions once.
void processEvents();
// Runs the event loop until done() holds or maxRounds rounds have passed; true
// when done() held.
bool pumpUntil(const std::function<bool()>& done, int maxRounds);

// A connected pair of stream sockets: one end is handed to the code under
// test (which takes it over as a socket descriptor and closes it), the other
// is the peer's, driven here without blocking.
class SocketPair
{
public:
    SocketPair();
    ~SocketPair();
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    bool isValid() const { return m_peer >= 0; }
    // The end for the code under test; it owns it from then on.
    int takeServerEnd();

    // Sends the bytes as a peer would and runs the event loop until the code
    // under test has taken everything in (or stops reading, or alive() turns
    // false). What it writes back is read and dropped. Returns the number of
    // bytes sent.
    qint64 feed(const QByteArray& input, const std::function<bool()>& alive, int maxRounds = 400);
    // Reads and drops what the code under test wrote; the number of bytes.
    qint64 drain();
    // Closes the peer's end (the code under test sees the connection close).
    void closePeer();

    // Bytes the code under test has not yet read from the kernel (its end
    // must still be open), or -1.
    qint64 unreadByServer() const;

private:
    int m_peer = -1;
    int m_server = -1;   // number of the handed-over end, for the FIONREAD check
    bool m_taken = false;
};

} // namespace fuzz
