/*
 * Drives the device-management core. It applies the "service/property" settings of the
 * configuration node to its own properties, writes changes back into the document, and starts or
 * stops the telnet, host-peer and diagnostics listeners as those settings change. run blocks for
 * the life of the system, polling devices once a second until a stop flag is set. Device creation
 * and deletion, plug-in groups and console work stay on the object's own thread; other threads
 * post events or queued calls to reach it, with m_deviceLock guarding the device map, m_notifyLock
 * the device notifications and m_syslogLock the system log. Saves keep a per-name backup folder
 * with a restore copy and a "store.repair" list. The phonebook and ATM interface tables hold
 * name-keyed property objects with a "use" count.
 */
#include "service/core/ccv740service.h"

#include "platform/safefile/csafefile.h"
#include "service/console/cconsolecommand.h"
#include "service/console/csockettelnetserver.h"
#include "service/console/fscommands.h"
#include "service/core/cdiagsocketserver.h"
#include "service/core/cpluginloader.h"
#include "service/core/csocketserver.h"
#include "service/device/cboardtable.h"
#include "service/device/ccvkesto.h"
#include "service/device/ccvusb.h"
#include "service/device/cdmmessage.h"
#include "sources/qt/lib/kernel/cdomnode.h"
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
#include <QSemaphore>
#include <QSet>
#include <QTcpServer>
#include <QTextStream>
#include <QThread>
#include <QTime>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const TraceSource = "CV740SRV";

// Largest system log read back in one piece.
const qint64 MaxSyslogRead = 16 * 1024 * 1024;
// Lines kept for the first session of the system log at most.
const int MaxKeptSyslogLines = 64;

// How often the system loop looks at the stop flag while it waits for its
// start-up on the main thread.
const int StartPollMs = 20;
// The waits of the power events (system time).
const int SuspendWaitMs = 5000;
const int ResumeWaitMs = 6000;

QString logLine(const QString& text)
{
    // Uses local wall-clock time; for example, "System started" at 14:03:09 becomes "[14:03:09]
    // System started\n".
    return QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))
           + QStringLiteral("] ") + text + QLatin1Char('\n');
}

// Opens the system log without following a symlink and without blocking on a
// named pipe put in its place; anything but a regular file is refused. The
// descriptor, or -1.
int openLogFile(const QString& path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        // The open is retried only while a signal interrupts it; mode 0644 matters only when
        // O_CREAT actually creates the file.
        fd = ::open(name.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    // The type is checked on the open descriptor, not on the path, so the file checked is the very
    // one then read or written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes bytes to the log file; append or replace. False when the file cannot
// be opened or written.
bool writeNoFollow(const QString& path, const QByteArray& bytes, bool append)
{
    // Replace mode truncates at open, so an empty byte array simply empties the file, which
    // syslogFlush relies on.
    const int fd = openLogFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    if (fd < 0)
        return false;
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    bool ok = true;
    // A partial write advances the data pointer and loops, and an interrupted write is retried. A
    // write returning zero or an error ends with false, and whatever was written before stays in
    // the file.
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

// The console learns its service before anything else uses it. The factory is the standard one,
// and its members are each checked for null before use by the enable methods.
CCv740Service::CCv740Service()
    : CPropertyObject(nullptr, nullptr)
    , m_notifier(new CDMMessage)
    , m_pluginLoader(new CPluginLoader)
    , m_factory(CServerFactory::standard())
{
    m_console.setService(this);
    setObjectName(QStringLiteral("Corvane USB devices management"));
}

CCv740Service::~CCv740Service()
{
    // No notification may reach a half-destroyed object: the release waits
    // for one in flight.
    m_stop.store(true);
    releaseNotifications();
    // Devices the shutdown did not remove (it never ran) go now, on this
    // thread, before the servers that may follow them.
    QList<CCvUsb*> left;
    {
        QMutexLocker lock(&m_deviceLock);
        // Devices parked for a suspend (m_detached) are deleted with the mapped ones; the lock is
        // released before qDeleteAll runs.
        left = m_devices.values() + m_detached;
        m_devices.clear();
        m_detached.clear();
    }
    qDeleteAll(left);
    // Servers first, while the console they refer to still exists; retired
    // ones waiting for their deferred deletion are children too.
    QList<QPointer<QObject>> children;
    // Children are first snapshotted into guarded pointers, because deleting one child can delete
    // others; delete on a pointer that has gone null does nothing.
    for (QObject* child : QObject::children())
        children.append(child);
    for (const QPointer<QObject>& child : children)
        delete child.data();
    // The ATM tables are plain maps, not Qt children, so their entries are deleted explicitly.
    qDeleteAll(m_phonebook);
    qDeleteAll(m_atmIfs);
}

// --- configuration -------------------------------------------------------

bool CCv740Service::openConfiguration(const QString& fileName)
{
    // An empty name leaves the main path empty; the config's own fileName then stands for the main
    // file in configLoadFailed, backupFileOf and saveConfiguration.
    m_mainConfigPath = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    const bool ok = m_config.open(m_mainConfigPath, QString(), QStringLiteral("configuration"));
    // A failed open marks the file as unloadable, so later saves refuse to overwrite it.
    noteLoad(m_mainConfigPath, ok);
    return ok;
}

bool CCv740Service::configLoadFailed() const
{
    return failedToLoad(m_mainConfigPath.isEmpty() ? m_config.fileName() : m_mainConfigPath);
}

void CCv740Service::noteLoad(const QString& fileName, bool loaded)
{
    if (fileName.isEmpty())
        return;
    // The key is the cleaned absolute path, so "./a/../conf.xml" and "conf.xml" opened from the
    // same directory count as one file.
    const QString key = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    if (loaded)
        m_unloadableFiles.remove(key);
    else
        m_unloadableFiles.insert(key);
}

bool CCv740Service::failedToLoad(const QString& fileName) const
{
    return !fileName.isEmpty()
           && m_unloadableFiles.contains(QDir::cleanPath(QFileInfo(fileName).absoluteFilePath()));
}

void CCv740Service::setConfigNode(const CDomNode& node)
{
    m_configNode = node;
    // The elements of another node (or of a document replaced, reloaded or
    // restored) are indexed anew when first needed.
    m_propertyElements.clear();
    m_propertyIndexBuilt = false;
}

void CCv740Service::indexPropertyElements(const CDomNodeList& elements)
{
    m_propertyElements.clear();
    m_propertyElements.reserve(elements.size());
    // An element without a name attribute is indexed under the empty name.
    for (const CDomNode& node : elements) {
        const QDomElement element = node.toElement();
        const QString name = element.attribute(QStringLiteral("name"));
        // Of several elements with one name, the first is written back.
        if (!m_propertyElements.contains(name))
            m_propertyElements.insert(name, element);
    }
    m_propertyIndexBuilt = true;
}

QDomElement CCv740Service::propertyElement(const QString& name)
{
    // The index is built lazily here after setConfigNode has cleared it.
    if (!m_propertyIndexBuilt)
        indexPropertyElements(m_configNode.selectNodes(QStringLiteral("service/property")));
    const auto found = m_propertyElements.constFind(name);
    // A hit costs only a walk up the element's ancestors; only a miss, or a stale entry, rebuilds
    // the whole index.
    if (found != m_propertyElements.constEnd() && found->attribute(QStringLiteral("name")) == name) {
        // Still in the configuration node?
        for (QDomNode up = found->parentNode(); !up.isNull(); up = up.parentNode()) {
            if (up == m_configNode)
                return *found;
        }
    }
    // Not indexed, or renamed or taken out since: an element added to the
    // document since the index was built is found by indexing it anew.
    indexPropertyElements(m_configNode.selectNodes(QStringLiteral("service/property")));
    // If the name is still absent after the rebuild, a null QDomElement is returned, and
    // slotConfigChanged skips its write-back.
    return m_propertyElements.value(name);
}

QString CCv740Service::fileSystemRoot() const
{
    // With rootPath "/srv/cv", the file-system root is "/srv/cv/filesystem"; without rootPath, it
    // is empty.
    const QString root = property("rootPath").toString();
    return root.isEmpty() ? QString() : root + QStringLiteral("/filesystem");
}

// Returns 0 on success and 1 when the virtual file tree cannot be made or entered. A stop only
// cuts short the applying of properties; the directory steps still run and still decide the
// result.
int CCv740Service::configure(const QString& rootPath)
{
    // A stop (SIGTERM, the service stop control) asked for before or while
    // the settings are applied ends the applying; the system loop then stops
    // at once.
    CDomNodeList elements;
    if (m_stop.load()) {
        trace(TraceSource) << "Stop requested: the service properties are not applied.";
    } else {
        elements = m_configNode.selectNodes(QStringLiteral("service/property"));
        // Each setting applied below is written back through this index, so
        // the start-up grows linearly with the number of settings.
        indexPropertyElements(elements);
    }
    for (const CDomNode& node : elements) {
        if (m_stop.load()) {
            trace(TraceSource) << "Stop requested: the remaining service properties are not applied.";
            break;
        }
        const QDomElement element = node.toElement();
        const QString name = element.attribute(QStringLiteral("name"));
        const QString value = element.attribute(QStringLiteral("value"));
        if (name.isEmpty()) {
            trace(TraceSource) << "Service property without a name ignored (line "
                               << element.lineNumber() << ").";
            continue;
        }
        // Names become Latin-1 keys for the property API. A value equal to the current one is
        // skipped, so an unchanged setting neither writes back nor restarts a front end.
        const QByteArray key = name.toLatin1();
        if (hasProperty(key.constData()) && property(key.constData()).toString() == value)
            continue;
        setProperty(key.constData(), value);
        // Each changed setting is handled as soon as it is set, so front ends follow the
        // document's order. For example, "telnet" listed before "telnet_port" starts the console
        // on the default port and then restarts it on the configured one.
        slotConfigChanged(name);
    }

    // An explicit root overrides the rootPath property taken from the document.
    if (!rootPath.isEmpty())
        setProperty("rootPath", rootPath);

    const QString root = property("rootPath").toString();
    const QString fs = fileSystemRoot();
    // The root itself must already exist; only the "filesystem" folder under it is made here.
    if (root.isEmpty() || (!QDir(fs).exists() && !QDir(root).mkdir(QStringLiteral("filesystem")))) {
        trace(TraceSource) << "Creation of virtual file system failed.";
        return 1;
    }
    QDir fsDir(fs);
    // Accepts an existing directory or makes a new one. A plain file of that name fails both tests
    // and ends configure with 1.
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
    // From here on, relative paths such as "./backup" and "syslog.log" resolve inside the
    // file-system root.
    if (!QDir::setCurrent(fs)) {
        trace(TraceSource) << "Creation of virtual file system failed.";
        return 1;
    }
    // The first start's backup is left to the next start when a stop came
    // in: the service is going down.
    // It is never made from a file that did not load: the first start whose
    // configuration loaded makes it. It is there when its file is: a start
    // cut short after making the folder leaves it to the next start.
    struct stat defaultBackup;
    // lstat counts even a dangling symlink at the backup's place as present, so no default backup
    // is attempted through it.
    if (::lstat(QFile::encodeName(backupFileOf(QStringLiteral("default"))).constData(), &defaultBackup) != 0
        && !m_stop.load()) {
        if (configLoadFailed() || m_config.root().isNull())
            trace(TraceSource) << "No configuration loaded: the default backup is not made.";
        else
            saveConfiguration(QStringLiteral("default"), true);
    }
    return 0;
}

int CCv740Service::intSetting(const char* name, int def) const
{
    // An absent setting gives def. A present one that is not a number gives 0, because toInt
    // returns 0 on failure; for example, "abc" gives 0.
    if (!hasProperty(name))
        return def;
    return property(name).toString().toInt();
}

bool CCv740Service::switchOn(const char* name) const
{
    // Only the exact text "enabled" counts as on; "Enabled" or "1" is off.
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
    QDomElement element = propertyElement(name);
    // The document keeps the value that is in effect, so a later save writes the running settings.
    if (!element.isNull())
        element.setAttribute(QStringLiteral("value"), property(key.constData()).toString());

    if (name == QLatin1String("telnet") || name == QLatin1String("telnet_port")
        || name == QLatin1String("telnet_address")) {
        // Any of the three telnet settings restarts the console with all three read again;
        // enableTelnet always retires the running server first.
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
        // enableDiagnostics keeps the running server when neither the port nor the address has
        // changed.
        enableDiagnostics(switchOn("diagnostics"), portSetting("diagnostics_port", DefaultDiagnosticsPort));
    }
    if (name == QLatin1String("debug"))
        enableDebugCommands(switchOn("debug"));
    // A setting whose name matches a loaded plug-in switches that plug-in's console group on or
    // off.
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
    // Clearing the guarded pointer lets a new server be made at once, while the old object waits
    // for its deferred deletion.
    server = nullptr;
}

void CCv740Service::noteListenFailure(const QObject* server, const char* frontEnd, const QHostAddress& address,
                                      quint16 port)
{
    // A listen() that failed leaves its error text; an object that never
    // tried (a test's stand-in) has none.
    const QTcpServer* listener = qobject_cast<const QTcpServer*>(server);
    if (!listener || listener->isListening() || listener->errorString().isEmpty())
        return;
    // IPv6 hosts are bracketed so the port suffix cannot be misread, as in "[::1]:23".
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    // Goes through syslogStartup, so a failure before the log's first session is kept and written
    // when that session opens.
    syslogStartup(QStringLiteral("%1 not started : cannot listen on %2:%3 (%4)")
                      .arg(QLatin1String(frontEnd), host, QString::number(port), listener->errorString()));
}

namespace {

bool validPort(int port, const char* what)
{
    // Port 0 passes, which a listener takes as "pick any free port"; a value such as 70000 is
    // traced and refused.
    if (port >= 0 && port <= 65535)
        return true;
    trace(TraceSource) << "Invalid " << what << " port " << port << ": not started.";
    return false;
}

} // namespace

void CCv740Service::enableTelnet(bool on, int port)
{
    // Every call starts afresh: the server's client is closed and the listener retired, even when
    // on is true.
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
    const QHostAddress address = listenAddress("telnet_address");
    m_telnetServer = m_factory.telnet(&m_console, quint16(port), address, this);
    // A failed listen is only logged; the server object stays in m_telnetServer.
    noteListenFailure(m_telnetServer.data(), "Telnet console", address, quint16(port));
}

void CCv740Service::enableWinhost(bool on)
{
    if (!on) {
        m_winhostOn = false;
        // Unlike retireServer, this deletes the server immediately, not later.
        delete m_winhostServer.data();
        m_winhostServer = nullptr;
        return;
    }
    if (m_winhostServer) {
        delete m_winhostServer.data();
        m_winhostServer = nullptr;
    }
    if (m_factory.winhost) {
        const QHostAddress address = listenAddress("winhost_address");
        m_winhostServer = m_factory.winhost(address, this);
        // The host-peer server always uses the fixed WinhostPort; only its address can be
        // configured.
        noteListenFailure(m_winhostServer.data(), "Winhost server", address, WinhostPort);
    } else {
        trace(TraceSource) << "Winhost server not available.";
    }
    // The flag is set even when the factory has no host-peer maker, so a later winhost_address
    // change still goes through the restart path.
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
    // A running server is replaced only when its port or address changed; applying the same port
    // again leaves the existing server and its clients in place.
    if (m_diagServer && (m_diagPort != quint16(port) || m_diagAddress != address))
        retireServer(m_diagServer);
    if (m_diagServer)
        return;
    if (!m_factory.diagnostics) {
        trace(TraceSource) << "Diagnostics server not available.";
        return;
    }
    m_diagServer = m_factory.diagnostics(quint16(port), address, this);
    // Port and address are recorded only for a server the factory actually made, for the next
    // comparison.
    m_diagPort = quint16(port);
    m_diagAddress = address;
    noteListenFailure(m_diagServer.data(), "Diagnostics server", address, quint16(port));
}

void CCv740Service::enableDebugCommands(bool on)
{
    // Turning debug on adds the debug commands on each call; turning it off removes the whole
    // "debug" group.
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

bool CCv740Service::onMainThread() const
{
    return QThread::currentThread() == thread();
}

// Blocks the calling thread for the life of the system. It opens a new log session, gets the
// start-up done on the object's thread, and checks once a second for devices in eStopping until
// stop() sets the flag. It then has the shutdown run on the object's thread and returns 0.
int CCv740Service::run(const QString& arg)
{
    Q_UNUSED(arg);
    // The relative name is made absolute against the current directory, which configure has set to
    // the file-system root.
    setSyslogFile(QStringLiteral("syslog.log"));
    syslogNewSession();

    // Plug-ins, console groups, the profile replay and the device
    // notifications belong to the main thread: the start-up runs there, in
    // order, and the loop waits for it unless a stop comes first.
    if (onMainThread()) {
        startSystem();
    } else {
        // The semaphore is shared so the queued lambda can still release it after this function
        // has stopped waiting and returned.
        const auto started = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(this, [this, started] {
            if (!m_stop.load())
                startSystem();
            started->release();
        }, Qt::QueuedConnection);
        // Waits in StartPollMs slices, so a stop set meanwhile ends the wait even when the
        // start-up has not finished.
        while (!started->tryAcquire(1, StartPollMs) && !m_stop.load()) {
        }
    }

    do {
        {
            // The scan holds the map lock, but each close is only queued, so no device is closed
            // under the lock on this thread.
            QMutexLocker lock(&m_deviceLock);
            for (CCvUsb* device : qAsConst(m_devices)) {
                if (!device || device->state() != CCvUsb::eStopping)
                    continue;
                const QString hwid = device->hardwareId().toUpper();
                trace(TraceSource) << "Device/driver stopping (" << hwid << ").";
                syslog(QStringLiteral("Device/driver stopping : %1").arg(hwid));
                // Closed on the main thread; it stays mapped until a scan
                // removes it. Nothing is queued for a device deleted meanwhile.
                QMetaObject::invokeMethod(device, [device] { device->closeDevice(); }, Qt::QueuedConnection);
            }
        }
        // A stop already asked for (during start-up, say) needs no second wait.
        if (m_stop.load())
            break;
        // Each pass sleeps one second, so a stop is noticed within about a second.
        cvtime::sleepMs(1000);
    } while (!m_stop.load());

    syslog(QStringLiteral("System stopping"));
    releaseNotifications();

    // Devices and servers live on the main thread: the rest of the shutdown
    // runs there, queued before the request to leave the event loop.
    if (onMainThread())
        finishShutdown();
    else
        QMetaObject::invokeMethod(this, [this] { finishShutdown(); }, Qt::QueuedConnection);
    return 0;
}

// Runs once, on the object's thread. Plug-ins load first, then the debug commands and the device
// limit, then the user profile is replayed, notifications are registered and a first scan is
// posted.
void CCv740Service::startSystem()
{
    loadPlugins();

    if (switchOn("debug"))
        enableDebugCommands(true);

    // max_devices ends up in 1..4. An absent setting gives 1; 0, anything above 4, or a negative
    // value (huge once cast to unsigned) gives 4. For example, -1 gives 4 and 3 stays 3.
    int maximum = intSetting("max_devices", 1);
    if (maximum == 0 || unsigned(maximum) > 4u)
        maximum = 4;
    m_maxDevices = maximum;
    syslog(QStringLiteral("Maximum supported devices : %1").arg(maximum));

    syslog(QStringLiteral("Load profile"));
    m_console.loadUserProfile();

    {
        QMutexLocker lock(&m_notifyLock);
        // Registration and release both take m_notifyLock. A stop set before this check skips
        // registration; a stop set after it releases only once registration is done.
        if (!m_stop.load() && m_notifier->registerNotify(this) != 0)
            trace(TraceSource) << "Device notifications not available: no device-node changes will be seen.";
    }
    // The first scan is posted, not run, so it takes place from the event loop after start-up
    // returns.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(EventDeviceScan)));
    syslog(QStringLiteral("System started"));
}

void CCv740Service::finishShutdown()
{
    {
        QMutexLocker lock(&m_deviceLock);
        for (CCvUsb* device : qAsConst(m_devices)) {
            if (!device)
                continue;
            syslog(QStringLiteral("Close management for %1").arg(hardwareIdOf(device)));
            // Runs on the object's thread, so removeDevice deletes each device at once instead of
            // queuing; the map lock is held throughout.
            removeDevice(device, false);
        }
        // The map is cleared after the loop because removeDevice does not erase entries.
        m_devices.clear();
    }
    // Listeners are closed only after every device is gone; diagnostics clients close before their
    // server is retired.
    closeFrontEnds();
}

void CCv740Service::closeFrontEnds()
{
    if (m_diagServer) {
        syslog(QStringLiteral("Closing diagnostics interfaces"));
        closeDiagnosticsClients();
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

void CCv740Service::closeDiagnosticsClients()
{
    QObject* server = m_diagServer.data();
    if (!server)
        return;
    // A server of another class is reached through its meta-object, and only when it declares
    // closeAll(); otherwise nothing is done.
    if (CDiagSocketServer* diagnostics = qobject_cast<CDiagSocketServer*>(server))
        diagnostics->closeAll();
    else if (server->metaObject()->indexOfMethod("closeAll()") >= 0)
        QMetaObject::invokeMethod(server, "closeAll", Qt::AutoConnection);
}

void CCv740Service::stop()
{
    // Only sets the flag and releases notifications; run notices the flag within about a second
    // and performs the shutdown.
    m_stop.store(true);
    releaseNotifications();
}

void CCv740Service::releaseNotifications()
{
    // Releasing waits for a notification in flight; that one never waits
    // for this lock.
    QMutexLocker lock(&m_notifyLock);
    m_notifier->releaseNotify(this);
}

CCv740Service::DeviceMap CCv740Service::devices() const
{
    QMutexLocker lock(&m_deviceLock);
    // Returns a copy, so callers iterate without the lock; the device pointers in it may be
    // deleted afterwards.
    return m_devices;
}

void CCv740Service::connectDevice(CCvUsb* device)
{
    // Interrupt records arrive on a library thread; the slot only reads the
    // board type there and hands the dump to the console's thread, so no
    // pointer to the device outlives the call.
    connect(device, &CCvUsb::IRQReceived, this, &CCv740Service::slotIRQReceived, Qt::DirectConnection);
    // With the default connection, configure is handled on the service's thread even when it is
    // emitted on another.
    connect(device, &CCvUsb::configure, this, &CCv740Service::slotConfigure);
    // Only the CCvKesto variant has the line-state and error signals connected.
    if (CCvKesto* kesto = qobject_cast<CCvKesto*>(device)) {
        connect(kesto, &CCvKesto::KDSLStateNotify, this, &CCv740Service::slotKDSLStateNotify);
        connect(kesto, &CCvKesto::deviceError, this, &CCv740Service::slotDeviceError);
    }
}

QString CCv740Service::hardwareIdOf(CCvUsb* device) const
{
    // The upper-case hardware ID recorded when the device was mapped is preferred; an unrecorded
    // instance falls back to its own ID in upper case.
    const QString known = m_hardwareIds.value(device->instanceId());
    return known.isEmpty() ? device->hardwareId().toUpper() : known;
}

QString CCv740Service::freeDeviceTag() const
{
    // Picks the lowest unused "devN"; with dev0 and dev2 taken, it returns "dev1". It reads
    // m_devices without locking, and addNewDevices calls it with m_deviceLock held.
    QSet<QString> used;
    for (CCvUsb* device : m_devices) {
        if (device)
            used.insert(device->property("tag").toString());
    }
    for (int number = 0;; ++number) {
        const QString tag = QStringLiteral("dev%1").arg(number);
        if (!used.contains(tag))
            return tag;
    }
}

void CCv740Service::slotDeviceNodeChanged()
{
    trace(TraceSource) << "SlotDeviceNodeChanged.";
    // Devices are made and deleted on the main thread only.
    if (!onMainThread()) {
        // Off the object's thread, only an event is posted; event() then calls this slot again on
        // the right thread.
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(EventDeviceScan)));
        return;
    }
    if (m_stop.load() || m_suspended.load()) {
        trace(TraceSource) << "Device scan skipped: the system is "
                           << (m_stop.load() ? "stopping." : "suspended.");
        return;
    }

    QList<QPointer<CCvUsb>> added;
    {
        QMutexLocker lock(&m_deviceLock);
        // The 100 ms pause runs with the device lock held, before the mapped devices are checked.
        cvtime::sleepMs(100);
        checkMappedDevices();
        // No new devices are looked for once the map already holds m_maxDevices entries.
        if (unsigned(m_devices.size()) < unsigned(m_maxDevices)) {
            for (CCvUsb* device : addNewDevices())
                added.append(device);
        }
    }
    // The plug-ins and the diagnostics server are told without the lock: a
    // plug-in may well look at the device map.
    for (const QPointer<CCvUsb>& device : qAsConst(added)) {
        if (!device)
            continue;
        attachCliExtensions(device);
        // The guard is checked again because the plug-in callbacks run before the diagnostics
        // server is told, and a device may have gone meanwhile.
        if (!device)
            continue;
        if (CDiagSocketServer* diagnostics = qobject_cast<CDiagSocketServer*>(m_diagServer.data()))
            diagnostics->setDevice(device);
    }
}

// Keeps a device that is open (not isNull), has a nonzero status and is not stopping, and marks a
// powered-on one as needing a reboot. Every other entry, a null pointer included, is erased and
// removed with deferred deletion.
void CCv740Service::checkMappedDevices()
{
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        CCvUsb* device = it.value();
        const int status = device ? device->status() : 0;
        const int state = device ? device->state() : 0;
        // A null entry is traced by its map key.
        trace(TraceSource) << "Checking : " << (device ? hardwareIdOf(device) : it.key())
                           << "(status = " << status << " internal = " << state << ")";
        if (device && !device->isNull() && status != 0 && state != CCvUsb::eStopping) {
            if (state == CCvUsb::ePoweredOn)
                device->setState(CCvUsb::eNeedReboot);
            ++it;
            continue;
        }
        m_devices.erase(it);
        // Erased before removal, so the map no longer holds the pointer when its deletion is
        // posted. The restart from the first entry re-checks kept devices, which repeats their
        // trace line.
        removeDevice(device, true);
        // The check starts again from the first mapped device.
        it = m_devices.begin();
    }
}

QList<CCvUsb*> CCv740Service::addNewDevices()
{
    QList<CCvUsb*> added;
    CCvUsbList found;
    // Enumerates by the board table's product and vendor IDs. The candidates belong to found and
    // are freed when it goes out of scope; each one kept is reopened as a new CCvKesto by instance
    // ID.
    CCvUsb::enumerateDevices(found, CBoardTable::productIds(), CBoardTable::vendorIds(), true, QString());
    for (const std::unique_ptr<CCvUsb>& candidate : found) {
        if (!candidate)
            continue;
        const QString id = candidate->instanceId();
        trace(TraceSource) << "Device : " << id << " - Status : " << candidate->status() << ".";
        // Instances already mapped are skipped, so a scan adds only new arrivals.
        if (m_devices.contains(id))
            continue;
        trace(TraceSource) << "Device not in device map";
        // Board types above 3 are skipped, and so are negative ones, which become huge once cast
        // to unsigned.
        if (unsigned(candidate->boardType()) > 3u)
            continue;

        CCvKesto* device = new CCvKesto(id, QString());
        const QString hwid = device->hardwareId().toUpper();
        syslog(QStringLiteral("Device added : [%1] %2").arg(device->boardName(), hwid));
        connectDevice(device);
        // The state is read right after creation. A device already past eIdle is marked for reboot
        // instead of being initialized.
        const bool running = device->state() != CCvUsb::eIdle;
        // Matches the hwid attribute against the upper-case ID, as in device[@hwid='ABC']; the
        // comparison is exact, so the attribute must be written in upper case.
        const CDomNode element = m_configNode.selectSingleNode(QStringLiteral("device[@hwid='") + hwid
                                                               + QStringLiteral("']"));
        if (device->friendlyName().isEmpty())
            device->setFriendlyName(device->description());
        // A null element is still passed on. A device that is null or refuses its node is deleted,
        // and the scan moves on to the next candidate.
        if (device->isNull() || device->setConfigNode(element) != 0) {
            // Not opened: this modem is skipped, the others are still looked at.
            trace(TraceSource) << "Device : " << id << " - Installing network interfaces.";
            trace(TraceSource) << "Device " << id << " cannot be opened: skipped.";
            delete device;
            continue;
        }
        // The tag is set before insertion, so freeDeviceTag does not count the device itself.
        device->setProperty("tag", freeDeviceTag());
        trace(TraceSource) << "Device added to device map: " << hwid << " - " << device->objectName();
        m_devices.insert(id, device);
        m_hardwareIds.insert(id, hwid);
        if (running)
            device->setState(CCvUsb::eNeedReboot);
        else
            device->initialize(QString());
        added.append(device);
    }
    return added;
}

// Runs ":" on the console when its current group path starts with the given group followed by the
// device's tag, as in "debug dev0".
void CCv740Service::leaveDeviceGroup(const QString& group, const QString& tag)
{
    const QStringList path = m_console.groupPath().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (path.size() >= 2 && path.at(0) == group && path.at(1) == tag)
        m_console.execute(QStringLiteral(":"));
}

void CCv740Service::removeDevice(CCvUsb* device, bool deferred)
{
    if (!device)
        return;
    // Off the object's thread, the removal is queued with a guarded pointer, so a device deleted
    // in the meantime is skipped.
    if (!onMainThread()) {
        const QPointer<CCvUsb> guard(device);
        QMetaObject::invokeMethod(this, [this, guard, deferred] {
            if (guard)
                removeDevice(guard.data(), deferred);
        }, Qt::QueuedConnection);
        return;
    }

    const QString hwid = hardwareIdOf(device);
    // The recorded hardware ID is dropped only after being read for the log line.
    m_hardwareIds.remove(device->instanceId());
    syslog(QStringLiteral("Device removed : %1").arg(hwid));

    if (device == winhostDevice()) {
        if (CSocketServer* winhost = qobject_cast<CSocketServer*>(m_winhostServer.data())) {
            if (winhost->client())
                winhost->clearClientDevice();
        }
    }
    // The diagnostics server drops the device before it is closed.
    if (CDiagSocketServer* diagnostics = qobject_cast<CDiagSocketServer*>(m_diagServer.data()))
        diagnostics->removeDevice(device);

    const QString tag = device->property("tag").toString();
    if (!tag.isEmpty()) {
        // Per-device commands are removed only from groups that are switched on; turning a group
        // off has already removed it with everything it held.
        if (switchOn("debug")) {
            if (CConsoleObject* debug = m_console.findCommand(QStringLiteral("debug"))) {
                debug->removeCommand(tag);
                leaveDeviceGroup(QStringLiteral("debug"), tag);
            }
        }
        for (auto it = m_plugins.constBegin(); it != m_plugins.constEnd(); ++it) {
            if (!switchOn(it.key().toLatin1().constData()))
                continue;
            if (CConsoleObject* group = m_console.findCommand(it.key())) {
                group->removeCommand(tag);
                leaveDeviceGroup(it.key(), tag);
            }
        }
    }

    // Closed before either way of deletion, then disabled and enabled again.
    device->closeDevice();
    device->setEnabled(false);
    device->setEnabled(true);
    // Deferred deletion posts EventCloseAndDelete to the device, so it goes from the event loop
    // once the current call stack unwinds. Immediate deletion is used by finishShutdown and
    // removeDetachedDevices.
    if (deferred)
        QCoreApplication::postEvent(device, new QEvent(QEvent::Type(CCvUsb::EventCloseAndDelete)));
    else
        delete device;
}

// --- power events ----------------------------------------------------------------

void CCv740Service::slotPowerNotification(unsigned long code)
{
    // Only EventSuspend, EventSuspendFailed and EventResumeAutomatic act; the query and the plain
    // resume are only traced, and any other code is ignored.
    switch (code) {
    case EventQuerySuspend:
        trace(TraceSource) << "EVENT_QUERY_SUSPEND received - nothing done.";
        break;
    case EventSuspend:
        suspendDevices();
        break;
    case EventSuspendFailed:
        trace(TraceSource) << "EVENT_SUSPEND_FAILED received - do nothing";
        // The devices a suspend removed come back with a scan.
        resumeScans(false);
        break;
    case EventResumeAutomatic:
        trace(TraceSource) << "EVENT_RESUME_AUTOMATIC received - System resxume";
        // An automatic resume also waits ResumeWaitMs before the scan is posted.
        resumeScans(true);
        break;
    case EventResume:
        trace(TraceSource) << "EVENT_RESUME received - do nothing - EVENT_RESUME_AUTOMATIC is always comming";
        break;
    default:
        break;
    }
}

void CCv740Service::suspendDevices()
{
    trace(TraceSource) << "EVENT_SUSPEND received - close devices !!";
    syslog(QStringLiteral("System powering down, closing all open devices"));
    // Set before the devices are detached, so a scan that starts meanwhile returns without mapping
    // any.
    m_suspended.store(true);
    // Device-node changes during the suspend no longer reach the slot; resumeScans connects it
    // again.
    QObject::disconnect(m_notifier.get(), SIGNAL(deviceNodeChanged()), this, SLOT(slotDeviceNodeChanged()));
    {
        QMutexLocker lock(&m_deviceLock);
        for (CCvUsb* device : qAsConst(m_devices)) {
            if (device)
                m_detached.append(device);
        }
        // The devices move to m_detached under the lock; the destructor deletes any still left
        // there.
        m_devices.clear();
    }

    // The devices are closed and deleted on the main thread; this thread
    // waits for that (without the device-map lock, and not for ever), then
    // gives the modems their time before the power goes.
    const auto removed = std::make_shared<QSemaphore>();
    auto removal = [this, removed] {
        removeDetachedDevices();
        closeDiagnosticsClients();
        removed->release();
    };
    if (onMainThread()) {
        removal();
    } else {
        QMetaObject::invokeMethod(this, removal, Qt::QueuedConnection);
        // The wait is bounded by cvtime::scaled(SuspendWaitMs). On a time-out the queued removal
        // still runs later on the object's thread, and its semaphore outlives this call.
        if (!removed->tryAcquire(1, cvtime::scaled(SuspendWaitMs)))
            trace(TraceSource) << "Devices not closed in time before the suspend.";
    }
    // A further SuspendWaitMs sleep (5 s) follows in every case, whether or not the removal
    // finished in time.
    cvtime::sleepMs(SuspendWaitMs);
    trace(TraceSource) << "Ready to go to suspend";
}

void CCv740Service::removeDetachedDevices()
{
    QList<CCvUsb*> devices;
    {
        QMutexLocker lock(&m_deviceLock);
        // The swap takes the whole list out under the lock, so the removals below run without it.
        devices.swap(m_detached);
    }
    for (CCvUsb* device : qAsConst(devices)) {
        if (device->busEnabled()) {
            CCvAdapterList adapters;
            if (device->bus()->adapters(adapters) == 0) {
                // Visits positions from the last down to the first; each adapterAt result is owned
                // by the unique_ptr and deleted at the end of its iteration.
                for (int n = int(adapters.size()); n >= 1; --n) {
                    trace(TraceSource) << "Remove child " << n;
                    // A fresh object for that position, without connections.
                    std::unique_ptr<CCvAdapter> adapter(device->bus()->adapterAt(n - 1));
                }
            }
        }
        // Deleted at once, because this runs on the object's thread.
        removeDevice(device, false);
    }
}

void CCv740Service::resumeScans(bool resume)
{
    // A stop wins over a resume: the suspend flag stays set and no scan is posted.
    if (m_stop.load()) {
        trace(TraceSource) << "Device scans not resumed: the system is stopping.";
        return;
    }
    m_suspended.store(false);
    // UniqueConnection keeps repeated resumes from connecting the slot more than once.
    connect(m_notifier.get(), SIGNAL(deviceNodeChanged()), this, SLOT(slotDeviceNodeChanged()),
            Qt::UniqueConnection);
    if (resume) {
        syslog(QStringLiteral("System resuming"));
        cvtime::sleepMs(ResumeWaitMs);
    }
    // The flag is checked again after the resume wait, which a stop may have overtaken.
    if (m_stop.load())
        return;
    // The scan runs on the main thread, where devices are made.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(EventDeviceScan)));
}

// --- device slots -------------------------------------------------------------------

void CCv740Service::slotIRQReceived(CCvUsb* device, CV740_IRQ irq)
{
    // Runs on the emitting library thread through the direct connection; only managed board types
    // are dumped.
    if (!device || !CBoardTable::isManaged(device->boardType()))
        return;
    // The record is copied into CV740_IRQ::Size bytes that the lambda captures by value, so the
    // queued dump does not depend on irq after return.
    const QByteArray bytes(reinterpret_cast<const char*>(irq.data()), CV740_IRQ::Size);
    auto dump = [this, bytes] {
        m_console.hexDump(QStringLiteral("IRQ : "), reinterpret_cast<const uchar*>(bytes.constData()),
                          uint(bytes.size()), 1);
    };
    // Dumped at once when already on the console's thread; queued to it otherwise.
    if (QThread::currentThread() == m_console.thread())
        dump();
    else
        QMetaObject::invokeMethod(&m_console, dump, Qt::QueuedConnection);
}

void CCv740Service::slotKDSLStateNotify(CCvUsb* device, unsigned char code)
{
    // A device whose status is 0 is ignored.
    if (!device || device->status() == 0)
        return;
    trace(TraceSource) << "slotKDSLStateNotify : " << device->instanceId() << " : " << int(code);
    QString text;
    // Codes 0 to 3 each give a text, and only code 1 moves the device to eShowTime. Any other code
    // logs an empty text; code 7 gives "Device [id] : ADSL ".
    switch (code) {
    case 0:
        text = QStringLiteral("line down");
        break;
    case 1:
        text = QStringLiteral("line up");
        device->setState(CCvUsb::eShowTime);
        break;
    case 2:
        text = QStringLiteral("line retrain");
        break;
    case 3:
        text = QStringLiteral("line configured");
        break;
    default:
        break;
    }
    syslog(QStringLiteral("Device [%1] : ADSL %2").arg(device->instanceId(), text));
}

void CCv740Service::slotMsgAvailable(CCvUsb* device, PIRLU4_MAILBOX mailbox)
{
    // The mailbox belongs to a device variant this system never creates.
    Q_UNUSED(device);
    Q_UNUSED(mailbox);
}

void CCv740Service::slotNoModemReady(CCvUsb* device)
{
    if (device)
        device->setState(CCvUsb::eNeedReboot);
}

void CCv740Service::slotConfigure(CCvUsb* device, CCvAdapter* adapter)
{
    trace(TraceSource) << "Configure adapter";
    if (!device || !adapter || !device->busEnabled())
        return;
    int link = -1;
    // The adapter is disconnected only when the link query succeeds and reports state 0; a failed
    // query leaves the link alone.
    if (adapter->linkState(link) == 0 && link == 0) {
        trace(TraceSource) << "Disconnect adapter";
        adapter->disconnectLink();
    }
    // A failed adapter profile load marks the device as needing a reboot.
    if (!m_console.loadAdapterProfile(device, adapter)) {
        trace(TraceSource) << "load profile failed";
        device->setState(CCvUsb::eNeedReboot);
    }
}

void CCv740Service::slotDeviceError(CCvUsb* device, const QString& error)
{
    if (device)
        syslog(QStringLiteral("Device [%1] : %2").arg(device->instanceId(), error));
}

bool CCv740Service::event(QEvent* e)
{
    switch (int(e->type())) {
    case EventDeviceScan:
        // Scans arrive as posted events so they run on the object's thread. EventStop lets any
        // thread request a stop by posting.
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

void CCv740Service::loadPlugins()
{
    // Each service/Plugins/Load element names a file under "plugins" in the current directory,
    // which configure has set to the file-system root.
    const CDomNodeList entries = m_configNode.selectNodes(QStringLiteral("service/Plugins/Load"));
    if (entries.isEmpty())
        return;
    syslog(QStringLiteral("Loading plugins"));
    const QString directory = QDir::currentPath() + QStringLiteral("/plugins");
    for (const CDomNode& node : entries) {
        const QDomElement element = node.toElement();
        const QString file = element.attribute(QStringLiteral("file"));
        const QString name = element.attribute(QStringLiteral("name"));
        const QString path = CPluginLoader::pluginPath(directory, file);
        syslog(QStringLiteral(" - Plugin : ") + name);
        // An entry needs a plain file name and a non-empty name. A refused or failing entry is
        // logged, and the remaining entries are still loaded.
        if (!CPluginLoader::isPlainName(file) || name.isEmpty()) {
            trace(TraceSource) << "Plug-in entry refused (line " << element.lineNumber() << "): "
                               << (name.isEmpty() ? "no name." : "the file is not a plain name inside plugins/.");
            syslog(QStringLiteral("   load %1 (name = %2) failed.\n").arg(directory + QLatin1Char('/') + file, name));
            continue;
        }
        QString error;
        const CliExtensionEntry entry = m_pluginLoader->load(path, &error);
        if (!entry) {
            trace(TraceSource) << "Plug-in " << name << ": " << error;
            syslog(QStringLiteral("   %1 is not a valid plugin (name = %2).\n").arg(path, name));
            continue;
        }
        const QByteArray key = name.toLatin1();
        // A plug-in without a setting of its own name gets "enabled", so plug-ins are on unless
        // the configuration turns them off.
        if (!hasProperty(key.constData()))
            setProperty(key.constData(), QStringLiteral("enabled"));
        // A later entry with the same name replaces the earlier entry point.
        m_plugins.insert(name, entry);
        if (switchOn(key.constData()))
            enableCliExtension(name, true);
    }
}

int CCv740Service::enableCliExtension(const QString& name, bool on)
{
    // The console tree lives on the main thread.
    if (!onMainThread()) {
        // Always returns 0, whether queued or run here.
        QMetaObject::invokeMethod(this, [this, name, on] { enableCliExtension(name, on); },
                                  Qt::QueuedConnection);
        return 0;
    }
    if (!on) {
        m_console.removeCommand(name);
        return 0;
    }

    // The new group is built completely before any old group of that name is removed and the new
    // one is added.
    CConsoleCommand* group = new CConsoleCommand(name, &m_console);
    group->setGroup(true);
    // The counter restarts at 0 and counts every device in the map copy. An untagged device
    // therefore gets "devN" by its position; the third device in iteration order would get "dev2".
    m_deviceTagCounter = 0;
    const CliExtensionEntry entry = m_plugins.value(name);
    const DeviceMap mapped = devices();
    for (CCvUsb* device : mapped) {
        if (!device)
            continue;
        if (device->property("tag").toString().isEmpty())
            device->setProperty("tag", QStringLiteral("dev%1").arg(m_deviceTagCounter));
        // Without a loaded entry point, the group still appears, with a message for each device.
        if (!entry)
            group->output(QStringLiteral("%1 cli extenstion not loaded.\n").arg(name));
        else if (!entry(group, device->property("tag").toString(), device))
            group->output(QStringLiteral("Failed to load %1 cli extension.\n").arg(name));
        ++m_deviceTagCounter;
    }
    // An earlier group of that name goes with what it holds.
    m_console.removeCommand(name);
    m_console.addCommand(name, group);
    return 0;
}

void CCv740Service::attachCliExtensions(CCvUsb* device)
{
    if (!device)
        return;
    for (auto it = m_plugins.constBegin(); it != m_plugins.constEnd(); ++it) {
        const QByteArray key = it.key().toLatin1();
        if (!hasProperty(key.constData()))
            setProperty(key.constData(), QStringLiteral("enabled"));
        // Only groups that are switched on and already exist in the console receive the new
        // device.
        CConsoleCommand* group = qobject_cast<CConsoleCommand*>(m_console.findCommand(it.key()));
        if (!switchOn(key.constData()) || !group)
            continue;
        // An untagged device takes the lowest "devN" that is not yet a command in this group; with
        // dev0 and dev1 present, it gets "dev2". Every later group then uses the same tag.
        if (device->property("tag").toString().isEmpty()) {
            int number = 0;
            while (group->findCommand(QStringLiteral("dev%1").arg(number)))
                ++number;
            device->setProperty("tag", QStringLiteral("dev%1").arg(number));
        }
        if (!it.value()(group, device->property("tag").toString(), device))
            group->output(QStringLiteral("Failed to load %1 cli extension.\n").arg(it.key()));
        ++m_deviceTagCounter;
    }
}

// --- system log ---------------------------------------------------------------------

void CCv740Service::setSyslogFile(const QString& fileName)
{
    QMutexLocker lock(&m_syslogLock);
    // Stored as an absolute path, so later changes of the current directory do not move the log.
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
    if (m_syslogPath.isEmpty())
        return;
    // Replace mode: each new session truncates the log, so the file holds only the current
    // session.
    QByteArray lines = logLine(QStringLiteral("New session")).toLatin1();
    if (!m_syslogSessionStarted) {
        // What happened before the log existed (the configuration file, the
        // front ends) opens the first session.
        for (const QString& text : qAsConst(m_syslogKept))
            lines += logLine(text).toLatin1();
        // Lines kept by syslogStartup before the first session are written once, after "New
        // session", and then dropped.
        m_syslogKept.clear();
        m_syslogSessionStarted = true;
    }
    writeNoFollow(m_syslogPath, lines, false);
}

void CCv740Service::syslog(const QString& text)
{
    QMutexLocker lock(&m_syslogLock);
    // Each line opens, appends and closes the file under m_syslogLock, so lines from different
    // threads do not interleave within this process.
    if (!m_syslogPath.isEmpty())
        writeNoFollow(m_syslogPath, logLine(text).toLatin1(), true);
}

void CCv740Service::syslogStartup(const QString& text)
{
    QMutexLocker lock(&m_syslogLock);
    // Before the first session, at most MaxKeptSyslogLines lines are kept, and later ones are
    // dropped; the 65th line, for example, is lost.
    if (m_syslogSessionStarted) {
        if (!m_syslogPath.isEmpty())
            writeNoFollow(m_syslogPath, logLine(text).toLatin1(), true);
    } else if (m_syslogKept.size() < MaxKeptSyslogLines) {
        m_syslogKept.append(text);
    }
}

QByteArray CCv740Service::syslogContents() const
{
    QMutexLocker lock(&m_syslogLock);
    if (m_syslogPath.isEmpty())
        return QByteArray();
    // Read through the same checked open, so a symlink or FIFO in the log's place reads as empty.
    const int fd = openLogFile(m_syslogPath, O_RDONLY);
    if (fd < 0)
        return QByteArray();
    QFile file;
    QByteArray bytes;
    // With AutoCloseHandle, QFile takes over the descriptor and closes it; the descriptor is
    // closed here only when that open fails. At most MaxSyslogRead bytes are read.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.read(MaxSyslogRead);
    else
        ::close(fd);
    return bytes;
}

bool CCv740Service::syslogFlush()
{
    QMutexLocker lock(&m_syslogLock);
    // Truncates the log to empty; returns false when no log is set or the file cannot be opened.
    return !m_syslogPath.isEmpty() && writeNoFollow(m_syslogPath, QByteArray(), false);
}

// --- backups ----------------------------------------------------------------------------

bool CCv740Service::isValidBackupName(const QString& name)
{
    // Anchored on the whole text: '$' alone would also accept a final line feed.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_\\-][A-Za-z0-9_.\\-]*")));
    // A name starts with a letter, digit, underscore or hyphen, may then contain dots as well, and
    // has at most 255 characters. "default" and "cfg.v2" pass; "..", ".x" and "a/b" fail.
    return !name.isEmpty() && name.size() <= 255 && plain.match(name).hasMatch();
}

QString CCv740Service::backupFileOf(const QString& name) const
{
    const QString mainPath = m_mainConfigPath.isEmpty() ? m_config.fileName() : m_mainConfigPath;
    // With name "default" and main file "/data/conf.xml", the result is
    // "./backup/default/conf.xml", relative to the current directory.
    return QStringLiteral("./%1/%2/").arg(QStringLiteral("backup"), name) + QFileInfo(mainPath).fileName();
}

bool CCv740Service::writeConfiguration(const QString& target, const QString& model, bool* replaced,
                                       bool ownFileOnly)
{
    QString text;
    {
        QTextStream stream(&text);
        stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // The text is the loaded document root indented by 2, below an XML declaration, and is
        // encoded as UTF-8.
        stream << xmlText(m_config.root(), 2);
    }
    // Written as a whole or not at all: on a full disk the old file stays.
    CSafeFile file(target);
    // Links are refused only when ownFileOnly is set; saveConfiguration sets it for backup
    // targets.
    file.setRefuseLinks(ownFileOnly);
    if (!model.isEmpty())
        file.setAttributesFrom(model);
    const QByteArray bytes = text.toUtf8();
    const bool ok = file.open() && file.write(bytes) && file.commit();
    // Filled even on failure, so the caller knows whether the old file was already swapped out.
    if (replaced)
        *replaced = file.replacedOldFile();
    if (!ok) {
        const QString failure = file.errorString();
        trace(TraceSource) << "Cannot write configuration file " << target << " (" << failure << ").";
        syslog(QStringLiteral("Configuration file %1 not written : %2").arg(target, failure));
        return false;
    }
    return true;
}

// Writes the loaded configuration either to the backup file of name or, with replaceMain, over the
// main file. When replacing, the current main file is first copied into the backup folder as its
// restore copy. Any failure before the old file is replaced undoes the folders, copy and repair
// line this call made, and returns false.
bool CCv740Service::saveConfiguration(const QString& name, bool replaceMain)
{
    if (!isValidBackupName(name)) {
        trace(TraceSource) << "Backup name refused: \"" << name << "\".";
        return false;
    }
    const QString backups = QStringLiteral("./%1").arg(QStringLiteral("backup"));
    const QString dir = QStringLiteral("./%1/%2").arg(QStringLiteral("backup"), name);
    const QString mainPath = m_mainConfigPath.isEmpty() ? m_config.fileName() : m_mainConfigPath;
    if (mainPath.isEmpty()) {
        trace(TraceSource) << "No configuration file to save.";
        return false;
    }
    const QString backupFile = backupFileOf(name);
    // The target is either the main file or the backup file; a relative main path resolves from
    // the current directory.
    const QString target = replaceMain ? mainPath : backupFile;
    const QString repairPath = dir + QStringLiteral("/store.repair");

    // Refusals come before anything is made.
    if (m_config.root().isNull()) {
        trace(TraceSource) << "No configuration loaded: " << target << " not written.";
        return false;
    }
    // A file noted as unloadable is never overwritten, so its content on disk is kept.
    if (failedToLoad(target)) {
        trace(TraceSource) << "Configuration file " << target
                           << " failed to load: it is not overwritten.";
        syslog(QStringLiteral("Configuration file %1 not written : it failed to load").arg(target));
        return false;
    }
    // The backup tree holds only folders and regular files of its own: a
    // link there would have a save write outside it.
    for (const QString& path : {backups, dir, backupFile, repairPath}) {
        struct stat entry;
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
            continue;
        const bool folder = path == backups || path == dir;
        QString problem;
        if (S_ISLNK(entry.st_mode))
            problem = QStringLiteral("%1 is a symbolic link").arg(path);
        else if (folder && !S_ISDIR(entry.st_mode))
            problem = QStringLiteral("%1 is not a directory").arg(path);
        else if (!folder && !S_ISREG(entry.st_mode))
            problem = QStringLiteral("%1 is not a regular file").arg(path);
        if (!problem.isEmpty()) {
            trace(TraceSource) << "Configuration file " << target << " not written: " << problem << ".";
            syslog(QStringLiteral("Configuration file %1 not written : %2").arg(target, problem));
            return false;
        }
    }

    // The restore copy of the main file as it is now. One that is there (an
    // earlier save of the same name, within the same second for saveall) is
    // never overwritten: it holds the older state. A main file that cannot
    // be copied is not replaced either: it would be lost with no copy left.
    struct stat st;
    const bool restoreCopyExists = ::lstat(QFile::encodeName(backupFile).constData(), &st) == 0;
    // A copy is made only when replacing, when no restore copy exists yet and when the main file
    // is a regular file. A second "default" save finds the first one's copy and makes no new one.
    const bool makeCopy = replaceMain && !restoreCopyExists && QFileInfo(mainPath).isFile();
    auto copyFailed = [&]() {
        trace(TraceSource) << "Copy of " << mainPath << " to " << backupFile << " failed.";
        syslog(QStringLiteral("Configuration file %1 not written : copy to %2 failed")
                   .arg(mainPath, backupFile));
    };
    // An existing restore copy that failed to load cannot stand for the main file, so the main
    // file is not replaced.
    if (replaceMain && restoreCopyExists && failedToLoad(backupFile)) {
        copyFailed();
        return false;
    }

    // What this save makes is taken back when it fails.
    QStringList madeDirectories;
    bool madeCopy = false;
    bool appended = false;
    bool repairExisted = false;
    qint64 repairSize = 0;
    auto takeBack = [&]() {
        if (appended) {
            if (repairExisted)
                CSafeFile::cutBack(repairPath, repairSize);
            else
                QFile::remove(repairPath);
        }
        if (madeCopy)
            QFile::remove(backupFile);
        // Directories are removed in the reverse order of making, so the name folder goes before
        // "backup"; rmdir leaves a non-empty folder in place.
        for (int i = madeDirectories.size() - 1; i >= 0; --i)
            QDir().rmdir(madeDirectories.at(i));
    };

    // A save that replaces the main file makes a restore point only from a
    // copy: "store.repair" lists only copies that are there.
    if (!replaceMain || makeCopy) {
        for (const QString& path : {backups, dir}) {
            if (QFileInfo(path).isDir())
                continue;
            QString failure;
            if (!CSafeFile::makeDirectory(path, &failure)) {
                trace(TraceSource) << "Creation of backup directory failed (" << path << ").";
                syslog(QStringLiteral("Configuration file %1 not written : directory %2 not made (%3)")
                           .arg(target, path, failure));
                takeBack();
                return false;
            }
            madeDirectories.append(path);
        }
    }
    if (makeCopy) {
        if (!copyFile(mainPath, backupFile)) {
            copyFailed();
            // A copy renamed into place whose directory could not be synced
            // is gone again already.
            takeBack();
            return false;
        }
        madeCopy = true;
    }
    if (!replaceMain || makeCopy) {
        struct stat repair;
        // The old size is noted so a later failure cuts the repair list back to it instead of
        // deleting older lines.
        repairExisted = ::stat(QFile::encodeName(repairPath).constData(), &repair) == 0;
        repairSize = repairExisted ? qint64(repair.st_size) : 0;
        QString failure;
        // Each line pairs the backup's file name with the main file it restores, as in
        // "conf.xml,/data/conf.xml".
        if (!CSafeFile::appendToFile(repairPath,
                                     (QFileInfo(backupFile).fileName() + QLatin1Char(',') + mainPath
                                      + QLatin1Char('\n'))
                                         .toUtf8(),
                                     &failure)) {
            trace(TraceSource) << "Cannot write " << repairPath << " (" << failure << ").";
            syslog(QStringLiteral("File %1 not written : %2").arg(repairPath, failure));
            takeBack();
            return false;
        }
        appended = true;
    }

    // A new backup file is no more open to others than the main file.
    const QString model = !replaceMain && ::lstat(QFile::encodeName(backupFile).constData(), &st) != 0
                                  && QFileInfo(mainPath).isFile()
                              ? mainPath
                              : QString();
    bool replaced = false;
    // Links are refused only for backup targets.
    if (!writeConfiguration(target, model, &replaced, !replaceMain)) {
        // Once the old file is replaced, its restore point stays with it.
        if (!replaced)
            takeBack();
        return false;
    }
    return true;
}

// Loads the backup into a fresh config and switches to it only when it loaded and has a
// /configuration node, then applies it again through configure. A missing backup is not marked
// unloadable; only one that exists and fails to load is.
bool CCv740Service::restoreConfiguration(const QString& name)
{
    if (!isValidBackupName(name)) {
        trace(TraceSource) << "Backup name refused: \"" << name << "\".";
        return false;
    }
    const QString file = backupFileOf(name);
    CAppConfig candidate;
    if (!candidate.open(file, QString(), QStringLiteral("configuration"))
        || candidate.status() != CAppConfig::Loaded) {
        trace(TraceSource) << "Restore of backup \"" << name << "\" failed: " << file
                           << (candidate.status() == CAppConfig::NotFound ? " not found"
                                                                         : " cannot be loaded")
                           << ".";
        // A backup file that is there but does not load is not saved over.
        if (candidate.status() != CAppConfig::NotFound)
            noteLoad(file, false);
        return false;
    }
    const CDomNode node = candidate.node(QStringLiteral("/configuration"));
    if (node.isNull()) {
        trace(TraceSource) << "No config node";
        return false;
    }
    noteLoad(file, true);
    // m_mainConfigPath is left unchanged. With a main path set, saves still go to it; without one,
    // m_config's file name, now the backup's, takes its place.
    m_config = candidate;
    setConfigNode(node);
    // The result of configure is ignored; true only means the document was switched.
    configure(QString());
    return true;
}

bool CCv740Service::reloadConfiguration()
{
    return reloadConfiguration(m_mainConfigPath.isEmpty() ? m_config.fileName() : m_mainConfigPath);
}

bool CCv740Service::reloadConfiguration(const QString& fileName)
{
    CAppConfig candidate;
    if (!candidate.open(fileName, QString(), QStringLiteral("configuration"))
        || candidate.status() != CAppConfig::Loaded) {
        trace(TraceSource) << "Reload of " << fileName << " failed: configuration unchanged.";
        // The file on disk did not load: it is not overwritten from now on.
        if (candidate.status() != CAppConfig::NotFound)
            noteLoad(fileName, false);
        return false;
    }
    const CDomNode node = candidate.node(QStringLiteral("/configuration"));
    if (node.isNull()) {
        trace(TraceSource) << "No config node";
        return false;
    }
    // Only a loaded document with a /configuration node replaces the current one; on any failure
    // the running configuration stays as it was.
    m_config = candidate;
    noteLoad(fileName, true);
    setConfigNode(node);
    configure(QString());
    return true;
}

bool CCv740Service::copyFile(const QString& from, const QString& to)
{
    // Only a regular file is copied (a FIFO or a device would block or never
    // end), and the target is replaced only by a complete copy.
    QString failure;
    if (!CSafeFile::copyFile(from, to, &failure)) {
        trace(TraceSource) << "Cannot copy " << from << " to " << to << " (" << failure << ").";
        return false;
    }
    return true;
}

// --- ATM tables -------------------------------------------------------------------------

namespace {

// A new entry of that name in the table; null when the name is taken.
CPropertyObject* addEntry(CCv740Service::AtmTable& table, const QString& name)
{
    // A duplicate name is refused and the existing entry is left unchanged.
    if (table.contains(name))
        return nullptr;
    CPropertyObject* entry = new CPropertyObject();
    entry->setName(name);
    table.insert(name, entry);
    return entry;
}

int useOf(const CPropertyObject* entry)
{
    // A missing or non-numeric "use" reads as 0.
    return entry->property("use").toInt();
}

bool anyInUse(const CCv740Service::AtmTable& table)
{
    for (const CPropertyObject* entry : table) {
        if (useOf(entry) != 0)
            return true;
    }
    return false;
}

} // namespace

int CCv740Service::phonebookAdd(const QString& name, int vpi, int vci)
{
    CPropertyObject* entry = addEntry(m_phonebook, name);
    if (!entry)
        return 1;
    entry->setProperty("vpi", vpi);
    entry->setProperty("vci", vci);
    entry->setProperty("use", 0);
    return 0;
}

int CCv740Service::phonebookDelete(const QString& name)
{
    CPropertyObject* entry = m_phonebook.value(name);
    // An entry in use (nonzero "use") is kept, and 1 is returned.
    if (!entry || useOf(entry) != 0)
        return 1;
    m_phonebook.remove(name);
    delete entry;
    return 0;
}

int CCv740Service::phonebookFlush()
{
    // All or nothing: a single entry in use keeps the whole phonebook.
    if (anyInUse(m_phonebook))
        return 1;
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
    CPropertyObject* entry = addEntry(m_atmIfs, name);
    if (!entry)
        return 1;
    // New interfaces start unattached and unused, with destination "(none)", "llc" encapsulation
    // and FCS disabled.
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
    if (anyInUse(m_atmIfs))
        return 1;
    // Before the interfaces are deleted, each phonebook entry named as a destination has its use
    // reset to 0; "(none)" matches an entry only if one has that name.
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
