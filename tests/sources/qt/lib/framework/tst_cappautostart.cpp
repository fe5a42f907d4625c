// Registering a program to start at the next log-on: the registry value of
// the right hive and key, the XDG entry that really starts it, the start
// script of TEMPSYSPATH, removal and the run-once hand-over.
#include "sources/qt/lib/framework/cappautostart.h"

#include "platform/autostart/xdgautostart.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads the CorvaneTool value from the Run or RunOnce key under the given hive; it is empty when
// the value is absent.
QString readValue(int root, bool runOnce)
{
    return CRegistryKey::readStringValue(root, CAppAutostart::runKey(runOnce), "CorvaneTool");
}

// Gives an empty array for a missing file, so content checks need no separate existence check.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCAppAutostart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void command();
    void hiveAndKey_data();
    void hiveAndKey();
    void splitsTheRebuiltCommandLine_data();
    void splitsTheRebuiltCommandLine();
    void startScriptOfTempSysPath();
    void startScriptQuotesEverything();
    void relativeTempSysPathIsMadeAbsolute();
    void scriptNotWrittenIsNotRegistered_data();
    void scriptNotWrittenIsNotRegistered();
    void removeDeletesBothHivesAndEntries();
    void consumeRunOnceLeavesRun();

private:
    CAppAutostart::Request request(bool runOnce, bool machineWide, bool win9x) const;
    QStringList m_trace;
};

// Runs before each test function: clears TEMPSYSPATH so no start script is written unless a test
// sets one, and removes any registration left behind by an earlier test.
void TestCAppAutostart::init()
{
    qunsetenv("TEMPSYSPATH");
    CAppAutostart::removeAutostart("Tool");
    m_trace.clear();
    // Collects every trace line into m_trace; the lambda captures this, so the sink is set again
    // for each test.
    setTraceSink([this](const QByteArray& text) { m_trace << QString::fromUtf8(text); });
}

// The command line holds quoted values and a trailing blank. The registry value keeps it as it is,
// while the XDG Exec line gets it split and unquoted.
CAppAutostart::Request TestCAppAutostart::request(bool runOnce, bool machineWide, bool win9x) const
{
    CAppAutostart::Request r;
    r.appName = "Tool";
    r.exeFile = "/opt/apps/Tool";
    r.commandLine = "/host:\"10.0.0.1\" x=\"1\" ";
    r.runOnce = runOnce;
    r.machineWide = machineWide;
    r.win9x = win9x;
    return r;
}

void TestCAppAutostart::command()
{
    // The value name is "Corvane" followed by the app name.
    QCOMPARE(CAppAutostart::valueName("Tool"), QString("CorvaneTool"));
    // The program path is quoted and followed by one blank, even when the command line is empty.
    QCOMPARE(CAppAutostart::command("/opt/apps/Tool", ""), QString("\"/opt/apps/Tool\" "));
    QCOMPARE(CAppAutostart::runKey(false), QString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"));
    QCOMPARE(CAppAutostart::runKey(true), QString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"));
}

void TestCAppAutostart::hiveAndKey_data()
{
    QTest::addColumn<bool>("runOnce");
    QTest::addColumn<bool>("machineWide");
    QTest::addColumn<bool>("win9x");
    QTest::addColumn<int>("root");
    QTest::newRow("user run") << false << false << false << int(CRegistryKey::CurrentUser);
    QTest::newRow("user run once") << true << false << false << int(CRegistryKey::CurrentUser);
    QTest::newRow("machine run") << false << true << false << int(CRegistryKey::LocalMachine);
    // A run-once registration with win9x goes to LocalMachine even though machineWide is false.
    QTest::newRow("win98 run once") << true << false << true << int(CRegistryKey::LocalMachine);
}

void TestCAppAutostart::hiveAndKey()
{
    QFETCH(bool, runOnce);
    QFETCH(bool, machineWide);
    QFETCH(bool, win9x);
    QFETCH(int, root);
    const QString command = CAppAutostart::registerAutostart(request(runOnce, machineWide, win9x));
    QCOMPARE(command, QString("\"/opt/apps/Tool\" /host:\"10.0.0.1\" x=\"1\" "));
    QCOMPARE(readValue(root, runOnce), command);
    // The value is written to one hive and one key only.
    const int other = root == CRegistryKey::CurrentUser ? CRegistryKey::LocalMachine : CRegistryKey::CurrentUser;
    QVERIFY(readValue(other, runOnce).isEmpty());
    QVERIFY(readValue(root, !runOnce).isEmpty());
    QVERIFY(m_trace.join("").contains("autostartup command = " + command));

    const bool machine = root == CRegistryKey::LocalMachine;
    const QByteArray entry = readFile(xdgautostart::entryPath("CorvaneTool", runOnce, machine));
    // A run-once entry sets CV_AUTOSTART_RUNONCE=1 through env, and the quotes disappear once the
    // command line has been split.
    const QByteArray exec = runOnce ? "Exec=env CV_AUTOSTART_RUNONCE=1 /opt/apps/Tool /host:10.0.0.1 x=1\n"
                                    : "Exec=/opt/apps/Tool /host:10.0.0.1 x=1\n";
    QVERIFY2(entry.contains(exec), entry.constData());
    // No entry is written for the other scope.
    QVERIFY(!QFile::exists(xdgautostart::entryPath("CorvaneTool", runOnce, !machine)));
}

void TestCAppAutostart::splitsTheRebuiltCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("quoted value") << "/host:\"10.0.0.1\" " << QStringList{"/host:10.0.0.1"};
    // Quotes group a value that contains a blank and are then dropped; the trailing blank adds no
    // empty argument.
    QTest::newRow("blank in value") << "-c:\"my file.config\" -e " << QStringList{"-c:my file.config", "-e"};
}

void TestCAppAutostart::splitsTheRebuiltCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QCOMPARE(CAppAutostart::splitCommandLine(line), arguments);
}

void TestCAppAutostart::startScriptOfTempSysPath()
{
    QTemporaryDir temp;
    qputenv("TEMPSYSPATH", temp.path().toLocal8Bit());
    CAppAutostart::Request r = request(false, false, false);
    r.exeFile = "/bin/echo";
    r.commandLine = "-c:\"my file\" ";
    const QString script = temp.filePath("Tool.sh");
    // With TEMPSYSPATH set, <TEMPSYSPATH>/Tool.sh is written, and that script path, not the
    // program, is what gets registered and put on the Exec line.
    QCOMPARE(CAppAutostart::registerAutostart(r), script);
    QCOMPARE(readValue(CRegistryKey::CurrentUser, false), script);
    QCOMPARE(readFile(xdgautostart::entryPath("CorvaneTool", false, false)).contains("\nExec=" + script.toUtf8() + "\n"),
             true);

    const QList<QByteArray> lines = readFile(script).split('\n');
    // Splitting five lines that end in a line feed gives six pieces, the last one empty.
    QCOMPARE(lines.size(), 6); // five lines and the final line feed
    QCOMPARE(lines.at(0), QByteArray("#!/bin/sh"));
    // The program and each split argument are single-quoted, so the blank in "my file" stays
    // inside one argument.
    QCOMPARE(lines.at(3), QByteArray("'/bin/echo' '-c:my file'"));
    QCOMPARE(lines.at(4), QByteArray("exit"));
    QVERIFY(QFileInfo(script).permissions() & QFileDevice::ExeOwner);
    const QString traced = m_trace.join("");
    QVERIFY(traced.contains("TEMPSYSPATH = " + temp.path()));
    QVERIFY(traced.contains("batFile = " + script));

    // The script runs and hands the program its arguments and variables.
    QProcess run;
    // echo prints its arguments back, so the output shows that "-c:my file" arrived as one word.
    run.start("/bin/sh", {script});
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.readAllStandardOutput(), QByteArray("-c:my file\n"));
}

void TestCAppAutostart::startScriptQuotesEverything()
{
    // Arguments are TEMPSYSPATH, the program and the command line, each holding characters the
    // shell would otherwise act on.
    const QByteArray content =
        CAppAutostart::scriptContent("/tmp/it's here", "/opt/To'ol", "a=\"$(touch /tmp/x)\" ");
    // A single quote is written as '\'' inside single quotes, and $(...) stays quoted, so the
    // shell does not expand it.
    QVERIFY(content.contains("PATH=\"$PATH\":'/tmp/it'\\''s here'; export PATH\n"));
    QVERIFY(content.contains("TEMPSYSPATH='/tmp/it'\\''s here'; export TEMPSYSPATH\n"));
    QVERIFY(content.contains("\n'/opt/To'\\''ol' 'a=$(touch /tmp/x)'\n"));
}

void TestCAppAutostart::relativeTempSysPathIsMadeAbsolute()
{
    // The entry must name the file written now, not whatever that relative
    // name finds in the directory of the next log-on.
    QTemporaryDir temp;
    QVERIFY(QDir(temp.path()).mkdir("rel"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(temp.path()));
    qputenv("TEMPSYSPATH", "rel");
    // Registration runs with the temporary directory as the working directory, so "rel" resolves
    // there; the old working directory is restored before the checks.
    const QString command = CAppAutostart::registerAutostart(request(false, false, false));
    QVERIFY(QDir::setCurrent(before));
    const QString script = QDir(temp.path()).absoluteFilePath("rel/Tool.sh");
    QCOMPARE(command, script);
    QVERIFY(QFileInfo(script).isFile());
    QCOMPARE(readValue(CRegistryKey::CurrentUser, false), script);
    QVERIFY(readFile(xdgautostart::entryPath("CorvaneTool", false, false)).contains("\nExec=" + script.toUtf8() + "\n"));
    const QByteArray content = readFile(script);
    QVERIFY2(content.contains("PATH=\"$PATH\":'" + QDir(temp.path()).absoluteFilePath("rel").toUtf8() + "'; export PATH\n"),
             content.constData());
    // The trace shows TEMPSYSPATH as it was given, still relative.
    QVERIFY(m_trace.join("").contains("TEMPSYSPATH = rel"));
}

void TestCAppAutostart::scriptNotWrittenIsNotRegistered_data()
{
    QTest::addColumn<QString>("obstacle");
    // One row puts TEMPSYSPATH under a plain file, so the directory cannot be made; the other puts
    // a directory in place of Tool.sh.
    QTest::newRow("directory under a file") << "file";
    QTest::newRow("directory in the script's place") << "directory";
}

void TestCAppAutostart::scriptNotWrittenIsNotRegistered()
{
    // A script that could not be written is not registered: a file of that
    // name left from before must not run at the next log-on. The program is
    // registered directly instead.
    QFETCH(QString, obstacle);
    QTemporaryDir temp;
    QString tempSysPath = temp.path();
    if (obstacle == "file") {
        QFile plain(temp.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        tempSysPath = temp.filePath("plain/sub");
    } else {
        QVERIFY(QDir(temp.path()).mkdir("Tool.sh"));
    }
    qputenv("TEMPSYSPATH", tempSysPath.toLocal8Bit());
    const CAppAutostart::Request r = request(true, false, false);
    const QString command = CAppAutostart::registerAutostart(r);
    // The command falls back to the quoted program plus its command line, as if TEMPSYSPATH were
    // unset.
    QCOMPARE(command, CAppAutostart::command(r.exeFile, r.commandLine));
    QCOMPARE(readValue(CRegistryKey::CurrentUser, true), command);
    const QByteArray entry = readFile(xdgautostart::entryPath("CorvaneTool", true, false));
    QVERIFY2(entry.contains("\nExec=env CV_AUTOSTART_RUNONCE=1 /opt/apps/Tool /host:10.0.0.1 x=1\n"), entry.constData());
    const QString traced = m_trace.join("");
    QVERIFY(traced.contains("batFile not written"));
    QVERIFY(traced.contains("autostartup command = " + command));
}

void TestCAppAutostart::removeDeletesBothHivesAndEntries()
{
    CAppAutostart::registerAutostart(request(false, false, false));
    // Registers a user Run value and a machine-wide RunOnce value, so removal has both hives and
    // both keys to clear.
    CAppAutostart::registerAutostart(request(true, true, false));
    QVERIFY(!readValue(CRegistryKey::CurrentUser, false).isEmpty());
    QVERIFY(!readValue(CRegistryKey::LocalMachine, true).isEmpty());
    CAppAutostart::removeAutostart("Tool");
    QVERIFY(readValue(CRegistryKey::CurrentUser, false).isEmpty());
    QVERIFY(readValue(CRegistryKey::LocalMachine, true).isEmpty());
    QVERIFY(!QFile::exists(xdgautostart::entryPath("CorvaneTool", false, false)));
    QVERIFY(!QFile::exists(xdgautostart::entryPath("CorvaneTool", true, true)));
}

void TestCAppAutostart::consumeRunOnceLeavesRun()
{
    CAppAutostart::registerAutostart(request(false, false, false));
    CAppAutostart::registerAutostart(request(true, false, false));
    // Removes only the run-once value and its XDG entry; the ordinary registration stays.
    CAppAutostart::consumeRunOnce("Tool");
    QVERIFY(readValue(CRegistryKey::CurrentUser, true).isEmpty());
    QVERIFY(!QFile::exists(xdgautostart::entryPath("CorvaneTool", true, false)));
    QVERIFY(!readValue(CRegistryKey::CurrentUser, false).isEmpty());
    QVERIFY(QFile::exists(xdgautostart::entryPath("CorvaneTool", false, false)));
}

// Runs the tests under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestCAppAutostart)
#include "tst_cappautostart.moc"
