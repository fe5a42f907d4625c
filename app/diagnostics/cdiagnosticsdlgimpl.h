#pragma once

#include "app/diagnostics/cadvancedtab.h"
#include "app/diagnostics/cdiagnosticsdialog.h"
#include "app/diagnostics/cdiagpagehost.h"
#include "app/diagnostics/cgeneraltab.h"
#include "app/diagnostics/ckdsltab.h"
#include "app/diagnostics/cusbtab.h"
#include "app/diagnostics/cversiontab.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"
#include "sources/qt/lib/net/cdiagclientsocket.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class CCmdParam;
class CTrayIcon;
class QAction;
class QMenu;

// The main window of the diagnostics program and the owner of its one
// connection to the host service's diagnostics server.
//
// It reads the window's settings from the XML configuration, builds the tray
// icons and their menu, keeps the connection alive with a reconnect timer,
// follows the modem through the dialog states below (driven by the server's
// notifications and replies), polls the ATM traffic once a second while a
// device is present, decodes the replies to its own requests (sender id 0)
// into the General, ADSL and USB pages, and passes every other packet to the
// Advanced and Version pages through dataReceived(). In view mode (switch
// "/view:") it shows a dump file on the Advanced page only, without tray
// icons and without a connection.
class CDiagnosticsDlgImpl : public CDiagnosticsDialog, public CDiagPageHost
{
    Q_OBJECT
public:
    // Values of setTrayState (129 is not used).
    enum TrayState {
        TRAY_STATE_UP = 128,
        TRAY_STATE_INIT = 130,
        TRAY_STATE_DOWN = 131,
    };

    // Page mask bits; a page whose bit is clear is removed from the tab widget.
    enum PageBits {
        PAGE_GENERAL = 0x1,
        PAGE_ADSL = 0x2,
        PAGE_USB = 0x4,
        PAGE_ADVANCED = 0x8,
        PAGE_VERSION = 0x8000,
        PAGE_ALL = 0xFFFF,
    };

    // Timer periods in milliseconds (scaled by CV_TIME_SCALE).
    static constexpr int PollPeriod = 1000;
    static constexpr int ReconnectPeriod = 2000;
    // How long quitting waits for a closing connection to finish sending.
    static constexpr int CloseWaitLimit = 3000;

    explicit CDiagnosticsDlgImpl(QWidget* parent = nullptr, const char* name = nullptr);
    ~CDiagnosticsDlgImpl() override;

    // Prepares the window once after construction. False when the screen is
    // too small (at most 640 by 480); the application property
    // updateScreenGeometry is then 1 and nothing else is prepared.
    bool init();

    // Enters a dialog state and acts on entry (tray, timers, pages, requests).
    void setState(int state);
    int state() const { return m_state; }
    // Shows exactly the icon of a TrayState; nothing in view mode. The tray
    // follows once control is back in the event loop: a burst of state
    // changes ends in one change of the tray, to the latest state.
    void setTrayState(int trayState);
    // Whether the tray still has to show the TrayState last asked for.
    bool isTrayUpdatePending() const { return m_trayUpdate.isActive(); }

    // Registers the program's own switches (/icon, /mi, /host:, /port:,
    // /view:) with the command line, in that order.
    static void registerSwitches(CCmdParam& cmd);

    // The screen check of init(): a screen at most 640 wide and at most 480
    // high is too small.
    static bool isScreenTooSmall(const QRect& screen);

    // The page mask in use, and whether the Advanced page's hex view is kept.
    int pageMask() const { return m_pageMask; }
    bool dumpViewWanted() const { return m_dumpView; }
    // The connection properties: host, port, dump, tabs and any other
    // configured HostSettings property.
    const CPropertyObject& connectionProperties() const { return m_connection; }
    // The client socket (null while there is none).
    diagclient::CDiagClientSocket* socket() const { return m_socket.data(); }
    bool isPolling() const { return m_pollTimer != 0; }
    bool isReconnecting() const { return m_reconnectTimer != 0; }
    // The tray icons (null in view mode) and the tray menu.
    CTrayIcon* trayIconUp() const { return m_trayUp; }
    CTrayIcon* trayIconInit() const { return m_trayInit; }
    CTrayIcon* trayIconDown() const { return m_trayDown; }
    QMenu* trayMenu() const { return m_trayMenu; }
    // Whether a notification area exists (taken from the desktop by init()).
    // Without one the tray icons cannot bring the window back: minimising
    // keeps it on the task bar, closing it quits the program, and the tray
    // menu's "&Quit" is also the window's own context menu.
    bool isTrayAvailable() const { return m_trayAvailable; }
    void setTrayAvailable(bool available);
    // Whether the switch "/icon" may start the window hidden: only when it has
    // tray icons to come back through (view mode has none) and a
    // notification area shows them.
    bool canStartInTray() const { return m_trayDown != nullptr && m_trayAvailable; }

    CGeneralTab& generalTab() { return m_generalTab; }
    CKdslTab& kdslTab() { return m_kdslTab; }
    CUsbTab& usbTab() { return m_usbTab; }
    CAdvancedTab& advancedTab() { return m_advancedTab; }
    CVersionTab& versionTab() { return m_versionTab; }

    // The path of a configured picture file: the program's directory,
    // "/Images/", then the value.
    QString imageFilePath(const QString& value) const;

    // CDiagPageHost.
    int dialogState() const override { return m_state; }
    int boardType() const override { return m_boardType; }
    void adslModeText(int mode, QString& name, QString& description) override;
    // Every description adslModeText() can give, of every board type.
    static QStringList adslModeDescriptions();
    void sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid) override;
    void sendPacket(PREQUEST_PACKET packet) override;
    const CAppConfig* appConfig() const override;
    QString viewFileName() const override;
    void showCriticalMessage(const QString& text) override;
    QWidget* dialogWidget() override { return this; }
    QObject* packetSource() override { return this; }

    void setIcon(const QString& name) override;
    using CWidget::setIcon;

public slots:
    // Shows the window normally, activates and raises it and gives it the focus.
    void showNormal();
    // The tray menu's "&Quit": stops the timers, closes the connection and
    // ends the event loop.
    void quit();
    // Every packet from the socket.
    void handleData(PREQUEST_PACKET packet);
    void socketError(int error);
    void socketConnectionClosed();
    void socketConnected();

signals:
    // Every packet whose sender id is not 0, synchronously.
    void dataReceived(PREQUEST_PACKET packet);

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadImages();
    // Sizes the window for the longest texts its pages may show.
    void fitWindow();
    void buildTray();
    // Shows the icon of the TrayState last asked for, in the tray entry of
    // the icon shown so far, and hides the others.
    void showTrayState();
    void readConnectionProperties();
    void applyTabs();
    void removeDumpView();
    void startPoll();
    void stopPoll();
    void startReconnect();
    void stopReconnect();
    void reconnect();
    void releaseSocket();

    CGeneralTab m_generalTab;
    CKdslTab m_kdslTab;
    CUsbTab m_usbTab;
    CAdvancedTab m_advancedTab;
    CVersionTab m_versionTab;
    CTrayIcon* m_trayUp = nullptr;
    CTrayIcon* m_trayInit = nullptr;
    CTrayIcon* m_trayDown = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_quitAction = nullptr;
    int m_trayState = TRAY_STATE_DOWN;
    QTimer m_trayUpdate;
    CPropertyObject m_connection;
    int m_state = STATE_NOT_CONNECTED;
    int m_boardType = 255;
    int m_pollTimer = 0;
    int m_reconnectTimer = 0;
    QPointer<diagclient::CDiagClientSocket> m_socket;
    int m_pageMask = PAGE_ALL;
    bool m_dumpView = false;
    bool m_quitting = false;
    bool m_trayAvailable = true;
};
