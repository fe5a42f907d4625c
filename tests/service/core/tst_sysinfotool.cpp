// Collecting system information: our collector program (on this machine and
// over a fixture tree), and CSysInfo running a tool: its argument list and
// private working directory, one run at a time, and every way a run fails
// (exit status, crash, no report, malformed report, missing tool, time-out).
// Fake tools are small shell scripts, started directly as programs.

#include "service/core/csysinfo.h"

#include "sources/qt/lib/kernel/programvariant.h"

#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <signal.h>
#include <sys/types.h>

namespace {

// Bound on every wait for a child process, so a hanging tool fails the test instead of blocking it
// for good.
const int kWaitMs = 60000;

QString dataPath(const QString& name)
{
    return QStringLiteral(CV_SYSINFO_DATA "/") + name;
}

QString collectorPath()
{
    // The collector is expected beside the test binary; initTestCase fails at once when it is not
    // executable there.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cvsysinfo");
}

// "shell words" quoting for paths baked into the fake tools.
QString quoted(const QString& text)
{
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so a'b yields
    // 'a'\''b' and the shell reads it back as a'b.
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// An executable script: "#!/bin/sh" (unless body has its own first line),
// then body. $2 is the report path.
QString writeTool(const QTemporaryDir& dir, const QString& name, const QString& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // A body that starts with "#!" brings its own interpreter line; the "cannot be started" row
    // uses this to name an interpreter that does not exist.
    if (!body.startsWith("#!"))
        file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.write("\n");
    file.close();
    // Owner-only execute permission is set after close, so the script is complete on disk before
    // anything can run it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    // SkipEmptyParts drops the empty piece after the final newline, so a one-line file yields one
    // entry.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The collector's exit code; -1 when it crashed or hung.
int runCollector(const QStringList& arguments)
{
    QProcess process;
    // The collector's standard error goes to the test's own output, where diagnostics stay
    // visible.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(collectorPath(), arguments);
    // On time-out the process is killed, and the unbounded wait that follows lets the killed
    // process finish; a crash or a kill gives -1 instead of an exit code.
    if (!process.waitForFinished(kWaitMs))
        process.kill();
    process.waitForFinished();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// "name=value" of every data element of a category, in document order.
QStringList categoryItems(const QDomElement& category)
{
    QStringList items;
    for (QDomElement d = category.firstChildElement("data"); !d.isNull(); d = d.nextSiblingElement("data")) {
        // The first child of a data element is taken as the item and its next sibling as the
        // value; a missing one contributes empty text.
        const QDomNode name = d.firstChild();
        items.append(name.toElement().text() + "=" + name.nextSibling().toElement().text());
    }
    return items;
}

QDomElement findCategory(const QDomNode& parent, const QString& name)
{
    // Only direct Category children of parent are searched, so nested categories need one call per
    // level.
    for (QDomElement c = parent.firstChildElement("Category"); !c.isNull(); c = c.nextSiblingElement("Category")) {
        if (c.attribute("name") == name)
            return c;
    }
    return QDomElement();
}

QString osReleasePrettyName()
{
    for (const QString& line : readLines("/etc/os-release")) {
        if (line.startsWith("PRETTY_NAME=")) {
            // Skips the 12 characters of "PRETTY_NAME=" and strips one pair of surrounding double
            // quotes: PRETTY_NAME="Test Linux 1.0" yields Test Linux 1.0.
            QString v = line.mid(12);
            if (v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return QString();
}

} // namespace

class TestSysInfoTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void collectorOnThisMachine();
    void collectorOverFixture();
    void collectorCategories();
    void collectorUsage_data();
    void collectorUsage();
    void collectorHelp_data();
    void collectorHelp();

    void collectsWithRealTool();
    void toolRunsInPrivateDirectory();
    void oneRunAtATime();
    void toolFailures_data();
    void toolFailures();
    void timeoutKillsTool();

private:
    QTemporaryDir m_tools;
    QString m_startDir;
};

void TestSysInfoTool::initTestCase()
{
    setProgramVariant(ProgramVariant::HostService);
    QVERIFY(m_tools.isValid());
    // Saved so cleanup can return to it, since several tests change the current directory.
    m_startDir = QDir::currentPath();
    QVERIFY2(QFileInfo(collectorPath()).isExecutable(), qPrintable(collectorPath()));
}

void TestSysInfoTool::init()
{
    // Each test starts without the override variable, so CSysInfo looks its tool up the default
    // way unless the test sets it.
    qunsetenv(CSysInfo::ToolVariable);
}

void TestSysInfoTool::cleanup()
{
    QDir::setCurrent(m_startDir);
}

void TestSysInfoTool::collectorOnThisMachine()
{
    QTemporaryDir out;
    const QString report = out.filePath("systeminfo.nfo");
    // Runs the collector with exactly the argument list CSysInfo passes to its tool.
    QCOMPARE(runCollector(CSysInfo::toolArguments(report)), 0);

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QString error;
    QVERIFY2(document.setContent(&file, &error), qPrintable(error));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.tagName(), QString("MSInfo"));

    const QStringList items = categoryItems(findCategory(root, "System Summary"));
    const QString osName = osReleasePrettyName();
    // When /etc/os-release gives no PRETTY_NAME, the OS name is expected to be plain "Linux".
    QVERIFY2(items.contains("OS Name=" + (osName.isEmpty() ? QString("Linux") : osName)),
             qPrintable(items.join('\n')));
    // Memory is expected in megabytes, with digits and dots only before " MB".
    QVERIFY(!items.filter(QRegularExpression("^Total Physical Memory=[0-9.]+ MB$")).isEmpty());

    const QDomElement components = findCategory(root, "Components");
    const QDomElement adapters = findCategory(findCategory(components, "Network"), "Adapter");
    QVERIFY(!adapters.isNull());
    // The loopback adapter is required only where the machine has one.
    if (QFileInfo::exists("/sys/class/net/lo"))
        QVERIFY(categoryItems(adapters).contains("Name=lo"));
    QVERIFY(!findCategory(components, "USB").isNull());
}

// Everything read below a fixture root: exact items, and texts that XML
// cannot carry as they are (a control character) or must escape.
void TestSysInfoTool::collectorOverFixture()
{
    QTemporaryDir out;
    const QString report = out.filePath("r.nfo");
    // "/root" makes the collector read below the fixture tree instead of the live system, so every
    // item can be compared exactly.
    QCOMPARE(runCollector({ "/nfo", report, "/root", dataPath("root") }), 0);

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&file));
    const QDomElement root = document.documentElement();

    QCOMPARE(categoryItems(findCategory(root, "System Summary")),
             (QStringList{ "OS Name=Test \"Linux\" 1.0 (fixture)",
                           "Version=1.0 (fixture)",
                           "OS Manufacturer=Test Linux",
                           "Kernel Version=Linux 6.1.0-test #1 SMP Test",
                           "System Name=fixturehost",
                           "System Manufacturer=Fixture Vendor",
                           "System Model=Model <X> & Co",
                           "Processor=Test CPU A @ 1.00GHz, 2 logical processor(s)",
                           "Processor=Test CPU B, 1 logical processor(s)",
                           "BIOS Version/Date=BIOS Inc 1.2, 01/02/2003",
                           "Total Physical Memory=2048.00 MB",
                           "Available Physical Memory=1024.00 MB",
                           "Total Virtual Memory=3072.00 MB",
                           "Available Virtual Memory=1280.00 MB",
                           "Page File Space=1024.00 MB" }));
    const QDomElement components = findCategory(root, "Components");
    QCOMPARE(categoryItems(findCategory(findCategory(components, "Network"), "Adapter")),
             (QStringList{ "Name=eth0", "Adapter Type=Ethernet 802.3", "MAC Address=52:54:00:AB:CD:EF",
                           "MTU=1500", "Operational State=up", "Speed=1000 Mbps",
                           "Name=lo", "Adapter Type=Loopback", "MAC Address=00:00:00:00:00:00",
                           "MTU=65536", "Operational State=unknown" }));
    // The control character in the fixture's device name is expected as '?', since XML cannot
    // carry it as it is.
    QCOMPARE(categoryItems(findCategory(components, "USB")),
             (QStringList{ "Device=ADSL ?Modem (Corvane)", "PNP Device ID=USB\\VID_0572&PID_CB00\\1-1",
                           "Speed=480 Mbit/s", "Location=Bus 1, device 2",
                           "Device=USB device", "PNP Device ID=USB\\VID_1D6B&PID_0002\\usb1" }));

    // The report CSysInfo reads from it.
    CSysInfo info;
    QVERIFY(info.parseFile(report));
    CPropertyObject* summary = info.child("System Summary");
    QVERIFY(summary);
    // The report holds two Processor items; CSysInfo keeps the names unique by giving the second
    // one " (1)". "<X> & Co" survives the escaping round trip.
    QCOMPARE(summary->property("Processor (1)").toString(), QString("Test CPU B, 1 logical processor(s)"));
    QCOMPARE(summary->property("System Model").toString(), QString("Model <X> & Co"));
}

void TestSysInfoTool::collectorCategories()
{
    QTemporaryDir out;
    const QString report = out.filePath("r.nfo");
    // "+ComponentsUSB" limits the report to the USB category, so Network must be absent.
    QCOMPARE(runCollector({ "/nfo", report, "/root", dataPath("root"), "/categories", "+ComponentsUSB" }), 0);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&file));
    const QDomElement components = findCategory(document.documentElement(), "Components");
    QVERIFY(findCategory(components, "Network").isNull());
    QVERIFY(!findCategory(components, "USB").isNull());
}

void TestSysInfoTool::collectorUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Usage errors exit with 2; a report that cannot be written exits with 1.
    QTest::newRow("no report file") << QStringList{ "/categories", "+all" } << 2;
    QTest::newRow("option without value") << QStringList{ "/nfo" } << 2;
    QTest::newRow("unknown option") << QStringList{ "/nfo", "x.nfo", "/report", "y" } << 2;
    QTest::newRow("unknown category") << QStringList{ "/nfo", "x.nfo", "/categories", "+ComponentsSound" } << 2;
    QTest::newRow("unwritable report") << QStringList{ "/nfo", "/nonexistent-dir/x.nfo" } << 1;
}

void TestSysInfoTool::collectorUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTemporaryDir out;
    // With the temporary directory current, a stray x.nfo from a relative path would land there,
    // where the check below would catch it.
    QVERIFY(QDir::setCurrent(out.path()));
    QCOMPARE(runCollector(arguments), exitCode);
    QVERIFY(!QFile::exists(out.filePath("x.nfo")));
}

// Help asked for is no error: the usage on standard output, nothing on
// standard error, exit 0, no report.
void TestSysInfoTool::collectorHelp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-h") << QStringList{ "-h" };
    QTest::newRow("--help") << QStringList{ "--help" };
    QTest::newRow("after an option") << QStringList{ "/nfo", "x.nfo", "--help" };
}

void TestSysInfoTool::collectorHelp()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir out;
    QProcess process;
    // Run in an empty directory, so the final check proves that help wrote no file.
    process.setWorkingDirectory(out.path());
    process.start(collectorPath(), arguments);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray usage = process.readAllStandardOutput();
    QVERIFY2(usage.startsWith("usage: cvsysinfo /nfo <report file>"), usage.constData());
    QVERIFY(usage.contains("-h, --help"));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.isEmpty(), err.constData());
    QVERIFY(QDir(out.path()).isEmpty());
}

// Our collector, found beside the running program as the service finds it.
void TestSysInfoTool::collectsWithRealTool()
{
    CSysInfo info;
    // Without the override variable, the tool defaults to the collector beside the running
    // program.
    QCOMPARE(info.toolProgram(), collectorPath());
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);
    QSignalSpy failed(&info, &CSysInfo::failed);
    // An empty path makes load start the tool instead of reading a file; the result then arrives
    // later through dataAvailable.
    QVERIFY(info.load(QString()));
    QVERIFY(info.isCollecting());
    QVERIFY(ready.wait(kWaitMs));
    QCOMPARE(failed.count(), 0);
    QVERIFY(!info.isCollecting());
    CPropertyObject* summary = info.child("System Summary");
    QVERIFY(summary);
    QVERIFY(!summary->property("OS Name").toString().isEmpty());
    QVERIFY(summary->hasDataField("Total Physical Memory"));
}

// The tool gets its argument list and a fresh directory of its own, which is
// gone once the report is read; a stale report in the current directory is
// never taken for the result.
void TestSysInfoTool::toolRunsInPrivateDirectory()
{
    QTemporaryDir current;
    QVERIFY(QDir::setCurrent(current.path()));
    // The stale report has collide.nfo's contents, whose OS Name differs from report.nfo's, so the
    // check below tells which report was read.
    QVERIFY(QFile::copy(dataPath("collide.nfo"), current.filePath("systeminfo.nfo")));

    const QString log = m_tools.filePath("private.log");
    // The script writes its working directory and each argument to the log, one per line, then
    // copies the good report to the path given as $2.
    const QString tool = writeTool(m_tools, "private.sh",
        QStringLiteral("printf '%s\\n' \"$PWD\" \"$@\" > %1\ncp %2 \"$2\"")
            .arg(quoted(log), quoted(dataPath("report.nfo"))));
    qputenv(CSysInfo::ToolVariable, QFile::encodeName(tool));

    CSysInfo info;
    QCOMPARE(info.toolProgram(), tool);
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);
    QSignalSpy failed(&info, &CSysInfo::failed);
    info.load(QString());
    QVERIFY(ready.wait(kWaitMs));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(info.child("System Summary")->property("OS Name").toString(),
             QString("Microsoft Windows XP Professional"));

    const QStringList lines = readLines(log);
    // The working directory plus the tool's arguments, so toolArguments must yield four entries.
    QCOMPARE(lines.size(), 5);
    const QString workDir = lines.at(0);
    QVERIFY(workDir != current.path());
    // The report path handed to the tool lies inside the private directory.
    QCOMPARE(lines.mid(1), CSysInfo::toolArguments(workDir + "/systeminfo.nfo"));
    QVERIFY(!QFileInfo::exists(workDir));

    // Without a report of its own, the stale one is not read.
    writeTool(m_tools, "private.sh", "exit 0");
    info.load(QString());
    QVERIFY(failed.wait(kWaitMs));
    QCOMPARE(ready.count(), 1);
    // The tree from the first run was cleared before the failed run.
    QVERIFY(info.childNames().isEmpty());
}

// A second load while the first is pending or running starts no second tool;
// the running collection fills the tree.
void TestSysInfoTool::oneRunAtATime()
{
    const QString count = m_tools.filePath("count.log");
    const QString go = m_tools.filePath("go");
    QFile::remove(count);
    QFile::remove(go);
    // Counts its runs, then waits (at most a minute) until the test lets it
    // finish, so the third load below surely meets a running tool.
    CSysInfo info;
    // Each run appends one line to the count file, then polls for the go file at most 1200 times
    // every 0.05 s (60 s) before copying the report.
    info.setToolProgram(writeTool(m_tools, "count.sh",
        QStringLiteral("echo run >> %1\n"
                       "i=0; while [ ! -e %2 ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                       "cp %3 \"$2\"")
            .arg(quoted(count), quoted(go), quoted(dataPath("report.nfo")))));
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);
    QVERIFY(info.load(QString()));
    // This second load comes while the first is still pending and must not start a second tool.
    QVERIFY(info.load(QString()));
    // The count file appears only once the tool is running.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(count), kWaitMs);
    QVERIFY(info.load(QString()));
    QVERIFY(info.isCollecting());
    // Creating the go file releases the waiting script.
    QFile(go).open(QIODevice::WriteOnly);
    QVERIFY(ready.wait(kWaitMs));
    // Three loads gave exactly one run.
    QCOMPARE(readLines(count).size(), 1);
    QVERIFY(info.child("System Summary"));

    // Once idle, a new load runs the tool again.
    QVERIFY(info.load(QString()));
    QVERIFY(ready.wait(kWaitMs));
    QCOMPARE(readLines(count).size(), 2);
    QCOMPARE(ready.count(), 2);
}

void TestSysInfoTool::toolFailures_data()
{
    // Empty script rows point the tool at a path where no file exists.
    QTest::addColumn<QString>("script");   // empty: the tool does not exist
    QTest::addColumn<QString>("message");

    const QString good = quoted(dataPath("report.nfo"));
    // The report is written, yet a non-zero exit status alone makes the run fail.
    QTest::newRow("exit status") << QStringLiteral("cp %1 \"$2\"\nexit 3").arg(good) << "exit status 3";
    // The shell sends SIGKILL to itself after copying the report, so the run ends as a crash
    // despite the good report.
    QTest::newRow("crash") << QStringLiteral("cp %1 \"$2\"\nkill -KILL $$").arg(good) << "crashed";
    QTest::newRow("no report") << "exit 0" << "wrote no report";
    QTest::newRow("malformed report")
        << QStringLiteral("cp %1 \"$2\"").arg(quoted(dataPath("malformed.nfo"))) << "not well-formed";
    QTest::newRow("not a report")
        << QStringLiteral("cp %1 \"$2\"").arg(quoted(dataPath("notareport.xml"))) << "not a system information report";
    QTest::newRow("missing tool") << QString() << "not found";
    // The named interpreter does not exist, so the process fails to start.
    QTest::newRow("cannot be started") << "#!/nonexistent/interpreter\nexit 0" << "could not be started";
}

void TestSysInfoTool::toolFailures()
{
    QFETCH(QString, script);
    QFETCH(QString, message);

    CSysInfo info;
    // The data tag, with spaces replaced, gives every row a script file of its own.
    info.setToolProgram(script.isEmpty() ? m_tools.filePath("no-such-tool")
                                         : writeTool(m_tools, QString(QTest::currentDataTag()).replace(' ', '_'), script));
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);
    QSignalSpy failed(&info, &CSysInfo::failed);
    info.load(QString());
    QVERIFY(failed.wait(kWaitMs));
    QVERIFY2(failed.at(0).at(0).toString().contains(message), qPrintable(failed.at(0).at(0).toString()));
    // errorString keeps the same text that failed carried.
    QCOMPARE(info.errorString(), failed.at(0).at(0).toString());
    QCOMPARE(ready.count(), 0);
    QVERIFY(info.childNames().isEmpty());
    QVERIFY(!info.isCollecting());
}

void TestSysInfoTool::timeoutKillsTool()
{
    const QString pidFile = m_tools.filePath("sleeper.pid");
    CSysInfo info;
    // exec replaces the shell with sleep under the same process ID, so the ID written to the file
    // is the one the time-out must kill.
    info.setToolProgram(writeTool(m_tools, "sleeper.sh",
        QStringLiteral("echo $$ > %1\nexec sleep 600").arg(quoted(pidFile))));
    // No time-out until the tool has surely started, then a short one.
    info.setTimeout(0);
    QSignalSpy ready(&info, &CSysInfo::dataAvailable);
    QSignalSpy failed(&info, &CSysInfo::failed);
    info.load(QString());
    // Waits until the script has written its process ID, which proves the tool is running.
    QTRY_VERIFY_WITH_TIMEOUT(readLines(pidFile).size() == 1, kWaitMs);
    // A 100 ms time-out now ends the run long before the 600 s sleep.
    info.setTimeout(100);
    QVERIFY(failed.wait(kWaitMs));
    QVERIFY(failed.at(0).at(0).toString().contains("killed"));
    QCOMPARE(ready.count(), 0);
    QVERIFY(!info.isCollecting());

    const QStringList pid = readLines(pidFile);
    QCOMPARE(pid.size(), 1);
    bool ok = false;
    const pid_t tool = pid_t(pid.at(0).toInt(&ok));
    QVERIFY(ok && tool > 0);
    // Signal 0 only probes for the process; ESRCH means no such process exists any more, so the
    // tool was killed and has gone away.
    QCOMPARE(::kill(tool, 0), -1);
    QCOMPARE(errno, ESRCH);
}

QTEST_GUILESS_MAIN(TestSysInfoTool)
#include "tst_sysinfotool.moc"
