// The host console with the system core behind it: the session line in the
// system log, "system config", the user profile under the file tree, the
// debug echo, and the debug file system confined to its root.

#include "telnetclient.h"

#include "service/console/cconfigcommand.h"
#include "service/console/cconsolecommand.h"
#include "service/console/ccv740telnetconsole.h"
#include "service/console/cfsdumpcommand.h"
#include "service/console/csockettelnetserver.h"
#include "service/console/fscommands.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// Only a declaration is needed, since the echo slot is invoked with a null pointer of this type.
class CCvUsb;

namespace {

// QVERIFY2 may only be used in a void function, which is why this helper returns nothing. A failed
// open aborts the calling test with the path as message.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// It builds the console's failure line as it arrives over the telnet session, where lines end in
// "\r\n". The prompt that follows it is left to the caller.
QByteArray internalError(const QByteArray& line)
{
    return line + " ==>Internal error !!.\r\n";
}

} // namespace

// Each test gets its own temporary tree with root/filesystem/{configuration,backup}, a service
// rooted there, and a telnet server on its console. Tests talk to it through TelnetClient, and
// cleanup tears all of it down again.
class TestConsoleService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sessionLineInSystemLog();
    void systemConfigLists();
    void systemConfigChanges();
    void systemConfigKeepsStartupProperties();
    void userProfileUnderFileTree();
    void userProfileFromSystemLoopThread();
    void debugEcho();
    void fsNavigation();
    void debugTree_data();
    void debugTree();
    void fsDirListing();
    void fsDirFileLine_data();
    void fsDirFileLine();
    void fsDump();
    void fsDumpRefusesWhatIsNoRegularFile_data();
    void fsDumpRefusesWhatIsNoRegularFile();
    void fsDumpLongFile();
    void fsDumpShowsEveryByte();
    void fsConfinedToRoot_data();
    void fsConfinedToRoot();
    void fsWithoutService();

private:
    // It sends one line and reads up to the next "=>" prompt. Every expected answer therefore ends
    // in "=>".
    QByteArray run(const QByteArray& line) { return m_client->command(line, "=>"); }
    bool connectClient();

    // This is the process's working directory before any test. The fs commands move the working
    // directory, so cleanup restores it from here.
    QString m_startDir;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    QString m_fs;
    std::unique_ptr<CCv740Service> m_service;
    // The QPointer lets cleanup delete the server only if it still exists, and delete nothing
    // otherwise.
    QPointer<CSocketTelnetServer> m_server;
    std::unique_ptr<TelnetClient> m_client;
};

void TestConsoleService::initTestCase()
{
    // The program variant is set once for the whole run, before any service is built in init.
    setProgramVariant(ProgramVariant::HostService);
    m_startDir = QDir::currentPath();
}

void TestConsoleService::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    // The canonical path is used so that it compares equal to what QDir::currentPath() reports
    // once the fs commands have changed directory.
    m_root = QDir(m_tmp->path()).canonicalPath() + "/root";
    m_fs = m_root + "/filesystem";
    QVERIFY(QDir().mkpath(m_fs + "/configuration"));
    QVERIFY(QDir().mkpath(m_fs + "/backup"));
    // The working directory starts at the file tree, so "debug fs cd" first reports "/filesystem",
    // the tree seen from the root path.
    QVERIFY(QDir::setCurrent(m_fs));

    m_service.reset(new CCv740Service);
    // The root path is set before the debug commands are enabled, and every fs path typed in a
    // test is resolved beneath it.
    m_service->setProperty("rootPath", QVariant(m_root));
    m_service->setSyslogFile(m_fs + "/syslog.log");
    m_service->syslogNewSession();
    m_service->enableDebugCommands(true);
    // Port 0 is passed, and connectClient reads the port actually in use back through
    // serverPort().
    m_server = new CSocketTelnetServer(&m_service->console(), 0);
    QVERIFY(m_server->isListening());
}

void TestConsoleService::cleanup()
{
    // Teardown goes from the outside in: client, server, then service, because the server holds
    // the service's console. The working directory is restored before the temporary tree is
    // removed, so the process is never left inside it.
    m_client.reset();
    delete m_server.data();
    m_service.reset();
    QDir::setCurrent(m_startDir);
    m_tmp.reset();
}

bool TestConsoleService::connectClient()
{
    m_client.reset(new TelnetClient);
    if (!m_client->connectTo(m_server->serverPort()))
        return false;
    // A banner ending in the prompt shows the console is ready to take a line.
    const QByteArray banner = m_client->readBanner();
    return banner.endsWith("=>");
}

void TestConsoleService::sessionLineInSystemLog()
{
    QVERIFY(connectClient());
    // This log line is written once a client connects. The "]" closes the prefix that stands
    // before it.
    QVERIFY(m_service->syslogContents().contains("] Telnet session started\n"));
}

void TestConsoleService::systemConfigLists()
{
    m_service->setProperty("telnet_port", QVariant(QString("2323")));
    QVERIFY(connectClient());
    const QByteArray list = run("system config");
    // Names are padded to a 20-character column before ": ". For example, "telnet_port" has 11
    // characters followed by 9 blanks.
    QVERIFY2(list.startsWith("name                : Corvane USB devices management\r\n"),
             list.constData());
    QVERIFY(list.contains("rootPath            : " + m_root.toLatin1() + "\r\n"));
    QVERIFY(list.contains("telnet_port         : 2323\r\n"));
    QVERIFY(list.endsWith("\r\n=>"));
}

void TestConsoleService::systemConfigChanges()
{
    m_service->setProperty("dbgtrace", QVariant(QString("off")));
    QVERIFY(connectClient());
    QSignalSpy changed(m_service->console().configCommand(), &CConfigCommand::configChanged);

    // Setting the value it already has emits no configChanged.
    QCOMPARE(run("system config dbgtrace=off"), QByteArray("=>"));
    QCOMPARE(changed.count(), 0);

    QCOMPARE(run("system config dbgtrace=enabled"), QByteArray("=>"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QString("dbgtrace"));
    QCOMPARE(m_service->property("dbgtrace").toString(), QString("enabled"));

    run("env set var=v value=later");
    // "$v" is substituted from the env variable set on the previous line before config stores it.
    QCOMPARE(run("system config dbgtrace=$v"), QByteArray("=>"));
    QCOMPARE(m_service->property("dbgtrace").toString(), QString("later"));

    // A name the service does not have becomes a new setting, silently.
    changed.clear();
    // A new name is stored as a property but emits no configChanged. Only a change to an existing
    // value emits it.
    QCOMPARE(run("system config newkey=5"), QByteArray("=>"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_service->property("newkey").toString(), QString("5"));

    // A setting given without value is emptied.
    QCOMPARE(run("system config newkey"), QByteArray("=>"));
    QCOMPARE(m_service->property("newkey").toString(), QString());
}

void TestConsoleService::systemConfigKeepsStartupProperties()
{
    QVERIFY(connectClient());
    // Startup properties are refused with an explanatory line and the invalid-parameter result,
    // and the property keeps its value.
    QCOMPARE(run("system config rootPath=/tmp"),
             QByteArray("rootPath is set at start-up and cannot be changed here.\r\n"
                        "system config rootPath=/tmp ==>Invalid parameter.\r\n=>"));
    QCOMPARE(m_service->property("rootPath").toString(), m_root);
    QCOMPARE(run("system config dbgtrace=on configFile=x"),
             QByteArray("configFile is set at start-up and cannot be changed here.\r\n"
                        "system config dbgtrace=on configFile=x ==>Invalid parameter.\r\n=>"));
    // The words before the refused one have taken effect.
    QCOMPARE(m_service->property("dbgtrace").toString(), QString("on"));
    // The refused name is not created either.
    QVERIFY(!m_service->hasProperty("configFile"));
}

void TestConsoleService::userProfileUnderFileTree()
{
    CCv740TelnetConsole& console = m_service->console();
    // The profile path is derived from the file tree under the root path, not from the working
    // directory.
    QCOMPARE(console.userProfilePath(), m_fs + "/configuration/user.ini");
    QVERIFY(console.loadUserProfile()); // no file: nothing, true
    QVERIFY(!console.hasProperty("FROMPROFILE"));

    // Under the "[ env.ini ]" section the line "set ..." is run as "env set". The quotes keep "yes
    // it is" as one value.
    writeFile(m_fs + "/configuration/user.ini",
              "[ env.ini ]\r\nset var=FROMPROFILE value=\"yes it is\"\r\n");
    QVERIFY(console.loadUserProfile());
    QVERIFY(connectClient());
    QCOMPARE(run("env get var=FROMPROFILE"), QByteArray("yes it is\r\n=>"));
}

void TestConsoleService::userProfileFromSystemLoopThread()
{
    writeFile(m_fs + "/configuration/user.ini",
              "[ env.ini ]\r\nset var=FROMLOOP value=1\r\n");
    CCv740TelnetConsole& console = m_service->console();
    bool result = false;
    // loadUserProfile is called from a thread other than the test's. It must still return true.
    std::unique_ptr<QThread> thread(QThread::create([&]() { result = console.loadUserProfile(); }));
    thread->start();
    QVERIFY(thread->wait(20000));
    QVERIFY(result);
    // The value is polled rather than compared once. It is only required to appear within 20
    // seconds while the test's event loop runs.
    QTRY_COMPARE_WITH_TIMEOUT(console.envVariable("FROMLOOP"), QString("1"), 20000);
}

void TestConsoleService::debugEcho()
{
    QVERIFY(connectClient());
    // A char array is used because the slot takes a writable char*.
    char text[] = "echo line\n";
    CCv740TelnetConsole* console = &m_service->console();
    QVERIFY(QMetaObject::invokeMethod(console, "slotKDSLEchoString", Qt::DirectConnection,
                                      Q_ARG(CCvUsb*, nullptr), Q_ARG(char*, text)));
    // With dbgtrace unset, the echo sends nothing to the client.
    QCOMPARE(m_client->drain(), QByteArray());
    m_service->setProperty("dbgtrace", QVariant(QString("enabled")));
    QVERIFY(QMetaObject::invokeMethod(console, "slotKDSLEchoString", Qt::DirectConnection,
                                      Q_ARG(CCvUsb*, nullptr), Q_ARG(char*, text)));
    // With dbgtrace "enabled" the text reaches the client, and its "\n" arrives as "\r\n".
    QCOMPARE(m_client->readUntil("echo line\r\n"), QByteArray("echo line\r\n"));
}

void TestConsoleService::fsNavigation()
{
    QVERIFY(connectClient());
    QCOMPARE(run("debug fs cd"), QByteArray("Current directory = /filesystem\r\n=>"));
    // From /filesystem, ".." would reach the root path itself, which the fs commands refuse as a
    // directory.
    QCOMPARE(run("debug fs cd dir=.."),
             "Directory does not exist [..]\r\n" + internalError("debug fs cd dir=..") + "=>");
    QCOMPARE(run("debug fs cd dir=configuration"), QByteArray("=>"));
    QCOMPARE(run("debug fs cd"),
             QByteArray("Current directory = /filesystem/configuration\r\n=>"));
    QCOMPARE(run("debug fs cd dir=.."), QByteArray("=>"));
    QCOMPARE(QDir::currentPath(), m_fs);
    // The same absolute path is accepted twice in a row, because a leading "/" is resolved from
    // the root, not from the current directory.
    QCOMPARE(run("debug fs cd dir=/filesystem/configuration"), QByteArray("=>"));
    QCOMPARE(run("debug fs cd dir=/filesystem/configuration"), QByteArray("=>"));
    QCOMPARE(QDir::currentPath(), m_fs + "/configuration");
    // A failed cd keeps the previous working directory.
    QCOMPARE(run("debug fs cd dir=nowhere"),
             "Failed to set current dir to nowhere\r\n"
                 + internalError("debug fs cd dir=nowhere") + "=>");
    QCOMPARE(QDir::currentPath(), m_fs + "/configuration");
}

// The debug group as the system core adds it: every node a child of the
// console, with its description and parameters ("name|syntax|description|m
// or o").
void TestConsoleService::debugTree_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("parameter");

    QTest::newRow("debug") << "debug" << true << "debug" << QString();
    QTest::newRow("debug fs") << "debug fs" << true << "Virtual file system" << QString();
    QTest::newRow("debug fs dir") << "debug fs dir" << false
                                  << "Displays a list of files and subdirs in the file system."
                                  << QString();
    QTest::newRow("debug fs cd") << "debug fs cd" << false
                                 << "Displays the name of or changes the current directory."
                                 << "dir|dir=<path>|Path to change to.|o";
    QTest::newRow("debug fs dump") << "debug fs dump" << false
                                   << "Dump content of a ini or tpl file."
                                   << "file|file=<file name>|File name|m";
}

void TestConsoleService::debugTree()
{
    QFETCH(QString, path);
    QFETCH(bool, group);
    QFETCH(QString, description);
    QFETCH(QString, parameter);

    CConsoleObject* node = &m_service->console();
    // The lookup walks name by name from the console. Once a name is missing the node stays null,
    // and the cast below fails the row.
    for (const QString& name : path.split(' '))
        node = node ? node->findCommand(name) : nullptr;
    CConsoleCommand* command = qobject_cast<CConsoleCommand*>(node);
    QVERIFY2(command, qPrintable(path));
    QCOMPARE(command->isGroup(), group);
    QCOMPARE(command->description(), description);
    QCOMPARE(command->objectName(), path.section(' ', -1));
    // Even the nested entries such as "debug fs cd" have the console itself as QObject parent, not
    // their group.
    QCOMPARE(command->parent(), static_cast<QObject*>(&m_service->console()));

    QStringList declared;
    // Each declared parameter is flattened to name|syntax|description|m or o. The rows expect at
    // most one.
    for (auto it = command->parameters().constBegin(); it != command->parameters().constEnd(); ++it)
        declared << it.key() + '|' + it.value().syntax() + '|' + it.value().description() + '|'
                        + (it.value().isMandatory() ? 'm' : 'o');
    QCOMPARE(declared, parameter.isEmpty() ? QStringList() : QStringList(parameter));
}

void TestConsoleService::fsDirListing()
{
    writeFile(m_fs + "/configuration/user.ini", "[ env.ini ]\r\n");
    writeFile(m_fs + "/configuration/x.tar.ini", "abc");
    QVERIFY(connectClient());

    const QByteArray root = run("debug fs dir");
    // Directories come first in brackets, and "[..]" is left out at the root.
    QVERIFY2(root.startsWith("[.]\r\n[backup]\r\n[configuration]\r\n"), root.constData());
    QVERIFY(!root.contains("[..]"));
    QVERIFY(root.contains("syslog.log\t\t"));
    // ".", "..", backup, configuration and the log; one less at the root.
    QVERIFY2(root.endsWith("\t4 vfs objects\r\n\r\n=>"), root.constData());

    run("debug fs cd dir=configuration");
    const QByteArray sub = run("debug fs dir");
    // user.ini holds "[ env.ini ]\r\n", 11 + 2 = 13 bytes. The count is ".", "..", user.ini and
    // x.tar.ini, 4 objects.
    QVERIFY2(sub.startsWith("[.]\r\n[..]\r\nuser.ini\t\t13 bytes\t\t"), sub.constData());
    QVERIFY(sub.contains("\r\nx.tar.ini\t\t3 bytes\t\t"));
    QVERIFY(sub.endsWith("\t4 vfs objects\r\n\r\n=>"));
}

void TestConsoleService::fsDirFileLine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("base and extension") << "user.ini" << QByteArray("user.ini");
    QTest::newRow("extension from the first point") << "x.tar.ini" << QByteArray("x.tar.ini");
    // A name without extension is still shown with its point, so "README" lists as "README.".
    QTest::newRow("no extension keeps the point") << "README" << QByteArray("README.");
}

// A file's line: base name, point, complete extension, size and time.
void TestConsoleService::fsDirFileLine()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, shown);
    const QString path = m_fs + "/configuration/" + file;
    writeFile(path, "12345");
    QVERIFY(connectClient());
    run("debug fs cd dir=configuration");

    // The expected line is built from the file's own modification time. The format is whatever
    // Qt::TextDate gives.
    const QByteArray line = shown + "\t\t5 bytes\t\t"
                            + QFileInfo(path).lastModified().toString(Qt::TextDate).toLatin1()
                            + "\r\n";
    const QByteArray listing = run("debug fs dir");
    QVERIFY2(listing.contains("\r\n" + line), listing.constData());
    // The count is ".", ".." and the one file, 3 objects.
    QVERIFY(listing.endsWith("\t3 vfs objects\r\n\r\n=>"));
}

void TestConsoleService::fsDump()
{
    writeFile(m_fs + "/configuration/user.ini", "[ env.ini ]\nset var=A value=1\n");
    writeFile(m_fs + "/configuration/x.tar.ini", "abc");
    writeFile(m_fs + "/configuration/notes.txt", "abc");
    QVERIFY(connectClient());

    QCOMPARE(run("debug fs dump file=/filesystem/configuration/user.ini"),
             QByteArray("[ env.ini ]\r\nset var=A value=1\r\n=>"));
    run("debug fs cd dir=configuration");
    QCOMPARE(run("debug fs dump file=user.ini"),
             QByteArray("[ env.ini ]\r\nset var=A value=1\r\n=>"));
    // Like notes.txt, x.tar.ini is refused although its name ends in ".ini".
    QCOMPARE(run("debug fs dump file=x.tar.ini"),
             "Is not a file object x.tar.ini\r\n" + internalError("debug fs dump file=x.tar.ini")
                 + "=>");
    QCOMPARE(run("debug fs dump file=notes.txt"),
             "Is not a file object notes.txt\r\n" + internalError("debug fs dump file=notes.txt")
                 + "=>");
    QCOMPARE(run("debug fs dump file=missing.ini"),
             "File does not exists missing.ini\r\n"
                 + internalError("debug fs dump file=missing.ini") + "=>");
    // A missing mandatory file is caught before the body runs, with no "Is not a file object"
    // line.
    QCOMPARE(run("debug fs dump"),
             QByteArray("debug fs dump ==>Missing parameter.\r\n=>"));
}

void TestConsoleService::fsDumpRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("a directory") << false;
    QTest::newRow("a named pipe (never opened)") << true;
}

void TestConsoleService::fsDumpRefusesWhatIsNoRegularFile()
{
    QFETCH(bool, fifo);
    const QString path = m_fs + "/configuration/thing.ini";
    // The FIFO is created with mode 0600. It must be refused without ever being opened, since
    // opening a FIFO for reading blocks until a writer appears.
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));
    QVERIFY(connectClient());

    const QByteArray line = "debug fs dump file=/filesystem/configuration/thing.ini";
    QCOMPARE(run(line), "Is not a file object /filesystem/configuration/thing.ini\r\n"
                            + internalError(line) + "=>");
}

// A line longer than a read piece comes out whole; a dump ends, with a
// note, at the first line end past its byte limit.
void TestConsoleService::fsDumpLongFile()
{
    // The first line is 10001 bytes, longer than a single read piece, and must still come out
    // whole.
    QByteArray content = QByteArray(10000, 'L') + '\n';
    while (content.size() <= CFsDumpCommand::MaxDumpBytes + 4096)
        content += QByteArray(1023, 'a' + content.size() % 26) + '\n';
    writeFile(m_fs + "/configuration/big.tpl", content);
    QVERIFY(connectClient());

    // The cut is the first '\n' at or after index MaxDumpBytes - 1. The dump therefore ends with
    // the whole line that crosses the limit, not at the limit itself.
    const int cut = content.indexOf('\n', int(CFsDumpCommand::MaxDumpBytes) - 1) + 1;
    QByteArray expected = content.left(cut);
    expected.replace("\n", "\r\n");
    expected += "\r\nOutput stopped after 1048576 bytes.\r\n=>";
    QCOMPARE(run("debug fs dump file=/filesystem/configuration/big.tpl"), expected);
}

// NUL and other control bytes of a file are shown as they stand; none of
// them ends the line or the dump.
void TestConsoleService::fsDumpShowsEveryByte()
{
    // The explicit size of 13 is needed because the literal holds NUL bytes, which would otherwise
    // end the array at the first one.
    const QByteArray content("a\0b\x01\xff\n\0\nlast\n", 13);
    writeFile(m_fs + "/configuration/bytes.ini", content);
    QVERIFY(connectClient());

    // Only '\n' changes, to "\r\n", for 16 bytes in all. NUL, 0x01 and 0xff pass through
    // untouched.
    QByteArray expected = content;
    expected.replace("\n", "\r\n");
    QCOMPARE(run("debug fs dump file=/filesystem/configuration/bytes.ini"), expected + "=>");
}

void TestConsoleService::fsConfinedToRoot_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("cd to the root path") << QByteArray("debug fs cd dir=/")
                                         << QByteArray("Directory does not exist [/]");
    QTest::newRow("cd above the root")
        << QByteArray("debug fs cd dir=../..") << QByteArray("Directory does not exist [../..]");
    QTest::newRow("cd through a link out")
        << QByteArray("debug fs cd dir=out") << QByteArray("Directory does not exist [out]");
    QTest::newRow("dump above the root")
        << QByteArray("debug fs dump file=/../secret.ini")
        << QByteArray("File does not exists /../secret.ini");
    QTest::newRow("dump through a link out")
        << QByteArray("debug fs dump file=link.ini") << QByteArray("File does not exists link.ini");
}

void TestConsoleService::fsConfinedToRoot()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, message);

    // secret.ini sits in the temporary directory, above root/filesystem and outside the root path.
    writeFile(m_tmp->path() + "/secret.ini", "secret");
    QVERIFY(QFile::link(m_tmp->path() + "/secret.ini", m_fs + "/configuration/link.ini"));
    // "out" links from inside the tree to the temporary directory, which lies above the root.
    QVERIFY(QFile::link(m_tmp->path(), m_fs + "/configuration/out"));
    QVERIFY(connectClient());
    run("debug fs cd dir=configuration");

    const QByteArray answer = run(line);
    QCOMPARE(answer, message + "\r\n" + internalError(line) + "=>");
    // Besides the exact answer, the file's contents must not appear anywhere in it.
    QVERIFY(!answer.contains("secret\r\n"));
    // A refused cd keeps the working directory set just above.
    QCOMPARE(QDir::currentPath(), m_fs + "/configuration");
}

void TestConsoleService::fsWithoutService()
{
    CCv740TelnetConsole console;
    // The console has no service behind it, so the fs commands have no root path to work from.
    fscommands::addDebugCommands(&console);
    CSocketTelnetServer server(&console, 0);
    TelnetClient client;
    QVERIFY(client.connectTo(server.serverPort()));
    client.readBanner();
    // Without a root, cd, dir and dump succeed silently and print nothing.
    QCOMPARE(client.command("debug fs cd dir=/", "=>"), QByteArray("=>"));
    QCOMPARE(client.command("debug fs dir", "=>"), QByteArray("=>"));
    QCOMPARE(client.command("debug fs dump file=a.ini", "=>"), QByteArray("=>"));
    // The missing mandatory parameter is still reported, because it is checked before any body
    // runs.
    QCOMPARE(client.command("debug fs dump", "=>"),
             QByteArray("debug fs dump ==>Missing parameter.\r\n=>"));
}

QTEST_MAIN(TestConsoleService)
#include "tst_consoleservice.moc"
