/*
 * Sets up the application object that the rest of the program reaches through instance(). At
 * start-up it works out the program name, the resource folder, the start-up language and a reboot
 * flag. It then loads the XML configuration and turns the configuration, the command line and the
 * stored settings into named properties, which expandProperties substitutes into texts. It also
 * guards against a second running copy: createMutex takes a lock, isAlreadyRunning reads the
 * result, and a newline-terminated command on a local socket brings the earlier copy's window
 * forward. The language is picked from the command line, the configuration or a selection dialog,
 * and translators, logging, autostart and recovery settings are handed to helper classes.
 */
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include "platform/autostart/xdgautostart.h"
#include "platform/service/cinstancelock.h"
#include "sources/qt/lib/framework/capplanguage.h"
#include "sources/qt/lib/framework/capplogging.h"
#include "sources/qt/lib/framework/cappautostart.h"
#include "sources/qt/lib/framework/capprecovery.h"
#include "sources/qt/lib/framework/cresourcefactory.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"
#include "sources/qt/lib/kernel/winkernel/cshutdownos.h"
#include "sources/qt/lib/kernel/winkernel/winlocale.h"
#include "sources/qt/lib/widgets/comwidgets/cdialog.h"
#include "sources/qt/lib/widgets/comwidgets/clanguageselectiondlg.h"
#include "sources/qt/lib/widgets/comwidgets/cmessagebox.h"
#include "sources/qt/lib/widgets/comwidgets/cproxywidget.h"
#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

#include <QDir>
#include <QDomElement>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTranslator>

#include <sys/vfs.h>

namespace {

// Source tag for every trace line written here.
const char* const kTraceSource = "app";

// Set by startUp and cleared only by the destructor of the same object, so instance() returns null
// before construction and after destruction.
CApplication* g_instance = nullptr;

// Compared with statfs's f_type to recognise an ISO 9660 file system.
constexpr long kIso9660Magic = 0x9660;
// Compared with statfs's f_type to recognise a UDF file system.
constexpr long kUdfMagic = 0x15013346;

// Property names are plain byte strings, so every QString name goes through this before it reaches
// m_properties.
QByteArray latin1(const QString& name)
{
    return name.toLatin1();
}

} // namespace

// ---------------------------------------------------------------- construction

CApplication::CApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_cmdParam(argc, argv)
{
    // The two-argument form always keeps the GUI, so console is false.
    startUp(argv, false);
}

CApplication::CApplication(int& argc, char** argv, bool guiEnabled)
    : QApplication(argc, argv), m_cmdParam(argc, argv)
{
    // A disabled GUI is treated as a console application.
    startUp(argv, !guiEnabled);
}

CApplication::CApplication(int& argc, char** argv, Type type)
    : QApplication(argc, argv), m_cmdParam(argc, argv)
{
    // Only the Tty type counts as a console application.
    startUp(argv, type == Tty);
}

// Teardown releases what startUp and later calls set up: the proxy widget, the single-instance
// lock, the installed translators, and the message handler (reset to an empty one so it no longer
// calls messageBox on this object).
CApplication::~CApplication()
{
    delete m_proxyWidget;
    m_proxyWidget = nullptr;
    createMutex(false);
    CAppLanguage::removeTranslators(m_translators);
    CCmdParam::setMessageHandler(CCmdParam::MessageHandler());
    // A second application object may have replaced the pointer, so only clear it when it is still
    // ours.
    if (g_instance == this)
        g_instance = nullptr;
}

CApplication* CApplication::instance()
{
    return g_instance;
}

QString CApplication::appNameFrom(const QString& argv0)
{
    // Keeps the file name up to its first dot: "/opt/tool/netdiag.exe" gives "netdiag", and
    // "a.b.exe" gives "a". An empty argv0 gives an empty name.
    return QFileInfo(argv0).fileName().section(QLatin1Char('.'), 0, 0);
}

QString CApplication::resourcePathFor(const QString& exeDir)
{
    // A "Resources" folder beside the executable wins; without one, the executable's own folder is
    // the resource path.
    const QDir resources(exeDir + QStringLiteral("/Resources"));
    if (resources.exists())
        return resources.absolutePath();
    return QDir(exeDir).absolutePath();
}

void CApplication::startUp(char** argv, bool console)
{
    g_instance = this;
    // Qt 3 ended the program when its main widget closed, not when the last
    // window did: a program that lives in the tray keeps running.
    setQuitOnLastWindowClosed(false);
    // Command-line messages are shown in an information box with no parent and an OK button.
    CCmdParam::setMessageHandler([](const QString& html) {
        CApplication::messageBox(nullptr, html, Information, Ok);
    });

    // A missing argv or argv[0] leaves the program name empty, which then also empties the
    // registry key suffix and the friendly name.
    m_appName = appNameFrom(argv && argv[0] ? QString::fromLocal8Bit(argv[0]) : QString());
    m_friendlyName = m_appName;
    m_languageReady = false;
    m_resourcePath = resourcePathFor(exeDirPath());
    m_programLanguage = systemLanguage();

    // The reboot value is looked up for the current user first, and the machine-wide value is read
    // only when that is empty.
    const QString key = QStringLiteral("SOFTWARE\\Corvane\\") + m_appName;
    QString reboot = CRegistryKey::readStringValue(CRegistryKey::CurrentUser, key, QStringLiteral("reboot"));
    if (reboot.isEmpty())
        reboot = CRegistryKey::readStringValue(CRegistryKey::LocalMachine, key, QStringLiteral("reboot"));
    if (!reboot.isEmpty())
        m_properties.setProperty("rebootFlag", reboot);

    // Resource files are searched in the executable's folder first, then in the resource folder,
    // each given with a trailing slash.
    CResourceFactory::setFilePaths(QStringList() << exeDirPath() + QLatin1Char('/')
                                                 << m_resourcePath + QLatin1Char('/'));

    // A console-type application keeps the terminal it was started from.
    m_console = console;

    // Started by a run-once autostart entry: the entry is used up.
    if (xdgautostart::takeRunOnceStart())
        CAppAutostart::consumeRunOnce(m_appName);
}

// ---------------------------------------------------------------- identity

QString CApplication::exeDirPath() const
{
    return QCoreApplication::applicationDirPath();
}

QString CApplication::exeFilePath() const
{
    return QCoreApplication::applicationFilePath();
}

QString CApplication::exeDrive() const
{
    return QFileInfo(exeFilePath()).absoluteFilePath().left(2);
}

// Reports whether the executable's folder lies on an optical-disc file system; if statfs fails,
// the answer is false.
bool CApplication::isExeOnCdRom() const
{
    struct statfs info;
    if (::statfs(QFile::encodeName(exeDirPath()).constData(), &info) != 0)
        return false;
    const long type = long(info.f_type);
    return type == kIso9660Magic || type == kUdfMagic;
}

QString CApplication::version() const
{
    return m_moduleVersion.versionText();
}

int CApplication::majorVersion() const
{
    return m_moduleVersion.majorVersion();
}

int CApplication::minorVersion() const
{
    return m_moduleVersion.minorVersion();
}

int CApplication::buildNumber() const
{
    return m_moduleVersion.buildNumber();
}

bool CApplication::isPreRelease() const
{
    return m_moduleVersion.isPreRelease();
}

void CApplication::sleep(int ms)
{
    cvtime::sleepMs(ms);
}

// ---------------------------------------------------------------- properties

QVariant CApplication::property(const char* name) const
{
    return m_properties.property(name);
}

bool CApplication::setProperty(const char* name, const QVariant& value)
{
    return m_properties.setProperty(name, value);
}

CPropertyObject* CApplication::child(const char* name) const
{
    return m_properties.child(name);
}

bool CApplication::setChild(const char* name, CPropertyObject* child)
{
    return m_properties.setChild(name, child);
}

bool CApplication::hasProperty(const char* name) const
{
    return m_properties.hasProperty(name);
}

QStringList CApplication::propertyNames() const
{
    return m_properties.propertyNames();
}

QString CApplication::expandProperties(const QString& text) const
{
    // A reference is a percent sign, one or more word characters or dots, and a closing percent
    // sign, so "%%" is never matched.
    static const QRegularExpression reference(QStringLiteral("%[\\w\\.]+%"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    // Each pass resolves the first reference found and replaces every occurrence of that exact
    // text. The pass limit bounds self-referring values: with property a = "%a%", each pass puts
    // the same text back, so the loop ends only at MaxExpandPasses.
    for (int pass = 0; pass < MaxExpandPasses; ++pass) {
        const QRegularExpressionMatch match = reference.match(result);
        if (!match.hasMatch())
            break;
        const QString matched = match.captured(0);
        const QString name = matched.mid(1, matched.size() - 2);
        // An unknown property gives an empty string, so its reference is simply removed:
        // "%missing%/x" becomes "/x".
        const QString value = property(latin1(name).constData()).toString();
        QString next = result;
        next.replace(matched, value);
        // A replacement that would grow the text past MaxExpandedLength is dropped, and the text
        // from the previous pass is returned.
        if (next.size() > MaxExpandedLength)
            break;
        result = next;
    }
    return result;
}

// ---------------------------------------------------------------- single instance

QString CApplication::proxyCaption() const
{
    // The running copy's proxy widget and a later copy's lookup both use this caption, so it must
    // stay identical: program "netdiag" gives "ProxyWidget:netdiag.exe".
    return QStringLiteral("ProxyWidget:") + m_appName + QStringLiteral(".exe");
}

// With false, the lock object is destroyed, which ends the hold. With true, it is created once and
// acquired under the plain stem of the friendly name.
void CApplication::createMutex(bool create)
{
    if (!create) {
        m_instanceLock.reset();
        return;
    }
    if (!m_instanceLock)
        m_instanceLock = std::make_unique<CInstanceLock>();
    // isAlreadyRunning only reads the result stored here, so createMutex(true) must run before it.
    m_mutexError = m_instanceLock->acquire(CProxyWidget::plainStem(m_friendlyName).toStdString());
    if (m_mutexError == MutexAccessDenied)
        trace(kTraceSource) << "Single instance lock of " << m_friendlyName << " cannot be taken";
}

bool CApplication::isAlreadyRunning()
{
    // Both an existing lock and a refused one count as another copy running. In that case the
    // other copy is asked to come forward, and the answer is true whether or not that request got
    // through.
    if (m_mutexError != MutexAlreadyExists && m_mutexError != MutexAccessDenied)
        return false;
    activateOtherInstance(proxyCaption());
    return true;
}

bool CApplication::activateOtherInstance(const QString& caption)
{
    // An empty server path means no running copy can be reached, and nothing is sent.
    const QString path = CProxyWidget::serverPath(caption);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    // Each step waits at most one second: connecting, writing the command, and disconnecting.
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(CProxyWidget::activateCommand() + '\n');
    const bool written = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    // Success means the whole command was written, not that the other copy acted on it.
    return written;
}

void CApplication::createProxyWidget(QWidget* target)
{
    // One proxy widget serves the whole program; later calls only move it to a new target.
    if (!m_proxyWidget)
        m_proxyWidget = new CProxyWidget(proxyCaption());
    m_proxyWidget->setTarget(target);
}

// ---------------------------------------------------------------- main widget, messages

QPoint CApplication::centredPosition(const QRect& screen, const QRect& rect)
{
    // Works from the midpoints of the two rectangles. A screen of 1920x1080 at 0,0 and a rect of
    // 800x600 at 0,0 give x = 959 - 399 = 560 and y = 539 - 299 = 240, the top-left corner that
    // centres the rect.
    const int x = (screen.left() + screen.right()) / 2 - (rect.left() + rect.right()) / 2;
    const int y = (screen.top() + screen.bottom()) / 2 - (rect.top() + rect.bottom()) / 2;
    return QPoint(x, y);
}

void CApplication::setMainWidget(QWidget* widget, const QRect& rect)
{
    // A null widget changes nothing: the main widget, the proxy target and the position all stay
    // as they were.
    if (!widget)
        return;
    // Only CWidget and CDialog get the application icon; other widgets are still registered and
    // centred.
    if (CWidget* w = qobject_cast<CWidget*>(widget))
        w->setIcon(m_iconName);
    else if (CDialog* d = qobject_cast<CDialog*>(widget))
        d->setIcon(m_iconName);
    createProxyWidget(widget);
    m_mainWidget = widget;
    QScreen* screen = widget->screen();
    // The primary screen is used when the widget has none yet. With no screen at all, the widget
    // is not moved.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        widget->move(centredPosition(screen->geometry(), rect));
}

bool CApplication::notify(QObject* receiver, QEvent* event)
{
    // The event type first: notify also runs on other threads, where the
    // main widget must not be looked at.
    const bool mainClose = event->type() == QEvent::Close && m_mainWidget && receiver == m_mainWidget.data();
    const bool result = QApplication::notify(receiver, event);
    // The widget may have deleted itself on close; the event is still ours.
    if (mainClose && event->isAccepted())
        quit();
    return result;
}

void CApplication::setSettingsPath(const QString& domain, bool global)
{
    // Records the path being set in the trace.
    trace(kTraceSource) << "set settings path: domain = " << domain << " - app = " << m_appName
                        << (global ? " - global level" : " - user level");
    m_settings.setPath(domain, m_appName, global);
}

int CApplication::messageBox(QWidget* parent, const QString& text, int icon, int button0, int button1, int button2)
{
    // Works without an application object too: the box then has an empty caption and keeps its own
    // icon.
    CApplication* app = instance();
    CMessageBox* box = new CMessageBox(app ? app->friendlyName() : QString(), text, icon, button0, button1, button2,
                                       parent, "msgbox", true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (app)
        box->setIcon(app->iconName());
    // The box deletes itself when it closes.
    return box->exec();
}

// ---------------------------------------------------------------- configuration

bool CApplication::loadConfig(const QString& name)
{
    // The file named on the command line under "CfgFile" takes precedence over the name passed in.
    m_configFileName = m_cmdParam.value(QStringLiteral("CfgFile"));
    bool result = false;
    if (!m_configFileName.isEmpty()) {
        // A file named with -c: is the file loaded: it is opened as it is, not
        // looked for like the program's own file (that search would prefer a
        // file of the same base name in the resource folder, or one with
        // another extension).
        if (m_configFileName.contains(QLatin1Char('/')) || m_configFileName.contains(QLatin1Char('\\')))
            result = m_config.open(m_configFileName, QString());
        else if (name.isEmpty())
            result = m_config.open(exeDirPath() + QLatin1Char('/') + m_configFileName, QString());
    } else if (!name.isEmpty()) {
        // A file name passed in is opened as given, with no search.
        result = m_config.open(name, QString());
    } else {
        // Without any name, the configuration is searched for under the program name, in the
        // executable's folder and the resource folder.
        result = m_config.load(exeDirPath() + QLatin1Char('/') + m_appName, m_resourcePath, QString());
    }
    if (result)
        applyConfig();
    else if (m_cmdParam.isSet(QStringLiteral("Log2File")))
        enableLogging();   // the log is asked for on the command line, configuration or not
    return result;
}

// Later setProperty calls overwrite earlier ones of the same name, so the order matters. Fixed
// values come first, then Setting elements from the configuration, then command-line data fields,
// which therefore override both.
void CApplication::applyConfig()
{
    const QString exeDir = exeDirPath();
    const QString rootPath = QStringLiteral("rootPath");
    // A command-line rootPath wins; otherwise the executable's folder is the root.
    setProperty("rootPath", m_cmdParam.isSet(rootPath) ? m_cmdParam.value(rootPath) : exeDir);
    setProperty("applicationPath", exeDir);
    setProperty("applicationFileName", m_appName);
    setProperty("applicationFriendlyName", m_friendlyName);
    const QString expert = QStringLiteral("ExpertMode");
    setProperty("expertMode", m_cmdParam.isSet(expert) ? m_cmdParam.value(expert)
                                                       : m_config.readEntry(expert, QStringLiteral("0")));

    // Logging starts when expert mode is on, when Log2File is on the command line, or when the
    // configuration's Log2File entry is exactly "1".
    if (property("expertMode").toBool() || m_cmdParam.isSet(QStringLiteral("Log2File"))
        || m_config.readEntry(QStringLiteral("Log2File"), QStringLiteral("0")) == QLatin1String("1"))
        enableLogging();

    const QString scenarios = QStringLiteral("RunOptions/Scenarios");
    QString xmlPath = m_config.readAttribute(scenarios, QStringLiteral("xmlPath"), QString());
    // Only one trailing slash is removed: "data//" becomes "data/".
    if (xmlPath.endsWith(QLatin1Char('/')))
        xmlPath.chop(1);
    setProperty("xmlPath", xmlPath);
    const QString scenario = QStringLiteral("scenario");
    setProperty("defaultScenario", m_cmdParam.isSet(scenario)
                                       ? m_cmdParam.value(scenario)
                                       : m_config.readAttribute(scenarios, QStringLiteral("default"), QString()));
    // Silent mode comes from the "silent" switch, a "silent" data field, or SilentRun's enabled
    // attribute equal to "yes" in any letter case. It is stored as 1 or 0.
    const bool silent = m_cmdParam.isSet(QStringLiteral("silent")) || m_cmdParam.hasDataField("silent")
                        || m_config.readAttribute(QStringLiteral("RunOptions/SilentRun"), QStringLiteral("enabled"),
                                                  QString())
                                   .compare(QLatin1String("yes"), Qt::CaseInsensitive)
                               == 0;
    setProperty("silentRun", silent ? 1 : 0);

    const CDomNode settings = m_config.node(QStringLiteral("RunOptions/Settings"));
    if (!settings.isNull()) {
        for (const CDomNode& node : settings.selectNodes(QStringLiteral("Setting"))) {
            if (!node.isElement())
                continue;
            const QDomElement element = node.toElement();
            const QDomNode parent = node.parentNode();
            QString type;
            if (parent.isElement()
                && parent.toElement().tagName().compare(QLatin1String("system"), Qt::CaseInsensitive) == 0)
                type = parent.toElement().attribute(QStringLiteral("type"));
            // A Setting applies when it sits directly under Settings, when its parent is a system
            // element whose type matches the running OS, or when that type is "common".
            const bool applies = m_osVersion.matchesType(type) || type == QLatin1String("common") || parent == settings;
            const QString key = element.attribute(QStringLiteral("key"));
            // Settings without a key are skipped, whatever their value.
            if (!applies || key.isEmpty())
                continue;
            const QString value = element.attribute(QStringLiteral("value"));
            trace(kTraceSource) << "Application setting: key = \"" << key << "\" value = \"" << value << "\"";
            setProperty(latin1(key).constData(), value);
        }
    }

    const QMap<QString, QVariant>& fields = m_cmdParam.dataFields();
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        // The "name" data field is never turned into a property, and empty values are skipped, so
        // they cannot clear a configured setting.
        if (it.key() == QLatin1String("name"))
            continue;
        const QString value = it.value().toString();
        if (value.isEmpty())
            continue;
        trace(kTraceSource) << "Application commandline setting: key = \"" << it.key() << "\" value = \"" << value
                            << "\"";
        setProperty(latin1(it.key()).constData(), value);
    }

    // A stored reboot entry marks a start after a reboot: it is exposed as the "reboot" property,
    // and the recovery settings are loaded into the properties.
    const QString reboot = m_settings.readEntry(QStringLiteral("reboot"));
    if (!reboot.isEmpty()) {
        setProperty("reboot", reboot);
        readRecoverySettings();
    }
}

// ---------------------------------------------------------------- languages and logging

void CApplication::setProgramLanguage(const QString& code)
{
    // Keeps the member and the "programLanguage" property in step.
    m_programLanguage = code;
    setProperty("programLanguage", code);
}

QString CApplication::programLanguage() const
{
    // Reads the property, so it stays empty until setProgramLanguage has run, even though startUp
    // filled m_programLanguage.
    return property("programLanguage").toString();
}

void CApplication::installTranslators(const QString& language)
{
    // The previous translators are always removed first, so an empty language leaves none
    // installed.
    CAppLanguage::removeTranslators(m_translators);
    if (language.isEmpty())
        return;
    m_translators = CAppLanguage::installTranslators(m_resourcePath, language);
}

bool CApplication::initLanguage(bool doIt)
{
    // With doIt false, nothing is chosen and m_languageReady stays false, yet the result is still
    // true.
    if (!doIt)
        return true;
    const QString exeDir = exeDirPath();
    const int status = m_config.status();
    // A configuration that is neither loaded nor known to be missing is loaded here. If that
    // fails, the result is true, but no language is set and m_languageReady stays false.
    if (status != CAppConfig::Loaded && status != CAppConfig::NotFound) {
        if (!m_config.load(exeDir + QLatin1Char('/') + m_appName, m_resourcePath, QString()))
            return true;
    }

    const QMap<QString, QString> table = CAppLanguage::languageTable(m_config);
    const QString userCode = CAppLanguage::resolveCode(userLanguage(), m_config);
    const QString systemCode = CAppLanguage::resolveCode(systemLanguage(), m_config);

    const QString languageKey = QStringLiteral("Language");
    // A language on the command line beats the configuration and skips the dialog.
    if (m_cmdParam.isSet(languageKey)) {
        setProgramLanguage(m_cmdParam.value(languageKey));
        m_config.setLanguage(m_programLanguage);
    } else {
        const QString language = m_config.readEntry(QStringLiteral("language"), QStringLiteral("default"));
        const QStringList codes = CAppLanguage::splitCodes(language);
        // "default" and "system" both pick the system language, and "locale" picks the user's
        // language; any other single code is used as it stands and also set on the configuration.
        if (language == QLatin1String("default")) {
            setProgramLanguage(systemCode);
        } else if (codes.size() == 1) {
            const QString code = codes.first();
            if (code == QLatin1String("locale")) {
                setProgramLanguage(userCode);
            } else if (code == QLatin1String("system")) {
                setProgramLanguage(systemCode);
            } else {
                setProgramLanguage(code);
                m_config.setLanguage(code);
            }
        } else if (codes.size() > 1) {
            const QString stored = m_settings.readEntry(QStringLiteral("ProgramLanguage"));
            QString chosen;
            // A stored choice is reused without asking only when it is one of the offered codes
            // and a reboot entry is present. Otherwise the dialog asks again.
            if (codes.contains(stored) && !m_settings.readEntry(QStringLiteral("reboot")).isEmpty()) {
                chosen = stored;
            } else {
                // A cancelled dialog makes initLanguage return false, and nothing is stored.
                if (!runLanguageDialog(codes, table, userCode, &chosen))
                    return false;
                m_settings.writeEntry(QStringLiteral("ProgramLanguage"), chosen);
                // Flushed at once so the choice is on disk before any reboot.
                m_settings.flush();
            }
            setProgramLanguage(chosen);
            m_config.setLanguage(chosen);
        } else {
            // A blank entry chooses nothing: the start-up language stays.
            setProgramLanguage(m_programLanguage);
        }
    }

    installTranslators(m_programLanguage);
    // Translated only after the new translators are in place, so the friendly name follows the
    // chosen language. A configured AppTitle then replaces it.
    m_friendlyName = QCoreApplication::translate("QApplication", m_friendlyName.toUtf8().constData());
    const QString appTitle = m_config.readEntry(QStringLiteral("AppTitle"), QStringLiteral("default"));
    if (appTitle != QLatin1String("default"))
        m_friendlyName = appTitle;
    const QString appIcon = m_config.readEntry(QStringLiteral("AppIcon"), QStringLiteral("default"));
    if (appIcon != QLatin1String("default"))
        m_iconName = exeDir + QStringLiteral("/Images/") + appIcon;
    m_languageReady = true;
    return true;
}

bool CApplication::runLanguageDialog(const QStringList& codes, const QMap<QString, QString>& table,
                                     const QString& userCode, QString* chosen)
{
    // The dialog is shown in the user's own language, whatever the program language becomes.
    installTranslators(userCode);
    CLanguageSelectionDlg dialog(nullptr, nullptr, false);
    dialog.setLanguages(codes, table);
    // While the dialog runs, a second copy of the program brings this dialog forward.
    createProxyWidget(&dialog);
    const QString exeDir = exeDirPath();
    const QString appIcon = m_config.readEntry(QStringLiteral("AppIcon"), QStringLiteral("default"));
    if (appIcon != QLatin1String("default")) {
        dialog.setIcon(exeDir + QStringLiteral("/Images/") + appIcon);
        // The picture file lies beside the executable and gets ".png" appended when missing:
        // AppIcon "logo" gives the icon "Images/logo" and the picture "logo.png".
        QString picture = exeDir + QLatin1Char('/') + appIcon;
        if (!picture.endsWith(QLatin1String(".png")))
            picture += QStringLiteral(".png");
        dialog.setIconPixmap(QPixmap(picture));
    } else {
        dialog.setIcon(m_iconName);
    }
    const int result = dialog.exec();
    // The proxy must not keep pointing at the dialog, which is destroyed when this method returns.
    if (m_proxyWidget)
        m_proxyWidget->setTarget(nullptr);
    // On rejection, chosen is left untouched.
    if (result != QDialog::Accepted)
        return false;
    *chosen = dialog.language();
    return true;
}

void CApplication::enableLogging()
{
    // Set before the properties are listed below, so the log shows it as well.
    setProperty("enableLogging", 1);
    CAppLogging::writeTraceSettings();
    // Trace settings are written before the log file is opened.
    CAppLogging::openLogFile(m_appName);
    const QString exeDir = exeDirPath();
    trace(kTraceSource) << QString(37, QLatin1Char('-'));
    trace(kTraceSource) << "File: " << exeDir << "/" << m_appName << ".exe";
    trace(kTraceSource) << "Version: " << version();
    trace(kTraceSource) << "Name: " << m_friendlyName;
    trace(kTraceSource) << "OS: " << m_osVersion.osName() << " - " << m_osVersion.servicePack();
    trace(kTraceSource) << "CmdLine: " << m_cmdParam.commandLine();
    const QStringList names = propertyNames();
    for (const QString& name : names) {
        const QString value = property(latin1(name).constData()).toString();
        // Properties with empty values are left out of the log.
        if (!value.isEmpty())
            trace(kTraceSource) << name << " = " << value;
    }
}

// ---------------------------------------------------------------- autostart, reboot, recovery

void CApplication::registerAutostart(bool runOnce, bool machineWide)
{
    CAppAutostart::Request request;
    request.appName = m_appName;
    request.exeFile = exeFilePath();
    // The current command line is stored so that an autostarted run repeats it.
    request.commandLine = m_cmdParam.commandLine();
    request.runOnce = runOnce;
    request.machineWide = machineWide;
    request.win9x = m_osVersion.isWin9x();
    CAppAutostart::registerAutostart(request);
}

void CApplication::removeAutostart()
{
    CAppAutostart::removeAutostart(m_appName);
    // Removing autostart also drops the recovery settings, so a later start does not act as a
    // restart after reboot.
    clearRecoverySettings();
}

bool CApplication::reboot()
{
    return CShutdownOS::reboot();
}

void CApplication::registerRecoverySettings(const QString& reboot, const QStringList& keys,
                                            const QStringList& values, const QString& scenario)
{
    CAppRecovery::registerSettings(m_settings, reboot, keys, values, scenario);
}

void CApplication::readRecoverySettings()
{
    CAppRecovery::readSettings(m_settings, m_properties);
}

void CApplication::clearRecoverySettings()
{
    CAppRecovery::clearSettings(m_settings);
}
