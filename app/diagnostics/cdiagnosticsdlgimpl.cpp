/*
 * Runs the diagnostics window: it reads settings from the application's config and command line,
 * connects to a diagnostics service over a client socket, and turns the service's reply and event
 * packets into state changes and page updates. A packet reaches handleData; events and
 * device-state replies go through setState, which moves the tray icon, starts or stops the poll
 * and reconnect timers and resets or fills the page controllers. The poll timer asks for ATM
 * traffic while a device is present, and the reconnect timer retries the connection while none is
 * open. The board type from a hardware reply is kept and later picks how USB versions and ADSL
 * modes are shown. init must run before the window is used; quit and the destructor stop the
 * timers before the socket goes away.
 */
#include "app/diagnostics/cdiagnosticsdlgimpl.h"

#include "app/diagnostics/cnamecolumnfitter.h"
#include "app/diagnostics/cwholetexttipdelegate.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/framework/cresourcefactory.h"
#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/cdiagclientsocket.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"
#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"
#include "sources/qt/lib/widgets/comwidgets/ctrayicon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDomElement>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QTreeWidget>

using diagclient::CDiagClientSocket;

namespace {

// Tag that every trace line written by this window carries.
const char* const TRACE_SOURCE = "DIAGIMPL";

// Icon resources of the tray icons (the built-in images stand behind them).
const int ICON_RESOURCE_INIT = 110;
// Icon resource numbers that built-in tray images are registered under, one per tray state.
const int ICON_RESOURCE_UP = 111;
const int ICON_RESOURCE_DOWN = 112;

// Qt 5's socket state numbers differ from the old ones: trace the names.
QString stateName(QAbstractSocket::SocketState state)
{
    // Looks the value up in Qt's meta-data for the enum; a value with no key, such as a number
    // cast in from outside the enum, falls back to its plain number, so 99 traces as "99".
    const QMetaEnum e = QMetaEnum::fromType<QAbstractSocket::SocketState>();
    const char* key = e.valueToKey(state);
    return key ? QString::fromLatin1(key) : QString::number(int(state));
}

// May return null, for example when the application object is not a CApplication, so each caller
// here checks the result before using it.
CApplication* app()
{
    return CApplication::instance();
}

} // namespace

// The page controllers get their widgets from the base form, whose constructor has run by the time
// these members are built; dataDump is passed here while it still exists, since init may delete it
// later.
CDiagnosticsDlgImpl::CDiagnosticsDlgImpl(QWidget* parent, const char* name)
    : CDiagnosticsDialog(parent, name)
    , m_generalTab(this)
    , m_kdslTab(this)
    , m_usbTab(this)
    , m_advancedTab(this, propertyList, dataDump, buttonRefresh, buttonSave)
    , m_versionTab(this, versionList)
{
    // Registered so that PREQUEST_PACKET can travel through queued signal connections, as
    // dataReceived does.
    qRegisterMetaType<PREQUEST_PACKET>("PREQUEST_PACKET");
    // The trees' name columns follow their names.
    new CNameColumnFitter(propertyList);
    // Both fitters are handed the tree they watch and are not kept in a member.
    new CNameColumnFitter(versionList);
    // What the Advanced tree cuts short at the window's width shows whole
    // as a tooltip.
    propertyList->setItemDelegate(new CWholeTextTipDelegate(propertyList));
    // A zero-interval single-shot timer fires once control goes back to the event loop, so any
    // number of setTrayState calls before that lead to a single showTrayState.
    m_trayUpdate.setSingleShot(true);
    m_trayUpdate.setInterval(0);
    connect(&m_trayUpdate, &QTimer::timeout, this, &CDiagnosticsDlgImpl::showTrayState);
}

// Set first so that nothing run during teardown, such as setState through startReconnect, can
// start a new timer.
CDiagnosticsDlgImpl::~CDiagnosticsDlgImpl()
{
    m_quitting = true;
    // Both timers are stopped before the socket goes, so neither can fire against a socket being
    // deleted.
    stopPoll();
    stopReconnect();
    if (m_socket) {
        // Our slots must not run while the socket goes away under us.
        disconnect(m_socket.data(), nullptr, this, nullptr);
        // The socket is deleted right away instead of later, because the window that owns the
        // slots is going away too.
        delete m_socket.data();
    }
    // The tray menu was created with no parent, so it and the three icons are only freed here; any
    // of them may still be null when init never built the tray.
    delete m_trayUp;
    delete m_trayInit;
    delete m_trayDown;
    delete m_trayMenu;
}

// ---------------------------------------------------------------- preparing

void CDiagnosticsDlgImpl::registerSwitches(CCmdParam& cmd)
{
    // Each switch is stored under the key given in its third argument; the rest of the window asks
    // cmdParam for those keys (viewfile, host, port), not for the switch texts.
    cmd.addParam(QStringLiteral("/icon"), QStringLiteral("Start application only systray icon mode"),
                 QStringLiteral("systrayIconMode"), 0, QString());
    cmd.addParam(QStringLiteral("/mi"), QStringLiteral("Disable single instance"), QStringLiteral("multipleInstances"),
                 0, QString());
    cmd.addParam(QStringLiteral("/host:"), QStringLiteral("Connect to host ip address"), QStringLiteral("host"), 0,
                 QString());
    cmd.addParam(QStringLiteral("/port:"), QStringLiteral("Connect to port"), QStringLiteral("port"), 0, QString());
    cmd.addParam(QStringLiteral("/view:"), QStringLiteral("View a dump file"), QStringLiteral("viewfile"), 0,
                 QString());
}

// Too small only when both sides are at or under 640 by 480: 640x480 is too small, while 800x480
// is not, as its width is over the limit.
bool CDiagnosticsDlgImpl::isScreenTooSmall(const QRect& screen)
{
    return screen.width() <= 640 && screen.height() <= 480;
}

// Returns false when the primary screen is too small; the caller must not show the window then.
// The application's updateScreenGeometry property is set to 0 here and to 1 on that failure.
bool CDiagnosticsDlgImpl::init()
{
    // View mode is picked first, because later steps (window size, tray, pages, dump view) take
    // different paths in it.
    CApplication* a = app();
    if (a && a->cmdParam().isSet(QStringLiteral("viewfile")))
        setState(STATE_VIEW_FILE);

    if (a)
        a->setProperty("updateScreenGeometry", qlonglong(0));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen ? screen->geometry() : QRect();
    if (screen && isScreenTooSmall(geometry)) {
        if (a)
            a->setProperty("updateScreenGeometry", qlonglong(1));
        return false;
    }
    if (screen)
        move((geometry.left() + geometry.right()) / 2 - 316, (geometry.top() + geometry.bottom()) / 2 - 188);

    // The pictures are put into their labels before fitWindow measures the layout, so the size it
    // works out already includes them.
    loadImages();
    fitWindow();

    const CAppConfig* config = appConfig();
    if (m_state == STATE_VIEW_FILE) {
        // In view mode the window may be resized freely, and so may the property tree, which then
        // fills it; 32767 is Qt's largest widget size.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(0, 0);
        setMaximumSize(32767, 32767);
        propertyList->setMinimumSize(0, 0);
        propertyList->setMaximumSize(32767, 32767);
    } else {
        // A saved size fixes the window at exactly that size; with both values 0, or no config,
        // the fitted size from fitWindow is kept.
        const int sizeX = config ? config->readNumEntry(QStringLiteral("sizeX"), 0) : 0;
        const int sizeY = config ? config->readNumEntry(QStringLiteral("sizeY"), 0) : 0;
        if (sizeX != 0 || sizeY != 0) {
            setMinimumSize(sizeX, sizeY);
            setMaximumSize(sizeX, sizeY);
            resize(sizeX, sizeY);
        }
        // A windowBorder of 0 drops the frame; any other value, or a missing config, keeps it.
        const int border = config ? config->readNumEntry(QStringLiteral("windowBorder"), 1) : 1;
        const QPoint at = pos();
        // Reparenting with new flags can move the window, so the position chosen above is saved
        // before and put back after.
        setParent(nullptr, border != 0 ? Qt::Window : Qt::Window | Qt::FramelessWindowHint);
        move(at);
        buildTray();
        // The tray is only built outside view mode, so in view mode m_quitAction stays null and
        // setTrayAvailable leaves the context menu alone.
        setTrayAvailable(CTrayIcon::isSystemTrayAvailable());
    }

    // In view mode this returns at once, as setTrayState ignores that state.
    setTrayState(TRAY_STATE_DOWN);
    // Must come before the dump and tabs properties below are read, since those come from the same
    // connection settings.
    readConnectionProperties();

    m_dumpView = m_connection.hasProperty("dump")
        && m_connection.property("dump").toString() == QLatin1String("enabled");
    // A tabs value that is not a number reads as 0, which leaves no page at all after applyTabs.
    m_pageMask = m_connection.hasProperty("tabs") ? m_connection.property("tabs").toInt() : int(PAGE_ALL);

    // View mode shows only the Advanced page and never enters STATE_NOT_CONNECTED, so no reconnect
    // timer is started and the service is never contacted.
    if (m_state == STATE_VIEW_FILE)
        m_pageMask = PAGE_ADVANCED;
    else
        setState(STATE_NOT_CONNECTED);

    // The hex view stays only when the dump property says enabled and a live connection is used.
    if (m_state == STATE_VIEW_FILE || !m_dumpView)
        removeDumpView();

    // Pages are removed before the controllers' init so that each controller starts with the final
    // set of pages.
    applyTabs();

    m_generalTab.init();
    m_kdslTab.init();
    m_usbTab.init();
    m_advancedTab.init();
    m_versionTab.init();
    return true;
}

// Kept for closeEvent and changeEvent, which only hide the window to the tray when one is
// available.
void CDiagnosticsDlgImpl::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    // Null until buildTray has run, as in view mode; only the flag is stored then.
    if (!m_quitAction)
        return;
    // Without a tray its menu cannot be reached: the window offers its
    // "&Quit" itself.
    if (available) {
        removeAction(m_quitAction);
        setContextMenuPolicy(Qt::DefaultContextMenu);
    } else {
        addAction(m_quitAction);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

// Runs from init, after the images are loaded and before any saved size is applied.
void CDiagnosticsDlgImpl::fitWindow()
{
    // The pages are laid out at the window's width; each of their labels gets
    // the room its longest text needs there; then the window takes the size
    // its layout asks for.
    layOutNow();
    reserveRoomForTexts();
    m_generalTab.reserveRoom();
    m_kdslTab.reserveRoom();
    m_usbTab.reserveRoom();
    // Comes last, so the window's fixed size takes in the room the labels reserved above.
    fitToContents();
}

// A relative name lands under the program's Images folder: a directory /opt/diag and the value
// logo.png give /opt/diag/Images/logo.png.
QString CDiagnosticsDlgImpl::imageFilePath(const QString& value) const
{
    const QString dir = app() ? app()->exeDirPath() : QCoreApplication::applicationDirPath();
    return dir + QStringLiteral("/Images/") + value;
}

// Each page controller loads its own pictures; this window then loads only the logo.
void CDiagnosticsDlgImpl::loadImages()
{
    m_generalTab.loadImages();
    m_kdslTab.loadImages();
    m_usbTab.loadImages();

    const CAppConfig* config = appConfig();
    const QString value = config ? config->readEntry(QStringLiteral("Customizations/CorvaneBitmap"),
                                                     QStringLiteral("default"))
                                 : QStringLiteral("default");
    // The value default picks the built-in logo; any other value names a file under the Images
    // folder.
    const QString name = value == QLatin1String("default") ? QStringLiteral("corvaneLogoSmall.png")
                                                            : imageFilePath(value);
    const QPixmap logo = CResourceFactory::pixmap(name, false);
    // A logo that fails to load leaves the label empty instead of showing a broken picture.
    if (logo.isNull())
        corVaneLabel->clear();
    else
        corVaneLabel->setPixmap(logo);
}

// Called once from init outside view mode; it sets the three icon members and m_quitAction that
// the tray code and the destructor depend on.
void CDiagnosticsDlgImpl::buildTray()
{
    m_trayMenu = new QMenu;
    QAction* show = m_trayMenu->addAction(tr("&Show"), this, &CDiagnosticsDlgImpl::showNormal);
    // Makes Show the highlighted entry when the menu opens.
    m_trayMenu->setActiveAction(show);
    m_trayMenu->addSeparator();
    // Kept so setTrayAvailable can move this same action onto the window when there is no tray.
    m_quitAction = m_trayMenu->addAction(tr("&Quit"), this, &CDiagnosticsDlgImpl::quit);

    struct Icon
    {
        CTrayIcon** icon;
        const char* key;
        const char* builtin;
        int resource;
        QString tip;
    };
    // Each entry links a member to fill with its config key, built-in image, icon resource number
    // and tooltip.
    const Icon icons[] = {
        {&m_trayDown, "Customizations/SystrayIconDown", "red.png", ICON_RESOURCE_DOWN,
         tr("USB cable is unplugged.")},
        {&m_trayUp, "Customizations/SystrayIconUp", "green.png", ICON_RESOURCE_UP, tr("USB cable is connected.")},
        {&m_trayInit, "Customizations/SystrayIconInit", "yellow.png", ICON_RESOURCE_INIT,
         tr("USB cable is connected, but the ADSL line is down.")},
    };
    const CAppConfig* config = appConfig();
    // Windows 9x gets the built-in image as a pixmap; other systems get it through a registered
    // icon resource.
    const bool win9x = app() && app()->osVersion().isWin9x();
    for (const Icon& i : icons) {
        const QString value = config ? config->readEntry(QLatin1String(i.key), QStringLiteral("default"))
                                     : QStringLiteral("default");
        CTrayIcon* icon = nullptr;
        // A customised icon is always a file under the Images folder, whatever the system.
        if (value != QLatin1String("default")) {
            icon = new CTrayIcon(imageFilePath(value), i.tip, m_trayMenu);
        } else if (win9x) {
            icon = new CTrayIcon(CResourceFactory::pixmap(QString::fromLatin1(i.builtin), false), i.tip, m_trayMenu);
        } else {
            // The program's icon resources are its built-in tray pictures.
            CIconResource::registerIcon(i.resource, QStringLiteral(":/images/") + QLatin1String(i.builtin));
            icon = new CTrayIcon(i.resource, i.tip, m_trayMenu);
        }
        // Clicking any of the icons brings the window back, whichever state it shows.
        connect(icon, &CTrayIcon::clicked, this, &CDiagnosticsDlgImpl::showNormal);
        *i.icon = icon;
    }
}

// Three levels, each overriding the one before: built-in defaults, then each HostSettings property
// in the config, then the host and port switches.
void CDiagnosticsDlgImpl::readConnectionProperties()
{
    m_connection.setProperty("host", QStringLiteral("localhost"));
    m_connection.setProperty("port", QStringLiteral("2001"));

    const CAppConfig* config = appConfig();
    if (config) {
        const CDomNode root = config->node(QStringLiteral("/configuration"));
        if (!root.isNull()) {
            const CDomNodeList properties = config->nodes(QStringLiteral("HostSettings/property"), root);
            for (const CDomNode& node : properties) {
                const QDomElement element = node.toElement();
                const QString name = element.attribute(QStringLiteral("name"));
                // A property with an empty name cannot be stored and is skipped; one with no value
                // attribute is stored as an empty string.
                if (name.isEmpty())
                    continue;
                m_connection.setProperty(name.toLatin1().constData(), element.attribute(QStringLiteral("value")));
            }
        }
    }

    CApplication* a = app();
    if (a && a->cmdParam().isSet(QStringLiteral("host")))
        m_connection.setProperty("host", a->cmdParam().value(QStringLiteral("host")));
    if (a && a->cmdParam().isSet(QStringLiteral("port")))
        m_connection.setProperty("port", a->cmdParam().value(QStringLiteral("port")));
}

// Does nothing when the view is already gone, so calling it twice is harmless.
void CDiagnosticsDlgImpl::removeDumpView()
{
    if (!dataDump)
        return;
    // The view is taken out of whatever layout its parent uses and of layoutProperties as well, so
    // neither layout keeps a pointer to the deleted widget.
    if (QLayout* layout = dataDump->parentWidget() ? dataDump->parentWidget()->layout() : nullptr)
        layout->removeWidget(dataDump);
    layoutProperties->removeWidget(dataDump);
    dataDump->hide();
    delete dataDump;
    // Nulled so that other code can tell the view is gone, as the header notes.
    dataDump = nullptr;
}

// Removes each page whose bit is clear in m_pageMask; with only PAGE_ADVANCED set, the other four
// pages are removed and the Advanced page is left as the only tab.
void CDiagnosticsDlgImpl::applyTabs()
{
    const struct
    {
        QWidget* page;
        int bit;
    } pages[] = {
        {GeneralTab, PAGE_GENERAL}, {DSLTab, PAGE_ADSL}, {USBTab, PAGE_USB},
        {AdvancedTab, PAGE_ADVANCED}, {VersionTab, PAGE_VERSION},
    };
    for (const auto& p : pages) {
        if (m_pageMask & p.bit)
            continue;
        // A page that is not in the tab widget gives -1 and is passed over, so calling this twice
        // removes nothing more.
        const int index = tabWidget->indexOf(p.page);
        if (index >= 0)
            tabWidget->removeTab(index);
    }
}

// ---------------------------------------------------------------- host interface

const CAppConfig* CDiagnosticsDlgImpl::appConfig() const
{
    // Null when there is no CApplication; every caller checks for that and falls back to defaults.
    return app() ? &app()->config() : nullptr;
}

// Empty when the viewfile switch is not given or there is no application object.
QString CDiagnosticsDlgImpl::viewFileName() const
{
    CApplication* a = app();
    if (!a || !a->cmdParam().isSet(QStringLiteral("viewfile")))
        return QString();
    return a->cmdParam().value(QStringLiteral("viewfile"));
}

void CDiagnosticsDlgImpl::showCriticalMessage(const QString& text)
{
    CApplication::messageBox(this, text, CApplication::Critical, CApplication::Ok);
}

void CDiagnosticsDlgImpl::setIcon(const QString& name)
{
    CWidget::setIcon(name);
}

// Without a socket the request is dropped silently; the packet lives on the stack, so send gets a
// pointer that is only valid during the call.
void CDiagnosticsDlgImpl::sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid)
{
    if (!m_socket)
        return;
    REQUEST_PACKET packet(control, reqtype, reqid, senderid);
    m_socket->send(&packet);
}

// Null packets and calls made while not connected are ignored.
void CDiagnosticsDlgImpl::sendPacket(PREQUEST_PACKET packet)
{
    if (!m_socket || !packet)
        return;
    m_socket->send(packet);
}

// ---------------------------------------------------------------- states

void CDiagnosticsDlgImpl::setTrayState(int trayState)
{
    // Does nothing in view mode or before all three icons exist.
    if (m_state == STATE_VIEW_FILE || !m_trayUp || !m_trayInit || !m_trayDown)
        return;
    // Notifications may change the state far faster than a tray can follow:
    // only the latest state is kept, and the tray is changed once.
    m_trayState = trayState;
    if (!m_trayUpdate.isActive())
        m_trayUpdate.start();
}

// Runs from m_trayUpdate, once for any burst of setTrayState calls.
void CDiagnosticsDlgImpl::showTrayState()
{
    if (!m_trayUp || !m_trayInit || !m_trayDown)
        return;
    CTrayIcon* wanted = nullptr;
    // A state with no icon of its own leaves wanted null, and the loop below then hides every
    // icon.
    switch (m_trayState) {
    case TRAY_STATE_UP: wanted = m_trayUp; break;
    case TRAY_STATE_INIT: wanted = m_trayInit; break;
    case TRAY_STATE_DOWN: wanted = m_trayDown; break;
    default: break;
    }
    CTrayIcon* shown = nullptr;
    // Takes the first icon that is shown now, in the order up, init, down; that entry is the one
    // handed over.
    for (CTrayIcon* icon : {m_trayUp, m_trayInit, m_trayDown}) {
        if (icon->isShown() && !shown)
            shown = icon;
    }
    // One tray entry serves every state: the icons take it over in turn, so
    // the tray never sees an entry come and go on a state change.
    if (wanted)
        wanted->showInPlaceOf(shown);
    for (CTrayIcon* icon : {m_trayUp, m_trayInit, m_trayDown}) {
        if (icon != wanted)
            icon->hide();
    }
}

// The state is stored first, so that setTrayState and the other calls below already see the new
// state.
void CDiagnosticsDlgImpl::setState(int state)
{
    m_state = state;
    const quint8 get = diag::CONTROL_GET_REQUEST;
    switch (state) {
    // The service is gone: polling stops, reconnect attempts begin and every page is cleared.
    case STATE_NOT_CONNECTED:
        setTrayState(TRAY_STATE_DOWN);
        stopPoll();
        startReconnect();
        m_usbTab.reset();
        m_kdslTab.reset();
        m_generalTab.reset();
        m_generalTab.setServiceConnected(false);
        break;
    // The version page is reinitialised on each connection, as a new service may answer
    // differently.
    case STATE_CONNECTED:
        setTrayState(TRAY_STATE_DOWN);
        stopReconnect();
        m_generalTab.setServiceConnected(true);
        m_versionTab.init();
        break;
    case STATE_DEVICE_REMOVED:
        setTrayState(TRAY_STATE_DOWN);
        stopPoll();
        m_usbTab.reset();
        m_kdslTab.reset();
        m_generalTab.reset();
        break;
    // Polling starts, and the board type, USB info and device state are requested; the
    // device-state reply then moves the state on to line down or line up.
    case STATE_DEVICE_PRESENT:
        setTrayState(TRAY_STATE_INIT);
        startPoll();
        m_usbTab.setUsbState(CUsbTab::USB_STATE_OK);
        m_generalTab.setDevicePresent(true);
        sendRequest(get, diag::REQTYPE_HARDWARE, diag::REQID_HARDWARE_BOARD, 0);
        sendRequest(get, diag::REQTYPE_USB, diag::REQID_USB_INFO, 0);
        sendRequest(get, diag::REQTYPE_DEVICE, diag::REQID_DEVICE_STATE, 0);
        break;
    case STATE_LINE_DOWN:
        setTrayState(TRAY_STATE_INIT);
        m_usbTab.setUsbState(CUsbTab::USB_STATE_OK);
        // With the line down, the USB page is shown data mode 0.
        m_usbTab.setDataMode(0);
        m_generalTab.setLineUp(false);
        m_kdslTab.reset();
        break;
    // On line up the rates are asked for; their reply fills the ADSL page and the traffic graphs'
    // scales.
    case STATE_LINE_UP:
        setTrayState(TRAY_STATE_UP);
        m_generalTab.setLineUp(true);
        sendRequest(get, diag::REQTYPE_USB, diag::REQID_USB_INFO, 0);
        sendRequest(get, diag::REQTYPE_ADSL, diag::REQID_ADSL_RATES, 0);
        break;
    case STATE_VIEW_FILE:
    default:
        break;
    }
}

// ---------------------------------------------------------------- timers and socket

void CDiagnosticsDlgImpl::startPoll()
{
    // Only one poll timer runs; a second call while it runs keeps the first.
    if (m_pollTimer == 0)
        m_pollTimer = startTimer(cvtime::scaled(PollPeriod));
}

void CDiagnosticsDlgImpl::stopPoll()
{
    if (m_pollTimer != 0)
        killTimer(m_pollTimer);
    // Zeroed whether or not a timer ran, as 0 means no timer throughout this window.
    m_pollTimer = 0;
}

void CDiagnosticsDlgImpl::startReconnect()
{
    // No new attempt timer starts while quitting, so no reconnect can begin after quit or the
    // destructor.
    if (m_reconnectTimer == 0 && !m_quitting)
        m_reconnectTimer = startTimer(cvtime::scaled(ReconnectPeriod));
}

void CDiagnosticsDlgImpl::stopReconnect()
{
    if (m_reconnectTimer != 0)
        killTimer(m_reconnectTimer);
    m_reconnectTimer = 0;
}

void CDiagnosticsDlgImpl::timerEvent(QTimerEvent* event)
{
    // The nonzero tests keep a stopped timer's id of 0 from matching; Qt never delivers a timer
    // event with id 0.
    if (event->timerId() == m_pollTimer && m_pollTimer != 0)
        sendRequest(diag::CONTROL_GET_REQUEST, diag::REQTYPE_ATM, diag::REQID_ATM_TRAFFIC, 0);
    else if (event->timerId() == m_reconnectTimer && m_reconnectTimer != 0)
        reconnect();
    else
        CDiagnosticsDialog::timerEvent(event);
}

// Called from the reconnect timer: the socket is made once and reused, and a new connection is
// only started while the socket is unconnected.
void CDiagnosticsDlgImpl::reconnect()
{
    if (!m_socket) {
        auto* socket = new CDiagClientSocket(0, this);
        m_socket = socket;
        trace(TRACE_SOURCE) << "Socket state : " << stateName(socket->state());
        connect(socket, &QAbstractSocket::connected, this, &CDiagnosticsDlgImpl::socketConnected);
        // Direct, so handleData runs while dataReceived is being emitted and the packet is used
        // during that call.
        connect(socket, &CDiagClientSocket::dataReceived, this, &CDiagnosticsDlgImpl::handleData,
                Qt::DirectConnection);
        connect(socket, &QAbstractSocket::disconnected, this, &CDiagnosticsDlgImpl::socketConnectionClosed);
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError error) { socketError(int(error)); });
    }
    // A connection attempt still under way is left to finish.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;

    const QString host = m_connection.hasProperty("host") ? m_connection.property("host").toString()
                                                          : QStringLiteral("localhost");
    int port = 2001;
    if (m_connection.hasProperty("port"))
        port = m_connection.property("port").toInt();
    // A port that is missing its number or out of range, such as abc (read as 0) or 70000, is
    // traced and not tried; the reconnect timer keeps firing and traces it again.
    if (port <= 0 || port > 65535) {
        trace(TRACE_SOURCE) << "Invalid port : " << m_connection.property("port").toString();
        return;
    }
    m_socket->connectToHost(host, quint16(port));
}

// The reconnect timer is stopped here, and again by setState.
void CDiagnosticsDlgImpl::socketConnected()
{
    trace(TRACE_SOURCE) << "-------- Socket Connected --------";
    stopReconnect();
    setState(STATE_CONNECTED);
}

// Runs when the service closes the connection; setState then starts reconnect attempts with a new
// socket.
void CDiagnosticsDlgImpl::socketConnectionClosed()
{
    // The socket deletes itself once this signal has returned.
    m_socket = nullptr;
    setState(STATE_NOT_CONNECTED);
    trace(TRACE_SOURCE) << "-------- Socket ConnectionClosed --------";
}

// Only polling stops here; reconnecting is left to the disconnected signal, if the socket sends
// one.
void CDiagnosticsDlgImpl::socketError(int error)
{
    Q_UNUSED(error);
    stopPoll();
}

// ---------------------------------------------------------------- packets

void CDiagnosticsDlgImpl::handleData(PREQUEST_PACKET packet)
{
    // Only replies whose senderid is 0 are handled here; sendRequest is always called with 0 in
    // this window, and any other sender id is passed on through dataReceived.
    if (!packet)
        return;
    if (packet->senderid != 0) {
        emit dataReceived(packet);
        return;
    }

    const quint8 get = diag::CONTROL_GET_REQUEST;
    switch (packet->reqtype) {
    case diag::REQTYPE_USB:
        if (packet->reqid == diag::REQID_USB_INFO) {
            // The USB version is shown by board type, so it relies on the hardware reply asked for
            // when the device turned up.
            m_usbTab.setDataMode(int(packet->word(0)));
            m_usbTab.setUsbVersion(int(packet->word(1)), m_boardType);
        } else if (packet->reqid == diag::REQID_USB_DATA_MODE) {
            m_usbTab.setDataMode(int(packet->word(0)));
        }
        break;

    case diag::REQTYPE_ATM:
        if (packet->reqid == diag::REQID_ATM_CELLS) {
            // Replies of any other length are ignored. The counters take word 1 and the sum of
            // words 0 and 2: words 10, 20 and 5 give setCounters(20, 15).
            if (packet->length() == diag::REPLY_SIZE_ATM_CELLS)
                m_kdslTab.setCounters(packet->word(1), packet->word(0) + packet->word(2));
        } else if (packet->reqid == diag::REQID_ATM_THROUGHPUT) {
            if (packet->length() == diag::REPLY_SIZE_ATM_THROUGHPUT)
                m_generalTab.addSample(packet->word(1), packet->word(0));
        } else if (packet->reqid == diag::REQID_ATM_TRAFFIC) {
            if (packet->length() == diag::REPLY_SIZE_ATM_TRAFFIC) {
                // A traffic reply, the one the poll timer asks for, carries the samples for both
                // graphs in words 3 and 4 and the counters in words 0 to 2.
                m_generalTab.addSample(packet->word(4), packet->word(3));
                m_kdslTab.setCounters(packet->word(1), packet->word(0) + packet->word(2));
            }
        }
        break;

    case diag::REQTYPE_ADSL:
        if (packet->reqid == diag::REQID_ADSL_RATES) {
            // Each direction's rate is the sum of two words: words 1000 and 24 give a down rate of
            // 1024.
            const unsigned down = packet->word(0) + packet->word(1);
            const unsigned up = packet->word(2) + packet->word(3);
            trace(TRACE_SOURCE) << "ADLS down speed  : " << down;
            trace(TRACE_SOURCE) << "ADLS up speed    : " << up;
            m_kdslTab.setMode(int(packet->word(4)));
            m_kdslTab.setLineRates(up, down);
            m_generalTab.setScales(up, down);
        } else {
            trace(TRACE_SOURCE) << "Unsupported request id.";
        }
        break;

    case diag::REQTYPE_ERROR:
        switch (packet->reqid) {
        case diag::ERROR_UNSUCCESSFUL:
            trace(TRACE_SOURCE) << "Error state : ERROR_UNSUCCESSFUL";
            break;
        case diag::ERROR_DEVICE_DISCONNECTED:
            trace(TRACE_SOURCE) << "Error state : ERROR_DEVICE_DISCONNECTED";
            // The pages are cleared but the state is not changed; the device-removed event is what
            // moves the state.
            m_usbTab.reset();
            m_kdslTab.reset();
            m_generalTab.reset();
            break;
        case diag::ERROR_UNDEFINED_MSG:
            trace(TRACE_SOURCE) << "Error state : ERROR_UNDEFINED_MSG";
            break;
        case diag::ERROR_UNSUPPORTED_ACTION:
            trace(TRACE_SOURCE) << "Error state : ERROR_UNSUPPORTED_ACTION";
            break;
        case diag::ERROR_UNSUPPORTED_MSG:
            trace(TRACE_SOURCE) << "Error state : ERROR_UNSUPPORTED_MSG";
            break;
        case diag::ERROR_INCORRECT_DATA_LENGTH:
            trace(TRACE_SOURCE) << "Error state : ERROR_INCORRECT_DATA_LENGTH";
            break;
        default:
            trace(TRACE_SOURCE) << "Error state : UNKNOWN ERROR : " << int(packet->reqid);
            break;
        }
        break;

    case diag::REQTYPE_EVENT:
        switch (packet->reqid) {
        // These events are the service's pushes; they drive the same state changes as the
        // device-state replies below.
        case diag::REQID_EVENT_DEVICE_PRESENT: setState(STATE_DEVICE_PRESENT); break;
        case diag::REQID_EVENT_DEVICE_REMOVED: setState(STATE_DEVICE_REMOVED); break;
        case diag::REQID_EVENT_CONFIGURED: setState(STATE_LINE_UP); break;
        case diag::REQID_EVENT_LINE_DOWN: setState(STATE_LINE_DOWN); break;
        case diag::REQID_EVENT_USB_ERROR:
            // A USB error asks for the USB info again and shows the error value at once.
            sendRequest(get, diag::REQTYPE_USB, diag::REQID_USB_INFO, 0);
            m_usbTab.setUsbState(int(packet->word(0)));
            break;
        default:
            break;
        }
        break;

    case diag::REQTYPE_DEVICE:
        if (packet->reqid == diag::REQID_DEVICE_STATE) {
            // Every state short of showtime counts as line down; reboot, power and error states
            // are only traced and leave the state as it is.
            switch (packet->word(0)) {
            case diag::DEVICE_STATE_IDLE:
            case diag::DEVICE_STATE_INITIALIZING:
            case diag::DEVICE_STATE_CONFIGURED:
            case diag::DEVICE_STATE_MODEM_READY:
            case diag::DEVICE_STATE_LINE_SYNCING:
            case diag::DEVICE_STATE_STOPPING:
                setState(STATE_LINE_DOWN);
                break;
            case diag::DEVICE_STATE_SHOWTIME:
                setState(STATE_LINE_UP);
                break;
            case diag::DEVICE_STATE_REBOOTING:
                trace(TRACE_SOURCE) << "Device state : DEVICE_STATE_REBOOTING";
                break;
            case diag::DEVICE_STATE_POWERED_OFF:
                trace(TRACE_SOURCE) << "Device state : DEVICE_STATE_POWERED_OFF";
                break;
            case diag::DEVICE_STATE_POWERED_ON:
                trace(TRACE_SOURCE) << "Device state : DEVICE_STATE_POWERED_ON";
                break;
            case diag::DEVICE_STATE_ERROR:
                trace(TRACE_SOURCE) << "Device state : DEVICE_STATE_ERROR";
                break;
            default:
                break;
            }
        } else if (packet->reqid == diag::REQID_DEVICE_USB_STATE) {
            m_usbTab.setUsbState(int(packet->word(0)));
        }
        break;

    case diag::REQTYPE_HARDWARE:
        if (packet->reqid == diag::REQID_HARDWARE_BOARD)
            m_boardType = int(packet->u32(diag::HARDWARE_BOARD_TYPE_OFFSET));
        break;

    case diag::REQTYPE_CONTROL:
        if (packet->reqid == diag::REQID_CONTROL_RESET)
            trace(TRACE_SOURCE) << "Control Reply: REQID_CONTROL_RESET";
        else
            trace(TRACE_SOURCE) << "Unsupported request id.";
        break;

    default:
        trace(TRACE_SOURCE) << "Unsupported request type.";
        break;
    }
}

// ---------------------------------------------------------------- ADSL mode text

namespace {

// One ADSL mode of a board family: its number, short name and description
// (translated in the window's context; null when there is none).
struct ModeText
{
    // Mode number as reported in word 4 of an ADSL rates reply.
    int mode;
    const char* name;
    const char* description;
};

const ModeText kIsdnModes[] = {
    {1, "ETSI", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl", "ADSL mode compliant with the ETSI standard")},
    {2, "GDMT.B", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl", "ADSL mode compliant with the GDMT.B standard")},
};

const ModeText kBoard4Modes[] = {
    {0, "T1_413", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl", "ADSL mode compliant with the ANSI T1.413-1998 standard")},
    {1, "G992_2_AB", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl", "ADSL mode compliant with the G992_2 standard")},
    {2, "G992_1_A", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl",
                                      "ADSL mode compliant with the G992_1 standard, annex A (over POTS line)")},
    {3, "G992_1_B", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl",
                                      "Description : \n\nADSL mode compliant with the G992_1 standard, annex B "
                                      "(over ISDN line)")},
    {4, "G992_1_C", nullptr},
    {5, "G992_2_C", nullptr},
    {8, "G992_3_A", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl",
                                      "ADSL2 mode compliant with the G992_3 standard, annex A (over POTS line)")},
    {9, "G992_3_B", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl",
                                      "ADSL2 mode compliant with the G992_3 standard, annex B (over ISDN line)")},
    {10, "G992_3_I", nullptr},
    {11, "G992_3_J", nullptr},
    {12, "G992_3_L", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl",
                                       "ADSL2 mode compliant with the G992_3 standard, annex L (extended reach, "
                                       "over POTS line)")},
    {15, "G0992_5_A", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl",
                                        "ADSL2+ mode compliant with the G992_5 standard, annex A (over POTS line)")},
};

const ModeText kBoard5Mode = {0, "DMT/T1.413",
                              QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl",
                                                "ADSL mode compliant with the DMT/ANSI T1.413-1998 standard")};

const ModeText kOtherModes[] = {
    {1, "ANSI", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl", "ADSL mode compliant with the ANSI standard")},
    {2, "GDMT.A", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl", "ADSL mode compliant with the GDMT.A standard")},
    {8, "G.LITE", QT_TRANSLATE_NOOP("CDiagnosticsDlgImpl", "ADSL mode compliant with the G.LITE standard")},
};

// Linear search; returns the first entry with that mode, or null when the table has none.
template <size_t N>
const ModeText* findMode(const ModeText (&modes)[N], int mode)
{
    for (const ModeText& m : modes) {
        if (m.mode == mode)
            return &m;
    }
    return nullptr;
}

} // namespace

// Gathers every description that adslModeText can produce for any board, translated; modes with no
// description are left out.
QStringList CDiagnosticsDlgImpl::adslModeDescriptions()
{
    QStringList out;
    auto add = [&out](const ModeText& m) {
        if (m.description)
            out << tr(m.description);
    };
    for (const ModeText& m : kIsdnModes)
        add(m);
    for (const ModeText& m : kBoard4Modes)
        add(m);
    add(kBoard5Mode);
    for (const ModeText& m : kOtherModes)
        add(m);
    return out;
}

// Fills name and description for the mode number, with the table picked by m_boardType;
// description is always reset, but name is only written on the paths below that set it.
void CDiagnosticsDlgImpl::adslModeText(int mode, QString& name, QString& description)
{
    description = QString();
    switch (m_boardType) {
    case 1:
        // Board 1 prefixes every name with isdn-, including the unknown one.
        if (const ModeText* m = findMode(kIsdnModes, mode)) {
            name = QStringLiteral("isdn-") + QString::fromLatin1(m->name);
            description = tr(m->description);
        } else {
            name = QStringLiteral("isdn-") + tr("unknown");
        }
        break;

    case 4:
        // An unknown mode on board 4 leaves name untouched and description empty.
        if (const ModeText* m = findMode(kBoard4Modes, mode)) {
            name = QString::fromLatin1(m->name);
            if (m->description)
                description = tr(m->description);
            trace(TRACE_SOURCE) << "mode = " << name;
        }
        break;

    case 5:
        // Board 5 looks only at the low two bits: modes 1 and 4 give DMT/T1.413, while 3 and 7
        // leave name untouched and description empty.
        if ((mode & 3) != 3) {
            name = QString::fromLatin1(kBoard5Mode.name);
            description = tr(kBoard5Mode.description);
            trace(TRACE_SOURCE) << "multimode = DMT/T1.413";
        }
        break;

    default:
        if (const ModeText* m = findMode(kOtherModes, mode)) {
            name = QString::fromLatin1(m->name);
            description = tr(m->description);
        } else {
            // Appended, so any text already in name stays in front of it.
            name += tr("unknown");
        }
        break;
    }
}

// ---------------------------------------------------------------- window

void CDiagnosticsDlgImpl::showNormal()
{
    // Brings the window back from hidden or minimised and puts it in front with focus; the tray
    // icons and the Show entry call this.
    QWidget::showNormal();
    activateWindow();
    raise();
    setFocus();
}

void CDiagnosticsDlgImpl::closeEvent(QCloseEvent* event)
{
    // With a tray outside view mode, a close hides the window and keeps the program running.
    if (m_state != STATE_VIEW_FILE && !m_quitting && m_trayAvailable) {
        // Closing outside view mode only hides the window; the tray stays.
        event->ignore();
        hide();
        return;
    }
    // View mode closes as a normal window; quit is not called there.
    event->accept();
    // Without a tray nothing could bring a hidden window back: closing it
    // takes the quit path of the tray menu's "&Quit".
    if (m_state != STATE_VIEW_FILE && !m_quitting)
        quit();
}

void CDiagnosticsDlgImpl::changeEvent(QEvent* event)
{
    CDiagnosticsDialog::changeEvent(event);
    // Minimising with a tray outside view mode sends the window to the tray.
    if (event->type() == QEvent::WindowStateChange && m_state != STATE_VIEW_FILE && m_trayAvailable
        && isMinimized()) {
        // Minimising outside view mode hides the window instead.
        QTimer::singleShot(0, this, [this] {
            // Done after the event has returned, so the window state is not changed from inside
            // its own change event.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

// Used by the tray's Quit entry and by closeEvent when there is no tray; the flag blocks
// startReconnect and makes closeEvent accept.
void CDiagnosticsDlgImpl::quit()
{
    m_quitting = true;
    stopPoll();
    stopReconnect();

    if (m_socket) {
        CDiagClientSocket* socket = m_socket.data();
        // The closing connection must not start a new one.
        disconnect(socket, nullptr, this, nullptr);
        // Close may return at once in the unconnected state, or leave the socket closing while
        // data is still to be written.
        socket->close();
        trace(TRACE_SOURCE) << "Socket state : " << stateName(socket->state());
        if (socket->state() == QAbstractSocket::ClosingState) {
            // Wait for the rest to be sent, but never forever.
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            connect(socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
            limit.start(CloseWaitLimit);
            // The local loop runs other events too, so the socket may have been handled elsewhere
            // by the time it returns; m_socket is checked again.
            loop.exec();
            if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
                m_socket->abort();
        }
    }

    trace(TRACE_SOURCE) << "-------- Socket Closed --------";
    if (m_socket) {
        trace(TRACE_SOURCE) << "Socket state : " << stateName(m_socket->state());
        // Deleted later, as the loop above may still be working inside the socket's own signals.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Ends the event loop; the window and its socket are freed afterwards, by the destructor.
    QCoreApplication::quit();
}
