#pragma once

#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/framework/ccmdparam.h"
#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/framework/csettings.h"
#include "sources/qt/lib/io/cmoduleversion.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QApplication>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class CInstanceLock;
class CProxyWidget;
class QTranslator;
class QWidget;

// The framework's application object: a QApplication that also owns the
// program's command line, its XML configuration, its settings store, a set of
// named application properties and what is known about the system and the
// executable. It gives a desktop program its identity (application name,
// friendly name, icon name, resource folder), keeps it to one instance, loads
// the configuration and turns its run options into application properties,
// chooses the program language, places the main widget and shows the
// framework's message boxes.
//
// Typical start-up (the diagnostics program's main):
//
//     CApplication app(argc, argv);
//     app.setFriendlyName(...); app.setIconName(...); app.setSettingsPath(..., false);
//     app.cmdParam().addParam(...); if (!app.cmdParam().parse()) return 0;
//     app.createMutex(true); if (app.isAlreadyRunning()) return 0;
//     app.loadConfig(QString());
//     if (!app.initLanguage(true)) return 0;
//     ... build the window; app.setMainWidget(&window, QRect(0, 0, 634, 377)); ...
//     return app.exec();
//
// On Linux (the behaviour stays that of the Windows program):
// - Single instance: the "mutex" is an advisory lock on a fixed per-user file
//   named after the friendly name; the hidden proxy window listens on a local
//   socket named after its caption, through which a second start wakes the
//   first one (platform/service/cinstancelock.h, cproxywidget.h).
// - Closing the main widget ends the event loop (as Qt 3's main widget did);
//   closing any other last window does not (quitOnLastWindowClosed is off), so
//   a program that lives in the tray keeps running while its windows are hidden.
// - The application log file is a plain file named after the program in the
//   trace's private directory (kernel trace.h), not a file in the root of c:.
class CApplication : public QApplication
{
    Q_OBJECT
public:
    // The kinds of application of the third constructor. A console-type (Tty)
    // application gets a console on Windows; here the process keeps the
    // terminal it was started from.
    enum Type { Tty = 0, GuiClient = 1, GuiServer = 2 };

    // Message box icons and buttons: the codes of the Qt 3 message box, which
    // messageBox() and CMessageBox take.
    enum MessageIcon { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };
    enum MessageButton {
        NoButton = 0, Ok = 1, Cancel = 2, Yes = 3, No = 4, Abort = 5, Retry = 6, Ignore = 7,
        YesAll = 8, NoAll = 9, Default = 0x100, Escape = 0x200,
    };

    // The error codes createMutex() keeps (those of Windows).
    enum MutexError : quint32 { MutexCreated = 0, MutexAccessDenied = 5, MutexAlreadyExists = 183 };

    // Every constructor records the object as CApplication::instance(), sets
    // CCmdParam's message handler to the application message box, and runs
    // the start-up: names, resource path, program language (the system's),
    // the stored reboot marker (property rebootFlag) and the image source's
    // file search paths. argc must live as long as the application.
    CApplication(int& argc, char** argv);
    CApplication(int& argc, char** argv, bool guiEnabled);
    CApplication(int& argc, char** argv, Type type);
    ~CApplication() override;

    static CApplication* instance();

    // ---- identity -------------------------------------------------------

    // The file name of argv[0] up to its first ".".
    QString appName() const { return m_appName; }
    // Display name for captions, message boxes and the single-instance lock;
    // initially the application name.
    QString friendlyName() const { return m_friendlyName; }
    void setFriendlyName(const QString& name) { m_friendlyName = name; }
    // The application icon, given to windows by name (CWidget::setIcon);
    // initially empty.
    QString iconName() const { return m_iconName; }
    void setIconName(const QString& name) { m_iconName = name; }
    // "<executable directory>/Resources" when that folder exists, else the
    // executable's directory; absolute.
    QString resourcePath() const { return m_resourcePath; }
    // The executable's directory, without a trailing "/".
    QString exeDirPath() const;
    // The executable file itself (absolute path).
    QString exeFilePath() const;
    // The first two characters of the executable's absolute path ("C:" on
    // Windows), and whether the executable lives on a CD-ROM (an ISO 9660 or
    // UDF file system here).
    QString exeDrive() const;
    bool isExeOnCdRom() const;
    // The executable's file version: four dot-separated numbers, or
    // "not available"; and its parts.
    QString version() const;
    int majorVersion() const;
    int minorVersion() const;
    int buildNumber() const;
    bool isPreRelease() const;
    // The value of the switch key CfgFile as last taken by loadConfig().
    QString configFileName() const { return m_configFileName; }

    // Sleeps on the calling thread (scaled by CV_TIME_SCALE, kernel cvtime.h).
    static void sleep(int ms);

    // ---- owned parts ----------------------------------------------------

    CCmdParam& cmdParam() { return m_cmdParam; }
    const CCmdParam& cmdParam() const { return m_cmdParam; }
    const COSVersion& osVersion() const { return m_osVersion; }
    CPropertyObject& properties() { return m_properties; }
    const CPropertyObject& properties() const { return m_properties; }
    CSettings& settings() { return m_settings; }
    const CSettings& settings() const { return m_settings; }
    CAppConfig& config() { return m_config; }
    const CAppConfig& config() const { return m_config; }

    // ---- application properties (the property object's API) ------------
    // These hide QObject's non-virtual functions of the same name on purpose:
    // through CApplication they reach the application properties.

    QVariant property(const char* name) const;
    bool setProperty(const char* name, const QVariant& value);
    CPropertyObject* child(const char* name) const;
    // A null child stores the integer 0 under the name.
    bool setChild(const char* name, CPropertyObject* child);
    bool hasProperty(const char* name) const;
    QStringList propertyNames() const;
    // Replaces every "%name%" (name of word characters and dots) by the text
    // of that property (empty when there is none), pass after pass while
    // such references remain, at most MaxExpandPasses passes and never beyond
    // MaxExpandedLength characters.
    enum { MaxExpandPasses = 256, MaxExpandedLength = 64 * 1024 };
    QString expandProperties(const QString& text) const;

    // ---- single instance ------------------------------------------------

    // true: takes the lock named after the friendly name and keeps the error
    // code (0, 183 another instance holds it, 5 it cannot be taken); false:
    // releases it.
    void createMutex(bool create);
    quint32 mutexError() const { return m_mutexError; }
    // True when the kept error code is 183 or 5; the other instance (found by
    // its proxy caption) has then been woken.
    bool isAlreadyRunning();
    // "ProxyWidget:" + application name + ".exe".
    QString proxyCaption() const;
    // Wakes the instance whose proxy window has this caption; false when none
    // answers.
    static bool activateOtherInstance(const QString& caption);
    // Creates the proxy window once and (re)sets its target.
    void createProxyWidget(QWidget* target);
    CProxyWidget* proxyWidget() const { return m_proxyWidget; }

    // ---- main widget, messages, configuration ---------------------------

    // Gives the widget the application icon by name (CWidget, CDialog), makes
    // it the target of the proxy window and the main widget, and moves it so
    // that rect (relative to the widget's origin) is centred on its screen.
    virtual void setMainWidget(QWidget* widget, const QRect& rect);
    QWidget* mainWidget() const { return m_mainWidget; }
    // The position setMainWidget() gives for a screen geometry and a rect.
    static QPoint centredPosition(const QRect& screen, const QRect& rect);

    // Settings path (domain, application name, global) with its trace line.
    void setSettingsPath(const QString& domain, bool global);

    // A modal CMessageBox with the friendly name as caption, object name
    // "msgbox", the application icon, deleted when closed. Codes as in
    // MessageIcon / MessageButton; returns the code of the button chosen.
    static int messageBox(QWidget* parent, const QString& text, int icon, int button0, int button1 = 0,
                          int button2 = 0);

    // Loads the configuration (switch -c: first, else name, else the file
    // named after the program) and applies its run options and settings to
    // the application properties. The -c: file is opened as named (a bare
    // name beside the executable); only the program's own file is searched
    // for (CAppConfig::load). False when it could not be read (nothing is
    // applied then). Logging is switched on by "-log" on the command line,
    // by expert mode, or by the configuration's Log2File "1"; "-log" also
    // when the configuration could not be read.
    bool loadConfig(const QString& name = QString());

    // ---- languages and logging ------------------------------------------

    // Chooses the program language (command line, configuration, language
    // dialog or system default), installs its translators, translates the
    // friendly name and applies AppTitle/AppIcon. False only when the user
    // cancelled the language dialog; true at once when doIt is false.
    bool initLanguage(bool doIt = true);
    void setProgramLanguage(const QString& code);
    QString programLanguage() const;
    // Replaces the installed translators by the "*_<language>.qm" files of
    // the resource path.
    void installTranslators(const QString& language);
    const QList<QTranslator*>& translators() const { return m_translators; }
    bool isLanguageReady() const { return m_languageReady; }
    // Switches the application log on: property enableLogging, the trace
    // settings in the registry, the trace file and the header lines.
    void enableLogging();

    // ---- autostart, reboot, recovery -------------------------------------

    // Registers the program to start at the next log-on (registry value
    // "Corvane" + application name below ...\Run or ...\RunOnce, and an XDG
    // autostart entry, platform/autostart/README.md).
    void registerAutostart(bool runOnce, bool machineWide);
    // Removes both entries of both hives, then clears the recovery state.
    void removeAutostart();
    // Restarts the computer (CShutdownOS::reboot) and returns its result.
    bool reboot();
    void registerRecoverySettings(const QString& reboot, const QStringList& keys, const QStringList& values,
                                  const QString& scenario);
    // Copies the stored recovery state into the application properties.
    void readRecoverySettings();
    void clearRecoverySettings();

    // ---- helpers of the start-up (also used by tests) -------------------

    // The file name of argv0 up to its first ".".
    static QString appNameFrom(const QString& argv0);
    // The resource path for an executable directory.
    static QString resourcePathFor(const QString& exeDir);

protected:
    // Ends the event loop when the main widget accepted a close (the Qt 3
    // main widget's behaviour).
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void startUp(char** argv, bool console);
    void applyConfig();
    // The language dialog's choice; false when it was not accepted.
    bool runLanguageDialog(const QStringList& codes, const QMap<QString, QString>& table,
                           const QString& userCode, QString* chosen);

    CCmdParam m_cmdParam;
    COSVersion m_osVersion;
    CPropertyObject m_properties;
    CSettings m_settings;
    CAppConfig m_config;
    QString m_friendlyName;
    QString m_iconName;
    QString m_configFileName;
    QString m_appName;
    QString m_programLanguage;
    QString m_resourcePath;
    QList<QTranslator*> m_translators;
    // Private data.
    mutable CModuleVersion m_moduleVersion;
    std::unique_ptr<CInstanceLock> m_instanceLock;
    quint32 m_mutexError = MutexCreated;
    CProxyWidget* m_proxyWidget = nullptr;
    QPointer<QWidget> m_mainWidget;
    bool m_console = false;
    bool m_languageReady = false;
};
