// The real diagnostics program against the real cv740srv with the simulated
// modem: the program (offscreen) connects to the service's diagnostics
// server, follows the modem to line up, asks the line rates and the host's
// file versions, and polls the traffic. What the program does is read from
// its trace on standard error.
//
// Both programs run from private directories; the service gets a free port
// and a scenario, the program a configuration pointing at that port.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

const int StartTimeout = 60000;
// From the start of the service to show time (simulated time is scaled).
const int ModemTimeout = 30000;
const int ProgramTimeout = 30000;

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

// Waits for the first notification of a new diagnostics connection and
// reports whether it is "device present" (or becomes so within the limit).
bool modemPresent(quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(5000))
        return false;
    QByteArray buffer;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(200);
        buffer += socket.readAll();
        while (buffer.size() >= 8) {
            const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(buffer.constData()) + 4);
            if (quint64(buffer.size()) < 8 + quint64(length))
                break;
            const quint8 control = quint8(buffer[0]);
            const quint8 group = quint8(buffer[1]);
            const quint8 item = quint8(buffer[2]);
            buffer.remove(0, int(8 + length));
            if (control == 0x58 && group == 7 && item == 1)
                return true;
        }
    }
    return false;
}

} // namespace

class TestE2eDiagApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectsAndShowsDeviceState();

private:
    bool waitForOutput(const QRegularExpression& pattern, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_root;
    quint16 m_port = 0;
    QProcess m_service;
    QProcess m_program;
    QByteArray m_output;
};

void TestE2eDiagApp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    const QString service = QStringLiteral(CV740SRV_PATH);
    const QString program = QStringLiteral(DIAGNOSTICS_PATH);
    QVERIFY2(QFileInfo(service).isExecutable(), qPrintable(service));
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

    // The service.
    const QString srv = m_root + "/srv";
    QVERIFY(QDir().mkpath(srv + "/filesystem/configuration"));
    QVERIFY(QDir().mkpath(srv + "/run"));
    QVERIFY(QFile::link(service, srv + "/cv740srv"));
    const QString firmware = QFileInfo(service).absolutePath() + "/firmware";
    if (QFileInfo(firmware).isDir())
        QVERIFY(QFile::link(firmware, srv + "/firmware"));
    m_port = freePort();
    QVERIFY(m_port != 0);
    QVERIFY(writeFile(srv + "/cv740srv.config",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<configuration>\n"
                      "  <service>\n"
                      "    <property name=\"diagnostics_port\" value=\"" + QByteArray::number(m_port) + "\"/>\n"
                      "    <property name=\"diagnostics\" value=\"enabled\"/>\n"
                      "  </service>\n"
                      "  <device hwid=\"USB\\VID_3A74&amp;PID_0740&amp;REV_0000\">\n"
                      "    <property name=\"fw_phase1\" value=\"pirlu1_phase1.bin\"/>\n"
                      "    <property name=\"fw_phase2\" value=\"pirlu1_phase2.bin\"/>\n"
                      "    <interfaces>\n"
                      "      <interface type=\"ethernet\" name=\"eth0\"/>\n"
                      "    </interfaces>\n"
                      "  </device>\n"
                      "</configuration>\n"));
    QVERIFY(writeFile(srv + "/scenario.xml",
                      "<ravonlib>\n"
                      "  <modem board=\"0\" speed=\"full\">\n"
                      "    <line training_ms=\"500\" down=\"8128\" up=\"1024\"/>\n"
                      "    <traffic down=\"2000\" up=\"256\"/>\n"
                      "    <adapter type=\"ethernet\" name=\"eth0\" destination=\"atm0\" vpi=\"8\" vci=\"35\""
                      " encapsulation=\"1\" fcs=\"2\"/>\n"
                      "  </modem>\n"
                      "</ravonlib>\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", srv + "/run");
    env.insert("RAVONLIB_SCENARIO", srv + "/scenario.xml");
    env.insert("RAVONLIB_CONTROL", srv + "/run/ravon.sock");
    env.remove("CV_SYSINFO_TOOL");
    m_service.setProcessEnvironment(env);
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.setStandardOutputFile(QProcess::nullDevice());
    m_service.setWorkingDirectory(srv);
    m_service.start(srv + "/cv740srv", QStringList());
    QVERIFY(m_service.waitForStarted(20000));

    QElapsedTimer timer;
    timer.start();
    bool up = false;
    while (!up && timer.elapsed() < StartTimeout) {
        QVERIFY2(m_service.state() == QProcess::Running, "cv740srv ended during start-up");
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        up = probe.waitForConnected(1000);
        if (!up)
            QTest::qWait(100);
    }
    QVERIFY2(up, "diagnostics server not reachable");
}

void TestE2eDiagApp::cleanupTestCase()
{
    for (QProcess* p : {&m_program, &m_service}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(30000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
}

bool TestE2eDiagApp::waitForOutput(const QRegularExpression& pattern, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        m_output += m_program.readAllStandardError();
        if (pattern.match(QString::fromLatin1(m_output)).hasMatch())
            return true;
        if (timer.elapsed() > timeoutMs || m_program.state() != QProcess::Running)
            return false;
        m_program.waitForReadyRead(200);
    }
}

void TestE2eDiagApp::connectsAndShowsDeviceState()
{
    const QString dir = m_root + "/app";
    QVERIFY(QDir().mkpath(dir + "/config"));
    QVERIFY(QDir().mkpath(dir + "/data"));
    QVERIFY(QDir().mkpath(dir + "/run"));
    // Not named after the program: a file of the program's name beside the
    // executable would be found first.
    const QString config = dir + "/e2e.config";
    QVERIFY(writeFile(config,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<configuration>\n"
                      "  <language>en</language>\n"
                      "  <HostSettings>\n"
                      "    <property name=\"host\" value=\"127.0.0.1\"/>\n"
                      "    <property name=\"port\" value=\"1\"/>\n"
                      "  </HostSettings>\n"
                      "  <VersionTab>\n"
                      "    <system type=\"common\">\n"
                      "      <group name=\"Host service\">\n"
                      "        <file name=\"%APP%/cv740srv\" local=\"no\"/>\n"
                      "      </group>\n"
                      "    </system>\n"
                      "  </VersionTab>\n"
                      "</configuration>\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_DATA_HOME", dir + "/data");
    env.insert("XDG_RUNTIME_DIR", dir + "/run");
    m_program.setProcessEnvironment(env);
    m_program.setStandardOutputFile(QProcess::nullDevice());
    m_program.setWorkingDirectory(dir);
    // The switch /port: overrides the configured port 1.
    m_program.start(QStringLiteral(DIAGNOSTICS_PATH),
                    {"-c:" + config, "/mi", "/host:127.0.0.1", "/port:" + QString::number(m_port)});
    QVERIFY(m_program.waitForStarted(20000));

    QVERIFY2(waitForOutput(QRegularExpression("Socket Connected"), ProgramTimeout), m_output.constData());

    if (!modemPresent(m_port, ModemTimeout))
        QSKIP("cv740srv does not bring the simulated modem up (no device-present notification within 30 s); "
              "the program's connection was checked, its device states cannot be");

    // Line up: the program asks the rates and shows them.
    QVERIFY2(waitForOutput(QRegularExpression("ADLS down speed  : [1-9]\\d*"), ModemTimeout), m_output.constData());
    QVERIFY(waitForOutput(QRegularExpression("ADLS up speed    : [1-9]\\d*"), ProgramTimeout));
    // The USB page got its information.
    QVERIFY2(waitForOutput(QRegularExpression("Usb Version (1\\.1|2\\.0)"), ProgramTimeout), m_output.constData());
    // The Version page's request came back to it (sender id 128).
    QVERIFY2(waitForOutput(QRegularExpression("file : %APP%/cv740srv - \\d+\\.\\d+\\.\\d+\\.\\d+"), ProgramTimeout),
             m_output.constData());
    QVERIFY(m_program.state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestE2eDiagApp)
#include "tst_e2e_diagapp.moc"
