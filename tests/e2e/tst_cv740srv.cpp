// Whole-program tests of the host service: the built cv740srv is started in a
// temporary directory (a link to the program beside its configuration file),
// with its single-instance lock in that directory too.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const int StartTimeout = 60000;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The texts of the system log lines (without their time stamps).
QStringList logTexts(const QString& path)
{
    QStringList texts;
    const QRegularExpression line(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$"));
    for (const QByteArray& raw : readAll(path).split('\n')) {
        if (raw.isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
        texts.append(m.hasMatch() ? m.captured(1) : QStringLiteral("<malformed> ") + QString::fromLatin1(raw));
    }
    return texts;
}

// True when expected appears in texts in this order (other lines may come
// between).
bool inOrder(const QStringList& texts, const QStringList& expected)
{
    int at = 0;
    for (const QString& t : texts) {
        if (at < expected.size() && t == expected.at(at))
            ++at;
    }
    return at == expected.size();
}

// Local addresses of the TCP listeners on port, from /proc/net/tcp and tcp6.
QStringList listeners(quint16 port)
{
    QStringList found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> lines = readAll(QString::fromLatin1(table)).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).simplified().split(' ');
            if (f.size() < 4 || f.at(3) != "0A")
                continue;
            const QList<QByteArray> local = f.at(1).split(':');
            if (local.size() == 2 && local.at(1).toUShort(nullptr, 16) == port)
                found.append(QString::fromLatin1(local.at(0)));
        }
    }
    return found;
}

// The service manager's notification socket.
class FakeManager
{
public:
    explicit FakeManager(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (name.size() < int(sizeof(address.sun_path))) {
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        }
    }
    ~FakeManager() { ::close(m_fd); }
    bool bound() const { return m_bound; }

    // Every message received so far, in order.
    QStringList messages()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n < 0)
                break;
            m_all.append(QString::fromUtf8(buffer, int(n)));
        }
        return m_all;
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_all;
};

// One run directory with a link to the program and its configuration.
class RunDir
{
public:
    RunDir()
    {
        const QString program = QDir(m_dir.path()).filePath(QStringLiteral("cv740srv"));
        QFile::link(QStringLiteral(CV740SRV_BIN), program);
    }
    QString path(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
    }
    bool valid() const { return m_dir.isValid() && QFileInfo(path("cv740srv")).exists(); }

    // Starts the program from this directory; lockDir holds the instance lock.
    std::unique_ptr<QProcess> start(const QStringList& args, const QString& lockDir,
                                    const QString& notifySocket = QString()) const
    {
        std::unique_ptr<QProcess> process(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), lockDir);
        env.insert(QStringLiteral("CV_TIME_SCALE"), QStringLiteral("0.01"));
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        if (!notifySocket.isEmpty())
            env.insert(QStringLiteral("NOTIFY_SOCKET"), notifySocket);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(path());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(path("cv740srv"), args);
        return process;
    }

private:
    QTemporaryDir m_dir;
};

QByteArray configXml(quint16 telnetPort, quint16 diagnosticsPort)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<configuration>\n"
               " <service>\n"
               "  <property name=\"telnet_port\" value=\"%1\"/>\n"
               "  <property name=\"telnet\" value=\"enabled\"/>\n"
               "  <property name=\"diagnostics_port\" value=\"%2\"/>\n"
               "  <property name=\"diagnostics\" value=\"enabled\"/>\n"
               "  <property name=\"debug\" value=\"enabled\"/>\n"
               " </service>\n"
               "</configuration>\n")
        .arg(QString::number(telnetPort), QString::number(diagnosticsPort))
        .toUtf8();
}

// Waits for the program to end; its exit code, or -1 when it crashed or hung.
int finish(QProcess& process, int timeout = StartTimeout)
{
    if (!process.waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class tst_Cv740srv : public QObject
{
    Q_OBJECT

private slots:
    void applicationRunsAndStopsOnSigterm();
    void configOptionWithoutValueExitsWithOne();
    void brokenConfigurationIsKept();
    void fileTreeFailureStopsStartup();
    void serviceModeWithoutManagerFails();
    void serviceModeReportsStatusAndStops();
    void serviceModeRefusesSecondInstance();
};

void tst_Cv740srv::applicationRunsAndStopsOnSigterm()
{
    RunDir run;
    QVERIFY(run.valid());
    const quint16 telnetPort = freePort();
    const quint16 diagnosticsPort = freePort();
    const QByteArray xml = configXml(telnetPort, diagnosticsPort);
    QVERIFY(writeFile(run.path("cv740srv.config"), xml));

    auto process = run.start({}, run.path());
    QVERIFY(process->waitForStarted(StartTimeout));
    const QString syslog = run.path("filesystem/syslog.log");
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(syslog).contains("System started"), StartTimeout);

    // The file tree and the first start's default backup.
    QVERIFY(QFileInfo(run.path("filesystem/configuration")).isDir());
    QCOMPARE(readAll(run.path("filesystem/backup/default/cv740srv.config")), xml);
    QCOMPARE(readAll(run.path("filesystem/backup/default/store.repair")),
             "cv740srv.config," + QFile::encodeName(run.path("cv740srv.config")) + '\n');
    QVERIFY(readAll(run.path("cv740srv.config")).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n  <configuration>"));
    QVERIFY(inOrder(logTexts(syslog),
                    {"New session", "Maximum supported devices : 1", "Load profile", "System started"}));
    QCOMPARE(logTexts(syslog).first(), QStringLiteral("New session"));

    // Listeners on the loopback address only.
    QTRY_VERIFY_WITH_TIMEOUT(!listeners(telnetPort).isEmpty(), StartTimeout);
    QCOMPARE(listeners(telnetPort), QStringList{"0100007F"});
    QTRY_VERIFY_WITH_TIMEOUT(!listeners(diagnosticsPort).isEmpty(), StartTimeout);
    QCOMPARE(listeners(diagnosticsPort), QStringList{"0100007F"});
    QTcpSocket telnet;
    telnet.connectToHost(QHostAddress::LocalHost, telnetPort);
    QVERIFY(telnet.waitForConnected(StartTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(telnet.bytesAvailable() > 0, StartTimeout);

    // A second instance is refused.
    RunDir other;
    QVERIFY(other.valid());
    QVERIFY(writeFile(other.path("cv740srv.config"), configXml(freePort(), freePort())));
    auto second = other.start({}, run.path());
    QCOMPARE(finish(*second), 183);
    QVERIFY(!QFileInfo(other.path("filesystem")).exists());

    // SIGTERM stops it cleanly, the front ends closed in order.
    process->terminate();
    QCOMPARE(finish(*process), 0);
    const QStringList texts = logTexts(syslog);
    QVERIFY2(inOrder(texts, {"System started", "System stopping", "Closing diagnostics interfaces",
                             "Closing telnet console", "System stopped"}),
             qPrintable(texts.join('\n')));
    QCOMPARE(texts.last(), QStringLiteral("System stopped"));
    const QByteArray output = process->readAll();
    QVERIFY2(output.contains("Application ended with exit code 0"), output.constData());
    QVERIFY(listeners(telnetPort).isEmpty());
}

void tst_Cv740srv::configOptionWithoutValueExitsWithOne()
{
    RunDir run;
    QVERIFY(run.valid());
    auto process = run.start({QStringLiteral("-config")}, run.path());
    QCOMPARE(finish(*process), 1);
    const QByteArray output = process->readAll();
    QVERIFY2(!output.contains("config file"), output.constData());
    QVERIFY(!QFileInfo(run.path("filesystem")).exists());
}

void tst_Cv740srv::brokenConfigurationIsKept()
{
    RunDir run;
    QVERIFY(run.valid());
    const QByteArray broken = "<configuration><service><property name=\"telnet\"";
    QVERIFY(writeFile(run.path("elsewhere.xml"), broken));
    auto process = run.start({QStringLiteral("-config"), QStringLiteral("elsewhere.xml")}, run.path());
    const QString syslog = run.path("filesystem/syslog.log");
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(syslog).contains("System started"), StartTimeout);
    QCOMPARE(readAll(run.path("elsewhere.xml")), broken);
    QCOMPARE(readAll(run.path("filesystem/backup/default/elsewhere.xml")), broken);
    process->terminate();
    QCOMPARE(finish(*process), 0);
    QCOMPARE(readAll(run.path("elsewhere.xml")), broken);
    QVERIFY(process->readAll().contains("Failed to load/parse configuration: "));
}

void tst_Cv740srv::fileTreeFailureStopsStartup()
{
    RunDir run;
    QVERIFY(run.valid());
    QVERIFY(writeFile(run.path("filesystem"), "not a directory"));
    auto process = run.start({}, run.path());
    QCOMPARE(finish(*process), 1);
    const QByteArray output = process->readAll();
    QVERIFY2(output.contains("Creation of virtual file system failed."), output.constData());
    QVERIFY2(output.contains("Start-up stopped"), output.constData());
    QVERIFY(!output.contains("Starting message app"));
}

void tst_Cv740srv::serviceModeWithoutManagerFails()
{
    RunDir run;
    QVERIFY(run.valid());
    auto process = run.start({QStringLiteral("-service")}, run.path());
    QCOMPARE(finish(*process), 1);
    const QByteArray output = process->readAll();
    QVERIFY2(output.contains("Starting as service"), output.constData());
    QVERIFY2(output.contains("Failed to start service, error code = 1063"), output.constData());
}

void tst_Cv740srv::serviceModeReportsStatusAndStops()
{
    RunDir run;
    QVERIFY(run.valid());
    QVERIFY(writeFile(run.path("cv740srv.config"), configXml(freePort(), freePort())));
    FakeManager manager(run.path("notify"));
    QVERIFY(manager.bound());

    auto process = run.start({QStringLiteral("-service")}, run.path(), run.path("notify"));
    QTRY_VERIFY_WITH_TIMEOUT(manager.messages().size() >= 2, StartTimeout);
    QCOMPARE(manager.messages().mid(0, 2),
             QStringList({"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000", "READY=1\nSTATUS=Running"}));
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(run.path("filesystem/syslog.log")).contains("System started"),
                             StartTimeout);

    process->terminate();
    QCOMPARE(finish(*process), 0);
    const QString stopping = QStringLiteral("STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=3000000");
    QCOMPARE(manager.messages(), QStringList({"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000",
                                              "READY=1\nSTATUS=Running", stopping, stopping,
                                              "STATUS=Stopped"}));
    QVERIFY(inOrder(logTexts(run.path("filesystem/syslog.log")), {"System stopping", "System stopped"}));
}

void tst_Cv740srv::serviceModeRefusesSecondInstance()
{
    RunDir first;
    QVERIFY(first.valid());
    QVERIFY(writeFile(first.path("cv740srv.config"), configXml(freePort(), freePort())));
    auto running = first.start({}, first.path());
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(first.path("filesystem/syslog.log")).contains("System started"),
                             StartTimeout);

    RunDir second;
    QVERIFY(second.valid());
    FakeManager manager(second.path("notify"));
    QVERIFY(manager.bound());
    auto service = second.start({QStringLiteral("-service")}, first.path(), second.path("notify"));
    QCOMPARE(finish(*service), 183);
    QCOMPARE(manager.messages(), QStringList({"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000",
                                              "STATUS=Stopped (exit code 1066, service-specific 183)"}));
    QVERIFY(!QFileInfo(second.path("filesystem")).exists());

    running->terminate();
    QCOMPARE(finish(*running), 0);
}

QTEST_GUILESS_MAIN(tst_Cv740srv)
#include "tst_cv740srv.moc"
