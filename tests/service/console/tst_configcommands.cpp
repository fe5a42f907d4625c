// The config group as a telnet client sees it: named backups of the
// configuration saved, loaded and listed, names confined to plain names.

#include "servicefixture.h"

#include "service/console/ccv740telnetconsole.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using namespace servicefixture;

namespace {

// A host console without a service behind a telnet listener, one client
// connected, run in a fresh temporary directory holding the subdirectory
// made by setUp; the former current directory comes back when it goes.
struct BareConsole
{
    // The body runs before any member is destroyed, so the former current directory is back before
    // dir removes the temporary tree. startDir stays empty when setUp failed before recording it,
    // and then nothing is restored because the current directory was never changed.
    ~BareConsole()
    {
        if (!startDir.isEmpty())
            QDir::setCurrent(startDir);
    }

    // Steps stop at the first failure. subdir is appended straight to the temporary path, so it
    // must begin with a slash: "/backup/kept" becomes <tmp>/backup/kept.
    bool setUp(const QString& subdir)
    {
        if (!dir.isValid() || !QDir().mkpath(dir.path() + subdir))
            return false;
        // Recorded before the change, so the destructor can return to it even if the change below
        // fails.
        startDir = QDir::currentPath();
        if (!QDir::setCurrent(dir.path()))
            return false;
        // The server gets the console built just above, and the port it reports is read back for
        // the client.
        server.reset(new CSocketTelnetServer(&console, 0));
        if (!client.connectTo(server->serverPort()))
            return false;
        // The banner is consumed here so that the first command's answer holds only that command's
        // output.
        client.readBanner();
        return true;
    }

    // Members are destroyed in reverse order: client, then server, then the console the server
    // uses, and the temporary directory last.
    QTemporaryDir dir;
    QString startDir;
    CCv740TelnetConsole console;
    std::unique_ptr<CSocketTelnetServer> server;
    TelnetClient client;
};

} // namespace

// init gives every test its own ServiceFixture, and cleanup drops it, so no state carries over
// from one test to the next.
class TestConfigCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveWritesBackupAndKeepsMainFile();
    void refusedNames_data();
    void refusedNames();
    void loadAppliesBackup();
    void loadOfUnloadableBackupChangesNothing_data();
    void loadOfUnloadableBackupChangesNothing();
    void listShowsBackupDirectoriesByName();
    void listWithoutBackups();
    void backupsFollowCurrentDirectory();
    void listWithoutService();
    void saveAndLoadWithoutService();

private:
    bool setUp(const QByteArray& xml);
    QByteArray run(const QByteArray& line) { return m_fx->run(line); }
    // For example, backup("snap") gives <fs>/backup/snap/<ConfigName>, the file a config save of
    // that name writes.
    QString backup(const QString& name) const
    {
        return m_fx->fs + "/backup/" + name + "/" + ServiceFixture::ConfigName;
    }
    static QByteArray listRow(const QString& dir);

    std::unique_ptr<ServiceFixture> m_fx;
};

void TestConfigCommands::init()
{
    m_fx.reset(new ServiceFixture);
}

void TestConfigCommands::cleanup()
{
    m_fx.reset();
}

// The fixture's error text is logged, so a failed QVERIFY(setUp(...)) shows why it failed.
bool TestConfigCommands::setUp(const QByteArray& xml)
{
    const bool ok = m_fx->setUp(xml);
    if (!ok)
        qWarning("%s", qPrintable(m_fx->error));
    return ok;
}

// Builds one row of config list: a tab, the name padded to 30 and never cut, " - ", the
// last-modified time in QDateTime's default text, then CRLF. For example, "gamma" gets 25 blanks
// after it.
QByteArray TestConfigCommands::listRow(const QString& dir)
{
    const QFileInfo info(dir);
    return "\t" + info.fileName().toLatin1().leftJustified(30, ' ') + " - "
           + info.lastModified().toString().toLatin1() + "\r\n";
}

void TestConfigCommands::saveWritesBackupAndKeepsMainFile()
{
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    // Read before the save so that the last check can prove the main configuration file was left
    // alone.
    const QByteArray main = readFile(m_fx->configPath);
    // The setting changes only in memory, so finding "snap" in the backup shows the save writes
    // the live document and not a copy of the file.
    QCOMPARE(run("system config dbgtrace=snap"), QByteArray("=>"));

    QCOMPARE(run("config save filename=snap"), QByteArray("=>"));
    const QByteArray saved = readFile(backup("snap"));
    QVERIFY(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    QVERIFY(saved.contains("<configuration>"));
    QVERIFY(hasSetting(saved, "dbgtrace", "snap"));
    QCOMPARE(readFile(m_fx->configPath), main);

    // Saving the same name again appends a second repair line.
    QCOMPARE(run("config save filename=snap"), QByteArray("=>"));
    // One repair line names the configuration file, then the encoded path of the main file. Two
    // saves give the same line twice.
    const QByteArray line = QByteArray(ServiceFixture::ConfigName) + ','
                            + QFile::encodeName(m_fx->configPath) + '\n';
    QCOMPARE(readFile(m_fx->fs + "/backup/snap/store.repair"), line + line);
}

void TestConfigCommands::refusedNames_data()
{
    QTest::addColumn<QByteArray>("line");
    // Each name is tried with both commands, and the row names carry the command, as in "save
    // parent".
    for (const char* command : {"save", "load"}) {
        const QByteArray prefix = QByteArray("config ") + command + " filename=";
        QTest::addRow("%s parent", command) << prefix + "..";
        QTest::addRow("%s above", command) << prefix + "../escaped";
        QTest::addRow("%s absolute", command) << prefix + "/tmp";
        QTest::addRow("%s sub-directory", command) << prefix + "default/x";
        QTest::addRow("%s hidden", command) << prefix + ".hidden";
        // The line ends right after "filename=", so the name is given but empty.
        QTest::addRow("%s empty", command) << prefix;
        QTest::addRow("%s blank", command) << prefix + "\"a b\"";
    }
    // The name is valid, but the parameter is spelled "file" and not "filename".
    QTest::newRow("load by the syntax text's name") << QByteArray("config load file=default");
}

void TestConfigCommands::refusedNames()
{
    QFETCH(QByteArray, line);
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    // A snapshot of the backup folder, taken to show the refused command adds or removes nothing
    // there.
    const QStringList before = QDir(m_fx->fs + "/backup").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QCOMPARE(run(line), invalidParameter(line) + "=>");
    QCOMPARE(QDir(m_fx->fs + "/backup").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFileInfo::exists(m_fx->fs + "/escaped"));
    QVERIFY(!QFileInfo::exists(m_fx->fs + "/backup/default/x"));
    // The setting is unchanged, so a refused load applied nothing.
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("off"));
}

void TestConfigCommands::loadAppliesBackup()
{
    QVERIFY(setUp(configXml({{"dbgtrace", "one"}})));
    QCOMPARE(run("config save filename=first"), QByteArray("=>"));
    QCOMPARE(run("system config dbgtrace=two"), QByteArray("=>"));
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("two"));

    QCOMPARE(run("config load filename=first"), QByteArray("=>"));
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("one"));

    // The default backup made at the first start holds the first file.
    QCOMPARE(run("system config dbgtrace=three"), QByteArray("=>"));
    // The fixture's start made backup/default from the first file, which still says "one" after
    // the later changes.
    QCOMPARE(run("config load filename=default"), QByteArray("=>"));
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("one"));
}

void TestConfigCommands::loadOfUnloadableBackupChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing backup") << QByteArray();
    QTest::newRow("not well-formed") << QByteArray("<configuration><service>");
    QTest::newRow("wrong root") << QByteArray("<other/>");
}

void TestConfigCommands::loadOfUnloadableBackupChangesNothing()
{
    QFETCH(QByteArray, content);
    QVERIFY(setUp(configXml({{"dbgtrace", "off"}})));
    if (!content.isNull()) {
        QVERIFY(QDir().mkpath(m_fx->fs + "/backup/bad"));
        QVERIFY(writeFile(backup("bad"), content));
    }
    // A load that applied anything would overwrite "kept", so checking it afterwards shows the
    // failed load changed nothing.
    QCOMPARE(run("system config dbgtrace=kept"), QByteArray("=>"));

    QCOMPARE(run("config load filename=bad"),
             "Failed to load configuration bad\r\n" + internalError("config load filename=bad")
                 + "=>");
    QCOMPARE(m_fx->service->property("dbgtrace").toString(), QString("kept"));
    // Later saves still write the document in use.
    QCOMPARE(run("config save filename=after"), QByteArray("=>"));
    QVERIFY(hasSetting(readFile(backup("after")), "dbgtrace", "kept"));
    // But not over the backup file that failed to load.
    if (!content.isNull()) {
        QCOMPARE(run("config save filename=bad"),
                 "Failed to save configuration bad\r\n" + internalError("config save filename=bad")
                     + "=>");
        // The refused save leaves the unreadable file byte for byte as it was written.
        QCOMPARE(readFile(backup("bad")), content);
    }
}

void TestConfigCommands::listShowsBackupDirectoriesByName()
{
    QVERIFY(setUp(configXml({})));
    QCOMPARE(run("config save filename=gamma"), QByteArray("=>"));
    QCOMPARE(run("config save filename=Alpha"), QByteArray("=>"));
    // A directory made by hand counts as a backup even though it holds no configuration file.
    QVERIFY(QDir().mkpath(m_fx->fs + "/backup/beta"));
    // Plain files are no backups.
    QVERIFY(writeFile(m_fx->fs + "/backup/Zfile", "x"));

    const QString dir = m_fx->fs + "/backup/";
    // Zfile would fall between Alpha and beta by byte order, so its absence shows plain files are
    // skipped. default comes from the fixture's start.
    QCOMPARE(run("config list"),
             "Configuration file(s):\r\n" + listRow(dir + "Alpha") + listRow(dir + "beta")
                 + listRow(dir + "default") + listRow(dir + "gamma") + "\r\n=>");
}

void TestConfigCommands::listWithoutBackups()
{
    QVERIFY(setUp(configXml({})));
    // The backup folder still exists but is empty, which gives only the header, a blank line and
    // the prompt.
    QVERIFY(QDir(m_fx->fs + "/backup/default").removeRecursively());
    QCOMPARE(run("config list"), QByteArray("Configuration file(s):\r\n\r\n=>"));
}

void TestConfigCommands::backupsFollowCurrentDirectory()
{
    QVERIFY(setUp(configXml({{"debug", "enabled"}})));
    QCOMPARE(run("debug fs cd dir=configuration"), QByteArray("=>"));
    QCOMPARE(run("config list"), QByteArray("Configuration file(s):\r\n\r\n=>"));
    QCOMPARE(run("config save filename=here"), QByteArray("=>"));
    QVERIFY(QFileInfo::exists(m_fx->fs + "/configuration/backup/here/" + ServiceFixture::ConfigName));
    QCOMPARE(run("config list"),
             "Configuration file(s):\r\n" + listRow(m_fx->fs + "/configuration/backup/here")
                 + "\r\n=>");
}

void TestConfigCommands::listWithoutService()
{
    BareConsole bare;
    // No service is running, yet list reads backup folders in the current directory, here the
    // temporary one.
    QVERIFY(bare.setUp("/backup/kept"));
    const QByteArray answer = bare.client.command("config list", "=>");
    QCOMPARE(answer,
             "Configuration file(s):\r\n" + listRow(bare.dir.path() + "/backup/kept") + "\r\n=>");
}

void TestConfigCommands::saveAndLoadWithoutService()
{
    BareConsole bare;
    QVERIFY(bare.setUp("/backup"));
    const QByteArray saved = bare.client.command("config save filename=x", "=>");
    const QByteArray loaded = bare.client.command("config load filename=x", "=>");
    const QStringList entries =
        QDir(bare.dir.path() + "/backup").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(saved, QByteArray("=>"));
    QCOMPARE(loaded, QByteArray("=>"));
    // Both commands answer only the prompt, and the backup folder stays empty, so nothing was
    // saved.
    QVERIFY(entries.isEmpty());
}

QTEST_MAIN(TestConfigCommands)
#include "tst_configcommands.moc"
