// Test programs started directly from a shell, with nothing but HOME and PATH
// (env -i HOME=... PATH=...): they set up the environment ctest gives them
// on their own, pass, leave the home directory untouched and remove their
// private directories when they end. Started with the homes of a user set (as
// on a desktop), they run in private homes all the same and leave the user's
// files as they were.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every entry below dir.
QStringList contents(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(dir.size() + 1);
    return found;
}

// Every entry below dir with its content ("<dir>" for a folder).
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> found;
    for (const QString& entry : contents(dir)) {
        QFile file(dir + '/' + entry);
        if (QFileInfo(file.fileName()).isDir())
            found.insert(entry, "<dir>");
        else
            found.insert(entry, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return found;
}

// program with env in dir, its exit checked.
void runIn(const QString& dir, const QString& program, const QProcessEnvironment& env)
{
    QProcess test;
    test.setProcessEnvironment(env);
    test.setWorkingDirectory(dir);
    test.setProcessChannelMode(QProcess::MergedChannels);
    test.start(program, QStringList());
    QVERIFY2(test.waitForStarted(60000), qPrintable(program + ": " + test.errorString()));
    if (!test.waitForFinished(240000))
        test.kill();
    const QByteArray output = test.readAll();
    QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1 (%2)\n").arg(test.exitCode()).arg(test.errorString())
                        + QString::fromLocal8Bit(output.right(6000))));
}

// A Unix socket file at path that nobody serves any more.
bool leaveSocket(const QString& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= int(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class TestE2eStandalone : public QObject
{
    Q_OBJECT

private slots:
    void runsAlone_data();
    void runsAlone();
    void keepsOutOfTheUserHomes_data();
    void keepsOutOfTheUserHomes();
};

void TestE2eStandalone::runsAlone_data()
{
    QTest::addColumn<QString>("program");
    // The registry and settings store (private homes), the application object
    // with widgets offscreen and a peer process (its runtime directory and
    // locale from its own test environment), XDG directories.
    for (const QString& program : QStringLiteral(CV_STANDALONE_TESTS).split(':', Qt::SkipEmptyParts))
        QTest::newRow(qPrintable(QFileInfo(program).fileName())) << program;
}

void TestE2eStandalone::runsAlone()
{
    QFETCH(QString, program);
    // Short paths: a local socket's path must fit in 108 bytes.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sa-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString home = dir.path() + "/h";
    const QString tmp = dir.path() + "/t";
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(tmp));

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    runIn(dir.path(), program, env);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(contents(home), QStringList());
    QCOMPARE(contents(tmp), QStringList());
}

void TestE2eStandalone::keepsOutOfTheUserHomes_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("program");
    // Each variable with a test program that writes below it when it runs in
    // that home: settings and autostart entries, the registry's hives, trace
    // files, the single-instance lock.
    QTest::newRow("HOME") << QStringList() << "tst_capplication";
    QTest::newRow("XDG_CONFIG_HOME") << QStringList{"XDG_CONFIG_HOME"} << "tst_cappautostart";
    QTest::newRow("XDG_DATA_HOME") << QStringList{"XDG_DATA_HOME"} << "tst_capplogging";
    QTest::newRow("XDG_CACHE_HOME") << QStringList{"XDG_CACHE_HOME"} << "tst_capplication";
    QTest::newRow("XDG_RUNTIME_DIR") << QStringList{"XDG_RUNTIME_DIR"} << "tst_capplication";
    QTest::newRow("XDG_CONFIG_DIRS") << QStringList{"XDG_CONFIG_DIRS"} << "tst_cappautostart";
    QTest::newRow("CV_REGISTRY_DIR") << QStringList{"CV_REGISTRY_DIR"} << "tst_csettings";
    // The control socket of a simulated modem the user runs: a test's own
    // simulated modem does not open one there.
    QTest::newRow("RAVONLIB_CONTROL") << QStringList{"RAVONLIB_CONTROL"} << "tst_ravonmodem";
    const QStringList all{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                          "XDG_CONFIG_DIRS", "CV_REGISTRY_DIR"};
    // A fuzz replay takes the same environment.
    for (const char* program : {"tst_cappautostart", "tst_capplication", "fuzz_diagclient"})
        QTest::newRow(qPrintable(QStringLiteral("all, %1").arg(QLatin1String(program)))) << all << program;
}

// The user's homes hold files of their own already; afterwards they are as
// they were, and the program's private directory is gone.
void TestE2eStandalone::keepsOutOfTheUserHomes()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, program);
    const QString path = QStringLiteral(CV_TEST_BIN_DIR "/") + program;
    if (!QFileInfo(path).isExecutable())
        QSKIP("that test program is not built");
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sa-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString user = dir.path() + "/u";
    const QString tmp = dir.path() + "/t";
    QVERIFY(QDir().mkpath(tmp));

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    for (const QString& variable : QStringList{"HOME"} + variables) {
        const QString home = user + '/' + variable;
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QFile own(home + "/own.txt");
        QVERIFY(own.open(QIODevice::WriteOnly));
        QVERIFY(own.write("the user's\n") > 0);
        own.close();
        if (variable == "RAVONLIB_CONTROL") {
            // The socket a simulated modem of the user left behind.
            const QString socket = home + "/ravonlib.sock";
            QVERIFY(leaveSocket(socket));
            env.insert(variable, socket);
        } else {
            env.insert(variable, home);
        }
    }
    const QMap<QString, QByteArray> before = snapshot(user);

    runIn(dir.path(), path, env);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> after = snapshot(user);
    QStringList changed;
    for (const QString& entry : before.keys() + after.keys()) {
        if ((!before.contains(entry) || !after.contains(entry) || before[entry] != after[entry])
            && !changed.contains(entry))
            changed << entry;
    }
    QVERIFY2(changed.isEmpty(), qPrintable("changed in the user's homes: " + changed.join(", ")));
    QCOMPARE(contents(tmp), QStringList());
}

QTEST_GUILESS_MAIN(TestE2eStandalone)
#include "tst_e2e_standalone.moc"
