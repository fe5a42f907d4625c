// The real diagnostics program against the real cv740srv with the simulated
// modem: the program (offscreen) connects to the service's diagnostics
// server, follows the modem to line up, asks the line rates and the host's
// file versions, and polls the traffic. What the program does is read from
// its trace on standard error.
//
// Both programs run from private directories; the service gets a free port
// and a scenario, the program a configuration pointing at that port.

#include "e2esupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2e;

namespace {

// Whether a new diagnostics connection is told "device present" (at once or
// within the limit).
bool modemPresent(quint16 port, int timeoutMs)
{
    DiagClient client;
    return client.connectTo(port) && client.waitEvent(1, timeoutMs);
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

    Service m_service;
    QTemporaryDir m_appDir;
    quint16 m_port = 0;
    QProcess m_program;
    QByteArray m_output;
};

void TestE2eDiagApp::initTestCase()
{
    QVERIFY(m_service.valid());
    QVERIFY(m_appDir.isValid());
    const QString program = QStringLiteral(DIAGNOSTICS_PATH);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    m_port = freePort();
    QVERIFY(m_port != 0);
    QVERIFY2(startWithDiagnostics(m_service, m_port), "diagnostics server not reachable");
}

void TestE2eDiagApp::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(Timeout))
            m_program.kill();
        m_program.waitForFinished(Timeout);
    }
    if (m_service.running())
        m_service.stop();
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
    const QString dir = QDir(m_appDir.path()).canonicalPath();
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
    QVERIFY(m_program.waitForStarted(Timeout));

    QVERIFY2(waitForOutput(QRegularExpression("Socket Connected"), Timeout), m_output.constData());

    QVERIFY2(modemPresent(m_port, Timeout),
             "cv740srv did not bring the simulated modem up (no device-present notification within 60 s)");

    // Line up: the program asks the rates and shows them.
    QVERIFY2(waitForOutput(QRegularExpression("ADLS down speed  : [1-9]\\d*"), Timeout), m_output.constData());
    QVERIFY(waitForOutput(QRegularExpression("ADLS up speed    : [1-9]\\d*"), Timeout));
    // The USB page got its information.
    QVERIFY2(waitForOutput(QRegularExpression("Usb Version (1\\.1|2\\.0)"), Timeout), m_output.constData());
    // The Version page's request came back to it (sender id 128).
    QVERIFY2(waitForOutput(QRegularExpression("file : %APP%/cv740srv - \\d+\\.\\d+\\.\\d+\\.\\d+"), Timeout),
             m_output.constData());
    QVERIFY(m_program.state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestE2eDiagApp)
#include "tst_e2e_diagapp.moc"
