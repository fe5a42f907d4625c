// Start-up of the real program (offscreen): one instance at a time unless
// "/mi" is given, a second start that finds the first one ends at once
// with exit code 0, the configuration file named with "-c:" is the one
// loaded, help is printed without a display and is no error, and "-log"
// writes the log file in the private log folder of the user's data home.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

const int Wait = 30000;

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class TestDiagStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void singleInstance();
    void multipleInstances();
    void explicitConfigFile();
    void help_data();
    void help();
    void unknownSwitchStarts();
    void logSwitchWritesLogFile_data();
    void logSwitchWritesLogFile();

private:
    // Starts the program with the test's environment and "-c:" config (the
    // test's own file when empty); true once it runs its event loop (its
    // first connection attempt is traced). output receives its trace so far.
    bool start(QProcess& process, const QStringList& extra, const QString& config = QString(),
               QByteArray* output = nullptr);
    static void stop(QProcess& process);

    QTemporaryDir m_dir;
    QString m_config;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_first;
    std::unique_ptr<QProcess> m_second;
};

void TestDiagStartup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString root = m_dir.path();
    for (const char* sub : {"/config", "/data", "/run"})
        QVERIFY(QDir().mkpath(root + sub));
    QVERIFY(QFile::setPermissions(root + "/run",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // A port nobody listens on: the programs keep trying to connect.
    m_config = root + "/startup.config";
    QVERIFY(writeFile(m_config, "<?xml version=\"1.0\"?>\n<configuration>\n <language>en</language>\n"
                                " <HostSettings><property name=\"host\" value=\"127.0.0.1\"/>"
                                "<property name=\"port\" value=\"9\"/></HostSettings>\n</configuration>\n"));
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    m_env.insert("XDG_CONFIG_HOME", root + "/config");
    m_env.insert("XDG_DATA_HOME", root + "/data");
    m_env.insert("XDG_RUNTIME_DIR", root + "/run");
}

void TestDiagStartup::cleanup()
{
    if (m_second)
        stop(*m_second);
    if (m_first)
        stop(*m_first);
    m_second.reset();
    m_first.reset();
}

bool TestDiagStartup::start(QProcess& process, const QStringList& extra, const QString& config,
                            QByteArray* output)
{
    process.setProcessEnvironment(m_env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral(DIAGNOSTICS_PATH),
                  QStringList{"-c:" + (config.isEmpty() ? m_config : config)} + extra);
    if (!process.waitForStarted(Wait))
        return false;
    QByteArray seen;
    QByteArray& text = output ? *output : seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Wait && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        text += process.readAllStandardError();
        if (text.contains("Socket state : "))
            return true;
    }
    return false;
}

void TestDiagStartup::stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(Wait);
    }
}

void TestDiagStartup::singleInstance()
{
    m_first.reset(new QProcess);
    QVERIFY(start(*m_first, {"/icon"}));

    // The second start finds the first one and ends with 0.
    m_second.reset(new QProcess);
    m_second->setProcessEnvironment(m_env);
    m_second->setStandardOutputFile(QProcess::nullDevice());
    m_second->start(QStringLiteral(DIAGNOSTICS_PATH), {"-c:" + m_config});
    QVERIFY(m_second->waitForFinished(Wait));
    QCOMPARE(m_second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_second->exitCode(), 0);
    QVERIFY(!m_second->readAllStandardError().contains("Socket state : "));
    QCOMPARE(m_first->state(), QProcess::Running);
}

void TestDiagStartup::multipleInstances()
{
    m_first.reset(new QProcess);
    QVERIFY(start(*m_first, {}));
    m_second.reset(new QProcess);
    QVERIFY(start(*m_second, {"/mi"}));
    QCOMPARE(m_first->state(), QProcess::Running);
    QCOMPARE(m_second->state(), QProcess::Running);
}

void TestDiagStartup::explicitConfigFile()
{
    // The sample configuration of the same name stands beside the program;
    // the file named on the command line is the one opened all the same.
    const QFileInfo program(QStringLiteral(DIAGNOSTICS_PATH));
    QVERIFY2(QFileInfo::exists(program.absolutePath() + "/diagnostics.config"),
             "the sample configuration is missing beside the program");
    const QString config = m_dir.path() + "/diagnostics.config";
    QFile::remove(config);
    QVERIFY(QFile::copy(m_config, config));

    m_first.reset(new QProcess);
    QByteArray output;
    QVERIFY2(start(*m_first, {"/mi"}, config, &output), output.constData());
    QVERIFY2(output.contains("Open config file: " + QFile::encodeName(config)), output.constData());
    QVERIFY2(!output.contains("Open config file: " + QFile::encodeName(program.absolutePath())),
             output.constData());
}

void TestDiagStartup::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-H") << QStringList{"-H"};
    QTest::newRow("among other switches") << QStringList{"/mi", "-c:nowhere.config", "--help", "/icon"};
}

void TestDiagStartup::help()
{
    QFETCH(QStringList, args);
    // No display at all: a program that needed one could not even start.
    QProcessEnvironment env = m_env;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DIAGNOSTICS_PATH), args);
    QVERIFY(process.waitForFinished(Wait));
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, err.constData());
    QVERIFY2(out.startsWith("Application command line usage\n"), out.constData());
    // "-log" names the log file of this program in the user's data home.
    const QByteArray log = "  -log    to enable tracing log file (Default: "
                           + QFile::encodeName(m_dir.path()) + "/data/cv740/log/diagnostics.log)\n";
    const QByteArray lines[] = {"  -h      to display help\n", "  /view:  View a dump file\n",
                                "  /icon   Start application only systray icon mode\n", log};
    for (const QByteArray& line : lines)
        QVERIFY2(out.contains(line), line.constData());
    QCOMPARE(out.count("Default: "), 2);
    // Nothing was started: no connection attempt, no trace of a window.
    QVERIFY(!err.contains("Socket state"));
}

void TestDiagStartup::unknownSwitchStarts()
{
    // Switches the program does not know are passed over as before.
    m_first.reset(new QProcess);
    QByteArray output;
    QVERIFY2(start(*m_first, {"/mi", "--bogus", "-hx"}, QString(), &output), output.constData());
}

void TestDiagStartup::logSwitchWritesLogFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("missingConfig");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<bool>("olderFile"); // a log of an earlier run is there, readable by all
    QTest::newRow("-log") << QStringList{"-log"} << false << true << false;
    QTest::newRow("-LOG") << QStringList{"-LOG"} << false << true << false;
    QTest::newRow("-log without configuration") << QStringList{"-log"} << true << true << false;
    QTest::newRow("-log over an older log of mode 0644") << QStringList{"-log"} << false << true << true;
    QTest::newRow("no switch") << QStringList{} << false << false << false;
}

void TestDiagStartup::logSwitchWritesLogFile()
{
    QFETCH(QStringList, args);
    QFETCH(bool, missingConfig);
    QFETCH(bool, logged);
    QFETCH(bool, olderFile);
    // A data home of its own, so that each run starts without a log.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString folder = data.path() + "/cv740/log";
    const QString file = folder + "/diagnostics.log";
    if (olderFile) {
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        QVERIFY(writeFile(file, "an older run's trace\n"));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    const QProcessEnvironment saved = m_env;
    m_env.insert("XDG_DATA_HOME", data.path());
    m_first.reset(new QProcess);
    QByteArray output;
    const bool started = start(*m_first, QStringList{"/mi"} + args,
                               missingConfig ? m_dir.path() + "/nowhere.config" : QString(), &output);
    m_env = saved;
    QVERIFY2(started, output.constData());

    if (!logged) {
        QVERIFY(!QFileInfo::exists(file));
        return;
    }
    const QFileInfo info(file);
    QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(file));
    // Private to the user: the folder 0700, the file 0600.
    QCOMPARE(QFileInfo(folder).permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(info.permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile log(file);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The log's opening lines, then the program's trace as it goes on.
    QVERIFY2(text.contains("[app                 ] -------------------------------------\r\n"), text.constData());
    QVERIFY2(text.contains("] CmdLine: -c:\"" + QFile::encodeName(missingConfig ? m_dir.path() + "/nowhere.config"
                                                                             : m_config)
                           + "\" /mi " + args.constFirst().toLatin1() + " \r\n"),
             text.constData());
    QVERIFY2(text.contains("Socket state : "), text.constData());
    QVERIFY(!text.contains("an older run's trace"));
}

QTEST_GUILESS_MAIN(TestDiagStartup)
#include "tst_diagstartup.moc"
