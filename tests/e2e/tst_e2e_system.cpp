// The real cv740srv running its system loop over the simulated modem, driven
// through the simulator's control socket (RAVONLIB_CONTROL): a bare start to
// show time seen in the system log and by a diagnostics client, unplug and
// replug, line drop and retrain, interrupt records on the telnet console,
// suspend and resume, two modems under max_devices, a plug-in with its group
// per device, and the stop closing everything in order.
//
// Each test runs its own program from a private directory (a link to the
// built binary and to the firmware), so its file tree, log, control socket
// and single-instance lock are its own. Time runs 100 times faster
// (CV_TIME_SCALE=0.01); every wait is on a condition with a generous limit.

#include "../service/console/telnetclient.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

const int Timeout = 60000;
const QString HardwareId = QStringLiteral("USB\\VID_3A74&PID_0740&REV_0000");

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 be32(const QByteArray& bytes, int offset)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + offset);
}

QByteArray modem(const QByteArray& attributes = QByteArray())
{
    return "  <modem board=\"0\" speed=\"full\" " + attributes
           + ">\n"
             "    <line training_ms=\"500\"/>\n"
             "    <traffic down=\"2000\" up=\"256\"/>\n"
             "    <adapter type=\"ethernet\" name=\"eth0\" destination=\"atm0\" vpi=\"8\" vci=\"35\""
             " encapsulation=\"1\" fcs=\"2\"/>\n"
             "  </modem>\n";
}

// A diagnostics client: whole packets, notifications kept apart.
class DiagClient
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return m_socket.waitForConnected(Timeout);
    }
    // The next packet: control, group, item, sender, body; control 0 on time-out.
    QByteArray next(QByteArray* body)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < Timeout) {
            m_buffer += m_socket.readAll();
            if (m_buffer.size() >= 8) {
                const quint32 length = be32(m_buffer, 4);
                if (quint64(m_buffer.size()) >= 8 + quint64(length)) {
                    const QByteArray header = m_buffer.left(4);
                    *body = m_buffer.mid(8, int(length));
                    m_buffer.remove(0, int(8 + length));
                    return header;
                }
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                break;
            m_socket.waitForReadyRead(100);
        }
        return QByteArray(4, '\0');
    }
    bool waitEvent(quint8 code)
    {
        if (m_events.removeOne(code))
            return true;
        QByteArray body;
        for (;;) {
            const QByteArray header = next(&body);
            if (quint8(header[0]) == 0)
                return false;
            if (quint8(header[0]) == 0x58 && quint8(header[2]) == code)
                return true;
            if (quint8(header[0]) == 0x58)
                m_events.append(quint8(header[2]));
        }
    }
    // The body of the reply to a get request (notifications before it are kept).
    QByteArray ask(quint8 group, quint8 item)
    {
        QByteArray request(8, '\0');
        request[0] = char(0x50);
        request[1] = char(group);
        request[2] = char(item);
        request[3] = char(++m_sender);
        m_socket.write(request);
        m_socket.flush();
        QByteArray body;
        for (;;) {
            const QByteArray header = next(&body);
            if (quint8(header[0]) == 0)
                return QByteArray();
            if (quint8(header[0]) == 0x58) {
                m_events.append(quint8(header[2]));
                continue;
            }
            return quint8(header[0]) == 0x54 ? body : QByteArray();
        }
    }
    bool waitClosed()
    {
        return m_socket.state() == QAbstractSocket::UnconnectedState || m_socket.waitForDisconnected(Timeout);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<quint8> m_events;
    quint8 m_sender = 0;
};

// One cv740srv in a private directory.
class Service
{
public:
    Service()
    {
        m_root = QDir(m_dir.path()).canonicalPath();
        const QString binary = QStringLiteral(CV740SRV_PATH);
        QDir().mkpath(m_root + "/filesystem/plugins");
        QDir().mkpath(m_root + "/run");
        QFile::link(binary, m_root + "/cv740srv");
        QFile::link(QFileInfo(binary).absolutePath() + "/firmware", m_root + "/firmware");
        telnetPort = freePort();
        diagnosticsPort = freePort();
    }
    ~Service()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(Timeout);
        }
    }

    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    // Starts with these settings and plug-in entries; scenario empty: the
    // simulator's own modem. True once the log says "System started".
    bool start(const QByteArray& settings, const QByteArray& scenario = QByteArray(),
               const QByteArray& plugins = QByteArray())
    {
        const QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n  <service>\n"
            "    <property name=\"telnet_port\" value=\"" + QByteArray::number(telnetPort) + "\"/>\n"
            "    <property name=\"telnet\" value=\"enabled\"/>\n"
            "    <property name=\"diagnostics_port\" value=\"" + QByteArray::number(diagnosticsPort) + "\"/>\n"
            "    <property name=\"diagnostics\" value=\"enabled\"/>\n"
            + settings + (plugins.isEmpty() ? QByteArray() : "    <Plugins>\n" + plugins + "    </Plugins>\n")
            + "  </service>\n"
              "  <device hwid=\"USB\\VID_3A74&amp;PID_0740&amp;REV_0000\">\n"
              "    <property name=\"fw_phase1\" value=\"pirlu1_phase1.bin\"/>\n"
              "    <property name=\"fw_phase2\" value=\"pirlu1_phase2.bin\"/>\n"
              "    <interfaces><interface type=\"ethernet\" name=\"eth0\"/></interfaces>\n"
              "  </device>\n"
              "</configuration>\n";
        if (!writeFile(path("cv740srv.config"), xml))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("CV_TIME_SCALE", "0.01");
        env.insert("RAVONLIB_CONTROL", path("run/ravon.sock"));
        env.insert("CV_TEST_PLUGIN_LOG", path("plugin.log"));
        env.remove("RAVONLIB_SCENARIO");
        if (!scenario.isEmpty()) {
            if (!writeFile(path("scenario.xml"), "<ravonlib>\n" + scenario + "</ravonlib>\n"))
                return false;
            env.insert("RAVONLIB_SCENARIO", path("scenario.xml"));
        }
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_root);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(path("output.txt"));
        m_process.start(path("cv740srv"), QStringList());
        if (!m_process.waitForStarted(Timeout))
            return false;
        return waitLog("System started");
    }

    // SIGTERM; the exit code, or -1 when it crashed or hung.
    int stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(Timeout)) {
            m_process.kill();
            m_process.waitForFinished(Timeout);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    bool running() const { return m_process.state() == QProcess::Running; }

    // The system log's texts without their time stamps.
    QStringList log() const
    {
        QStringList texts;
        for (const QByteArray& line : readFile(path("filesystem/syslog.log")).split('\n')) {
            if (line.size() > 11)
                texts.append(QString::fromLatin1(line.mid(11)));
        }
        return texts;
    }
    int logCount(const QString& text) const { return log().count(text); }
    bool logContains(const QString& text) const { return log().contains(text); }
    int logCount(const QRegularExpression& pattern) const
    {
        int n = 0;
        for (const QString& t : log())
            n += pattern.match(t).hasMatch() ? 1 : 0;
        return n;
    }
    bool waitLog(const QString& text, int count = 1) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < Timeout) {
            if (logCount(text) >= count)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    bool waitLog(const QRegularExpression& pattern, int count = 1) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < Timeout) {
            if (logCount(pattern) >= count)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    // Trace output of the program (standard output and error).
    QByteArray output() const { return readFile(path("output.txt")); }
    bool waitOutput(const QByteArray& text, int count) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < Timeout) {
            if (output().count(text) >= count)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // One line to the simulator's control socket; true on "OK".
    bool control(const QByteArray& line) const
    {
        QLocalSocket socket;
        socket.connectToServer(path("run/ravon.sock"));
        if (!socket.waitForConnected(Timeout))
            return false;
        socket.write(line + "\n");
        socket.flush();
        QByteArray reply;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < Timeout) {
            socket.waitForReadyRead(100);
            reply += socket.readAll();
            if (reply.startsWith("OK") || reply.contains("\nOK") || reply.startsWith("ERR") || reply.contains("\nERR"))
                break;
        }
        return reply.startsWith("OK") || reply.contains("\nOK");
    }

    std::unique_ptr<TelnetClient> console() const
    {
        std::unique_ptr<TelnetClient> client(new TelnetClient);
        if (!client->connectTo(telnetPort))
            return nullptr;
        if (!client->readUntil("=>").endsWith("=>"))
            return nullptr;
        return client;
    }

    quint16 telnetPort = 0;
    quint16 diagnosticsPort = 0;

private:
    QTemporaryDir m_dir;
    QString m_root;
    QProcess m_process;
};

QRegularExpression adsl(const QString& text)
{
    return QRegularExpression(QStringLiteral("^Device \\[USB\\\\VID_3A74&PID_0740\\\\[^\\]]+\\] : ADSL ")
                              + QRegularExpression::escape(text) + QLatin1Char('$'));
}

const QString Added = QStringLiteral("Device added : [pirlu1] ") + HardwareId;
const QString Removed = QStringLiteral("Device removed : ") + HardwareId;

} // namespace

class TestE2eSystem : public QObject
{
    Q_OBJECT

private slots:
    void bareStartReachesShowTime();
    void unplugAndReplug();
    void lineDropAndRetrain();
    void interruptShownOnTelnetConsole();
    void suspendAndResume();
    void twoModemsWithMaxDevices();
    void pluginAddsItsGroupPerDevice();
    void stopClosesEverythingInOrder();
};

void TestE2eSystem::bareStartReachesShowTime()
{
    Service service;
    QVERIFY(service.start(QByteArray()));
    QVERIFY2(service.waitLog(adsl("line up")), qPrintable(service.log().join('\n')));
    const QStringList log = service.log();
    const int added = log.indexOf(Added);
    QVERIFY(added > log.indexOf("System started"));
    int configured = -1;
    for (int i = 0; i < log.size() && configured < 0; ++i)
        configured = adsl("line configured").match(log.at(i)).hasMatch() ? i : -1;
    QVERIFY2(added >= 0 && configured > added, qPrintable(log.join('\n')));

    DiagClient client;
    QVERIFY(client.connectTo(service.diagnosticsPort));
    QVERIFY(client.waitEvent(1));   // device present
    quint32 state = 0;
    QElapsedTimer timer;
    timer.start();
    while (state != 5 && timer.elapsed() < Timeout) {
        const QByteArray body = client.ask(8, 1);
        QCOMPARE(body.size(), 4);
        state = be32(body, 0);
        if (state != 5)
            QTest::qWait(50);
    }
    QCOMPARE(state, 5u);
    // The cell counters grow.
    const QByteArray first = client.ask(2, 1);
    QCOMPARE(first.size(), 12);
    QTRY_VERIFY_WITH_TIMEOUT(be32(client.ask(2, 1), 0) > be32(first, 0), Timeout);
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::unplugAndReplug()
{
    Service service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));
    DiagClient client;
    QVERIFY(client.connectTo(service.diagnosticsPort));
    QVERIFY(client.waitEvent(1));

    QVERIFY(service.control("unplug"));
    QVERIFY2(service.waitLog(Removed), qPrintable(service.log().join('\n')));
    QVERIFY(client.waitEvent(2));   // device removed
    QVERIFY(service.control("plug"));
    QVERIFY(service.waitLog(Added, 2));
    QVERIFY(client.waitEvent(1));
    QVERIFY(service.waitLog(adsl("line up"), 2));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::lineDropAndRetrain()
{
    Service service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));

    QVERIFY(service.control("line down"));
    QVERIFY(service.waitLog(adsl("line down")));
    // The line manager is started again and waits for the line.
    QVERIFY(service.waitLog(adsl("line configured"), 2));
    QVERIFY(service.control("line up"));
    QVERIFY(service.waitLog(adsl("line up"), 2));

    // A retrain from show time, long enough for the once-a-second poll to see
    // the line leave show time.
    QVERIFY(service.control("line training 8000"));
    QVERIFY(service.control("line retrain"));
    QVERIFY(service.waitLog(adsl("line down"), 2));
    QVERIFY2(service.waitLog(adsl("line up"), 3), qPrintable(service.log().join('\n')));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::interruptShownOnTelnetConsole()
{
    Service service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));
    std::unique_ptr<TelnetClient> console = service.console();
    QVERIFY(console);

    QVERIFY(service.control("irq 0102417E80FF"));
    const QByteArray expected = "IRQ : : 01 02 41 7E 80 FF 00 00 00 00 00 00 00 00 00 00 |..A~............|\r\n";
    const QByteArray received = console->readUntil(expected);
    QVERIFY2(received.endsWith(expected), received.constData());
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::suspendAndResume()
{
    Service service;
    QVERIFY(service.start(QByteArray(), modem()));
    QVERIFY(service.waitLog(adsl("line up")));

    QVERIFY(service.control("power suspend"));
    QVERIFY(service.waitLog("System powering down, closing all open devices"));
    QVERIFY(service.waitLog(Removed));
    QVERIFY(service.waitOutput("Ready to go to suspend", 1));

    QVERIFY(service.control("power resume"));
    QVERIFY(service.waitLog("System resuming"));
    QVERIFY(service.waitLog(Added, 2));
    QVERIFY2(service.waitLog(adsl("line up"), 2), qPrintable(service.log().join('\n')));
    const QStringList log = service.log();
    QVERIFY(log.indexOf("System powering down, closing all open devices") < log.indexOf(Removed));
    QVERIFY(log.indexOf(Removed) < log.indexOf("System resuming"));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::twoModemsWithMaxDevices()
{
    Service service;
    QVERIFY(service.start("    <property name=\"max_devices\" value=\"2\"/>\n",
                          modem("serial=\"RV0740000001\"") + modem("serial=\"RV0740000002\"")
                              + modem("serial=\"RV0740000003\" present=\"false\"")));
    QVERIFY(service.logContains("Maximum supported devices : 2"));
    QVERIFY(service.waitLog(adsl("line up"), 2));
    QCOMPARE(service.logCount(Added), 2);

    // The map is full: a third modem arriving is not taken.
    const int scans = service.output().count("SlotDeviceNodeChanged.");
    QVERIFY(service.control("@3 plug"));
    QVERIFY(service.waitOutput("SlotDeviceNodeChanged.", scans + 1));
    QTest::qWait(300);
    QCOMPARE(service.logCount(Added), 2);

    // Once one goes, the next scan takes it.
    QVERIFY(service.control("@1 unplug"));
    QVERIFY(service.waitLog(Removed));
    QVERIFY(service.waitLog(Added, 3));
    QVERIFY(service.waitLog(QRegularExpression("^Device \\[USB\\\\VID_3A74&PID_0740\\\\RV0740000003\\] : ADSL line up$")));
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::pluginAddsItsGroupPerDevice()
{
    Service service;
    QVERIFY(QFile::copy(QStringLiteral(CV_TEST_PLUGIN), service.path("filesystem/plugins/cvtestplugin.so")));
    QVERIFY(service.start("    <property name=\"max_devices\" value=\"2\"/>\n",
                          modem("serial=\"RV0740000001\"") + modem("serial=\"RV0740000002\""),
                          "      <Load file=\"cvtestplugin.so\" name=\"testplugin\"/>\n"));
    QVERIFY(service.logContains(" - Plugin : testplugin"));
    QVERIFY(service.waitLog(Added, 2));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(service.path("plugin.log")).count('\n'), 2, Timeout);
    const QByteArray calls = readFile(service.path("plugin.log"));
    QVERIFY2(calls.contains("testplugin dev0 USB\\VID_3A74&PID_0740\\RV074000000"), calls.constData());
    QVERIFY2(calls.contains("testplugin dev1 USB\\VID_3A74&PID_0740\\RV074000000"), calls.constData());

    std::unique_ptr<TelnetClient> console = service.console();
    QVERIFY(console);
    console->command("testplugin", "]=>");
    const QByteArray listing = console->command("help", "]=>");
    QVERIFY2(listing.contains("dev0") && listing.contains("dev1"), listing.constData());
    const QByteArray id = console->command("dev1 id", "]=>");
    QVERIFY2(id.contains("USB\\VID_3A74&PID_0740\\RV074000000"), id.constData());

    // A device that goes takes its entry along.
    const QByteArray owner = calls.mid(calls.indexOf("testplugin dev0 ") + 16, 34);
    QVERIFY(service.control(owner.endsWith('1') ? "@1 unplug" : "@2 unplug"));
    QVERIFY(service.waitLog(Removed));
    const QByteArray after = console->command("help", "]=>");
    QVERIFY2(!after.contains("dev0") && after.contains("dev1"), after.constData());
    QCOMPARE(service.stop(), 0);
}

void TestE2eSystem::stopClosesEverythingInOrder()
{
    Service service;
    QVERIFY(service.start("    <property name=\"winhost\" value=\"enabled\"/>\n", modem()));
    QVERIFY(service.waitLog(adsl("line up")));
    DiagClient diagnostics;
    QVERIFY(diagnostics.connectTo(service.diagnosticsPort));
    QVERIFY(diagnostics.waitEvent(1));
    std::unique_ptr<TelnetClient> console = service.console();
    QVERIFY(console);

    QCOMPARE(service.stop(), 0);
    const QStringList log = service.log();
    const QStringList tail = log.mid(log.indexOf("System stopping"));
    QCOMPARE(tail, QStringList({"System stopping", "Close management for " + HardwareId, Removed,
                                "Closing diagnostics interfaces", "Closing winhost interface",
                                "Closing telnet console", "System stopped"}));
    QVERIFY(diagnostics.waitClosed());
    QVERIFY(console->waitClosed());
    QVERIFY(service.output().contains("Service run ended."));
}

QTEST_GUILESS_MAIN(TestE2eSystem)
#include "tst_e2e_system.moc"
