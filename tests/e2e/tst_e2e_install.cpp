// cmake --install of this build: the tree it lays out under a temporary
// DESTDIR, the installed cv740srv run from there (its file tree in the
// installed program directory) to show time on the simulated modem, the
// installed diagnostics program connecting to it, the systemd unit, and
// installs over changed configurations (kept, the samples beside them).

#include "e2esupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2e;

namespace {

// The installed program directory below the prefix.
const QString ProgramDir = QStringLiteral("lib/cv740");

// cmake --install of the build with this prefix, into destdir when it is not
// empty; its output on failure.
bool install(const QString& prefix, const QString& destdir, QByteArray* output)
{
    QProcess cmake;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR is dropped from the inherited environment first, so a DESTDIR set around the test
    // run never reaches an install that should go straight under the prefix (systemdAcceptsTheUnit
    // passes an empty destdir).
    env.remove(QStringLiteral("DESTDIR"));
    if (!destdir.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), destdir);
    cmake.setProcessEnvironment(env);
    // Standard error is merged into the output so that callers can search one buffer for the
    // "Keeping:" lines and print everything cmake said when an install fails.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(CV_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(CV_BINARY_DIR), QStringLiteral("--prefix"), prefix});
    const bool done = cmake.waitForFinished(Timeout);
    *output = cmake.readAll();
    // An install succeeds only if cmake finishes within Timeout, is not killed by a signal and
    // exits with code 0; a timeout counts as failure even when some output was read.
    return done && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
}

QString unitExecStart(const QString& unitFile)
{
    // MultilineOption lets ^ and $ match at each line of the unit, so the first line beginning
    // with ExecStart= is taken; with no such line the capture is empty and the caller's comparison
    // fails.
    const QRegularExpression line(QStringLiteral("^ExecStart=(.*)$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(readFile(unitFile))).captured(1);
}

} // namespace

// Qt Test runs the private slots in their declared order, and later slots depend on earlier ones:
// the service started for show time is used by the diagnostics slot, and the configurations
// changed there are what the later installs must keep.
class TestE2eInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void laysOutTheProgramTree();
    void unitWhereSystemdLooks_data();
    void unitWhereSystemdLooks();
    void installedServiceReachesShowTime();
    void installedDiagnosticsConnects();
    void secondInstallKeepsChangedConfigurations();
    void laterInstallRefreshesSamples();
    void systemdAcceptsTheUnit();

private:
    // Paths inside the install that initTestCase made, for example program("cv740srv") gives
    // m_root + "/usr/local/lib/cv740/cv740srv"; an empty relative gives the program directory
    // itself.
    QString program(const QString& relative = QString()) const
    {
        return m_root + "/usr/local/" + ProgramDir + (relative.isEmpty() ? QString() : '/' + relative);
    }
    QProcessEnvironment programEnvironment() const;

    QTemporaryDir m_dir;
    QString m_root;   // DESTDIR of the install under /usr/local
    // Found free once in initTestCase and written into both installed configurations, so the
    // diagnostics program reaches the service started by the test.
    quint16 m_port = 0;
    QProcess m_service;
    QProcess m_diagnostics;
    QByteArray m_serviceConfig;
    QByteArray m_diagnosticsConfig;
};

void TestE2eInstall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The canonical path lets the paths built here match the ones the programs print ("Open config
    // file:", "Keeping:") even when the temporary directory lies behind a symlink.
    m_root = QDir(m_dir.path()).canonicalPath() + "/root";
    QByteArray output;
    QVERIFY2(install(QStringLiteral("/usr/local"), m_root, &output), output.constData());
    m_port = freePort();
    QVERIFY(m_port != 0);
    // The run directory becomes XDG_RUNTIME_DIR for the installed programs; it is made owner-only
    // because a runtime directory is expected to be reachable by its user alone.
    QVERIFY(QDir().mkpath(m_dir.path() + "/run"));
    QVERIFY(QFile::setPermissions(m_dir.path() + "/run",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TestE2eInstall::cleanupTestCase()
{
    // Diagnostics is stopped before the service it is connected to; a process that ignores
    // terminate within Timeout is killed, and the second wait reaps it.
    for (QProcess* p : {&m_diagnostics, &m_service}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(Timeout))
                p->kill();
            p->waitForFinished(Timeout);
        }
    }
}

QProcessEnvironment TestE2eInstall::programEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The installed programs find their library through their own rpath.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    // These variables may be set by the test runner for other tests; they are removed so the
    // installed programs run with their own defaults.
    for (const char* name : {"RAVONLIB_SCENARIO", "RAVONLIB_CONTROL", "NOTIFY_SOCKET", "CV_SYSINFO_TOOL"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + "/run");
    env.insert(QStringLiteral("CV_TIME_SCALE"), QStringLiteral("0.01"));
    // The offscreen platform lets the desktop diagnostics program start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Exactly the files of the two programs: no test, benchmark or fuzz target.
void TestE2eInstall::laysOutTheProgramTree()
{
    QStringList files;
    // Hidden and System files are listed as well, so any stray dotfile or special file also makes
    // the comparison fail.
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(m_root.size() + 1);
    files.sort();
    QStringList expected{"usr/local/lib/systemd/system/cv740srv.service"};
    for (const char* name : {"cv740srv", "libravonlib.so", "cvsysinfo", "ravonctl", "cv740srv.config", "devices.xml"})
        expected << "usr/local/" + ProgramDir + '/' + QLatin1String(name);
    // The expected firmware files are whatever *.bin files the source firmware directory holds.
    for (const QString& f : QDir(QStringLiteral(CV_SOURCE_DIR "/firmware")).entryList({"*.bin"}, QDir::Files))
        expected << "usr/local/" + ProgramDir + "/firmware/" + f;
    if (QFileInfo::exists(QStringLiteral(CV_DIAGNOSTICS_PATH))) {
        expected << "usr/local/" + ProgramDir + "/diagnostics" << "usr/local/" + ProgramDir + "/diagnostics.config";
        // The images are taken from the installed list itself, so any set of top-level PNG files
        // is accepted as long as usb_small.png is among them; an image in a subdirectory matches
        // no pattern and fails the comparison.
        const QStringList images = files.filter(QRegularExpression("^usr/local/lib/cv740/Images/[^/]+\\.(png|PNG)$"));
        QVERIFY(images.contains(QStringLiteral("usr/local/lib/cv740/Images/usb_small.png")));
        expected << images;
    }
    expected.sort();
    QCOMPARE(files, expected);

    for (const char* name : {"cv740srv", "cvsysinfo", "ravonctl", "diagnostics"})
        QVERIFY(!QFileInfo::exists(program(QLatin1String(name))) || QFileInfo(program(QLatin1String(name))).isExecutable());
    QVERIFY(QFileInfo(program("filesystem/plugins")).isDir());
    // On a first install the configuration is exactly the shipped sample.
    QCOMPARE(readFile(program("cv740srv.config")), readFile(QStringLiteral(CV_SOURCE_DIR "/config/cv740srv.config")));
}

void TestE2eInstall::unitWhereSystemdLooks_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("unit");
    QTest::newRow("/usr") << "/usr" << "/usr/lib/systemd/system/cv740srv.service";
    // The trailing slash checks that the unit's ExecStart uses the cleaned prefix and has no
    // double slash.
    QTest::newRow("/usr/local") << "/usr/local/" << "/usr/local/lib/systemd/system/cv740srv.service";
    // Under /opt, which systemd does not search, the unit is installed beside the program instead.
    QTest::newRow("/opt") << "/opt/cv740" << "/opt/cv740/lib/cv740/cv740srv.service";
}

// ExecStart names the program under the prefix (not under DESTDIR).
void TestE2eInstall::unitWhereSystemdLooks()
{
    QFETCH(QString, prefix);
    QFETCH(QString, unit);
    // Each row gets its own DESTDIR, so the rows do not see each other's files and the shared
    // install under m_root is left unchanged.
    QTemporaryDir destdir;
    QVERIFY(destdir.isValid());
    QByteArray output;
    QVERIFY2(install(prefix, destdir.path(), &output), output.constData());
    QVERIFY2(QFileInfo(destdir.path() + unit).isFile(), output.constData());
    const QString cleanPrefix = QDir::cleanPath(prefix);
    // The unit names the program under the prefix only; a DESTDIR in ExecStart would point at a
    // path that does not exist on the target system.
    QCOMPARE(unitExecStart(destdir.path() + unit), cleanPrefix + '/' + ProgramDir + "/cv740srv -service");
    QVERIFY(QFileInfo(destdir.path() + cleanPrefix + '/' + ProgramDir + "/cv740srv").isExecutable());
}

// The installed configuration with the user's changes: the diagnostics
// server on a free port, no telnet console.
void TestE2eInstall::installedServiceReachesShowTime()
{
    QByteArray config = readFile(program("cv740srv.config"));
    // This check ensures the sample still carries the default port, so the replace below really
    // changes it; the telnet replace has no such check.
    QVERIFY(config.contains("name=\"diagnostics_port\" value=\"2001\""));
    config.replace("name=\"diagnostics_port\" value=\"2001\"",
                   "name=\"diagnostics_port\" value=\"" + QByteArray::number(m_port) + '"');
    config.replace("name=\"telnet\" value=\"enabled\"", "name=\"telnet\" value=\"disabled\"");
    QVERIFY(writeFile(program("cv740srv.config"), config));

    m_service.setProcessEnvironment(programEnvironment());
    // The working directory is the temporary directory, not the program directory, so the file
    // tree found later shows it is placed relative to the installed program.
    m_service.setWorkingDirectory(m_dir.path());
    m_service.setProcessChannelMode(QProcess::MergedChannels);
    m_service.setStandardOutputFile(m_dir.path() + "/service.txt");
    m_service.start(program("cv740srv"), QStringList());
    QVERIFY(m_service.waitForStarted(Timeout));

    DiagClient client;
    // The wait also ends as soon as the service stops running; success then also needs it to be
    // still running and to have sent its first event.
    const bool present = QTest::qWaitFor([&] { return client.connectTo(m_port) || m_service.state() != QProcess::Running; },
                                         Timeout)
                         && m_service.state() == QProcess::Running && client.waitEvent(1, Timeout);
    QVERIFY2(present, readFile(m_dir.path() + "/service.txt").right(4000).constData());
    quint32 state = 0;
    QElapsedTimer timer;
    timer.start();
    // The state is polled every 100 ms until the first big-endian word of the reply is 5 or
    // Timeout has passed; a reply of any other size ends the test at once.
    while (state != 5 && timer.elapsed() < Timeout) {
        const Packet reply = client.ask(request(8, 1, 1));
        QCOMPARE(reply.body.size(), 4);
        state = be32(reply.body, 0);
        if (state != 5)
            QTest::qWait(100);
    }
    QCOMPARE(state, 5u);   // show time

    // Its file tree is in the installed program directory.
    QVERIFY(QFileInfo(program("filesystem/syslog.log")).isFile());
    QVERIFY(QFileInfo(program("filesystem/backup/default/cv740srv.config")).isFile());
    m_serviceConfig = readFile(program("cv740srv.config"));
}

// Started as a user would, with no switch: it reads the configuration
// installed beside it (changed to the service's port).
void TestE2eInstall::installedDiagnosticsConnects()
{
    if (!QFileInfo::exists(program("diagnostics")))
        QSKIP("built without the desktop program");
    // This relies on installedServiceReachesShowTime having left the service running on m_port.
    QVERIFY(m_service.state() == QProcess::Running);
    QByteArray config = readFile(program("diagnostics.config"));
    QVERIFY(config.contains("<property name=\"port\" value=\"2001\"/>"));
    config.replace("<property name=\"port\" value=\"2001\"/>",
                   "<property name=\"port\" value=\"" + QByteArray::number(m_port) + "\"/>");
    QVERIFY(writeFile(program("diagnostics.config"), config));
    m_diagnosticsConfig = config;

    m_diagnostics.setProcessEnvironment(programEnvironment());
    m_diagnostics.setWorkingDirectory(m_dir.path());
    // Standard output is discarded while standard error stays separate, and only standard error is
    // collected into the trace.
    m_diagnostics.setStandardOutputFile(QProcess::nullDevice());
    m_diagnostics.start(program("diagnostics"), QStringList());
    QVERIFY(m_diagnostics.waitForStarted(Timeout));
    QByteArray trace;
    const bool connected = QTest::qWaitFor(
        [&] {
            // Waiting up to 100 ms for data keeps the lambda from spinning and lets the trace
            // accumulate between checks.
            m_diagnostics.waitForReadyRead(100);
            trace += m_diagnostics.readAllStandardError();
            return trace.contains("Socket Connected") || m_diagnostics.state() != QProcess::Running;
        },
        Timeout);
    QVERIFY2(connected && trace.contains("Socket Connected"), trace.right(4000).constData());
    // The program must have opened the configuration installed beside it, compared as the encoded
    // bytes of its path.
    QVERIFY2(trace.contains("Open config file: " + QFile::encodeName(program("diagnostics.config"))),
             trace.left(4000).constData());

    m_diagnostics.terminate();
    QVERIFY(m_diagnostics.waitForFinished(Timeout));
    // The service must end with a normal exit and code 0 when it is terminated.
    m_service.terminate();
    QVERIFY(m_service.waitForFinished(Timeout));
    QCOMPARE(m_service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_service.exitCode(), 0);
}

// The service rewrote its configuration and the user changed both: a later
// install leaves them as they are and refreshes the rest.
void TestE2eInstall::secondInstallKeepsChangedConfigurations()
{
    // If an earlier slot failed before stopping the service, it is stopped here so it cannot
    // rewrite its configuration during the install.
    if (m_service.state() != QProcess::NotRunning) {
        m_service.terminate();
        QVERIFY(m_service.waitForFinished(Timeout));
    }
    const QByteArray service = readFile(program("cv740srv.config"));
    QVERIFY(!service.isEmpty());
    // The installed configuration now differs from the sample, through the port change and the
    // service's own rewrite, so keeping it can be told apart from replacing it.
    QVERIFY(service != readFile(QStringLiteral(CV_SOURCE_DIR "/config/cv740srv.config")));
    const QByteArray diagnostics = readFile(program("diagnostics.config"));
    // devices.xml is removed to show that the install puts it back.
    QVERIFY(QFile::remove(program("devices.xml")));

    QByteArray output;
    QVERIFY2(install(QStringLiteral("/usr/local"), m_root, &output), output.constData());
    QCOMPARE(readFile(program("cv740srv.config")), service);
    QCOMPARE(readFile(program("diagnostics.config")), diagnostics);
    QCOMPARE(readFile(program("devices.xml")), readFile(QStringLiteral(CV_SOURCE_DIR "/config/devices.xml")));
    QVERIFY(output.contains("Keeping: " + QFile::encodeName(program("cv740srv.config"))));
    // The shipped samples beside the kept configurations.
    QCOMPARE(readFile(program("cv740srv.config.dist")), readFile(QStringLiteral(CV_SOURCE_DIR "/config/cv740srv.config")));
    if (QFileInfo::exists(program("diagnostics"))) {
        QVERIFY(output.contains("Keeping: " + QFile::encodeName(program("diagnostics.config"))));
        QCOMPARE(readFile(program("diagnostics.config.dist")),
                 readFile(QStringLiteral(CV_SOURCE_DIR "/app/diagnostics/diagnostics.config")));
    } else {
        QVERIFY(!QFileInfo::exists(program("diagnostics.config.dist")));
    }
}

// Over an earlier install: a sample beside a kept configuration is the
// shipped one again, devices.xml (a reference, read by nothing) is replaced
// even when edited, and a configuration that is gone is installed with no
// sample beside it.
void TestE2eInstall::laterInstallRefreshesSamples()
{
    const QByteArray serviceSample = readFile(QStringLiteral(CV_SOURCE_DIR "/config/cv740srv.config"));
    const QByteArray diagnosticsSample = readFile(QStringLiteral(CV_SOURCE_DIR "/app/diagnostics/diagnostics.config"));
    const QByteArray service = readFile(program("cv740srv.config"));
    QVERIFY(!service.isEmpty());
    QVERIFY(service != serviceSample);
    // A stale sample must be replaced by the shipped one.
    QVERIFY(writeFile(program("cv740srv.config.dist"), "<stale/>\n"));
    // An edited devices.xml must be overwritten, not kept.
    QVERIFY(writeFile(program("devices.xml"), "<configuration/>\n"));
    const bool diagnostics = QFileInfo::exists(program("diagnostics"));
    if (diagnostics) {
        QVERIFY(QFileInfo::exists(program("diagnostics.config.dist")));
        // With its configuration removed, diagnostics.config should be installed from the sample,
        // and the .dist left from the previous slot should be gone.
        QVERIFY(QFile::remove(program("diagnostics.config")));
    }

    QByteArray output;
    QVERIFY2(install(QStringLiteral("/usr/local"), m_root, &output), output.constData());
    QCOMPARE(readFile(program("cv740srv.config")), service);
    QCOMPARE(readFile(program("cv740srv.config.dist")), serviceSample);
    QCOMPARE(readFile(program("devices.xml")), readFile(QStringLiteral(CV_SOURCE_DIR "/config/devices.xml")));
    QVERIFY(!QFileInfo::exists(program("devices.xml.dist")));
    if (diagnostics) {
        QCOMPARE(readFile(program("diagnostics.config")), diagnosticsSample);
        QVERIFY(!QFileInfo::exists(program("diagnostics.config.dist")));
        QVERIFY(!output.contains("Keeping: " + QFile::encodeName(program("diagnostics.config"))));
    }
}

// Installed without DESTDIR, under a prefix systemd does not search (the
// unit beside the program) and that needs quoting in a unit file.
void TestE2eInstall::systemdAcceptsTheUnit()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    // Whether verify works here at all (it may need a running systemd).
    const QString probe = m_dir.path() + "/cvprobe.service";
    // A minimal unit that any working verify accepts, so a failure here means verify itself cannot
    // run.
    QVERIFY(writeFile(probe, "[Unit]\nDescription=probe\n\n[Service]\nExecStart=/bin/sh -c true\n"));
    QProcess check;
    check.start(analyze, {"verify", probe});
    if (!check.waitForFinished(Timeout) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        QSKIP("systemd-analyze verify does not work here");

    // A space needs quoting in ExecStart, and systemd reads % as a specifier, so it must be
    // written as %%.
    const QString prefix = QDir(m_dir.path()).canonicalPath() + "/my 100% prefix";
    QByteArray output;
    // The empty destdir installs straight into this prefix inside the temporary directory, so
    // verify sees the real program path.
    QVERIFY2(install(prefix, QString(), &output), output.constData());
    const QString unit = prefix + '/' + ProgramDir + "/cv740srv.service";
    QCOMPARE(unitExecStart(unit),
             '"' + QString(prefix).replace('%', QLatin1String("%%")) + '/' + ProgramDir + "/cv740srv\" -service");
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(analyze, {"verify", unit});
    QVERIFY(check.waitForFinished(Timeout));
    const QByteArray said = check.readAll();
    // Verify must exit with 0 and print nothing, so warnings fail the test too.
    QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

// Only a core application is needed, because the desktop program under test runs as a separate
// process.
QTEST_GUILESS_MAIN(TestE2eInstall)
#include "tst_e2e_install.moc"
