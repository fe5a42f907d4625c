/*
 * Tests the host service core. The tests cover how the settings switch the telnet, diagnostics and
 * host-peer servers, how the configuration file, its filesystem tree and named backups are written
 * and restored, the system log, the start and stop of the system loop, and the ATM phonebook and
 * interface tables. Each test gets a fresh temporary root directory. There makeService writes the
 * configuration, installs server factories that only record events, and opens the file;
 * configureService then runs configure. cleanup removes the sync hook, destroys the service,
 * delivers deferred deletes and restores the working directory.
 */
#include "platform/ravonlib/ravonsim.h"
#include "platform/safefile/csafefile.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "tests/platform/safefile/filetree.h"

#include <QDir>
#include <QDirIterator>
#include <QDomElement>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The configuration file name is used in the temporary root, inside backup folders and as the
// first field of each store.repair line.
const char* const Config = "cv740srv.config";

// A missing or unreadable file reads as empty, so a comparison with expected content fails instead
// of aborting.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // This returns true only when the whole array was written; Truncate removes any longer earlier
    // content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Builds the document with each setting as a property element under service, in list order. Names
// and values go in without escaping, so the tests pass plain text only.
QByteArray configXml(const QList<QPair<QString, QString>>& settings)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n <service>\n";
    for (const auto& s : settings)
        xml += "  <property name=\"" + s.first.toUtf8() + "\" value=\"" + s.second.toUtf8() + "\"/>\n";
    xml += " </service>\n</configuration>\n";
    return xml;
}

// Server stand-ins that only record how they were made.
CServerFactory standIns(QStringList* events)
{
    // Each factory records its port and address as text and returns a plain QTcpServer parented to
    // the owner the service passes, so the servers go away with their parent or with a deferred
    // delete.
    CServerFactory factory;
    factory.telnet = [events](CCv740TelnetConsole*, quint16 port, const QHostAddress& address,
                              QObject* owner) -> QObject* {
        events->append(QStringLiteral("telnet %1 %2").arg(QString::number(port), address.toString()));
        QObject* server = new QTcpServer(owner);
        server->setObjectName(QStringLiteral("telnet"));
        return server;
    };
    factory.diagnostics = [events](quint16 port, const QHostAddress& address, QObject* parent) -> QObject* {
        events->append(QStringLiteral("diagnostics %1 %2").arg(QString::number(port), address.toString()));
        return new QTcpServer(parent);
    };
    factory.winhost = [events](const QHostAddress& address, QObject* parent) -> QObject* {
        events->append(QStringLiteral("winhost %1").arg(address.toString()));
        return new QTcpServer(parent);
    };
    return factory;
}

// Binding port 0 on loopback makes the system pick a free port; serverPort returns 0 if listen
// failed, and the probe closes as it goes out of scope.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Servers released with deleteLater are destroyed here, so QPointer and child-count checks see
// them gone.
void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Directories synced by the saves (canonical paths), through the test hook;
// a sync of g_failDirectory fails with EIO.
QStringList g_synced;
QString g_failDirectory;

// CSafeFile calls this hook for each directory sync. Canonical paths make the comparison with
// g_failDirectory and the expected paths exact. Returning EIO makes that one sync fail.
int recordDirectorySync(const QString& directory)
{
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    g_synced.append(canonical);
    return canonical == g_failDirectory ? EIO : 0;
}

QString fileAttributes(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    // Gives uid:gid and the permission bits in octal, for example "0:0 644", or "missing" when
    // stat fails.
    return QStringLiteral("%1:%2 %3").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode & 07777, 0, 8);
}

} // namespace

class tst_ServiceCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setProgramVariant(ProgramVariant::HostService);
        // No modem: the system loop's scans find nothing to log here.
        QVERIFY(ravonsim::loadScenarioText("<ravonlib></ravonlib>"));
    }
    void init();
    void cleanup();

    void switchesFollowSettingsInFileOrder_data();
    void switchesFollowSettingsInFileOrder();
    void reconfigureWithSameValuesSwitchesNothing();
    void switchingOffRetiresTheServer();
    void writeBackUpdatesOnlyTheNamedElement();
    void debugSwitchAddsAndRemovesTheGroup();
    void telnetListenerIsReplacedOnTheSamePort();

    void fileTreeAndDefaultBackupOnFirstStart();
    void fileTreeFailureLeavesWorkingDirectory_data();
    void fileTreeFailureLeavesWorkingDirectory();
    void configurationThatFailedToLoadIsNeverOverwritten_data();
    void configurationThatFailedToLoadIsNeverOverwritten();
    void configurationThatIsNoRegularFileIsNotCopied();

    void reloadReplacesOnlyALoadableConfiguration();
    void backupNames_data();
    void backupNames();
    void saveAppendsRepairLinesAndWritesBackup();
    void restoreAppliesBackupAndSavesKeepMainPath();
    void failedRestoreChangesNothing_data();
    void failedRestoreChangesNothing();
    void saveSyncsEveryDirectoryItChanges_data();
    void saveSyncsEveryDirectoryItChanges();
    void failedSaveLeavesTheTreeAsItWas_data();
    void failedSaveLeavesTheTreeAsItWas();
    void saveKeepsOwnerGroupAndMode();
    void restoreCopyIsNeverOverwritten();
    void defaultBackupIsMadeWhenItsFileIsMissing_data();
    void defaultBackupIsMadeWhenItsFileIsMissing();
    void saveNeverWritesThroughALinkInTheBackupTree_data();
    void saveNeverWritesThroughALinkInTheBackupTree();

    void syslogLinesAndSessions();
    void syslogFromManyThreadsKeepsEveryLine();
    void syslogDoesNotFollowSymlink();
    void syslogStartupLinesOpenTheFirstSession();

    void stopEventSetsStopFlag();
    void systemLoopLogsStartAndShutdownInOrder_data();
    void systemLoopLogsStartAndShutdownInOrder();

    void phonebookRules();
    void atmInterfaceRules();
    void atmFlushReleasesOnlyDestinations();

private:
    // A service with its configuration file written into the temporary
    // directory (the root path) and stand-in servers.
    void makeService(const QByteArray& xml, bool realServers = false);
    // Hands configure the /configuration node of the loaded document. The tests expect 0 on
    // success and 1 when the file tree cannot be made.
    int configureService();
    // A setting changed as the console changes it: the property, then the
    // service told of it.
    void changeSetting(const char* name, const QString& value);
    QString path(const QString& relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CCv740Service> m_service;
    QStringList m_events;
    // configure changes the process working directory, so init saves it and cleanup restores it.
    QString m_savedCwd;
};

void tst_ServiceCore::init()
{
    m_savedCwd = QDir::currentPath();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_events.clear();
}

void tst_ServiceCore::cleanup()
{
    // The hook and globals are cleared before the service goes. Deferred deletes run while the
    // temporary directory still exists. The working directory is restored before that directory,
    // which may be it, is removed.
    CSafeFile::setDirectorySyncHook(nullptr);
    g_synced.clear();
    g_failDirectory.clear();
    m_service.reset();
    deliverDeferredDeletes();
    QDir::setCurrent(m_savedCwd);
    m_dir.reset();
}

void tst_ServiceCore::makeService(const QByteArray& xml, bool realServers)
{
    // A null array writes nothing and leaves the path as it is, even absent or a FIFO, which
    // several tests need.
    if (!xml.isNull())
        QVERIFY(writeFile(path(Config), xml));
    m_service.reset(new CCv740Service);
    // Real servers are used only when asked for, by the test that binds an actual port.
    if (!realServers)
        m_service->setServerFactory(standIns(&m_events));
    m_service->setProperty("rootPath", m_dir->path());
    m_service->setProperty("configFile", path(Config));
    // The configuration is loaded now; configLoadFailed then tells whether a file that exists
    // failed to load.
    m_service->openConfiguration(path(Config));
}

int tst_ServiceCore::configureService()
{
    m_service->setConfigNode(m_service->appConfig().node(QStringLiteral("/configuration")));
    return m_service->configure(QString());
}

void tst_ServiceCore::changeSetting(const char* name, const QString& value)
{
    // Setting the property alone does nothing more; slotConfigChanged makes the service apply it
    // and write it back into its document.
    m_service->setProperty(name, value);
    m_service->slotConfigChanged(QString::fromLatin1(name));
}

// --- switches -------------------------------------------------------------------

void tst_ServiceCore::switchesFollowSettingsInFileOrder_data()
{
    using Settings = QList<QPair<QString, QString>>;
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QStringList>("events");

    // Only lowercase "enabled" switches a server on.
    QTest::newRow("capital Enabled is off") << Settings{{"telnet", "Enabled"}} << QStringList();
    // Settings apply in file order. Telnet switched on before its port starts on 2323 and is then
    // replaced on 2400.
    QTest::newRow("telnet before its port")
        << Settings{{"telnet", "enabled"}, {"telnet_port", "2400"}}
        << QStringList{"telnet 2323 127.0.0.1", "telnet 2400 127.0.0.1"};
    // With the port first there is one server, on the configured port.
    QTest::newRow("telnet after its port")
        << Settings{{"telnet_port", "2400"}, {"telnet", "enabled"}}
        << QStringList{"telnet 2400 127.0.0.1"};
    QTest::newRow("diagnostics before its port")
        << Settings{{"diagnostics", "enabled"}, {"diagnostics_port", "2402"}}
        << QStringList{"diagnostics 2001 127.0.0.1", "diagnostics 2402 127.0.0.1"};
    QTest::newRow("diagnostics after its port")
        << Settings{{"diagnostics_port", "2402"}, {"diagnostics", "enabled"}}
        << QStringList{"diagnostics 2402 127.0.0.1"};
    QTest::newRow("winhost") << Settings{{"winhost", "enabled"}} << QStringList{"winhost 127.0.0.1"};
    QTest::newRow("listen addresses")
        << Settings{{"telnet_address", "::1"}, {"diagnostics_address", "10.1.2.3"},
                    {"winhost_address", "192.168.0.1"}, {"telnet", "enabled"},
                    {"diagnostics", "enabled"}, {"winhost", "enabled"}}
        << QStringList{"telnet 2323 ::1", "diagnostics 2001 10.1.2.3", "winhost 192.168.0.1"};
    // An address that does not parse falls back to loopback.
    QTest::newRow("address that is none")
        << Settings{{"telnet_address", "example"}, {"telnet", "enabled"}}
        << QStringList{"telnet 2323 127.0.0.1"};
    // A port that is not a number becomes 0, while 70000 does not fit in 16 bits and keeps telnet
    // from starting at all.
    QTest::newRow("port that is no number")
        << Settings{{"telnet_port", "23x"}, {"telnet", "enabled"}} << QStringList{"telnet 0 127.0.0.1"};
    QTest::newRow("port out of range")
        << Settings{{"telnet_port", "70000"}, {"telnet", "enabled"}} << QStringList();
}

void tst_ServiceCore::switchesFollowSettingsInFileOrder()
{
    using Settings = QList<QPair<QString, QString>>;
    QFETCH(Settings, settings);
    QFETCH(QStringList, events);

    makeService(configXml(settings));
    QCOMPARE(configureService(), 0);
    // Every server creation is recorded, so a replacement shows up as an extra entry.
    QCOMPARE(m_events, events);
    // Whatever was replaced is gone; one server per front end at most.
    deliverDeferredDeletes();
    // After deferred deletes only current servers remain as children, at most one for each front
    // end.
    QCOMPARE(m_service->findChildren<QTcpServer*>().size(),
             int(bool(m_service->telnetServer())) + int(bool(m_service->diagnosticsServer()))
                 + int(bool(m_service->winhostServer())));
}

void tst_ServiceCore::reconfigureWithSameValuesSwitchesNothing()
{
    makeService(configXml({{"telnet", "enabled"}, {"diagnostics", "enabled"}, {"winhost", "enabled"}}));
    QCOMPARE(configureService(), 0);
    QCOMPARE(m_events.size(), 3);
    QObject* telnet = m_service->telnetServer();
    // Configuring again with unchanged values creates no server and keeps the same telnet object.
    QCOMPARE(configureService(), 0);
    QCOMPARE(m_events.size(), 3);
    QCOMPARE(m_service->telnetServer(), telnet);
}

void tst_ServiceCore::switchingOffRetiresTheServer()
{
    makeService(configXml({{"telnet", "enabled"}, {"diagnostics", "enabled"}, {"winhost", "enabled"}}));
    QCOMPARE(configureService(), 0);
    QPointer<QObject> telnet = m_service->telnetServer();
    QPointer<QObject> diagnostics = m_service->diagnosticsServer();
    QPointer<QObject> winhost = m_service->winhostServer();
    QVERIFY(telnet && diagnostics && winhost);
    QVERIFY(m_service->winhostEnabled());

    for (const char* name : {"telnet", "diagnostics", "winhost"}) {
        changeSetting(name, QStringLiteral("disabled"));
    }
    QVERIFY(!m_service->telnetServer());
    QVERIFY(!m_service->diagnosticsServer());
    QVERIFY(!m_service->winhostServer());
    QVERIFY(!m_service->winhostEnabled());
    // The host-peer server goes at once, the others with the event loop.
    QVERIFY(!winhost);
    // Telnet stops listening at once, so its port is free before the object itself is deleted.
    QVERIFY(!static_cast<QTcpServer*>(telnet.data())->isListening());
    deliverDeferredDeletes();
    QVERIFY(!telnet);
    QVERIFY(!diagnostics);
}

void tst_ServiceCore::writeBackUpdatesOnlyTheNamedElement()
{
    makeService(configXml({{"telnet_port", "2323"}, {"telnet", "disabled"}}));
    QCOMPARE(configureService(), 0);

    changeSetting("telnet_port", QStringLiteral("2500"));
    // The telnet_port property element of the document now holds the changed value.
    const CDomNode element = m_service->configNode().selectSingleNode(
        QStringLiteral("service/property[@name='telnet_port']"));
    QCOMPARE(element.toElement().attribute(QStringLiteral("value")), QStringLiteral("2500"));

    // A setting that has no element in the document changes nothing in it, and no element is
    // added.
    const QString before = m_service->appConfig().document().toString();
    changeSetting("extra", QStringLiteral("1"));
    QCOMPARE(m_service->appConfig().document().toString(), before);
}

void tst_ServiceCore::debugSwitchAddsAndRemovesTheGroup()
{
    makeService(configXml({{"debug", "enabled"}}));
    QCOMPARE(configureService(), 0);
    // "enabled" registers the debug command group; a later change to "off" removes it.
    QVERIFY(m_service->console().findCommand(QStringLiteral("debug")));

    changeSetting("debug", QStringLiteral("off"));
    QVERIFY(!m_service->console().findCommand(QStringLiteral("debug")));
}

void tst_ServiceCore::telnetListenerIsReplacedOnTheSamePort()
{
    const quint16 port = freePort();
    QVERIFY(port != 0);
    makeService(configXml({{"telnet_port", QString::number(port)}, {"telnet", "enabled"}}), true);
    QCOMPARE(configureService(), 0);
    QTcpServer* first = qobject_cast<QTcpServer*>(m_service->telnetServer());
    QVERIFY(first && first->isListening());
    QCOMPARE(first->serverAddress(), QHostAddress(QHostAddress::LocalHost));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    // Waits for the console to send something, so the client is really being served before the
    // listener changes.
    QTRY_VERIFY(client.bytesAvailable() > 0 || client.waitForReadyRead(100));

    // A new listener on the same address and port can bind only when the old
    // one was closed first; the connected client is dropped.
    changeSetting("telnet_address", QStringLiteral("127.0.0.1"));
    QTcpServer* second = qobject_cast<QTcpServer*>(m_service->telnetServer());
    QVERIFY(second && second != first);
    QVERIFY(second->isListening());
    QCOMPARE(second->serverPort(), port);
    // The old connection is dropped along with its listener.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);

    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, port);
    // A new client reaches the replacement listener on the same port.
    QVERIFY(again.waitForConnected(5000));
}

// --- file tree and backups --------------------------------------------------------

void tst_ServiceCore::fileTreeAndDefaultBackupOnFirstStart()
{
    const QByteArray xml = configXml({{"telnet", "disabled"}});
    makeService(xml);
    QCOMPARE(configureService(), 0);

    const QString fs = path(QStringLiteral("filesystem"));
    // configure makes "filesystem" under the root path and changes into it. The check compares
    // canonical paths because currentPath returns one.
    QCOMPARE(QDir::currentPath(), QDir(fs).canonicalPath());
    QVERIFY(QDir(fs + "/configuration").exists());
    QVERIFY(QDir(fs + "/backup").exists());

    // The default backup holds the file as it was, and the main file is
    // rewritten from the document.
    QCOMPARE(readAll(fs + "/backup/default/" + Config), xml);
    // A store.repair line reads "file name,absolute path of the main file", one line per copy
    // made.
    QCOMPARE(readAll(fs + "/backup/default/store.repair"),
             QByteArray(Config) + ',' + QFile::encodeName(path(Config)) + '\n');
    const QByteArray rewritten = readAll(path(Config));
    // The main file is written again from the document, indented, so its text differs from what
    // the test wrote.
    QVERIFY(rewritten.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n  <configuration>\n    <service>\n"));
    // Attributes come in a fixed order, whatever the toolkit's hash seed.
    QVERIFY(rewritten.contains("\n      <property name=\"telnet\" value=\"disabled\"/>\n"));

    // Later starts find the default backup and leave it alone.
    QCOMPARE(configureService(), 0);
    // There is still one line, so the second configure made no new default backup.
    QCOMPARE(readAll(fs + "/backup/default/store.repair").count('\n'), 1);
}

void tst_ServiceCore::fileTreeFailureLeavesWorkingDirectory_data()
{
    QTest::addColumn<QString>("blocker");
    // An empty blocker makes the root path itself a plain file.
    QTest::newRow("root path is a file") << QString();
    QTest::newRow("filesystem is a file") << QStringLiteral("filesystem");
    QTest::newRow("backup is a file") << QStringLiteral("filesystem/backup");
}

void tst_ServiceCore::fileTreeFailureLeavesWorkingDirectory()
{
    QFETCH(QString, blocker);
    makeService(configXml({}));
    if (blocker.isEmpty()) {
        QVERIFY(writeFile(path("plain"), "x"));
        m_service->setProperty("rootPath", path("plain"));
    } else {
        QDir(m_dir->path()).mkpath(QFileInfo(path(blocker)).path());
        QVERIFY(writeFile(path(blocker), "x"));
    }
    const QString before = QDir::currentPath();
    // configure returns 1 when the tree cannot be made, and the working directory stays where it
    // was.
    QCOMPARE(configureService(), 1);
    QCOMPARE(QDir::currentPath(), before);
}

void tst_ServiceCore::configurationThatFailedToLoadIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not well-formed") << QByteArray("<configuration><service>");
    QTest::newRow("wrong root") << QByteArray("<settings><service/></settings>");
    QTest::newRow("missing") << QByteArray();
}

void tst_ServiceCore::configurationThatFailedToLoadIsNeverOverwritten()
{
    QFETCH(QByteArray, content);
    makeService(content);
    // Only a file that exists and fails to load counts as a load failure; a missing file does not.
    // configure succeeds in both cases.
    QCOMPARE(m_service->configLoadFailed(), !content.isNull());
    QCOMPARE(configureService(), 0);

    const QString fs = path(QStringLiteral("filesystem"));
    if (content.isNull())
        QVERIFY(!QFile::exists(path(Config)));
    else
        QCOMPARE(readAll(path(Config)), content);
    // A file that did not load is no "default" backup: a start that loads
    // one makes it.
    QVERIFY(QDir(fs + "/backup").isEmpty());
    // A save that would replace the main file is refused after a failed load, and no backup folder
    // appears.
    QVERIFY(!m_service->saveConfiguration(QStringLiteral("later"), true));
    if (!content.isNull())
        QCOMPARE(readAll(path(Config)), content);
    QVERIFY(QDir(fs + "/backup").isEmpty());

    // The next start finds the file fixed.
    const QByteArray fixed = configXml({{"telnet", "disabled"}});
    // A new service on the fixed file loads it, and its first configure makes the default backup
    // from it.
    makeService(fixed);
    QVERIFY(!m_service->configLoadFailed());
    QCOMPARE(configureService(), 0);
    QCOMPARE(readAll(fs + "/backup/default/" + Config), fixed);
    QCOMPARE(readAll(fs + "/backup/default/store.repair"),
             QByteArray(Config) + ',' + QFile::encodeName(path(Config)) + '\n');
}

void tst_ServiceCore::configurationThatIsNoRegularFileIsNotCopied()
{
    // A FIFO at the configuration path exists but is no regular file.
    QVERIFY(::mkfifo(QFile::encodeName(path(Config)).constData(), 0600) == 0);
    makeService(QByteArray());
    QVERIFY(m_service->configLoadFailed());

    // Copying from a FIFO must not wait for a writer that never comes.
    CCv740Service* service = m_service.get();
    const QString target = path(QStringLiteral("copy"));
    // The flag starts true so that a copy that never ran cannot pass as a refusal.
    std::atomic<bool> copied{true};
    // The copy runs on its own thread, so an open that blocks on the FIFO hangs that thread and
    // not the test. The wait is limited to 30 seconds.
    std::unique_ptr<QThread> copier(QThread::create([&] { copied = service->copyFile(path(Config), target); }));
    copier->start();
    if (!copier->wait(30000)) {
        // Unblock the reader before failing.
        const int fd = ::open(QFile::encodeName(path(Config)).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        copier->wait();
        QFAIL("copyFile blocked on a FIFO");
    }
    QVERIFY(!copied);
    QVERIFY(!QFile::exists(target));

    // So the first start makes the file tree and leaves the FIFO alone.
    QCOMPARE(configureService(), 0);
    // No default backup is made from a file that is not regular, and the FIFO itself is left in
    // place.
    QVERIFY(!QFile::exists(path("filesystem/backup/default/") + Config));
    QVERIFY(QFileInfo(path(Config)).exists() && !QFileInfo(path(Config)).isFile());
}

void tst_ServiceCore::reloadReplacesOnlyALoadableConfiguration()
{
    const QByteArray broken = "<configuration><service>";
    makeService(broken);
    QCOMPARE(configureService(), 0);
    // Reloading a file that is still broken fails and keeps the failure flag set.
    QVERIFY(!m_service->reloadConfiguration());
    QVERIFY(m_service->configLoadFailed());

    // Once the file loads again it is the configuration, and the main file
    // may be written from it.
    QVERIFY(writeFile(path(Config), configXml({{"telnet", "enabled"}})));
    // Now the reload loads: the settings apply (telnet starts) and a default backup is made,
    // because none existed.
    QVERIFY(m_service->reloadConfiguration());
    QVERIFY(!m_service->configLoadFailed());
    QCOMPARE(m_service->property("telnet").toString(), QStringLiteral("enabled"));
    QCOMPARE(m_events, QStringList{"telnet 2323 127.0.0.1"});
    // The first configuration that loads is the "default" backup.
    QCOMPARE(readAll(path("filesystem/backup/default/") + Config), configXml({{"telnet", "enabled"}}));
    changeSetting("telnet", QStringLiteral("disabled"));
    const QByteArray loaded = readAll(path(Config));
    QVERIFY(m_service->saveConfiguration(QStringLiteral("fixed"), true));
    QVERIFY(readAll(path(Config)).contains("\"disabled\""));
    // A save that replaces the main file first copies the old main file into the named backup,
    // then writes the current document.
    QCOMPARE(readAll(path("filesystem/backup/fixed/") + Config), loaded);

    // A file broken again changes nothing and is kept.
    QVERIFY(writeFile(path(Config), broken));
    QVERIFY(!m_service->reloadConfiguration());
    // The broken file changes nothing in memory, and saving over it is refused, so the file stays
    // as it is.
    QCOMPARE(m_service->property("telnet").toString(), QStringLiteral("disabled"));
    QVERIFY(m_service->configLoadFailed());
    QVERIFY(!m_service->saveConfiguration(QStringLiteral("again"), true));
    QCOMPARE(readAll(path(Config)), broken);
}

void tst_ServiceCore::backupNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    // A name is accepted only as a single path component of ASCII without blanks or line feeds
    // that does not start with a dot; 256 characters is already too long.
    QTest::newRow("default") << "default" << true;
    QTest::newRow("saveall name") << "Restore_03_02_2005_090507" << true;
    QTest::newRow("dots and dashes") << "a.b-c" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("hidden") << ".hidden" << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("climbing") << "../x" << false;
    QTest::newRow("subdirectory") << "a/b" << false;
    QTest::newRow("absolute") << "/tmp/x" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("non-ascii") << QString::fromUtf8("caf\xc3\xa9") << false;
    QTest::newRow("too long") << QString(256, QLatin1Char('a')) << false;
    QTest::newRow("trailing line feed") << "a\n" << false;
    QTest::newRow("inner line feed") << "a\nb" << false;
}

void tst_ServiceCore::backupNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);

    // The static check, the save and the restore agree on every name.
    QCOMPARE(CCv740Service::isValidBackupName(name), valid);
    makeService(configXml({}));
    QCOMPARE(configureService(), 0);
    const QStringList before = QDir(path("filesystem/backup")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // A valid name is saved and then restored from the backup just made.
    QCOMPARE(m_service->saveConfiguration(name, false), valid);
    QCOMPARE(m_service->restoreConfiguration(name), valid);
    if (!valid) {
        // An invalid name creates nothing in the backup folder, and the climbing or absolute names
        // write nothing outside it.
        QCOMPARE(QDir(path("filesystem/backup")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFile::exists(path("x")));
    }
}

void tst_ServiceCore::saveAppendsRepairLinesAndWritesBackup()
{
    const QByteArray xml = configXml({{"telnet_port", "2323"}});
    makeService(xml);
    QCOMPARE(configureService(), 0);
    // This is the main file as configure wrote it again.
    const QByteArray main = readAll(path(Config));

    changeSetting("telnet_port", QStringLiteral("2777"));
    QVERIFY(m_service->saveConfiguration(QStringLiteral("snap"), false));
    // A second save to the same backup appends a second store.repair line. Without replaceMain the
    // main file stays as it was.
    QVERIFY(m_service->saveConfiguration(QStringLiteral("snap"), false));

    const QString dir = path("filesystem/backup/snap/");
    const QByteArray line = QByteArray(Config) + ',' + QFile::encodeName(path(Config)) + '\n';
    QCOMPARE(readAll(dir + "store.repair"), line + line);
    QVERIFY(readAll(dir + Config).contains("value=\"2777\""));
    QCOMPARE(readAll(path(Config)), main);
}

void tst_ServiceCore::restoreAppliesBackupAndSavesKeepMainPath()
{
    makeService(configXml({{"telnet_port", "2323"}, {"telnet", "enabled"}}));
    QCOMPARE(configureService(), 0);
    changeSetting("telnet_port", QStringLiteral("2600"));
    QVERIFY(m_service->saveConfiguration(QStringLiteral("snap"), false));
    changeSetting("telnet_port", QStringLiteral("2323"));
    m_events.clear();

    // Restoring applies the backup's settings like a change of setting: telnet is replaced on
    // 2600.
    QVERIFY(m_service->restoreConfiguration(QStringLiteral("snap")));
    QCOMPARE(m_service->property("telnet_port").toString(), QStringLiteral("2600"));
    QCOMPARE(m_events, QStringList{"telnet 2600 127.0.0.1"});

    // A later save replacing the main file writes the main file, not the
    // backup that was loaded.
    const QByteArray snap = readAll(path("filesystem/backup/snap/") + Config);
    changeSetting("telnet_port", QStringLiteral("2601"));
    QVERIFY(m_service->saveConfiguration(QStringLiteral("later"), true));
    QVERIFY(readAll(path(Config)).contains("value=\"2601\""));
    QCOMPARE(readAll(path("filesystem/backup/snap/") + Config), snap);
    // The store.repair of a restore point names the main path, not the backup that was restored.
    QCOMPARE(readAll(path("filesystem/backup/later/store.repair")),
             QByteArray(Config) + ',' + QFile::encodeName(path(Config)) + '\n');
}

void tst_ServiceCore::failedRestoreChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing backup") << QByteArray();
    QTest::newRow("not well-formed") << QByteArray("<configuration><service>");
    QTest::newRow("wrong root") << QByteArray("<other/>");
}

void tst_ServiceCore::failedRestoreChangesNothing()
{
    QFETCH(QByteArray, content);
    makeService(configXml({{"telnet_port", "2323"}, {"telnet", "enabled"}}));
    QCOMPARE(configureService(), 0);
    if (!content.isNull()) {
        QDir().mkpath(path("filesystem/backup/bad"));
        QVERIFY(writeFile(path("filesystem/backup/bad/") + Config, content));
    }
    // The node and the serialized document are captured, so the test can show that a failed
    // restore swaps in nothing.
    const CDomNode node = m_service->configNode();
    const QString document = m_service->appConfig().document().toString();
    m_events.clear();

    QVERIFY(!m_service->restoreConfiguration(QStringLiteral("bad")));
    QVERIFY(m_service->configNode() == node);
    QCOMPARE(m_service->appConfig().document().toString(), document);
    QCOMPARE(m_service->property("telnet").toString(), QStringLiteral("enabled"));
    // No server was created or replaced.
    QVERIFY(m_events.isEmpty());
    QVERIFY(m_service->telnetServer());
}

// A save's new names survive a power cut: the parent of a folder it makes is
// synced, and the directory of every file it renames into place or creates.
void tst_ServiceCore::saveSyncsEveryDirectoryItChanges_data()
{
    QTest::addColumn<bool>("replaceMain");
    QTest::addColumn<QStringList>("synced"); // in this order, below the root ("" the root)

    // A restore point syncs backup for its new folder, then the folder for its files, then the
    // root for the main file renamed into place.
    QTest::newRow("restore point") << true
                                   << QStringList{"filesystem/backup", "filesystem/backup/point", ""};
    QTest::newRow("backup") << false << QStringList{"filesystem/backup", "filesystem/backup/point"};
}

void tst_ServiceCore::saveSyncsEveryDirectoryItChanges()
{
    QFETCH(bool, replaceMain);
    QFETCH(QStringList, synced);
    makeService(configXml({{"telnet", "disabled"}}));
    QCOMPARE(configureService(), 0);
    CSafeFile::setDirectorySyncHook(recordDirectorySync);

    QVERIFY(m_service->saveConfiguration(QStringLiteral("point"), replaceMain));
    const QString root = QDir(m_dir->path()).canonicalPath();
    // The expected directories must appear as an ordered subsequence of all syncs; other syncs may
    // come in between.
    int at = 0;
    for (const QString& dir : g_synced) {
        if (at < synced.size() && dir == QDir::cleanPath(root + "/" + synced.at(at)))
            ++at;
    }
    QVERIFY2(at == synced.size(), qPrintable(g_synced.join(QLatin1Char('\n'))));
}

// A save that fails takes back the folder, the restore copy and the
// "store.repair" line it made, unless the file it was writing had already
// been renamed into place: then the restore point stays with it.
void tst_ServiceCore::failedSaveLeavesTheTreeAsItWas_data()
{
    QTest::addColumn<bool>("replaceMain");
    QTest::addColumn<QString>("failing");     // directory whose sync fails, below the root
    QTest::addColumn<bool>("mainReplaced");   // the main file holds the new document

    QTest::newRow("restore point: new folder") << true << "filesystem/backup" << false;
    QTest::newRow("restore point: restore copy") << true << "filesystem/backup/point" << false;
    QTest::newRow("restore point: main file") << true << "" << true;
    QTest::newRow("backup: new folder") << false << "filesystem/backup" << false;
    QTest::newRow("backup: its files") << false << "filesystem/backup/point" << false;
}

void tst_ServiceCore::failedSaveLeavesTheTreeAsItWas()
{
    QFETCH(bool, replaceMain);
    QFETCH(QString, failing);
    QFETCH(bool, mainReplaced);
    const QByteArray xml = configXml({{"telnet_port", "2323"}});
    makeService(xml);
    QCOMPARE(configureService(), 0);
    const QByteArray main = readAll(path(Config));
    changeSetting("telnet_port", QStringLiteral("2777"));
    const QMap<QString, QByteArray> before = treeBelow(path("filesystem"));

    // The folder is made so the hook has a canonical path to match. A "point" folder is removed
    // again because the save has to create it.
    QVERIFY(QDir().mkpath(path(failing)));
    g_failDirectory = QDir(path(failing)).canonicalPath();
    if (g_failDirectory.endsWith("/point"))
        QVERIFY(QDir().rmdir(g_failDirectory));
    CSafeFile::setDirectorySyncHook(recordDirectorySync);

    // In every row the failing sync makes the save fail.
    QVERIFY(!m_service->saveConfiguration(QStringLiteral("point"), replaceMain));
    CSafeFile::setDirectorySyncHook(nullptr);
    // If the failure came before the main file was renamed, the tree and the main file are exactly
    // as before.
    if (!mainReplaced) {
        QCOMPARE(readAll(path(Config)), main);
        QCOMPARE(treeBelow(path("filesystem")), before);
        return;
    }
    // The old main file is only in the restore point now: it stays.
    QVERIFY(readAll(path(Config)).contains("value=\"2777\""));
    QCOMPARE(readAll(path("filesystem/backup/point/") + Config), main);
    QCOMPARE(readAll(path("filesystem/backup/point/store.repair")),
             QByteArray(Config) + ',' + QFile::encodeName(path(Config)) + '\n');
}

// The service runs as root: a saved file must keep the owner, group and mode
// it was given, and a restore copy or backup is no more readable than the
// configuration file it is made from.
void tst_ServiceCore::saveKeepsOwnerGroupAndMode()
{
    if (::geteuid() != 0)
        QSKIP("Giving a file to another group needs root");
    makeService(configXml({{"telnet_port", "2323"}}));
    QCOMPARE(configureService(), 0);
    const QByteArray name = QFile::encodeName(path(Config));
    // Sets an owner, group and mode that every later copy must carry over.
    QCOMPARE(::chown(name.constData(), 0, 65534), 0);
    QCOMPARE(::chmod(name.constData(), 0640), 0);
    const QString expected = fileAttributes(path(Config));
    QCOMPARE(expected, QStringLiteral("0:65534 640"));

    QVERIFY(m_service->saveConfiguration(QStringLiteral("point"), true));
    QVERIFY(m_service->saveConfiguration(QStringLiteral("snap"), false));
    // The main file, the restore copy and the plain backup all keep these attributes.
    QCOMPARE(fileAttributes(path(Config)), expected);
    QCOMPARE(fileAttributes(path("filesystem/backup/point/") + Config), expected);
    QCOMPARE(fileAttributes(path("filesystem/backup/snap/") + Config), expected);
}

// Two restore points of one name (two saves within a second): the copy of
// the main file as it was before the first is kept, and "store.repair" lists
// only that copy.
void tst_ServiceCore::restoreCopyIsNeverOverwritten()
{
    makeService(configXml({{"telnet_port", "2323"}}));
    QCOMPARE(configureService(), 0);
    const QByteArray first = readAll(path(Config));
    changeSetting("telnet_port", QStringLiteral("2600"));
    QVERIFY(m_service->saveConfiguration(QStringLiteral("Restore_03_02_2005_090507"), true));
    changeSetting("telnet_port", QStringLiteral("2601"));
    QVERIFY(m_service->saveConfiguration(QStringLiteral("Restore_03_02_2005_090507"), true));

    const QString dir = path("filesystem/backup/Restore_03_02_2005_090507/");
    // The copy still holds the main file from before the first save, and store.repair has a single
    // line.
    QCOMPARE(readAll(dir + Config), first);
    QCOMPARE(readAll(dir + "store.repair"),
             QByteArray(Config) + ',' + QFile::encodeName(path(Config)) + '\n');
    QVERIFY(readAll(path(Config)).contains("value=\"2601\""));
}

// A first start cut short after it made "backup/default" (a power cut, a
// kill) leaves the folder without the backup: the next start makes it.
void tst_ServiceCore::defaultBackupIsMadeWhenItsFileIsMissing_data()
{
    QTest::addColumn<QStringList>("left"); // files in backup/default before the start

    QTest::newRow("empty folder") << QStringList();
    // A file beside the backup under another name does not count as the backup.
    QTest::newRow("a temporary file of the copy") << QStringList{QString(Config) + ".Xk3aB9"};
    // A store.repair alone does not count either; its content is kept and one line is appended.
    QTest::newRow("store.repair without the backup") << QStringList{"store.repair"};
}

void tst_ServiceCore::defaultBackupIsMadeWhenItsFileIsMissing()
{
    QFETCH(QStringList, left);
    const QByteArray xml = configXml({{"telnet", "disabled"}});
    QVERIFY(QDir().mkpath(path("filesystem/backup/default")));
    for (const QString& name : left)
        QVERIFY(writeFile(path("filesystem/backup/default/") + name, "partial"));
    const QByteArray repairBefore = readAll(path("filesystem/backup/default/store.repair"));

    makeService(xml);
    QCOMPARE(configureService(), 0);
    QCOMPARE(readAll(path("filesystem/backup/default/") + Config), xml);
    QCOMPARE(readAll(path("filesystem/backup/default/store.repair")),
             repairBefore + Config + ',' + QFile::encodeName(path(Config)) + '\n');

    // There now: the start after leaves it alone.
    const QMap<QString, QByteArray> tree = treeBelow(path("filesystem/backup"));
    // A null array keeps the existing main file, and this start must not change the backup tree.
    makeService(QByteArray());
    QCOMPARE(configureService(), 0);
    QCOMPARE(treeBelow(path("filesystem/backup")), tree);
}

// Nothing the service writes in its backup tree goes through a link: a link
// or other non-regular file where a backup, restore copy, "store.repair" or
// backup folder goes fails the save with a system log line, and nothing
// outside the tree changes.
void tst_ServiceCore::saveNeverWritesThroughALinkInTheBackupTree_data()
{
    QTest::addColumn<bool>("replaceMain");
    QTest::addColumn<QString>("link");     // below filesystem/backup, pointing outside the tree
    QTest::addColumn<bool>("toFolder");    // the link points to a folder
    QTest::addColumn<QString>("problem");  // the system log's reason, "<dir>" the backup folder

    QTest::newRow("backup file") << false << "snap/" + QString(Config) << false
                                 << "<dir>/" + QString(Config) + " is a symbolic link";
    QTest::newRow("restore copy") << true << "snap/" + QString(Config) << false
                                  << "<dir>/" + QString(Config) + " is a symbolic link";
    QTest::newRow("store.repair of a backup") << false << "snap/store.repair" << false
                                              << "<dir>/store.repair is a symbolic link";
    QTest::newRow("store.repair of a restore point") << true << "snap/store.repair" << false
                                                     << "<dir>/store.repair is a symbolic link";
    QTest::newRow("backup folder") << false << "snap" << true << "<dir> is a symbolic link";
    QTest::newRow("backup folder of a restore point") << true << "snap" << true << "<dir> is a symbolic link";
    // The whole backup folder is replaced by a link; its reason names "./backup", relative to
    // filesystem.
    QTest::newRow("the backup tree") << false << "" << true << "./backup is a symbolic link";
}

void tst_ServiceCore::saveNeverWritesThroughALinkInTheBackupTree()
{
    QFETCH(bool, replaceMain);
    QFETCH(QString, link);
    QFETCH(bool, toFolder);
    QFETCH(QString, problem);

    makeService(configXml({{"telnet_port", "2323"}}));
    QCOMPARE(configureService(), 0);
    // Log lines go to a file so the refusal message can be read back.
    m_service->setSyslogFile(path("syslog.log"));
    changeSetting("telnet_port", QStringLiteral("2777"));
    const QByteArray main = readAll(path(Config));

    // What the link points to, outside the tree.
    const QString outside = path("outside");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(writeFile(outside + "/target", "not the service's"));
    QVERIFY(writeFile(outside + "/" + Config, "not the service's"));
    QVERIFY(writeFile(outside + "/store.repair", "not the service's\n"));
    const QString linkPath = link.isEmpty() ? path("filesystem/backup") : path("filesystem/backup/") + link;
    if (link.isEmpty()) {
        // The real backup folder is moved away and linked back, so any write into the tree would
        // pass through the link.
        QVERIFY(QDir().rename(path("filesystem/backup"), path("elsewhere-backup")));
        QVERIFY(QFile::link(path("elsewhere-backup"), path("filesystem/backup")));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(linkPath).path()));
        QVERIFY(QFile::link(toFolder ? outside : outside + "/target", linkPath));
    }
    // Snapshots of the link target, the service tree and the moved folder; none of them may
    // change.
    const QMap<QString, QByteArray> outsideBefore = treeBelow(outside);
    const QMap<QString, QByteArray> treeBefore = treeBelow(path("filesystem"));
    const QMap<QString, QByteArray> elsewhereBefore = treeBelow(path("elsewhere-backup"));

    QVERIFY(!m_service->saveConfiguration(QStringLiteral("snap"), replaceMain));
    QCOMPARE(treeBelow(outside), outsideBefore);
    QCOMPARE(treeBelow(path("filesystem")), treeBefore);
    QCOMPARE(treeBelow(path("elsewhere-backup")), elsewhereBefore);
    QCOMPARE(readAll(path(Config)), main);
    // The link itself is left in place.
    QVERIFY(QFileInfo(linkPath).isSymLink());
    problem.replace(QStringLiteral("<dir>"), QStringLiteral("./backup/snap"));
    // For a restore point the message names the main file's absolute path; otherwise it names the
    // backup copy relative to filesystem.
    const QString target = replaceMain ? path(Config) : QStringLiteral("./backup/snap/") + Config;
    const QByteArray expected = QStringLiteral("Configuration file %1 not written : %2").arg(target, problem).toUtf8();
    QVERIFY2(readAll(path("syslog.log")).contains(expected), readAll(path("syslog.log")).constData());
}

// --- system log -----------------------------------------------------------------------

void tst_ServiceCore::syslogLinesAndSessions()
{
    makeService(configXml({}));
    m_service->syslog(QStringLiteral("before naming"));   // no file yet: dropped
    m_service->setSyslogFile(path("syslog.log"));
    QCOMPARE(m_service->syslogFile(), path("syslog.log"));
    m_service->syslog(QStringLiteral("old"));
    // After a new session the contents start at its "New session" line, and "old" is no longer
    // among them.
    m_service->syslogNewSession();
    m_service->syslog(QStringLiteral("Device added : [pirlu1] X"));

    const QString text = QString::fromLatin1(m_service->syslogContents());
    // Every line is "[hh:mm:ss] " followed by the text and a line feed.
    const QRegularExpression shape(QStringLiteral(
        "^\\[\\d\\d:\\d\\d:\\d\\d\\] New session\\n\\[\\d\\d:\\d\\d:\\d\\d\\] Device added : \\[pirlu1\\] X\\n$"));
    QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));

    // Flush writes the buffered lines to the file and empties the contents.
    QVERIFY(m_service->syslogFlush());
    QVERIFY(m_service->syslogContents().isEmpty());
}

void tst_ServiceCore::syslogFromManyThreadsKeepsEveryLine()
{
    makeService(configXml({}));
    m_service->setSyslogFile(path("syslog.log"));
    m_service->syslogNewSession();

    const int threads = 4;
    const int lines = 200;
    QList<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        CCv740Service* service = m_service.get();
        workers.append(QThread::create([service, t] {
            for (int i = 0; i < 200; ++i)
                service->syslog(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(60, QLatin1Char('x')));
        }));
        workers.last()->start();
    }
    for (QThread* w : workers) {
        QVERIFY(w->wait(60000));
        delete w;
    }
    const QList<QByteArray> all = m_service->syslogContents().split('\n');
    // Every line arrives whole: all lines, plus the session line, plus the empty piece after the
    // last line feed.
    QCOMPARE(all.size(), threads * lines + 2);   // the session line and the empty tail
    const QRegularExpression shape(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] thread \\d line \\d+ x{60}$"));
    // Each line matches the full shape, so no write was mixed into another line.
    for (int i = 1; i <= threads * lines; ++i)
        QVERIFY2(shape.match(QString::fromLatin1(all.at(i))).hasMatch(), all.at(i).constData());
}

// What happens before the system log exists (the configuration file, the
// listeners at configure) must not be erased by the session the system loop
// starts: it is written right after that session's first line, once.
void tst_ServiceCore::syslogStartupLinesOpenTheFirstSession()
{
    makeService(configXml({}));
    m_service->syslogStartup(QStringLiteral("first"));
    m_service->setSyslogFile(path("syslog.log"));
    m_service->syslogStartup(QStringLiteral("second"));
    // Startup lines are held, before and after the log file is named, and are not yet in the
    // contents.
    QVERIFY(m_service->syslogContents().isEmpty());

    auto texts = [this] {
        QStringList lines;
        for (const QByteArray& line : m_service->syslogContents().split('\n')) {
            if (!line.isEmpty())
                lines.append(QString::fromLatin1(line.mid(11)));   // without "[hh:mm:ss] "
        }
        return lines;
    };
    m_service->syslogNewSession();
    m_service->syslog(QStringLiteral("System started"));
    m_service->syslogStartup(QStringLiteral("later"));
    // The held lines come right after the first session line. A startup line logged after that
    // goes straight in.
    QCOMPARE(texts(), QStringList({"New session", "first", "second", "System started", "later"}));

    m_service->syslogNewSession();
    // A second session holds only its own first line; the held lines are not written again.
    QCOMPARE(texts(), QStringList({"New session"}));
}

void tst_ServiceCore::syslogDoesNotFollowSymlink()
{
    makeService(configXml({}));
    QVERIFY(writeFile(path("target"), "precious\n"));
    QVERIFY(QFile::link(path("target"), path("syslog.log")));
    m_service->setSyslogFile(path("syslog.log"));
    m_service->syslogNewSession();
    m_service->syslog(QStringLiteral("line"));
    // Flush fails instead of writing through the link, and the target keeps its content.
    QVERIFY(!m_service->syslogFlush());
    QCOMPARE(readAll(path("target")), QByteArray("precious\n"));
}

// --- system loop --------------------------------------------------------------------------

void tst_ServiceCore::stopEventSetsStopFlag()
{
    makeService(configXml({}));
    QVERIFY(!m_service->stopRequested());
    // The event is posted, not sent; QTRY_VERIFY runs the event loop until it is delivered.
    QCoreApplication::postEvent(m_service.get(), new QEvent(QEvent::Type(CCv740Service::EventStop)));
    QTRY_VERIFY(m_service->stopRequested());
}

void tst_ServiceCore::systemLoopLogsStartAndShutdownInOrder_data()
{
    QTest::addColumn<QString>("maxDevices");
    QTest::addColumn<int>("limit");
    // Without max_devices the limit is 1; 2 is kept, while 0, 5 and -1 all give 4.
    QTest::newRow("absent") << QString() << 1;
    QTest::newRow("two") << "2" << 2;
    QTest::newRow("zero") << "0" << 4;
    QTest::newRow("five") << "5" << 4;
    QTest::newRow("negative") << "-1" << 4;
}

void tst_ServiceCore::systemLoopLogsStartAndShutdownInOrder()
{
    QFETCH(QString, maxDevices);
    QFETCH(int, limit);

    QList<QPair<QString, QString>> settings{
        {"telnet", "enabled"}, {"diagnostics", "enabled"}, {"winhost", "enabled"}, {"debug", "enabled"}};
    if (!maxDevices.isNull())
        settings.append({"max_devices", maxDevices});
    makeService(configXml(settings));
    QCOMPARE(configureService(), 0);

    CCv740Service* service = m_service.get();
    // run blocks until it is stopped, so it gets its own thread while the test polls the log.
    std::unique_ptr<QThread> loop(QThread::create([service] { service->run(QString()); }));
    loop->start();
    QTRY_VERIFY(m_service->syslogContents().contains("System started"));
    m_service->stop();
    QTRY_VERIFY(loop->isFinished());
    // The front ends are closed on the main thread.
    QTRY_VERIFY(m_service->syslogContents().contains("System stopped"));
    // Stopping closes every server, but the debug command group stays registered.
    QVERIFY(!m_service->telnetServer() && !m_service->diagnosticsServer() && !m_service->winhostServer());
    QCOMPARE(m_service->maxDevices(), limit);
    QVERIFY(m_service->console().findCommand(QStringLiteral("debug")));

    QStringList texts;
    for (const QByteArray& line : m_service->syslogContents().split('\n')) {
        if (!line.isEmpty())
            texts.append(QString::fromLatin1(line.mid(11)));
    }
    // The whole log in order, with the eleven characters of each "[hh:mm:ss] " removed.
    QCOMPARE(texts, QStringList({"New session", QStringLiteral("Maximum supported devices : %1").arg(limit),
                                 "Load profile", "System started", "System stopping",
                                 "Closing diagnostics interfaces", "Closing winhost interface",
                                 "Closing telnet console", "System stopped"}));
    // The system log is placed in the filesystem folder under the root.
    QCOMPARE(m_service->syslogFile(), QDir(path("filesystem")).canonicalPath() + "/syslog.log");
}

// --- ATM tables ---------------------------------------------------------------------------

void tst_ServiceCore::phonebookRules()
{
    makeService(configXml({}));
    CCv740Service& s = *m_service;
    // Flushing an empty table returns 0.
    QCOMPARE(s.phonebookFlush(), 0);
    QCOMPARE(s.phonebookAdd("isp", 8, 35), 0);
    // A duplicate name is refused with 1, and the first entry keeps its values.
    QCOMPARE(s.phonebookAdd("isp", 0, 100), 1);
    CPropertyObject* entry = s.phonebookFind("isp");
    QVERIFY(entry);
    QCOMPARE(entry->name(), QStringLiteral("isp"));
    QCOMPARE(entry->property("vpi").toInt(), 8);
    QCOMPARE(entry->property("vci").toInt(), 35);
    QCOMPARE(entry->property("use").toInt(), 0);

    entry->setProperty("use", 1);
    // An entry in use cannot be deleted or flushed: both calls return 1 and it stays.
    QCOMPARE(s.phonebookDelete("isp"), 1);
    QCOMPARE(s.phonebookFlush(), 1);
    QVERIFY(s.phonebookFind("isp"));
    entry->setProperty("use", 0);
    QCOMPARE(s.phonebookDelete("isp"), 0);
    // Deleting a second time finds nothing and returns 1.
    QCOMPARE(s.phonebookDelete("isp"), 1);
    QVERIFY(!s.phonebookFind("isp"));
    QVERIFY(s.phonebookBegin() == s.phonebookEnd());
}

void tst_ServiceCore::atmInterfaceRules()
{
    makeService(configXml({}));
    CCv740Service& s = *m_service;
    QCOMPARE(s.atmIfAdd("atm1"), 0);
    QCOMPARE(s.atmIfAdd("atm1"), 1);
    CPropertyObject* atm = s.atmIfFind("atm1");
    QVERIFY(atm);
    QCOMPARE(atm->property("destination").toString(), QStringLiteral("(none)"));
    QCOMPARE(atm->property("encapsulation").toString(), QStringLiteral("llc"));
    QCOMPARE(atm->property("fcs").toString(), QStringLiteral("disabled"));
    QCOMPARE(atm->property("attached").toInt(), 0);

    QCOMPARE(s.phonebookAdd("isp", 8, 35), 0);
    atm->setProperty("destination", QStringLiteral("isp"));
    s.phonebookFind("isp")->setProperty("use", 1);
    atm->setProperty("use", 1);
    // Flush returns 1 and removes nothing while any interface is in use. Once none is in use, it
    // removes them all and releases each interface's destination entry.
    QCOMPARE(s.atmIfFlush(), 1);
    QVERIFY(s.atmIfFind("atm1"));
    atm->setProperty("use", 0);
    QCOMPARE(s.atmIfFlush(), 0);
    QVERIFY(!s.atmIfFind("atm1"));
    QCOMPARE(s.phonebookFind("isp")->property("use").toInt(), 0);
    // Deleting an interface that was already flushed returns 1.
    QCOMPARE(s.atmIfDelete("atm1"), 1);
}

void tst_ServiceCore::atmFlushReleasesOnlyDestinations()
{
    makeService(configXml({}));
    CCv740Service& s = *m_service;
    QCOMPARE(s.phonebookAdd("isp", 8, 35), 0);
    QCOMPARE(s.phonebookAdd("other", 0, 100), 0);
    QCOMPARE(s.atmIfAdd("atm0"), 0);
    QCOMPARE(s.atmIfAdd("atm1"), 0);
    s.atmIfFind("atm0")->setProperty("destination", QStringLiteral("isp"));
    s.phonebookFind("isp")->setProperty("use", 1);
    // Held by something that is no interface of the table.
    s.phonebookFind("other")->setProperty("use", 1);

    // Deleting an interface leaves its destination to the caller.
    QCOMPARE(s.atmIfDelete("atm1"), 0);
    QCOMPARE(s.phonebookFind("isp")->property("use").toInt(), 1);

    // Flush releases only entries named as an interface's destination: "isp" drops to 0 and
    // "other" stays held, so the phonebook flush still returns 1.
    QCOMPARE(s.atmIfFlush(), 0);
    QVERIFY(s.atmIfBegin() == s.atmIfEnd());
    QCOMPARE(s.phonebookFind("isp")->property("use").toInt(), 0);
    QCOMPARE(s.phonebookFind("other")->property("use").toInt(), 1);
    QCOMPARE(s.phonebookFlush(), 1);
    QVERIFY(s.phonebookFind("isp") && s.phonebookFind("other"));
}

QTEST_GUILESS_MAIN(tst_ServiceCore)
#include "tst_servicecore.moc"
