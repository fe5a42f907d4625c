#include "service/core/ccv740service.h"

#include "service/console/fscommands.h"
#include "service/console/csockettelnetserver.h"
#include "service/device/ccvusb.h"
#include "service/device/cdmmessage.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomElement>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTextStream>
#include <QTime>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const TraceSource = "CV740SRV";

// Largest system log read back in one piece.
const qint64 MaxSyslogRead = 16 * 1024 * 1024;

QString logLine(const QString& text)
{
    return QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))
           + QStringLiteral("] ") + text + QLatin1Char('\n');
}

// Writes bytes to a file opened without following a symlink; append or
// replace. False when the file cannot be opened or written.
bool writeNoFollow(const QString& path, const QByteArray& bytes, bool append)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd;
    do {
        fd = ::open(name.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    ::close(fd);
    return ok;
}

} // namespace

CCv740Service::CCv740Service()
    : CPropertyObject(nullptr, nullptr)
    , m_factory(CServerFactory::standard())
{
    m_console.setService(this);
    setObjectName(QStringLiteral("Corvane USB devices management"));
}

CCv740Service::~CCv740Service()
{
    // Servers first, while the console they refer to still exists; retired
    // ones waiting for their deferred deletion are children too.
    QList<QPointer<QObject>> children;
    for (QObject* child : QObject::children())
        children.append(child);
    for (const QPointer<QObject>& child : children)
        delete child.data();
    qDeleteAll(m_phonebook);
    qDeleteAll(m_atmIfs);
    delete m_notifier;
}

// --- configuration -------------------------------------------------------

bool CCv740Service::openConfiguration(const QString& fileName)
{
    m_mainConfigPath = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    const bool ok = m_config.open(m_mainConfigPath, QString(), QStringLiteral("configuration"));
    m_configLoadFailed = !ok;
    return ok;
}

void CCv740Service::setConfigNode(const CDomNode& node)
{
    m_configNode = node;
}

QString CCv740Service::fileSystemRoot() const
{
    const QString root = property("rootPath").toString();
    return root.isEmpty() ? QString() : root + QStringLiteral("/filesystem");
}

int CCv740Service::configure(const QString& rootPath)
{
    const CDomNodeList elements = m_configNode.selectNodes(QStringLiteral("service/property"));
    for (const CDomNode& node : elements) {
        const QDomElement element = node.toElement();
        const QString name = element.attribute(QStringLiteral("name"));
        const QString value = element.attribute(QStringLiteral("value"));
        if (name.isEmpty()) {
            trace(TraceSource) << "Service property without a name ignored (line "
                               << element.lineNumber() << ").";
            continue;
        }
        const QByteArray key = name.toLatin1();
        if (hasProperty(key.constData()) && property(key.constData()).toString() == value)
            continue;
        setProperty(key.constData(), value);
        slotConfigChanged(name);
    }

    if (!rootPath.isEmpty())
        setProperty("rootPath", rootPath);

    const QString root = property("rootPath").toString();
    const QString fs = fileSystemRoot();
    if (root.isEmpty() || (!QDir(fs).exists() && !QDir(root).mkdir(QStringLiteral("filesystem")))) {
        trace(TraceSource) << "Creation of virtual file system failed.";
        return 1;
    }
    QDir fsDir(fs);
    auto ensureDirectory = [&fsDir](const QString& name) {
        return QFileInfo(fsDir.filePath(name)).isDir() || fsDir.mkdir(name);
    };
    if (!ensureDirectory(QStringLiteral("configuration"))) {
        trace(TraceSource) << "Creation of configuration directory failed (configuration).";
        return 1;
    }
    if (!ensureDirectory(QStringLiteral("backup"))) {
        trace(TraceSource) << "Creation of backup directory failed (backup).";
        return 1;
    }
    if (!QDir::setCurrent(fs)) {
        trace(TraceSource) << "Creation of virtual file system failed.";
        return 1;
    }
    if (!QFileInfo(QStringLiteral("backup/default")).isDir())
        saveConfiguration(QStringLiteral("default"), true);
    return 0;
}

int CCv740Service::intSetting(const char* name, int def) const
{
    if (!hasProperty(name))
        return def;
    return property(name).toString().toInt();
}

bool CCv740Service::switchOn(const char* name) const
{
    return hasProperty(name) && property(name).toString() == QLatin1String("enabled");
}

int CCv740Service::portSetting(const char* name, int def) const
{
    return intSetting(name, def);
}

QHostAddress CCv740Service::listenAddress(const char* setting) const
{
    const QHostAddress loopback(QHostAddress::LocalHost);
    if (!hasProperty(setting))
        return loopback;
    const QString text = property(setting).toString().trimmed();
    if (text.isEmpty())
        return loopback;
    QHostAddress address;
    if (!address.setAddress(text)) {
        trace(TraceSource) << "Invalid " << setting << " \"" << text << "\": listening on 127.0.0.1.";
        return loopback;
    }
    return address;
}

void CCv740Service::slotConfigChanged(const QString& name)
{
    const QByteArray key = name.toLatin1();

    // Write back into the document.
    const CDomNodeList elements = m_configNode.selectNodes(QStringLiteral("service/property"));
    for (const CDomNode& node : elements) {
        QDomElement element = node.toElement();
        if (element.attribute(QStringLiteral("name")) == name) {
            element.setAttribute(QStringLiteral("value"), property(key.constData()).toString());
            break;
        }
    }

    if (name == QLatin1String("telnet") || name == QLatin1String("telnet_port")
        || name == QLatin1String("telnet_address")) {
        enableTelnet(switchOn("telnet"), portSetting("telnet_port", DefaultTelnetPort));
    }
    if (name == QLatin1String("winhost")) {
        enableWinhost(switchOn("winhost"));
    } else if (name == QLatin1String("winhost_address") && m_winhostOn) {
        enableWinhost(false);
        enableWinhost(true);
    }
    if (name == QLatin1String("diagnostics") || name == QLatin1String("diagnostics_port")
        || name == QLatin1String("diagnostics_address")) {
        enableDiagnostics(switchOn("diagnostics"), portSetting("diagnostics_port", DefaultDiagnosticsPort));
    }
    if (name == QLatin1String("debug"))
        enableDebugCommands(switchOn("debug"));
    if (m_plugins.contains(name))
        enableCliExtension(name, switchOn(key.constData()));
}

// --- front ends ------------------------------------------------------------

void CCv740Service::retireServer(QPointer<QObject>& server)
{
    if (!server)
        return;
    // Close the listener now, so its port is free for a new one; the object
    // itself may be on the call stack (a console line), so delete it later.
    if (QTcpServer* listener = qobject_cast<QTcpServer*>(server.data()))
        listener->close();
    server->deleteLater();
    server = nullptr;
}

namespace {

bool validPort(int port, const char* what)
{
    if (port >= 0 && port <= 65535)
        return true;
    trace(TraceSource) << "Invalid " << what << " port " << port << ": not started.";
    return false;
}

} // namespace

void CCv740Service::enableTelnet(bool on, int port)
{
    if (m_telnetServer) {
        if (CSocketTelnetServer* server = qobject_cast<CSocketTelnetServer*>(m_telnetServer.data()))
            server->closeClient();
        retireServer(m_telnetServer);
    }
    if (!on || !validPort(port, "telnet"))
        return;
    if (!m_factory.telnet) {
        trace(TraceSource) << "Telnet console not available.";
        return;
    }
    m_telnetServer = m_factory.telnet(&m_console, quint16(port), listenAddress("telnet_address"), this);
}

void CCv740Service::enableWinhost(bool on)
{
    if (!on) {
        m_winhostOn = false;
        delete m_winhostServer.data();
        m_winhostServer = nullptr;
        return;
    }
    if (m_winhostServer) {
        delete m_winhostServer.data();
        m_winhostServer = nullptr;
    }
    if (m_factory.winhost)
        m_winhostServer = m_factory.winhost(listenAddress("winhost_address"), this);
    else
        trace(TraceSource) << "Winhost server not available.";
    m_winhostOn = true;
}

void CCv740Service::enableDiagnostics(bool on, int port)
{
    if (!on) {
        retireServer(m_diagServer);
        return;
    }
    if (!validPort(port, "diagnostics")) {
        retireServer(m_diagServer);
        return;
    }
    const QHostAddress address = listenAddress("diagnostics_address");
    if (m_diagServer && (m_diagPort != quint16(port) || m_diagAddress != address))
        retireServer(m_diagServer);
    if (m_diagServer)
        return;
    if (!m_factory.diagnostics) {
        trace(TraceSource) << "Diagnostics server not available.";
        return;
    }
    m_diagServer = m_factory.diagnostics(quint16(port), address, this);
    m_diagPort = quint16(port);
    m_diagAddress = address;
}

void CCv740Service::enableDebugCommands(bool on)
{
    if (on)
        fscommands::addDebugCommands(&m_console);
    else
        m_console.removeCommand(QStringLiteral("debug"));
}

CCvUsb* CCv740Service::winhostDevice()
{
    // The host-peer server serves a device variant that this system never
    // creates.
    return nullptr;
}

// --- system loop and devices --------------------------------------------------

int CCv740Service::run(const QString& arg)
{
    Q_UNUSED(arg);
    setSyslogFile(QStringLiteral("syslog.log"));
    syslogNewSession();

    // The console tree lives on the main thread: its groups are built there.
    if (switchOn("debug"))
        QMetaObject::invokeMethod(this, [this] { enableDebugCommands(true); }, Qt::QueuedConnection);

    int maximum = intSetting("max_devices", 1);
    if (maximum == 0 || unsigned(maximum) > 4u)
        maximum = 4;
    m_maxDevices = maximum;
    syslog(QStringLiteral("Maximum supported devices : %1").arg(maximum));

    syslog(QStringLiteral("Load profile"));
    m_console.loadUserProfile();

    syslog(QStringLiteral("System started"));
    do {
        cvtime::sleepMs(1000);
    } while (!m_stop.load());

    syslog(QStringLiteral("System stopping"));
    if (m_notifier)
        m_notifier->releaseNotify(this);

    // The servers live on the main thread: the rest of the shutdown runs
    // there, queued before the request to leave the event loop.
    QMetaObject::invokeMethod(this, [this] { closeFrontEnds(); }, Qt::QueuedConnection);
    return 0;
}

void CCv740Service::closeFrontEnds()
{
    if (m_diagServer) {
        syslog(QStringLiteral("Closing diagnostics interfaces"));
        // The diagnostics server closes its client connections (closeAll,
        // an invokable of the server; a stand-in may not have it).
        if (m_diagServer->metaObject()->indexOfMethod("closeAll()") >= 0)
            QMetaObject::invokeMethod(m_diagServer.data(), "closeAll", Qt::DirectConnection);
        retireServer(m_diagServer);
    }
    if (m_winhostServer) {
        syslog(QStringLiteral("Closing winhost interface"));
        retireServer(m_winhostServer);
    }
    if (m_telnetServer) {
        syslog(QStringLiteral("Closing telnet console"));
        if (CSocketTelnetServer* server = qobject_cast<CSocketTelnetServer*>(m_telnetServer.data()))
            server->closeClient();
        retireServer(m_telnetServer);
    }
    trace(TraceSource) << "Service run ended.";
    syslog(QStringLiteral("System stopped"));
}

void CCv740Service::stop()
{
    m_stop.store(true);
}

CCv740Service::DeviceMap CCv740Service::devices() const
{
    QMutexLocker lock(&m_deviceLock);
    return m_devices;
}

void CCv740Service::removeDevice(CCvUsb* device, bool deferred)
{
    Q_UNUSED(device);
    Q_UNUSED(deferred);
}

void CCv740Service::slotDeviceNodeChanged()
{
}

void CCv740Service::slotPowerNotification(unsigned long code)
{
    Q_UNUSED(code);
}

void CCv740Service::slotIRQReceived(CCvUsb* device, CV740_IRQ irq)
{
    Q_UNUSED(device);
    Q_UNUSED(irq);
}

void CCv740Service::slotKDSLStateNotify(CCvUsb* device, unsigned char code)
{
    Q_UNUSED(device);
    Q_UNUSED(code);
}

void CCv740Service::slotMsgAvailable(CCvUsb* device, PIRLU4_MAILBOX mailbox)
{
    Q_UNUSED(device);
    Q_UNUSED(mailbox);
}

void CCv740Service::slotNoModemReady(CCvUsb* device)
{
    Q_UNUSED(device);
}

void CCv740Service::slotConfigure(CCvUsb* device, CCvAdapter* adapter)
{
    Q_UNUSED(device);
    Q_UNUSED(adapter);
}

bool CCv740Service::event(QEvent* e)
{
    switch (int(e->type())) {
    case EventDeviceScan:
        slotDeviceNodeChanged();
        return true;
    case EventStop:
        stop();
        return true;
    default:
        // Deferred deletion and queued calls still reach the object.
        return CPropertyObject::event(e);
    }
}

// --- plug-ins ---------------------------------------------------------------------

int CCv740Service::enableCliExtension(const QString& name, bool on)
{
    Q_UNUSED(name);
    Q_UNUSED(on);
    return 0;
}

void CCv740Service::attachCliExtensions(CCvUsb* device)
{
    Q_UNUSED(device);
}

// --- system log ---------------------------------------------------------------------

void CCv740Service::setSyslogFile(const QString& fileName)
{
    QMutexLocker lock(&m_syslogLock);
    m_syslogPath = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
}

QString CCv740Service::syslogFile() const
{
    QMutexLocker lock(&m_syslogLock);
    return m_syslogPath;
}

void CCv740Service::syslogNewSession()
{
    QMutexLocker lock(&m_syslogLock);
    if (!m_syslogPath.isEmpty())
        writeNoFollow(m_syslogPath, logLine(QStringLiteral("New session")).toLatin1(), false);
}

void CCv740Service::syslog(const QString& text)
{
    QMutexLocker lock(&m_syslogLock);
    if (!m_syslogPath.isEmpty())
        writeNoFollow(m_syslogPath, logLine(text).toLatin1(), true);
}

QByteArray CCv740Service::syslogContents() const
{
    QMutexLocker lock(&m_syslogLock);
    if (m_syslogPath.isEmpty())
        return QByteArray();
    const QByteArray name = QFile::encodeName(m_syslogPath);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.read(MaxSyslogRead);
    else
        ::close(fd);
    return bytes;
}

bool CCv740Service::syslogFlush()
{
    QMutexLocker lock(&m_syslogLock);
    return !m_syslogPath.isEmpty() && writeNoFollow(m_syslogPath, QByteArray(), false);
}

// --- backups ----------------------------------------------------------------------------

bool CCv740Service::isValidBackupName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_\\-][A-Za-z0-9_.\\-]*$"));
    return !name.isEmpty() && name.size() <= 255 && plain.match(name).hasMatch();
}

bool CCv740Service::writeConfiguration(const QString& target)
{
    QString text;
    {
        QTextStream stream(&text);
        stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        m_config.root().save(stream, 2);
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        trace(TraceSource) << "Cannot write configuration file " << target << ".";
        return false;
    }
    file.write(text.toUtf8());
    if (!file.commit()) {
        trace(TraceSource) << "Cannot write configuration file " << target << ".";
        return false;
    }
    return true;
}

bool CCv740Service::saveConfiguration(const QString& name, bool replaceMain)
{
    if (!isValidBackupName(name)) {
        trace(TraceSource) << "Backup name refused: \"" << name << "\".";
        return false;
    }
    bool ok = true;
    const QString dir = QStringLiteral("./%1/%2").arg(QStringLiteral("backup"), name);
    if (!QDir(dir).exists() && !QDir().mkpath(dir)) {
        trace(TraceSource) << "Creation of backup directory failed (" << dir << ").";
        ok = false;
    }
    const QString mainPath = m_mainConfigPath.isEmpty() ? m_config.fileName() : m_mainConfigPath;
    if (mainPath.isEmpty()) {
        trace(TraceSource) << "No configuration file to save.";
        return false;
    }
    const QString backupFile = dir + QLatin1Char('/') + QFileInfo(mainPath).fileName();

    if (replaceMain)
        copyFile(mainPath, backupFile);

    QFile repair(dir + QStringLiteral("/store.repair"));
    if (repair.open(QIODevice::WriteOnly | QIODevice::Append)) {
        repair.write((QFileInfo(backupFile).fileName() + QLatin1Char(',') + mainPath
                      + QLatin1Char('\n')).toUtf8());
        repair.close();
    } else {
        ok = false;
    }

    if (m_config.root().isNull()) {
        trace(TraceSource) << "No configuration loaded: " << (replaceMain ? mainPath : backupFile)
                           << " not written.";
        return false;
    }
    if (replaceMain && m_configLoadFailed) {
        trace(TraceSource) << "Configuration file " << mainPath
                           << " failed to load: it is not overwritten.";
        return false;
    }
    return writeConfiguration(replaceMain ? mainPath : backupFile) && ok;
}

bool CCv740Service::restoreConfiguration(const QString& name)
{
    if (!isValidBackupName(name)) {
        trace(TraceSource) << "Backup name refused: \"" << name << "\".";
        return false;
    }
    const QString mainPath = m_mainConfigPath.isEmpty() ? m_config.fileName() : m_mainConfigPath;
    const QString file = QStringLiteral("./%1/%2").arg(QStringLiteral("backup"), name)
                         + QLatin1Char('/') + QFileInfo(mainPath).fileName();
    CAppConfig candidate;
    if (!candidate.open(file, QString(), QStringLiteral("configuration"))
        || candidate.status() != CAppConfig::Loaded) {
        trace(TraceSource) << "Restore of backup \"" << name << "\" failed: " << file
                           << (candidate.status() == CAppConfig::NotFound ? " not found"
                                                                         : " cannot be loaded")
                           << ".";
        return false;
    }
    const CDomNode node = candidate.node(QStringLiteral("/configuration"));
    if (node.isNull()) {
        trace(TraceSource) << "No config node";
        return false;
    }
    m_config = candidate;
    setConfigNode(node);
    configure(QString());
    return true;
}

bool CCv740Service::reloadConfiguration()
{
    const QString mainPath = m_mainConfigPath.isEmpty() ? m_config.fileName() : m_mainConfigPath;
    CAppConfig candidate;
    if (!candidate.open(mainPath, QString(), QStringLiteral("configuration"))
        || candidate.status() != CAppConfig::Loaded) {
        trace(TraceSource) << "Reload of " << mainPath << " failed: configuration unchanged.";
        // The file on disk did not load: it is not overwritten from now on.
        if (candidate.status() != CAppConfig::NotFound)
            m_configLoadFailed = true;
        return false;
    }
    const CDomNode node = candidate.node(QStringLiteral("/configuration"));
    if (node.isNull()) {
        trace(TraceSource) << "No config node";
        return false;
    }
    m_config = candidate;
    m_configLoadFailed = false;
    setConfigNode(node);
    configure(QString());
    return true;
}

bool CCv740Service::copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    char buffer[16384];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof(buffer));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (target.write(buffer, n) != n)
            return false;
    }
    return target.commit();
}

// --- ATM tables -------------------------------------------------------------------------

namespace {

CPropertyObject* newEntry(const QString& name)
{
    CPropertyObject* entry = new CPropertyObject();
    entry->setName(name);
    return entry;
}

int useOf(const CPropertyObject* entry)
{
    return entry->property("use").toInt();
}

} // namespace

int CCv740Service::phonebookAdd(const QString& name, int vpi, int vci)
{
    if (m_phonebook.contains(name))
        return 1;
    CPropertyObject* entry = newEntry(name);
    m_phonebook.insert(name, entry);
    entry->setProperty("vpi", vpi);
    entry->setProperty("vci", vci);
    entry->setProperty("use", 0);
    return 0;
}

int CCv740Service::phonebookDelete(const QString& name)
{
    CPropertyObject* entry = m_phonebook.value(name);
    if (!entry || useOf(entry) != 0)
        return 1;
    m_phonebook.remove(name);
    delete entry;
    return 0;
}

int CCv740Service::phonebookFlush()
{
    for (const CPropertyObject* entry : qAsConst(m_phonebook)) {
        if (useOf(entry) != 0)
            return 1;
    }
    qDeleteAll(m_phonebook);
    m_phonebook.clear();
    return 0;
}

CPropertyObject* CCv740Service::phonebookFind(const QString& name) const
{
    return m_phonebook.value(name);
}

int CCv740Service::atmIfAdd(const QString& name)
{
    if (m_atmIfs.contains(name))
        return 1;
    CPropertyObject* entry = newEntry(name);
    m_atmIfs.insert(name, entry);
    entry->setProperty("destination", QStringLiteral("(none)"));
    entry->setProperty("encapsulation", QStringLiteral("llc"));
    entry->setProperty("fcs", QStringLiteral("disabled"));
    entry->setProperty("use", 0);
    entry->setProperty("attached", 0);
    return 0;
}

int CCv740Service::atmIfDelete(const QString& name)
{
    CPropertyObject* entry = m_atmIfs.value(name);
    if (!entry)
        return 1;
    m_atmIfs.remove(name);
    delete entry;
    return 0;
}

int CCv740Service::atmIfFlush()
{
    for (const CPropertyObject* entry : qAsConst(m_atmIfs)) {
        if (useOf(entry) != 0)
            return 1;
    }
    for (const CPropertyObject* entry : qAsConst(m_atmIfs)) {
        if (CPropertyObject* destination = m_phonebook.value(entry->property("destination").toString()))
            destination->setProperty("use", 0);
    }
    qDeleteAll(m_atmIfs);
    m_atmIfs.clear();
    return 0;
}

CPropertyObject* CCv740Service::atmIfFind(const QString& name) const
{
    return m_atmIfs.value(name);
}
