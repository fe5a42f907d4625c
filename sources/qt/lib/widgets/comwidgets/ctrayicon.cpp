/*
 * Implements a tray icon that owns at most one CTrayIconPrivate entry at a time. show() builds the
 * entry from makeIcon() and the clipped tooltip, hide() detaches it and deletes it later, and
 * showInPlaceOf() moves another icon's entry over to this one. The setters keep their values in
 * the object and push them to the entry only while it exists. Tray clicks arrive as mouse events,
 * which event() routes to the handlers that emit clicked() or doubleClicked() or pop up the menu.
 */
#include "sources/qt/lib/widgets/comwidgets/ctrayicon.h"

#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"
#include "sources/qt/lib/widgets/comwidgets/ctrayiconprivate.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QEvent>
#include <QFile>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>

CTrayIcon::CTrayIcon(QObject* parent, const char* name)
    : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

// The constructors only record an icon source; nothing reaches the tray before show().
CTrayIcon::CTrayIcon(const QPixmap& icon, const QString& tooltip, QMenu* popup, QObject* parent, const char* name)
    : CTrayIcon(parent, name)
{
    m_pixmap = icon;
    m_toolTip = tooltip;
    m_popup = popup;
}

CTrayIcon::CTrayIcon(const QString& iconFile, const QString& tooltip, QMenu* popup, QObject* parent,
                     const char* name)
    : CTrayIcon(parent, name)
{
    m_iconFile = iconFile;
    m_toolTip = tooltip;
    m_popup = popup;
}

CTrayIcon::CTrayIcon(int iconResourceId, const QString& tooltip, QMenu* popup, QObject* parent, const char* name)
    : CTrayIcon(parent, name)
{
    m_iconResourceId = iconResourceId;
    m_toolTip = tooltip;
    m_popup = popup;
}

CTrayIcon::~CTrayIcon()
{
    // The entry is detached before this object goes, so it never points back to a destroyed owner.
    hide();
}

bool CTrayIcon::isSystemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QSystemTrayIcon* CTrayIcon::systemTrayIcon() const
{
    return m_private;
}

QIcon CTrayIcon::trayIcon() const
{
    return m_private ? m_private->icon() : QIcon();
}

QString CTrayIcon::trayToolTip() const
{
    return m_private ? m_private->toolTip() : QString();
}

QString CTrayIcon::clippedToolTip(const QString& tip)
{
    // A 100-character tip keeps its first 63 characters.
    return tip.left(MaxToolTipLength);
}

QIcon CTrayIcon::makeIcon(bool fromResource) const
{
    const QSize size(IconSize, IconSize);
    // Resource id 0 means none; the resource is considered only when fromResource is true, so
    // setIcon() never uses it.
    if (fromResource && m_iconResourceId != 0)
        return CIconResource::icon(m_iconResourceId, size);
    if (!m_iconFile.isEmpty()) {
        // A missing or unreadable file gives a null icon; it does not fall back to the picture.
        if (!QFile::exists(m_iconFile))
            return QIcon();
        QImageReader reader(m_iconFile);
        QImage image = reader.read();
        if (image.isNull())
            return QIcon();
        // Scaled to 16 by 16 regardless of aspect ratio: a 32 by 24 image is squeezed.
        return QIcon(QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
    if (m_pixmap.isNull())
        return QIcon();
    return QIcon(m_pixmap);
}

void CTrayIcon::show()
{
    if (m_private)
        return;
    // Static, so the missing-tray notice is logged once per process across all icons.
    static bool toldNoTray = false;
    if (!toldNoTray && !isSystemTrayAvailable()) {
        toldNoTray = true;
        trace("app") << "No system tray: tray icons stay invisible";
    }
    // The entry is created even without a tray, so isShown() is still true.
    m_private = new CTrayIconPrivate(this, makeIcon(true));
    // A null tooltip leaves the entry's tooltip unset; an empty but non-null one is passed on.
    if (!m_toolTip.isNull())
        m_private->setToolTip(clippedToolTip(m_toolTip));
    m_private->show();
}

void CTrayIcon::hide()
{
    if (!m_private)
        return;
    CTrayIconPrivate* entry = m_private;
    // Cleared first, so any reentrant call during the entry's teardown sees this icon as hidden.
    m_private = nullptr;
    entry->hide();
    // hide() may run inside a slot of the entry's own activation: the entry
    // forgets its owner at once and goes when control is back in the loop.
    entry->detach();
    entry->deleteLater();
}

void CTrayIcon::showInPlaceOf(CTrayIcon* other)
{
    // In these cases nothing can be taken over, so a fresh entry is made or the call does nothing.
    if (m_private || !other || other == this || !other->m_private) {
        show();
        return;
    }
    CTrayIconPrivate* entry = other->m_private;
    // The other icon becomes hidden without its entry being deleted; the new owner receives the
    // entry's clicks from now on.
    other->m_private = nullptr;
    entry->setOwner(this);
    m_private = entry;
    entry->setIcon(makeIcon(true));
    // A null tooltip clears the entry's text here, so the other icon's tooltip does not linger.
    entry->setToolTip(m_toolTip.isNull() ? QString() : clippedToolTip(m_toolTip));
}

void CTrayIcon::setIcon(const QPixmap& icon)
{
    m_pixmap = icon;
    if (m_private)
        m_private->setIcon(makeIcon(false));
}

void CTrayIcon::setToolTip(const QString& tip)
{
    m_toolTip = tip;
    if (m_private)
        m_private->setToolTip(clippedToolTip(tip));
}

bool CTrayIcon::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent*>(event));
        // Returning true keeps these mouse events from reaching QObject::event().
        return true;
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
        return true;
    default:
        return QObject::event(event);
    }
}

void CTrayIcon::mouseMoveEvent(QMouseEvent* event)
{
    event->ignore();
}

void CTrayIcon::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}

void CTrayIcon::mouseReleaseEvent(QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        emit clicked(event->globalPos());
        break;
    case Qt::RightButton:
        if (m_popup) {
            // The menu is activated before and after popping up, so it holds the active window
            // once open.
            m_popup->activateWindow();
            m_popup->popup(event->globalPos());
            m_popup->activateWindow();
        }
        break;
    default:
        break;
    }
    // Marked ignored even after a signal or menu has handled it.
    event->ignore();
}

void CTrayIcon::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked(event->globalPos());
    event->ignore();
}
