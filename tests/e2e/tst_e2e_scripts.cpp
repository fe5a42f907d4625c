// The scripts a new user starts with: scripts/run's layout (through
// scripts/run-service, its part after the build, run here on this build's
// programs) with ravonctl reaching the simulated modem as the README shows it,
// and the help of scripts/run and scripts/fuzz, which builds nothing.

#include "e2esupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

#include <sys/types.h>

using namespace e2e;

namespace {

const QString Source = QStringLiteral(CV_SOURCE_DIR);

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& workingDirectory = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        p.setWorkingDirectory(workingDirectory);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(Timeout)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class tst_E2eScripts : public QObject
{
    Q_OBJECT

private slots:
    void ravonctlReachesTheModemOfTheRunLayout_data();
    void ravonctlReachesTheModemOfTheRunLayout();
    void helpPrintsUsageAndBuildsNothing_data();
    void helpPrintsUsageAndBuildsNothing();
};

// scripts/run-service lays out a run directory and starts cv740srv as
// scripts/run does after its build. In a second "terminal" (another process
// with the user's environment) ravonctl reaches the simulated modem: with no
// -s and no RAVONLIB_CONTROL through the default socket in the runtime
// directory, and through the caller's RAVONLIB_CONTROL when one was set (a
// relative one taken from where the caller stood).
void tst_E2eScripts::ravonctlReachesTheModemOfTheRunLayout_data()
{
    QTest::addColumn<QString>("control");    // RAVONLIB_CONTROL of the caller; "" unset
    QTest::addColumn<QString>("socket");     // where the socket must be, below the temporary directory

    QTest::newRow("default socket in the runtime directory") << "" << "runtime/ravonlib.sock";
    QTest::newRow("caller's socket") << "@/mine.sock" << "mine.sock";
    QTest::newRow("caller's relative socket") << "mine.sock" << "mine.sock";
}

void tst_E2eScripts::ravonctlReachesTheModemOfTheRunLayout()
{
    QFETCH(QString, control);
    QFETCH(QString, socket);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    const QString runtime = root + "/runtime";
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    control.replace("@", root);
    socket = root + "/" + socket;

    // The sample configuration as scripts/run copies it, on ports of this test.
    const QString runDir = root + "/run";
    QVERIFY(QDir().mkpath(runDir));
    QByteArray config = readFile(Source + "/config/cv740srv.config");
    QVERIFY(config.contains("value=\"2323\"") && config.contains("value=\"2001\""));
    config.replace("value=\"2323\"", "value=\"" + QByteArray::number(freePort()) + "\"");
    config.replace("value=\"2001\"", "value=\"" + QByteArray::number(freePort()) + "\"");
    QVERIFY(writeFile(runDir + "/cv740srv.config", config));

    // The user's environment: a runtime directory, no service manager, the
    // default modem.
    QProcessEnvironment user = QProcessEnvironment::systemEnvironment();
    user.insert("XDG_RUNTIME_DIR", runtime);
    user.remove("RAVONLIB_CONTROL");
    user.remove("RAVONLIB_SCENARIO");
    user.remove("NOTIFY_SOCKET");
    user.remove("CV_SYSINFO_TOOL");
    QProcessEnvironment first = user;
    if (!control.isEmpty())
        first.insert("RAVONLIB_CONTROL", control);

    const QString bin = QFileInfo(QStringLiteral(CV740SRV_PATH)).absolutePath();
    QProcess service;
    service.setProcessEnvironment(first);
    service.setWorkingDirectory(root);
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.setStandardOutputFile(root + "/output.txt");
    service.start(Source + "/scripts/run-service", {bin, runDir});
    QVERIFY(service.waitForStarted(Timeout));
    auto output = [&root] { return readFile(root + "/output.txt"); };
    const QString syslog = runDir + "/filesystem/syslog.log";
    QVERIFY2(QTest::qWaitFor([&] { return readFile(syslog).contains("System started")
                                          || service.state() == QProcess::NotRunning; }, Timeout)
                 && readFile(syslog).contains("System started"),
             output().constData());

    QVERIFY(QFileInfo(runDir + "/cv740srv").isSymLink());
    QVERIFY(QFileInfo(socket).exists());
    QVERIFY2(output().contains(("simulated modem:             " + bin + "/ravonctl <command> (socket " + socket + ")")
                                   .toUtf8()),
             output().constData());

    // The second terminal: the README's line as written, or with the
    // caller's variable.
    QProcessEnvironment second = user;
    if (!control.isEmpty())
        second.insert("RAVONLIB_CONTROL", control);
    const Run status = runProgram(bin + "/ravonctl", {"status"}, second, root);
    QCOMPARE(status.exitCode, 0);
    QCOMPARE(status.out, QByteArray("modems=1\n"));
    QVERIFY2(status.err.isEmpty(), status.err.constData());

    // The service stops on SIGTERM as with Ctrl-C; its process id is in its
    // single-instance lock.
    const qint64 pid = readFile(runtime + "/cv740srv.lock").trimmed().toLongLong();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(service.waitForFinished(Timeout));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
}

// Help comes first: the usage on standard output, exit 0, and no build
// directory made (nothing configured or built).
void tst_E2eScripts::helpPrintsUsageAndBuildsNothing_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("run -h") << "run" << QStringList{"-h"};
    QTest::newRow("run --help") << "run" << QStringList{"--help"};
    QTest::newRow("run, help after cv740srv options") << "run" << QStringList{"-config", "x.config", "-h"};
    QTest::newRow("fuzz -h") << "fuzz" << QStringList{"-h"};
    QTest::newRow("fuzz --help") << "fuzz" << QStringList{"--help"};
    QTest::newRow("fuzz, help after a target") << "fuzz" << QStringList{"fuzz_tag", "-h"};
}

void tst_E2eScripts::helpPrintsUsageAndBuildsNothing()
{
    QFETCH(QString, script);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CV_RUN_BUILD_DIR", dir.filePath("build"));
    env.insert("CV_RUN_DIR", dir.filePath("run"));
    env.insert("CV_FUZZ_BUILD_DIR", dir.filePath("build"));
    env.insert("CV_FUZZ_WORK_DIR", dir.filePath("work"));
    const Run r = runProgram(Source + "/scripts/" + script, args, env, dir.path());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("usage: scripts/" + script.toUtf8() + " "), r.out.constData());
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

QTEST_GUILESS_MAIN(tst_E2eScripts)
#include "tst_e2e_scripts.moc"
