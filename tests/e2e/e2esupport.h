#pragma once

// Shared pieces of the whole-program tests: one cv740srv in a private run
// directory (a link to the built program and to the firmware beside it, so
// its file tree, log, control socket and single-instance lock are the
// test's own), its system log and output, the simulator's control socket,
// and a client of the diagnostics protocol.
//
// The tests run two at a time on a loaded machine under the sanitizers:
// every wait is on a condition, with the one generous limit below.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>

namespace e2e {

// The limit of every wait on a program (ms).
const int Timeout = 60000;

// A loopback port nobody listens on now; never the same one twice in this
// process, so the ports of one test differ.
quint16 freePort();
bool writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

// Big-endian words; 0 when the bytes are too short.
quint32 be32(const QByteArray& bytes, int offset);
QByteArray be32(quint32 value);

// One property line of the service's settings.
QByteArray propertyLine(const QByteArray& name, const QByteArray& value);
// A cv740srv configuration: these lines inside <service>, then, with
// device, the element of the board-0 modem (its firmware, interface eth0).
QByteArray configXml(const QByteArray& serviceLines, bool device = true);
// A simulated board-0 modem with its Ethernet adapter eth0 on atm0 8.35;
// attributes go to <modem>, lineAttributes to its <line> (training 500 ms).
QByteArray modem(const QByteArray& attributes = QByteArray(), const QByteArray& lineAttributes = QByteArray());

// One cv740srv in a private run directory.
class Service
{
public:
    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    bool valid() const;
    QString path(const QString& relative = QString()) const;

    // The program's environment: this one's with its runtime directory
    // ("run"), time 100 times faster, the simulator's control socket
    // "run/ravon.sock", no service manager and no scenario.
    void setEnv(const QString& name, const QString& value);
    // Starts the program with this soft limit of open descriptors (set in
    // the child before it runs the program; the hard limit stays, so the
    // soft one can be raised later); 0, the default, keeps the limit of this
    // process.
    void setDescriptorLimit(int limit) { m_descriptorLimit = limit; }
    bool writeConfig(const QByteArray& xml) const;
    // Writes scenario.xml with these modems and points the simulator at it.
    bool writeScenario(const QByteArray& modems);

    // Starts the program from the run directory; true once it runs. Its
    // standard output and error go to "output.txt".
    bool start(const QStringList& arguments = QStringList());
    // Waits until the system loop has logged "System started".
    bool waitStarted() const { return waitLog(QStringLiteral("System started")); }
    // Waits until a connection to port is accepted (not for the telnet
    // console: a probe would be a session).
    bool waitListening(quint16 port) const;
    bool running() const { return m_process.state() == QProcess::Running; }
    QProcess& process() { return m_process; }
    // Waits for the end: the exit code, or -1 when it crashed or hung (then
    // it is killed and its output shown).
    int finish();
    // SIGTERM, then finish().
    int stop();

    // The system log's complete lines, without their time stamps.
    QStringList log() const;
    bool logContains(const QString& text) const { return log().contains(text); }
    int logCount(const QString& text) const { return log().count(text); }
    int logCount(const QRegularExpression& pattern) const;
    // Wait until the log has count such lines (false at once when the
    // program has ended without them).
    bool waitLog(const QString& text, int count = 1) const;
    bool waitLog(const QRegularExpression& pattern, int count = 1) const;

    // Standard output and error so far.
    QByteArray output() const { return readFile(path(QStringLiteral("output.txt"))); }
    bool waitOutput(const QByteArray& text, int count = 1) const;

    // One line to the simulator's control socket; true on "OK".
    bool control(const QByteArray& line) const;

private:
    bool waitUntil(const std::function<bool()>& done) const;

    QTemporaryDir m_dir;
    QString m_root;
    QProcessEnvironment m_env;
    QProcess m_process;
    int m_descriptorLimit = 0;
};

// Starts service with its diagnostics server alone, on port, and one
// simulated modem whose line trains to 8128/1024 kbit/s with steady traffic
// of 2000/256 kbit/s; true once the system loop has started and the server
// accepts connections.
bool startWithDiagnostics(Service& service, quint16 port);

// A diagnostics packet: control, group, item, sender, body length, body.
struct Packet
{
    quint8 control = 0;
    quint8 group = 0;
    quint8 item = 0;
    quint8 sender = 0;
    QByteArray body;
    // The 8 header bytes as they were received.
    QByteArray header() const;
};

QByteArray packet(quint8 control, quint8 group, quint8 item, quint8 sender, const QByteArray& body = QByteArray());
QByteArray request(quint8 group, quint8 item, quint8 sender, const QByteArray& body = QByteArray());

// A client of the diagnostics protocol: whole packets, the notifications
// that come before a response kept apart.
class DiagClient
{
public:
    bool connectTo(quint16 port);
    void send(const QByteArray& bytes);
    // The next packet; a packet of control 0 on time-out or close.
    Packet next(int timeoutMs = Timeout);
    // The response to a request; notifications that come first are kept.
    Packet ask(const QByteArray& bytes);
    // Waits for a notification with that code (or finds it among those kept).
    bool waitEvent(quint8 code, int timeoutMs = Timeout);
    bool waitClosed(int timeoutMs = Timeout);

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<quint8> m_events;
};

} // namespace e2e
