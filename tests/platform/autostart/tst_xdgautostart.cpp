// XDG autostart entries: where they go, how Exec quotes, writing and removing.
#include "platform/autostart/xdgautostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Each private slot is one test; QtTest calls init() before every one of them and feeds the rows
// of a _data slot to the slot of the same name.
class TestXdgAutostart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void directories();
    void entryPathRefusesOtherNames_data();
    void entryPathRefusesOtherNames();
    void quoting_data();
    void quoting();
    void runOnceExecGoesThroughEnv();
    void runOnceRefusesAProgramWithAnAssignmentSign();
    void writeAndRemove();
    void writeReplacesSymlinkWithoutFollowing();
    void takeRunOnceStart();
};

void TestXdgAutostart::init()
{
    // Both autostart folders are wiped before each test, so an entry written by one test cannot
    // make another test's existence or removal checks pass.
    QDir(xdgautostart::directory(false)).removeRecursively();
    QDir(xdgautostart::directory(true)).removeRecursively();
}

void TestXdgAutostart::directories()
{
    QCOMPARE(xdgautostart::directory(false),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart");
    // Takes the text before the first colon of XDG_CONFIG_DIRS, e.g. "/etc/xdg:/usr/local/etc"
    // gives "/etc/xdg", under which the folder for true must sit.
    const QString first = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS")).section(':', 0, 0);
    QCOMPARE(xdgautostart::directory(true), first + "/autostart");
    QCOMPARE(xdgautostart::entryPath("CorvaneTool", false, false),
             xdgautostart::directory(false) + "/CorvaneTool.desktop");
    // With both flags true the name gains "-runonce" and the file goes to directory(true).
    QCOMPARE(xdgautostart::entryPath("CorvaneTool", true, true),
             xdgautostart::directory(true) + "/CorvaneTool-runonce.desktop");
}

// Names entryPath must turn down: empty, containing a slash, starting with a dot, containing a
// blank; writeEntry must then fail as well.
void TestXdgAutostart::entryPathRefusesOtherNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("slash") << "../x";
    QTest::newRow("dot") << ".hidden";
    QTest::newRow("blank") << "a b";
}

void TestXdgAutostart::entryPathRefusesOtherNames()
{
    QFETCH(QString, name);
    QVERIFY(xdgautostart::entryPath(name, false, false).isEmpty());
    QVERIFY(!xdgautostart::writeEntry(name, "/bin/true", {}, false, false));
}

// Expected quoting: a plain argument stays bare, a blank or an empty argument forces double
// quotes, a dollar sign, double quote, backtick or backslash gets a backslash inside the quotes,
// and a percent sign is doubled without quoting.
void TestXdgAutostart::quoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "/host:10.0.0.1" << "/host:10.0.0.1";
    QTest::newRow("blank") << "a b" << "\"a b\"";
    QTest::newRow("empty") << "" << "\"\"";
    QTest::newRow("dollar") << "$(rm -rf ~)" << "\"\\$(rm -rf ~)\"";
    QTest::newRow("quote") << "say \"hi\"" << "\"say \\\"hi\\\"\"";
    QTest::newRow("backtick") << "`id`" << "\"\\`id\\`\"";
    QTest::newRow("percent") << "50%" << "50%%";
    QTest::newRow("backslash") << "C:\\T" << "\"C:\\\\T\"";
}

void TestXdgAutostart::quoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(xdgautostart::quoteArgument(argument), quoted);
}

void TestXdgAutostart::runOnceExecGoesThroughEnv()
{
    QCOMPARE(xdgautostart::execValue("/opt/x/Tool", {"a b"}, false), QString("/opt/x/Tool \"a b\""));
    // In the run-once form env sets CV_AUTOSTART_RUNONCE=1 for the program it starts.
    QCOMPARE(xdgautostart::execValue("/opt/x/Tool", {}, true), QString("env CV_AUTOSTART_RUNONCE=1 /opt/x/Tool"));
    // A backslash inside quotes is escaped twice: once for Exec, once for the string value.
    QCOMPARE(xdgautostart::execValue("/x", {"a\\b c"}, false), QString("/x \"a\\\\\\\\b c\""));
}

void TestXdgAutostart::runOnceRefusesAProgramWithAnAssignmentSign()
{
    // env would take "/opt/a=b/Tool" for an assignment and run "-c:x" in its
    // place: no run-once entry for such a path. A plain entry needs no env.
    QVERIFY(!xdgautostart::writeEntry("CorvaneTool", "/opt/a=b/Tool", {"-c:x"}, true, false));
    // The refused run-once write must leave no file behind.
    QVERIFY(!QFile::exists(xdgautostart::entryPath("CorvaneTool", true, false)));
    QVERIFY(xdgautostart::writeEntry("CorvaneTool", "/opt/a=b/Tool", {"-c:x"}, false, false));
    QFile file(xdgautostart::entryPath("CorvaneTool", false, false));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Without env the path with its = sign is written unquoted and unchanged.
    QVERIFY(file.readAll().contains("\nExec=/opt/a=b/Tool -c:x\n"));
}

void TestXdgAutostart::writeAndRemove()
{
    // An argument such as x=1 has nothing to quote and stays bare in Exec.
    QVERIFY(xdgautostart::writeEntry("CorvaneTool", "/opt/x/Tool", {"/host:1.2.3.4", "x=1"}, false, false));
    const QString path = xdgautostart::entryPath("CorvaneTool", false, false);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.startsWith("[Desktop Entry]\n"));
    QVERIFY(content.contains("\nType=Application\n"));
    QVERIFY(content.contains("\nName=CorvaneTool\n"));
    QVERIFY(content.contains("\nExec=/opt/x/Tool /host:1.2.3.4 x=1\n"));
    QVERIFY(!content.contains("RunOnce"));
    file.close();

    // A second entry with both flags set lives at its own path and is removed separately below.
    QVERIFY(xdgautostart::writeEntry("CorvaneTool", "/opt/x/Tool", {}, true, true));
    QVERIFY(QFile::exists(xdgautostart::entryPath("CorvaneTool", true, true)));

    QVERIFY(xdgautostart::removeEntry("CorvaneTool", false, false));
    QVERIFY(!QFile::exists(path));
    // Removing an entry that is already gone still reports success.
    QVERIFY(xdgautostart::removeEntry("CorvaneTool", false, false)); // nothing left to remove
    QVERIFY(xdgautostart::removeEntry("CorvaneTool", true, true));
    QVERIFY(!QFile::exists(xdgautostart::entryPath("CorvaneTool", true, true)));
}

void TestXdgAutostart::writeReplacesSymlinkWithoutFollowing()
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    QVERIFY(QDir().mkpath(xdgautostart::directory(false)));
    const QString path = xdgautostart::entryPath("CorvaneTool", false, false);
    // The entry path is made beforehand as a symbolic link to a file outside the autostart folder.
    QVERIFY(QFile::link(victim, path));
    QVERIFY(xdgautostart::writeEntry("CorvaneTool", "/opt/x/Tool", {}, false, false));
    // writeEntry must replace the link itself: the path is no longer a link and the linked file
    // still holds "keep".
    QVERIFY(!QFileInfo(path).isSymLink());
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep"));
}

void TestXdgAutostart::takeRunOnceStart()
{
    // With the variable unset the call reports false; once set it reports true and removes the
    // variable, so a second call is false again.
    qunsetenv(xdgautostart::RunOnceVariable);
    QVERIFY(!xdgautostart::takeRunOnceStart());
    qputenv(xdgautostart::RunOnceVariable, "1");
    QVERIFY(xdgautostart::takeRunOnceStart());
    QVERIFY(!qEnvironmentVariableIsSet(xdgautostart::RunOnceVariable));
    QVERIFY(!xdgautostart::takeRunOnceStart());
}

QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdgautostart.moc"
