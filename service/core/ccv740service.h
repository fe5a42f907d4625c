#pragma once

#include "service/console/ccv740telnetconsole.h"
#include "service/core/cserverfactory.h"
#include "service/device/cv740_irq.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QDomElement>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class CCvUsb;
class CCvAdapter;
class CConsoleCommand;
class CDMMessage;
class CPluginLoader;
// The mailbox record of a device variant this system never creates.
struct PIRLU4_MAILBOX_RECORD;
typedef PIRLU4_MAILBOX_RECORD* PIRLU4_MAILBOX;

// The system core of the host service: one object, created first by main,
// that owns the XML configuration, the host console, the modem devices and
// their notifications, the three TCP front ends (telnet console, diagnostics
// server, host-peer server), the plug-in table, the system log, the
// configuration backups and the two ATM tables.
//
// Settings are data fields of the property model ("telnet", "telnet_port",
// "diagnostics", ... and the start-up properties "rootPath", "isService",
// "outputFile", "configFile"); a switch is on only when its text is exactly
// "enabled". configure() applies the "service/property" elements of the
// configuration node; slotConfigChanged() writes one changed setting back into
// the document and switches what depends on it.
//
// File tree (all relative to <rootPath>/filesystem, the current directory once
// configured): "configuration/", "backup/<name>/" (a copy of the
// configuration file and "store.repair"), "syslog.log", "plugins/".
//
// Devices: one CCvKesto per managed modem, found by a device scan (event 1001,
// or a device-node change of the driver), kept in the device map under its
// Plug-and-Play instance id and given the tag "dev<n>" (the smallest number
// no mapped device carries) when it is mapped. Its element of the
// configuration is "device[@hwid='<hardware id in upper case>']". Plug-ins
// ("service/Plugins/Load" elements, libraries in "plugins/") add one console
// group each and are called once per mapped device.
//
// Threads: the object lives on the main thread; configure, the switches, the
// slots, the device scans and every creation and deletion of a device run
// there. run() is the system loop on the action thread: its start-up steps
// and its shutdown are handed to the main thread (the loop waits for the
// start-up, never for anything once a stop is asked). The power notifications
// run on the driver's notification thread: a suspend takes the devices out of
// the map there and hands their removal to the main thread; a resume posts a
// scan. stop(), syslog() and devices() may be called from any thread; the
// device-map lock is never held while waiting for the main thread. Events:
// 1001 runs a device scan, 1002 runs stop().
class CCv740Service : public CPropertyObject
{
    Q_OBJECT
public:
    typedef QMap<QString, CCvUsb*> DeviceMap;
    // ATM phonebook entries and ATM interfaces by name, in key order; the
    // tables own their entries (a pointer stays valid until its entry is
    // removed).
    typedef QMap<QString, CPropertyObject*> AtmTable;
    // The entry point a plug-in library exports as LoadCliExtWithObject.
    typedef bool (*CliExtensionEntry)(CConsoleCommand* group, const QString& tag, CCvUsb* device);

    enum { EventDeviceScan = 1001, EventStop = 1002 };
    // Power codes of slotPowerNotification.
    enum {
        EventQuerySuspend = 2,
        EventSuspend = 3,
        EventSuspendFailed = 4,
        EventResumeAutomatic = 5,
        EventResume = 6
    };
    enum { DefaultTelnetPort = 2323, DefaultDiagnosticsPort = 2001, WinhostPort = 2000 };

    CCv740Service();
    ~CCv740Service() override;

    // --- configuration -----------------------------------------------------

    // Opens the configuration file (root element "configuration") and keeps
    // its absolute path as the main configuration file; every later save that
    // replaces the main file writes there. A missing file loads as an empty
    // configuration. False when the file exists but cannot be read, parsed or
    // has no "configuration" root: the document then stays empty and the main
    // file is never written.
    bool openConfiguration(const QString& fileName);
    // The main configuration file (absolute), as given to openConfiguration.
    QString mainConfigPath() const { return m_mainConfigPath; }
    // True when the main configuration file failed to load.
    bool configLoadFailed() const;

    CAppConfig& appConfig() { return m_config; }
    const CAppConfig& appConfig() const { return m_config; }
    CCv740TelnetConsole& console() { return m_console; }

    virtual void setConfigNode(const CDomNode& node);
    CDomNode configNode() const { return m_configNode; }

    // Applies every "service/property" element of the configuration node in
    // document order (only values that differ from the present ones), takes
    // rootPath from the argument when it is not empty, makes the file tree
    // and enters it, and makes the "default" backup on the first start.
    // 0, or 1 when the file tree cannot be made (the current directory is
    // then left unchanged). Once a stop is asked for (stop()), no further
    // element is applied and no "default" backup is made; the file tree is
    // still made and entered.
    virtual int configure(const QString& rootPath);
    // The file-system root, rootPath + "/filesystem".
    QString fileSystemRoot() const;

    // --- system loop and devices --------------------------------------------

    // The system loop (action thread); returns 0 after the shutdown. The
    // argument is not used. Once the stop flag is set it must not wait for
    // the main thread: the service frame joins the action thread with no
    // event loop running.
    virtual int run(const QString& arg);
    // Releases the device notifications and sets the stop flag. Any thread.
    virtual void stop();
    bool stopRequested() const { return m_stop.load(); }

    // A copy of the device map (key: Plug-and-Play instance id), taken under
    // the device-map lock: never call it while holding that lock.
    virtual DeviceMap devices() const;
    // Detaches and closes one device; deferred: it deletes itself later (event
    // 1008), else it is deleted at once. The caller holds the device-map lock
    // when the device is mapped. Main thread (a call from elsewhere is queued
    // there).
    virtual void removeDevice(CCvUsb* device, bool deferred);
    int maxDevices() const { return m_maxDevices; }
    // True between a suspend and the next resume (or failed suspend): device
    // scans do nothing then.
    bool scansSuspended() const { return m_suspended.load(); }

    // --- front ends ----------------------------------------------------------

    virtual bool winhostEnabled() const { return m_winhostOn; }
    // The device the host-peer server serves: none in this system.
    virtual CCvUsb* winhostDevice();

    // A listener of the three front ends that cannot listen (its port taken,
    // its address not local) stays without connections; the system log of
    // the run gets "<front end> not started : cannot listen on
    // <address>:<port> (<reason>)" (syslogStartup).
    //
    // on/off of the telnet listener; a running one is closed (its client
    // detached and disconnected) before a new one binds, so a port change
    // takes effect at once.
    virtual void enableTelnet(bool on, int port);
    virtual void enableWinhost(bool on);
    // A running diagnostics server is rebuilt when its port or address changes.
    virtual void enableDiagnostics(bool on, int port);
    virtual void enableDebugCommands(bool on);

    // The listen address of a front end from its setting ("telnet_address",
    // "diagnostics_address", "winhost_address"); 127.0.0.1 when the setting
    // is absent, empty or not an address (traced).
    QHostAddress listenAddress(const char* setting) const;

    // The servers that are on, or null. Later code reaches the real classes
    // with qobject_cast (a stand-in of a test gives null).
    QObject* telnetServer() const { return m_telnetServer.data(); }
    QObject* diagnosticsServer() const { return m_diagServer.data(); }
    QObject* winhostServer() const { return m_winhostServer.data(); }

    // Replaces the way servers are made (before configure).
    void setServerFactory(const CServerFactory& factory) { m_factory = factory; }

    // --- plug-ins --------------------------------------------------------------

    // Builds (on) or removes (off) the plug-in's console group; for every
    // mapped device the plug-in is called with the group, the device's tag and
    // the device. Main thread (a call from elsewhere is queued there and
    // answers 0). 0.
    virtual int enableCliExtension(const QString& name, bool on);
    // Calls every enabled plug-in for one newly mapped device.
    virtual void attachCliExtensions(CCvUsb* device);
    // The names of the loaded plug-ins, in key order.
    QStringList pluginNames() const { return m_plugins.keys(); }

    // --- system log --------------------------------------------------------------

    // Names the system log file (made absolute against the current directory).
    void setSyslogFile(const QString& fileName);
    // Starts a new log: the file holds only "[hh:mm:ss] New session".
    virtual void syslogNewSession();
    // Appends "[hh:mm:ss] text". Any thread; lines are written under a lock,
    // each with its own open-append-close, and a symlink is never followed.
    virtual void syslog(const QString& text);
    // A line that must reach the log of this run even when it comes before
    // the log exists: until the first new session (the system loop starts it
    // after configure has run) the text is kept, and written right after that
    // session's "New session" line; later it is appended as syslog() does.
    // At most 64 lines are kept. Any thread.
    void syslogStartup(const QString& text);
    // The system log file's path (empty before it is named).
    virtual QString syslogFile() const;
    // The whole log as read under the log's lock (empty when unreadable).
    QByteArray syslogContents() const;
    // Empties the log under its lock; false when it cannot be written.
    bool syslogFlush();

    // --- backups -------------------------------------------------------------

    // Backup names are plain names: letters, digits, '_', '-' and '.', not
    // beginning with '.', at most 255 characters.
    static bool isValidBackupName(const QString& name);
    // Makes backup/<name> (relative to the current directory), appends to its
    // "store.repair" and writes the configuration document into the backup
    // file, or, with replaceMain, copies the main file there and then writes
    // the document into the main file (atomically). Nothing is written from a
    // document that has no root, nor over a file that failed to load, and the
    // main file is not replaced when its copy failed. A restore copy that is
    // there already is kept (no second "store.repair" line); with no main
    // file there is no restore point. Every file is written whole or left as
    // it was, and the directories that change are synced. A save that fails
    // takes back the directories, copy and "store.repair" line it made,
    // unless its target was already renamed into place. Nothing is written
    // through a link in the backup tree: a link or other non-regular file
    // where a backup folder, backup file, restore copy or "store.repair" goes
    // refuses the save. False on any refusal or failure (traced; a file not
    // written also gets a system log line).
    virtual bool saveConfiguration(const QString& name, bool replaceMain);
    // Loads backup/<name>/<file name of the main file>; when it loads, the
    // document is replaced, its "/configuration" node becomes the
    // configuration node and configure("") runs. A backup that does not load
    // changes nothing; false (traced).
    virtual bool restoreConfiguration(const QString& name);
    // Loads the main configuration file again (system reboot, diagnostics
    // reset): when it loads, it replaces the document, its "/configuration"
    // node becomes the configuration node and configure("") runs; the main
    // file may be written again from then on. A file that does not load
    // changes nothing but is itself never overwritten; false (traced).
    bool reloadConfiguration();
    // The same with the configuration file named (the diagnostics reset
    // loads the file of the setting "configFile").
    bool reloadConfiguration(const QString& fileName);
    // Copies a regular file, replacing the target only by a complete copy;
    // true on success.
    virtual bool copyFile(const QString& from, const QString& to);

    // --- ATM tables ------------------------------------------------------------

    virtual int phonebookAdd(const QString& name, int vpi, int vci);
    virtual int phonebookDelete(const QString& name);
    virtual int phonebookFlush();
    virtual CPropertyObject* phonebookFind(const QString& name) const;
    virtual AtmTable::const_iterator phonebookBegin() const { return m_phonebook.constBegin(); }
    virtual AtmTable::const_iterator phonebookEnd() const { return m_phonebook.constEnd(); }

    virtual int atmIfAdd(const QString& name);
    virtual int atmIfDelete(const QString& name);
    virtual int atmIfFlush();
    virtual CPropertyObject* atmIfFind(const QString& name) const;
    virtual AtmTable::const_iterator atmIfBegin() const { return m_atmIfs.constBegin(); }
    virtual AtmTable::const_iterator atmIfEnd() const { return m_atmIfs.constEnd(); }

    bool event(QEvent* e) override;

public slots:
    void slotIRQReceived(CCvUsb* device, CV740_IRQ irq);
    void slotKDSLStateNotify(CCvUsb* device, unsigned char code);
    void slotMsgAvailable(CCvUsb* device, PIRLU4_MAILBOX mailbox);
    void slotNoModemReady(CCvUsb* device);
    // Applies one changed setting (write-back and switches).
    void slotConfigChanged(const QString& name);
    void slotConfigure(CCvUsb* device, CCvAdapter* adapter);
    void slotDeviceNodeChanged();
    void slotPowerNotification(unsigned long code);

private slots:
    // A device gave up (eError): one system log line.
    void slotDeviceError(CCvUsb* device, const QString& error);

private:
    bool onMainThread() const;
    // Start-up steps of the system loop that touch objects of the main
    // thread: plug-ins, debug commands, device limit, user profile, device
    // notifications, the first scan; then "System started".
    void startSystem();
    // The shutdown after the loop (main thread): every device removed, then
    // the front ends closed; ends with "System stopped".
    void finishShutdown();
    void loadPlugins();
    void releaseNotifications();
    // Lets device-node changes scan again and posts a scan (after a resume
    // or a failed suspend); nothing once a stop is asked.
    void resumeScans(bool resume);
    void suspendDevices();
    // Removes (at once) the devices a suspend took out of the map. Main thread.
    void removeDetachedDevices();
    // Scan parts; the device-map lock is held.
    void checkMappedDevices();
    QList<CCvUsb*> addNewDevices();
    QString freeDeviceTag() const;
    // The upper-case hardware id a device had when it was mapped (a closed
    // device no longer reads it). Main thread.
    QString hardwareIdOf(CCvUsb* device) const;
    void connectDevice(CCvUsb* device);
    // Returns the console to its root when the user is inside the entry of
    // that tag in the group.
    void leaveDeviceGroup(const QString& group, const QString& tag);
    void closeDiagnosticsClients();
    // Integer setting, or def when absent; a text that is no number reads 0.
    int intSetting(const char* name, int def) const;
    bool switchOn(const char* name) const;
    int portSetting(const char* name, int def) const;
    // Closes a listener at once and deletes it later.
    static void retireServer(QPointer<QObject>& server);
    // A listener just made that is not listening (its port taken, its
    // address not local): one system log line naming the front end, the
    // address and port and the reason.
    void noteListenFailure(const QObject* server, const char* frontEnd, const QHostAddress& address,
                           quint16 port);
    // Writes the document into target as a whole; a failure is traced and
    // logged ("... not written ...") and the old file stays, unless replaced
    // says it was renamed over already (only its directory sync failed).
    // A new target takes the owner, group and mode of model when given.
    // With ownFileOnly a link or other non-regular file at target fails the
    // write (a file of the backup tree).
    bool writeConfiguration(const QString& target, const QString& model, bool* replaced,
                            bool ownFileOnly);
    // backup/<name>/<file name of the main configuration file>, relative to
    // the file system root.
    QString backupFileOf(const QString& name) const;
    // The index of the "service/property" elements, rebuilt from elements
    // (those of the configuration node, in document order).
    void indexPropertyElements(const CDomNodeList& elements);
    // The element a setting of that name is written back into: the first
    // "service/property" element of that name, or null when there is none.
    QDomElement propertyElement(const QString& name);
    // Every load of a configuration file notes whether it loaded: a file
    // that is there but failed to load is never written over until it loads.
    void noteLoad(const QString& fileName, bool loaded);
    bool failedToLoad(const QString& fileName) const;
    // The end of the shutdown (main thread): closes the diagnostics clients
    // and the front ends with their log lines, then "System stopped".
    void closeFrontEnds();

    CAppConfig m_config;
    QString m_mainConfigPath;
    // Configuration files (absolute) that failed to load.
    QSet<QString> m_unloadableFiles;
    CCv740TelnetConsole m_console;
    mutable QMutex m_deviceLock;
    DeviceMap m_devices;
    // The device-node and power notifications; registered by the system loop,
    // released by stop(). m_notifyLock serialises registering and releasing.
    std::unique_ptr<CDMMessage> m_notifier;
    QMutex m_notifyLock;
    std::atomic<bool> m_suspended{false};
    // Devices a suspend took out of the map whose removal on the main thread
    // is still to come (guarded by m_deviceLock).
    QList<CCvUsb*> m_detached;
    // Upper-case hardware ids of the mapped devices by instance id (main thread).
    QMap<QString, QString> m_hardwareIds;
    CDomNode m_configNode;
    // The first "service/property" element of each name in the configuration
    // node, in document order: the write-back of a changed setting goes
    // straight to its element. Built once per configuration node (by
    // configure, or by the first write-back after setConfigNode).
    QHash<QString, QDomElement> m_propertyElements;
    bool m_propertyIndexBuilt = false;
    QString m_syslogPath;
    mutable QMutex m_syslogLock;
    // Lines of syslogStartup waiting for the first new session (guarded by
    // m_syslogLock).
    QStringList m_syslogKept;
    bool m_syslogSessionStarted = false;
    std::atomic<bool> m_stop{false};
    int m_maxDevices = 1;
    bool m_winhostOn = false;
    QPointer<QObject> m_winhostServer;
    QPointer<QObject> m_telnetServer;
    QPointer<QObject> m_diagServer;
    quint16 m_diagPort = 0;
    QHostAddress m_diagAddress;
    AtmTable m_phonebook;
    AtmTable m_atmIfs;
    int m_deviceTagCounter = 0;
    QMap<QString, CliExtensionEntry> m_plugins;
    std::unique_ptr<CPluginLoader> m_pluginLoader;
    CServerFactory m_factory;
};
