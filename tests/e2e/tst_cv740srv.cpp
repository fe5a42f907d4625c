// Whole-program tests of the host service: the built cv740srv is started in a
// temporary directory (a link to the program beside its configuration file),
// with its single-instance lock in that directory too.

#include "e2esupport.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace e2e;

namespace {

// True when expected appears in texts in this order (other lines may come
// between).
bool inOrder(const QStringList& texts, const QStringList& expected)
{
    // Matches expected as a subsequence in one greedy pass: at counts how many expected entries
    // have been seen, and a line counts only when it equals the next one still missing. For texts
    // {A, B, A, C} and expected {A, C}, the first A makes at 1, B and the second A are skipped,
    // and C makes it 2, so the result is true. An empty expected list is always true.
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
    // Both tables are read, so a listener on an IPv6 or wildcard address would also be returned,
    // with its own address text, and would make the single-entry comparisons in the tests fail.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> lines = readFile(QString::fromLatin1(table)).split('\n');
        // Row 0 is the column header. After simplified(), field 1 is the hex local address and
        // port, and field 3 is the hex socket state, where 0A means listening. The trailing empty
        // line yields fewer than 4 fields and is skipped.
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).simplified().split(' ');
            if (f.size() < 4 || f.at(3) != "0A")
                continue;
            const QList<QByteArray> local = f.at(1).split(':');
            // The port is hex, so port 8080 appears as 1F90. IPv6 addresses are written there as
            // plain hex with no colons, so the split also gives 2 parts for tcp6.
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
        // The socket is non-blocking so that messages() can drain the queue and return as soon as
        // it is empty, rather than waiting for a datagram.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address;
        std::memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Strictly less leaves at least one zeroed byte after the name from the memset, so
        // sun_path stays terminated. A path that is too long leaves m_bound false, and the tests
        // check bound() before they use it.
        if (name.size() < int(sizeof(address.sun_path))) {
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            // Binding creates the socket file at path. The tests pass the same path as
            // NOTIFY_SOCKET, so the program's notifications arrive here.
            m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        }
    }
    ~FakeManager() { ::close(m_fd); }
    bool bound() const { return m_bound; }

    // Every message received so far, in order.
    QStringList messages()
    {
        char buffer[4096];
        // recv returns a negative value once no datagram is waiting. Each datagram becomes one
        // entry, and entries build up in m_all, so every call returns the whole history, not only
        // the new messages. A datagram longer than 4096 bytes is cut off.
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

QByteArray serviceConfig(quint16 telnetPort, quint16 diagnosticsPort)
{
    // Telnet and diagnostics are both enabled, on the given ports, with debug on. false leaves out
    // the device element, so these runs start without a modem.
    return configXml(propertyLine("telnet_port", QByteArray::number(telnetPort))
                         + propertyLine("telnet", "enabled")
                         + propertyLine("diagnostics_port", QByteArray::number(diagnosticsPort))
                         + propertyLine("diagnostics", "enabled") + propertyLine("debug", "enabled"),
                     false);
}

} // namespace

// Each private slot is one test; a slot named with _data supplies the rows of the test of the same
// name.
class tst_Cv740srv : public QObject
{
    Q_OBJECT

private slots:
    void applicationRunsAndStopsOnSigterm();
    void configOptionWithoutValueExitsWithOne();
    void helpPrintsUsageAndStartsNothing_data();
    void helpPrintsUsageAndStartsNothing();
    void brokenConfigurationIsKept();
    void fileTreeFailureStopsStartup();
    void serviceModeWithoutManagerFails();
    void serviceModeReportsStatusAndStops();
    void serviceModeRefusesSecondInstance();
    void refusalSaysWhyOnStandardError_data();
    void refusalSaysWhyOnStandardError();
    void brokenConfigurationIsLogged();
    void portTakenIsLogged_data();
    void portTakenIsLogged();
};

void tst_Cv740srv::applicationRunsAndStopsOnSigterm()
{
    Service run;
    QVERIFY(run.valid());
    // freePort never repeats a port within this process, so the two front ends cannot collide.
    const quint16 telnetPort = freePort();
    const quint16 diagnosticsPort = freePort();
    const QByteArray xml = serviceConfig(telnetPort, diagnosticsPort);
    QVERIFY(run.writeConfig(xml));

    QVERIFY(run.start());
    QVERIFY(run.waitStarted());

    // The file tree and the first start's default backup.
    QVERIFY(QFileInfo(run.path("filesystem/configuration")).isDir());
    // The default backup holds exactly the bytes the test wrote. The live file, in contrast, is
    // rewritten, as the next check shows by its XML declaration and indentation. store.repair maps
    // the file name to its absolute path in one line ending with a newline.
    QCOMPARE(readFile(run.path("filesystem/backup/default/cv740srv.config")), xml);
    QCOMPARE(readFile(run.path("filesystem/backup/default/store.repair")),
             "cv740srv.config," + QFile::encodeName(run.path("cv740srv.config")) + '\n');
    QVERIFY(readFile(run.path("cv740srv.config")).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n  <configuration>"));
    QVERIFY(inOrder(run.log(), {"New session", "Maximum supported devices : 1", "Load profile", "System started"}));
    QCOMPARE(run.log().first(), QStringLiteral("New session"));

    // Listeners on the loopback address only.
    QTRY_VERIFY_WITH_TIMEOUT(!listeners(telnetPort).isEmpty(), Timeout);
    QCOMPARE(listeners(telnetPort), QStringList{"0100007F"});
    QTRY_VERIFY_WITH_TIMEOUT(!listeners(diagnosticsPort).isEmpty(), Timeout);
    QCOMPARE(listeners(diagnosticsPort), QStringList{"0100007F"});
    QTcpSocket telnet;
    telnet.connectToHost(QHostAddress::LocalHost, telnetPort);
    QVERIFY(telnet.waitForConnected(Timeout));
    // Only some first bytes from the console are awaited; their content is not checked.
    QTRY_VERIFY_WITH_TIMEOUT(telnet.bytesAvailable() > 0, Timeout);

    // A second instance is refused.
    Service other;
    QVERIFY(other.valid());
    QVERIFY(other.writeConfig(serviceConfig(freePort(), freePort())));
    // Pointing the second instance at the first one's runtime directory makes both contend for the
    // same lock file, run/cv740srv.lock. The refusal must then come with exit code 183, before any
    // file tree is made.
    other.setEnv("XDG_RUNTIME_DIR", run.path("run"));
    QVERIFY(other.start());
    QCOMPARE(other.finish(), 183);
    QVERIFY(!QFileInfo(other.path("filesystem")).exists());

    // SIGTERM stops it cleanly, the front ends closed in order.
    QCOMPARE(run.stop(), 0);
    const QStringList texts = run.log();
    // Diagnostics must be closed before the telnet console, and "System stopped" must be the last
    // line of the log.
    QVERIFY2(inOrder(texts, {"System started", "System stopping", "Closing diagnostics interfaces",
                             "Closing telnet console", "System stopped"}),
             qPrintable(texts.join('\n')));
    QCOMPARE(texts.last(), QStringLiteral("System stopped"));
    const QByteArray output = run.output();
    QVERIFY2(output.contains("Application ended with exit code 0"), output.constData());
    // After the exit, nothing may still listen on the telnet port.
    QVERIFY(listeners(telnetPort).isEmpty());
}

void tst_Cv740srv::configOptionWithoutValueExitsWithOne()
{
    Service run;
    QVERIFY(run.valid());
    // -config given with no file name must end the program with exit code 1. It must end before
    // the file tree is created and without any message about a configuration file.
    QVERIFY(run.start({QStringLiteral("-config")}));
    QCOMPARE(run.finish(), 1);
    const QByteArray output = run.output();
    QVERIFY2(!output.contains("config file"), output.constData());
    QVERIFY(!QFileInfo(run.path("filesystem")).exists());
}

void tst_Cv740srv::helpPrintsUsageAndStartsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("with -service") << QStringList{"-service", "-h"};
}

// The usage on standard output, nothing on standard error, exit 0, and no
// file tree, lock or modem.
void tst_Cv740srv::helpPrintsUsageAndStartsNothing()
{
    QFETCH(QStringList, args);
    Service run;
    QVERIFY(run.valid());
    // A plain QProcess is used here instead of Service::start, because Service sends standard
    // output and error into one file, whereas this test needs to check them apart.
    QProcess help;
    help.setWorkingDirectory(run.path());
    help.start(run.path("cv740srv"), args);
    QVERIFY(help.waitForFinished(Timeout));
    QCOMPARE(help.exitStatus(), QProcess::NormalExit);
    QCOMPARE(help.exitCode(), 0);
    const QByteArray out = help.readAllStandardOutput();
    QVERIFY2(out.startsWith("usage: cv740srv [-service] [-config <file>] [-output <file>]\n"), out.constData());
    QVERIFY(out.contains("-h, --help"));
    const QByteArray err = help.readAllStandardError();
    QVERIFY2(err.isEmpty(), err.constData());
    QVERIFY(!QFileInfo(run.path("filesystem")).exists());
}

void tst_Cv740srv::brokenConfigurationIsKept()
{
    Service run;
    QVERIFY(run.valid());
    // The document is cut off mid-element, so it cannot parse.
    const QByteArray broken = "<configuration><service><property name=\"telnet\"";
    QVERIFY(writeFile(run.path("elsewhere.xml"), broken));
    QVERIFY(run.start({QStringLiteral("-config"), QStringLiteral("elsewhere.xml")}));
    QVERIFY(run.waitStarted());
    // The broken file must be left byte for byte as it was, both while the program runs and after
    // it stops. A configuration that loads is rewritten, as the first test shows.
    QCOMPARE(readFile(run.path("elsewhere.xml")), broken);
    // A file that did not load is no "default" backup.
    QVERIFY(QFileInfo(run.path("filesystem/backup")).isDir());
    QVERIFY(!QFileInfo::exists(run.path("filesystem/backup/default")));
    QCOMPARE(run.stop(), 0);
    QCOMPARE(readFile(run.path("elsewhere.xml")), broken);
    QVERIFY(run.output().contains("Failed to load/parse configuration: "));

    // The first start whose configuration loads makes it.
    const QByteArray fixed = configXml(propertyLine("telnet", "disabled"), false);
    QVERIFY(writeFile(run.path("elsewhere.xml"), fixed));
    // The first run's log file is removed before the second start, and the removal fails if the
    // file is absent. The second run therefore begins with a fresh log.
    QVERIFY(QFile::remove(run.path("filesystem/syslog.log")));
    QVERIFY(run.start({QStringLiteral("-config"), QStringLiteral("elsewhere.xml")}));
    QVERIFY(run.waitStarted());
    // The backup takes the configuration file's own name, not cv740srv.config.
    QCOMPARE(readFile(run.path("filesystem/backup/default/elsewhere.xml")), fixed);
    QCOMPARE(run.stop(), 0);
}

void tst_Cv740srv::fileTreeFailureStopsStartup()
{
    Service run;
    QVERIFY(run.valid());
    // A regular file named filesystem stands where the directory should go, so creating the tree
    // fails. Start-up must then stop with exit code 1, before the message app.
    QVERIFY(writeFile(run.path("filesystem"), "not a directory"));
    QVERIFY(run.start());
    QCOMPARE(run.finish(), 1);
    const QByteArray output = run.output();
    QVERIFY2(output.contains("Creation of virtual file system failed."), output.constData());
    QVERIFY2(output.contains("Start-up stopped"), output.constData());
    QVERIFY(!output.contains("Starting message app"));
}

void tst_Cv740srv::serviceModeWithoutManagerFails()
{
    Service run;
    QVERIFY(run.valid());
    // Service's environment has no service manager, so -service must fail with exit code 1.
    QVERIFY(run.start({QStringLiteral("-service")}));
    QCOMPARE(run.finish(), 1);
    const QByteArray output = run.output();
    QVERIFY2(output.contains("Starting as service"), output.constData());
    QVERIFY2(output.contains("Failed to start service, error code = 1063"), output.constData());
}

void tst_Cv740srv::serviceModeReportsStatusAndStops()
{
    Service run;
    QVERIFY(run.valid());
    QVERIFY(run.writeConfig(serviceConfig(freePort(), freePort())));
    // The socket is bound before start, so its path exists when the program first sends to it.
    FakeManager manager(run.path("notify"));
    QVERIFY(manager.bound());

    run.setEnv("NOTIFY_SOCKET", run.path("notify"));
    QVERIFY(run.start({QStringLiteral("-service")}));
    // Each call adds any new datagrams to the kept list, so polling messages() here loses nothing.
    QTRY_VERIFY_WITH_TIMEOUT(manager.messages().size() >= 2, Timeout);
    QCOMPARE(manager.messages().mid(0, 2),
             QStringList({"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000", "READY=1\nSTATUS=Running"}));
    QVERIFY(run.waitStarted());

    QCOMPARE(run.stop(), 0);
    const QString stopping = QStringLiteral("STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=3000000");
    // After SIGTERM the stopping notification must come exactly twice, then "STATUS=Stopped".
    // READY never comes again.
    QCOMPARE(manager.messages(), QStringList({"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000",
                                              "READY=1\nSTATUS=Running", stopping, stopping,
                                              "STATUS=Stopped"}));
    QVERIFY(inOrder(run.log(), {"System stopping", "System stopped"}));
}

void tst_Cv740srv::serviceModeRefusesSecondInstance()
{
    Service first;
    QVERIFY(first.valid());
    QVERIFY(first.writeConfig(serviceConfig(freePort(), freePort())));
    QVERIFY(first.start());
    QVERIFY(first.waitStarted());

    Service second;
    QVERIFY(second.valid());
    FakeManager manager(second.path("notify"));
    QVERIFY(manager.bound());
    // The second instance shares the first one's lock. It must report starting and then a stopped
    // status carrying its exit codes, without ever sending READY.
    second.setEnv("XDG_RUNTIME_DIR", first.path("run"));
    second.setEnv("NOTIFY_SOCKET", second.path("notify"));
    QVERIFY(second.start({QStringLiteral("-service")}));
    QCOMPARE(second.finish(), 183);
    QCOMPARE(manager.messages(), QStringList({"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000",
                                              "STATUS=Stopped (exit code 1066, service-specific 183)"}));
    QVERIFY(!QFileInfo(second.path("filesystem")).exists());

    QCOMPARE(first.stop(), 0);
}

// A start that is refused says why in one plain line on standard error, and
// keeps its exit code.
void tst_Cv740srv::refusalSaysWhyOnStandardError_data()
{
    QTest::addColumn<QStringList>("args");
    // When this is set, the test itself takes the lock with flock before the start and holds it
    // until the program ends.
    QTest::addColumn<bool>("lockHeld");   // another process holds the single-instance lock
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");    // "<run>" stands for the run directory
    QTest::addColumn<QString>("notify");  // NOTIFY_SOCKET, unset when null

    QTest::newRow("-config without its value")
        << QStringList{"-config"} << false << 1
        << "cv740srv: option -config needs a file name (cv740srv -h shows the options)" << QString();
    QTest::newRow("-output without its value")
        << QStringList{"-service", "-output"} << false << 1
        << "cv740srv: option -output needs a file name (cv740srv -h shows the options)" << QString();
    // The expected message names -config, not -output.
    QTest::newRow("-config taken as the value of -output")
        << QStringList{"-output", "-config"} << false << 1
        << "cv740srv: option -config needs a file name (cv740srv -h shows the options)" << QString();
    QTest::newRow("another instance") << QStringList() << true << 183
                                      << "cv740srv: another instance is already running (it holds the lock "
                                         "<run>/run/cv740srv.lock)"
                                      << QString();
    QTest::newRow("-service without systemd")
        << QStringList{"-service"} << false << 1
        << "cv740srv: -service: not started by systemd (no usable NOTIFY_SOCKET); run cv740srv without "
           "-service to run it in the foreground"
        << QString();
    // An empty string is not null, so this row sets NOTIFY_SOCKET to an empty value. The row above
    // leaves the variable unset. Both must give the same refusal.
    QTest::newRow("-service, NOTIFY_SOCKET empty")
        << QStringList{"-service"} << false << 1
        << "cv740srv: -service: not started by systemd (no usable NOTIFY_SOCKET); run cv740srv without "
           "-service to run it in the foreground"
        << "";
    QTest::newRow("-service, NOTIFY_SOCKET missing")
        << QStringList{"-service"} << false << 1
        << "cv740srv: -service: cannot use NOTIFY_SOCKET <run>/nonexistent/sock (No such file or directory)"
        << "<run>/nonexistent/sock";
    QTest::newRow("-service, NOTIFY_SOCKET not a socket")
        << QStringList{"-service"} << false << 1
        << "cv740srv: -service: cannot use NOTIFY_SOCKET <run>/cv740srv.config (Connection refused)"
        << "<run>/cv740srv.config";
    // The leading @ marks an abstract socket name. This process's id makes the name its own, so
    // that no other process is likely to be bound to it.
    QTest::newRow("-service, NOTIFY_SOCKET abstract, nobody bound")
        << QStringList{"-service"} << false << 1
        << QStringLiteral("cv740srv: -service: cannot use NOTIFY_SOCKET @cv740srv-test-unbound-%1 (Connection refused)")
               .arg(QCoreApplication::applicationPid())
        << QStringLiteral("@cv740srv-test-unbound-%1").arg(QCoreApplication::applicationPid());
    QTest::newRow("-service, NOTIFY_SOCKET relative")
        << QStringList{"-service"} << false << 1
        << "cv740srv: -service: cannot use NOTIFY_SOCKET notify (not an absolute path nor an abstract socket "
           "name)"
        << "notify";
}

void tst_Cv740srv::refusalSaysWhyOnStandardError()
{
    QFETCH(QStringList, args);
    QFETCH(bool, lockHeld);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(QString, notify);

    Service run;
    QVERIFY(run.valid());
    QVERIFY(run.writeConfig(serviceConfig(freePort(), freePort())));
    // The run directory is substituted into both the expected message and the socket path, whose
    // placeholders stand for it.
    line.replace(QStringLiteral("<run>"), run.path());
    notify.replace(QStringLiteral("<run>"), run.path());

    int lock = -1;
    if (lockHeld) {
        // Service has already created run/, so open only needs to create the lock file itself.
        // LOCK_NB makes the flock fail at once, instead of waiting, if another process already
        // holds the lock.
        lock = ::open(QFile::encodeName(run.path("run/cv740srv.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
    }

    // The run directory's environment, its standard error apart.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.path("run"));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    if (!notify.isNull())
        env.insert(QStringLiteral("NOTIFY_SOCKET"), notify);
    env.remove(QStringLiteral("RAVONLIB_CONTROL"));
    env.remove(QStringLiteral("RAVONLIB_SCENARIO"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(run.path());
    program.start(run.path("cv740srv"), args);
    const bool finished = program.waitForFinished(Timeout);
    // The lock is closed before the checks. A failing QVERIFY returns from the function, which
    // would otherwise leave the descriptor open.
    if (lock >= 0)
        ::close(lock);
    QVERIFY(finished);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);

    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
    // Exactly one line of standard error may start with "cv740srv: ", so the reason is given once
    // and in that form.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^cv740srv: "))).size(), 1);
    QVERIFY(!QFileInfo(run.path("filesystem")).exists());
}

// A configuration file that does not parse leaves the service running with
// an empty configuration; the system log of that run says which file and
// where the parser stopped, right after "New session".
void tst_Cv740srv::brokenConfigurationIsLogged()
{
    Service run;
    QVERIFY(run.valid());
    QVERIFY(writeFile(run.path("elsewhere.xml"), "<configuration>\n<service>\n<property name=\"telnet\""));
    QVERIFY(run.start({QStringLiteral("-config"), QStringLiteral("elsewhere.xml")}));
    QVERIFY(run.waitStarted());
    QCOMPARE(run.stop(), 0);

    const QStringList texts = run.log();
    QVERIFY2(texts.size() > 2, qPrintable(texts.join('\n')));
    QCOMPARE(texts.at(0), QStringLiteral("New session"));
    // The path is escaped because it may contain regular-expression characters. The .+ accepts
    // whatever text the parser gives for its error.
    const QRegularExpression line(QStringLiteral("^Configuration file %1 not loaded : .+, line 3 - running "
                                                 "with an empty configuration$")
                                      .arg(QRegularExpression::escape(run.path("elsewhere.xml"))));
    QVERIFY2(line.match(texts.at(1)).hasMatch(), qPrintable(texts.join('\n')));
    // The matched second line is reused as an expected entry, which fixes its position after "New
    // session" and before "System started".
    QVERIFY(inOrder(texts, {"New session", texts.at(1), "System started", "System stopped"}));
}

// A listener whose address and port are taken leaves the service without
// that front end; the system log says which, where and why.
void tst_Cv740srv::portTakenIsLogged_data()
{
    QTest::addColumn<QByteArray>("settings");   // "@" stands for the port
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");              // 0: a free one
    QTest::addColumn<QString>("frontEnd");

    QTest::newRow("telnet console") << QByteArray(propertyLine("telnet_port", "@") + propertyLine("telnet", "enabled"))
                                    << "127.0.0.1" << 0 << "Telnet console";
    QTest::newRow("diagnostics server")
        << QByteArray(propertyLine("diagnostics_port", "@") + propertyLine("diagnostics", "enabled"))
        << "127.0.0.1" << 0 << "Diagnostics server";
    // Its port is fixed: an address of its own keeps it apart from others.
    QTest::newRow("winhost server")
        << QByteArray(propertyLine("winhost_address", "127.0.0.2") + propertyLine("winhost", "enabled"))
        << "127.0.0.2" << 2000 << "Winhost server";
}

void tst_Cv740srv::portTakenIsLogged()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, frontEnd);

    // The rows marked 0 take a fresh port here, so each row can hold its own.
    if (port == 0)
        port = freePort();
    QTcpServer holder;
    // Taken by this test, or by somebody else already: taken either way.
    if (!holder.listen(QHostAddress(address), quint16(port)))
        QCOMPARE(holder.serverError(), QAbstractSocket::AddressInUseError);

    Service run;
    QVERIFY(run.valid());
    // The winhost row has no @, so its settings stay as they are.
    settings.replace('@', QByteArray::number(port));
    QVERIFY(run.writeConfig(configXml(settings, false)));
    QVERIFY(run.start());
    QVERIFY(run.waitStarted());
    QCOMPARE(run.stop(), 0);

    // The multi-argument arg() fills %1 to %3 in a single pass, so a % in a value cannot be taken
    // for a placeholder.
    const QString line = QStringLiteral("%1 not started : cannot listen on %2:%3 (The bound address is already in use)")
                             .arg(frontEnd, address, QString::number(port));
    const QStringList texts = run.log();
    QVERIFY2(inOrder(texts, {"New session", line, "System started", "System stopped"}), qPrintable(texts.join('\n')));
    // The failure must be logged exactly once.
    QCOMPARE(texts.count(line), 1);
}

// A QCoreApplication is enough, since no widgets are used. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_Cv740srv)
#include "tst_cv740srv.moc"
