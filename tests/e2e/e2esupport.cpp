/*
 * Supports end-to-end tests that run the service binary inside a private temporary root and talk
 * to it over its diagnostics TCP port. Service links the binary, and a firmware folder beside it
 * if there is one, into that root and prepares an environment. It starts the process with all
 * output merged into output.txt and polls the log, the output and a local control socket, each
 * wait going through waitUntil, which gives up once the process has ended. Free functions build
 * the configuration and scenario XML and packets with an 8-byte header: control, group, item and
 * sender bytes, then the big-endian body length. DiagClient cuts replies out of the stream and
 * queues event packets (control 0x58) while it waits for answers.
 */
#include "e2esupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalSocket>
#include <QSet>
#include <QTcpServer>
#include <QtEndian>
#include <QtTest>

namespace e2e {

// Binding port 0 lets the system choose a port. A static set keeps one process from handing out
// the same port twice, and the probe closes at the end of each iteration, so the port is free for
// the caller. Returns 0 if listening fails or all 100 tries hit ports already given.
quint16 freePort()
{
    static QSet<quint16> given;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
            return 0;
        const quint16 port = probe.serverPort();
        if (!given.contains(port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // True only if the file opened and every byte was written; Truncate drops any older content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file gives the same empty array as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 be32(const QByteArray& bytes, int offset)
{
    // Out-of-range reads give 0; for example, a 6-byte array at offset 4 has only 2 bytes left.
    if (offset < 0 || bytes.size() < offset + 4)
        return 0;
    // The most significant byte comes first: bytes 00 00 01 02 give 258.
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + offset);
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// The value is inserted as it is, with no XML escaping.
QByteArray propertyLine(const QByteArray& name, const QByteArray& value)
{
    return "    <property name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

QByteArray configXml(const QByteArray& serviceLines, bool device)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<configuration>\n"
                     "  <service>\n"
                     + serviceLines + "  </service>\n";
    if (device) {
        xml += "  <device hwid=\"USB\\VID_3A74&amp;PID_0740&amp;REV_0000\">\n"
               "    <property name=\"fw_phase1\" value=\"pirlu1_phase1.bin\"/>\n"
               "    <property name=\"fw_phase2\" value=\"pirlu1_phase2.bin\"/>\n"
               "    <interfaces>\n"
               "      <interface type=\"ethernet\" name=\"eth0\"/>\n"
               "    </interfaces>\n"
               "  </device>\n";
    }
    return xml + "</configuration>\n";
}

QByteArray modem(const QByteArray& attributes, const QByteArray& lineAttributes)
{
    // Empty attribute strings add nothing, not even the separating space.
    return "  <modem board=\"0\" speed=\"full\"" + (attributes.isEmpty() ? QByteArray() : " " + attributes)
           + ">\n"
             "    <line training_ms=\"500\""
           + (lineAttributes.isEmpty() ? QByteArray() : " " + lineAttributes)
           + "/>\n"
             "    <traffic down=\"2000\" up=\"256\"/>\n"
             "    <adapter type=\"ethernet\" name=\"eth0\" destination=\"atm0\" vpi=\"8\" vci=\"35\""
             " encapsulation=\"1\" fcs=\"2\"/>\n"
             "  </modem>\n";
}

// ------------------------------------------------------------------ the service

Service::Service()
    : m_root(QDir(m_dir.path()).canonicalPath())
    , m_env(QProcessEnvironment::systemEnvironment())
{
    // m_root is the canonical form of the temporary directory, so every path built by path() is
    // absolute.
    const QString binary = QStringLiteral(CV740SRV_PATH);
    QDir().mkpath(path(QStringLiteral("run")));
    QFile::link(binary, path(QStringLiteral("cv740srv")));
    const QString firmware = QFileInfo(binary).absolutePath() + QStringLiteral("/firmware");
    if (QFileInfo(firmware).isDir())
        QFile::link(firmware, path(QStringLiteral("firmware")));

    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    m_env.insert(QStringLiteral("CV_TIME_SCALE"), QStringLiteral("0.01"));
    m_env.insert(QStringLiteral("RAVONLIB_CONTROL"), path(QStringLiteral("run/ravon.sock")));
    // Dropping these inherited variables keeps the caller's environment from steering the run; the
    // scenario variable comes back only through writeScenario.
    m_env.remove(QStringLiteral("RAVONLIB_SCENARIO"));
    m_env.remove(QStringLiteral("NOTIFY_SOCKET"));
    m_env.remove(QStringLiteral("CV_SYSINFO_TOOL"));
}

Service::~Service()
{
    // A process still running when the Service goes away is killed and reaped.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(Timeout);
    }
}

bool Service::valid() const
{
    // The link must exist and resolve to an executable, so a wrong build path shows up here.
    return m_dir.isValid() && QFileInfo(path(QStringLiteral("cv740srv"))).isExecutable();
}

QString Service::path(const QString& relative) const
{
    // An empty relative path gives the root itself.
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

void Service::setEnv(const QString& name, const QString& value)
{
    m_env.insert(name, value);
}

bool Service::writeConfig(const QByteArray& xml) const
{
    return writeFile(path(QStringLiteral("cv740srv.config")), xml);
}

bool Service::writeScenario(const QByteArray& modems)
{
    // The variable is set in m_env, so only a later start passes it to the process.
    m_env.insert(QStringLiteral("RAVONLIB_SCENARIO"), path(QStringLiteral("scenario.xml")));
    return writeFile(path(QStringLiteral("scenario.xml")), "<ravonlib>\n" + modems + "</ravonlib>\n");
}

bool Service::start(const QStringList& arguments)
{
    m_process.setProcessEnvironment(m_env);
    m_process.setWorkingDirectory(m_root);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(path(QStringLiteral("output.txt")));
    // The shell gets the limit as $0 and the binary plus arguments as "$@". With a limit of 64,
    // the shell runs ulimit -S -n 64 and then execs the service, so kill and terminate reach the
    // service itself.
    if (m_descriptorLimit > 0) {
        // The shell sets the limit and becomes the program.
        m_process.start(QStringLiteral("/bin/sh"),
                        QStringList({QStringLiteral("-c"), QStringLiteral("ulimit -S -n \"$0\" && exec \"$@\""),
                                     QString::number(m_descriptorLimit), path(QStringLiteral("cv740srv"))})
                            + arguments);
    } else {
        m_process.start(path(QStringLiteral("cv740srv")), arguments);
    }
    return m_process.waitForStarted(Timeout);
}

bool Service::waitListening(quint16 port) const
{
    // Each try opens a fresh connection and waits up to 1000 ms; waitUntil repeats the tries until
    // one connects or it gives up.
    return waitUntil([port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return probe.waitForConnected(1000);
    });
}

int Service::finish()
{
    // A hang is killed and a crash reported, both with the last 8000 bytes of output and a result
    // of -1; otherwise the exit code is returned.
    if (!m_process.waitForFinished(Timeout)) {
        m_process.kill();
        m_process.waitForFinished(Timeout);
        qWarning("cv740srv hung; its output:\n%s", output().right(8000).constData());
        return -1;
    }
    if (m_process.exitStatus() != QProcess::NormalExit) {
        qWarning("cv740srv crashed; its output:\n%s", output().right(8000).constData());
        return -1;
    }
    return m_process.exitCode();
}

int Service::stop()
{
    // A polite terminate first, then finish kills the process if it does not end within Timeout.
    m_process.terminate();
    return finish();
}

QStringList Service::log() const
{
    // Lines are read from filesystem/syslog.log under the root; the [hh:mm:ss] stamp is stripped,
    // and lines without it are kept with a <malformed> prefix.
    static const QRegularExpression stamped(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$"));
    QList<QByteArray> lines = readFile(path(QStringLiteral("filesystem/syslog.log"))).split('\n');
    // After the last newline: nothing, or a line still being written.
    lines.removeLast();
    QStringList texts;
    for (const QByteArray& raw : qAsConst(lines)) {
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromLatin1(raw);
        const QRegularExpressionMatch m = stamped.match(line);
        texts.append(m.hasMatch() ? m.captured(1) : QStringLiteral("<malformed> ") + line);
    }
    return texts;
}

int Service::logCount(const QRegularExpression& pattern) const
{
    int n = 0;
    for (const QString& text : log())
        n += pattern.match(text).hasMatch() ? 1 : 0;
    return n;
}

bool Service::waitLog(const QString& text, int count) const
{
    return waitUntil([&] { return logCount(text) >= count; });
}

bool Service::waitLog(const QRegularExpression& pattern, int count) const
{
    return waitUntil([&] { return logCount(pattern) >= count; });
}

bool Service::waitOutput(const QByteArray& text, int count) const
{
    // Counts every occurrence in the whole output, so a count of 2 needs the text printed twice
    // since start.
    return waitUntil([&] { return output().count(text) >= count; });
}

// Sends one line to the control socket and reads until a line starts with OK or ERR, the time runs
// out or the peer disconnects. Only OK counts as success.
bool Service::control(const QByteArray& line) const
{
    QLocalSocket socket;
    socket.connectToServer(path(QStringLiteral("run/ravon.sock")));
    if (!socket.waitForConnected(Timeout))
        return false;
    socket.write(line + "\n");
    socket.flush();
    QByteArray reply;
    const auto answered = [&reply] {
        return reply.startsWith("OK") || reply.contains("\nOK") || reply.startsWith("ERR") || reply.contains("\nERR");
    };
    QElapsedTimer timer;
    timer.start();
    while (!answered() && timer.elapsed() < Timeout && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
    }
    // A last read collects anything that arrived as the loop ended.
    reply += socket.readAll();
    return reply.startsWith("OK") || reply.contains("\nOK");
}

bool Service::waitUntil(const std::function<bool()>& done) const
{
    // A program that has ended adds nothing more: one last look then.
    return QTest::qWaitFor([&] { return done() || !running(); }, Timeout) && done();
}

// The chain stops at the first failing step: configuration, scenario, start, started, then
// listening.
bool startWithDiagnostics(Service& service, quint16 port)
{
    return service.writeConfig(configXml(propertyLine("diagnostics_port", QByteArray::number(port))
                                             + propertyLine("diagnostics", "enabled")))
           && service.writeScenario(modem(QByteArray(), "down=\"8128\" up=\"1024\"")) && service.start()
           && service.waitStarted() && service.waitListening(port);
}

// ------------------------------------------------------------------ diagnostics protocol

QByteArray Packet::header() const
{
    // A zero body of the same size gives the right length field without copying the content, and
    // the first 8 bytes are the header.
    return packet(control, group, item, sender, QByteArray(int(body.size()), '\0')).left(8);
}

QByteArray packet(quint8 control, quint8 group, quint8 item, quint8 sender, const QByteArray& body)
{
    QByteArray bytes;
    bytes.append(char(control)).append(char(group)).append(char(item)).append(char(sender));
    bytes += be32(quint32(body.size()));
    return bytes + body;
}

QByteArray request(quint8 group, quint8 item, quint8 sender, const QByteArray& body)
{
    // Requests carry control 0x50.
    return packet(0x50, group, item, sender, body);
}

bool DiagClient::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return m_socket.waitForConnected(Timeout);
}

void DiagClient::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

// Returns the first complete packet and keeps any extra bytes in m_buffer for the next call. With
// 12 bytes buffered and a length of 10, it needs 18 bytes and keeps waiting in slices of at most
// 200 ms. A timeout or disconnect gives a default-constructed Packet.
Packet DiagClient::next(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        m_buffer += m_socket.readAll();
        if (m_buffer.size() >= 8) {
            const quint32 length = be32(m_buffer, 4);
            if (quint64(m_buffer.size()) >= 8 + quint64(length)) {
                Packet p;
                p.control = quint8(m_buffer[0]);
                p.group = quint8(m_buffer[1]);
                p.item = quint8(m_buffer[2]);
                p.sender = quint8(m_buffer[3]);
                p.body = m_buffer.mid(8, int(length));
                m_buffer.remove(0, int(8 + length));
                return p;
            }
        }
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || m_socket.state() != QAbstractSocket::ConnectedState)
            return Packet();
        m_socket.waitForReadyRead(qMin(left, 200));
    }
}

// Events that arrive before the answer are queued for waitEvent, and the first packet that is not
// an event is returned.
Packet DiagClient::ask(const QByteArray& bytes)
{
    send(bytes);
    for (;;) {
        Packet p = next();
        if (p.control != 0x58)
            return p;
        m_events.append(p.item);
    }
}

bool DiagClient::waitEvent(quint8 code, int timeoutMs)
{
    // An event already queued by ask or an earlier wait counts, and only one occurrence is used
    // up.
    if (m_events.removeOne(code))
        return true;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // At least 1 ms is passed on, so the call never gets a zero or negative timeout.
        const Packet p = next(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        if (p.control == 0x58 && p.item == code)
            return true;
        // Other events are queued for later calls; a control of 0 means next got no packet in
        // time, so the wait ends.
        if (p.control == 0x58)
            m_events.append(p.item);
        else if (p.control == 0)
            return false;
    }
    return false;
}

bool DiagClient::waitClosed(int timeoutMs)
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    // The state check also covers a socket that closed before or during the wait.
    return m_socket.waitForDisconnected(timeoutMs) || m_socket.state() == QAbstractSocket::UnconnectedState;
}

} // namespace e2e
