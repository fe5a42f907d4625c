#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>

class CTrayIconPrivate;
class QMenu;
class QMouseEvent;
class QSystemTrayIcon;

// One icon in the notification area (system tray) with a tooltip and an
// optional pop-up menu. The tray's clicks arrive as Qt mouse events and become
// the signals clicked() (left button released) and doubleClicked(); a right
// click pops the menu up.
//
// On Linux the tray entry is a QSystemTrayIcon (made by show(), deleted by
// hide()); it re-registers by itself when the tray restarts. Where no tray
// exists (isSystemTrayAvailable() false) nothing appears: the program must
// keep its window reachable (the second-start wake of CApplication still
// shows it).
class CTrayIcon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QPixmap icon READ icon WRITE setIcon)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip)
public:
    // The tray shows at most this many characters of a tooltip.
    enum { MaxToolTipLength = 63, IconSize = 16 };

    explicit CTrayIcon(QObject* parent = nullptr, const char* name = nullptr);
    CTrayIcon(const QPixmap& icon, const QString& tooltip, QMenu* popup = nullptr, QObject* parent = nullptr,
              const char* name = nullptr);
    // An icon file (loaded at 16 by 16 when shown).
    CTrayIcon(const QString& iconFile, const QString& tooltip, QMenu* popup = nullptr, QObject* parent = nullptr,
              const char* name = nullptr);
    // An icon resource of the program (CIconResource::icon(id)).
    CTrayIcon(int iconResourceId, const QString& tooltip, QMenu* popup = nullptr, QObject* parent = nullptr,
              const char* name = nullptr);
    // Hides the icon.
    ~CTrayIcon() override;

    QPixmap icon() const { return m_pixmap; }
    QString toolTip() const { return m_toolTip; }
    // The pop-up menu (not owned; may be null).
    QMenu* popup() const { return m_popup; }
    void setPopup(QMenu* popup) { m_popup = popup; }
    QString iconFileName() const { return m_iconFile; }
    int iconResourceId() const { return m_iconResourceId; }

    // Whether the icon is in the tray (its entry exists).
    bool isShown() const { return m_private != nullptr; }
    // The entry's icon and tooltip as handed to the tray (null when hidden).
    QIcon trayIcon() const;
    QString trayToolTip() const;
    // The tray entry (null while hidden).
    QSystemTrayIcon* systemTrayIcon() const;

    // Shows this icon in the tray entry of other, which is hidden by it: the
    // entry stays in the tray and takes this icon's picture, tooltip and
    // clicks, so swapping icons never adds an entry to the tray or removes
    // one. Like show() when other is null, hidden or this icon, or when this
    // icon is shown already.
    void showInPlaceOf(CTrayIcon* other);

    static bool isSystemTrayAvailable();

    // Mouse press, release, double click and move go to the four handlers
    // below and count as handled.
    bool event(QEvent* event) override;

public slots:
    // Keeps the picture; when shown, rebuilds the entry's icon (from the icon
    // file when one is set, else from the picture).
    void setIcon(const QPixmap& icon);
    // Keeps the text; when shown, the entry gets its first 63 characters.
    void setToolTip(const QString& tip);
    // Adds the icon to the tray; nothing when shown.
    void show();
    // Removes the icon from the tray; nothing when hidden.
    void hide();

signals:
    void clicked(const QPoint& globalPos);
    void doubleClicked(const QPoint& globalPos);

protected:
    // Mark the event ignored.
    virtual void mouseMoveEvent(QMouseEvent* event);
    virtual void mousePressEvent(QMouseEvent* event);
    // Left: clicked(); right with a pop-up menu: the menu pops up at the
    // position and becomes the active window. The event is marked ignored.
    virtual void mouseReleaseEvent(QMouseEvent* event);
    // Left: doubleClicked(). The event is marked ignored.
    virtual void mouseDoubleClickEvent(QMouseEvent* event);

private:
    friend class CTrayIconPrivate;
    // The icon for the entry: resource id, else icon file, else picture.
    QIcon makeIcon(bool fromResource) const;
    static QString clippedToolTip(const QString& tip);

    QMenu* m_popup = nullptr;
    QPixmap m_pixmap;
    int m_iconResourceId = 0;
    QString m_toolTip;
    CTrayIconPrivate* m_private = nullptr;
    QString m_iconFile;
};
