/*
 * Turns each activation of the tray entry into a synthetic mouse event and sends it synchronously
 * to the owning CTrayIcon. The constructor connects the activated signal to slotActivated. That
 * slot reads the cursor position and passes it to deliver, which picks the event type and button
 * from the reason and returns the result of the send. The owner pointer is the only state; while
 * it is null, deliver returns false before any event is built.
 */
#include "sources/qt/lib/widgets/comwidgets/ctrayiconprivate.h"

#include "sources/qt/lib/widgets/comwidgets/ctrayicon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>

CTrayIconPrivate::CTrayIconPrivate(CTrayIcon* owner, const QIcon& icon)
    : QSystemTrayIcon(icon), m_owner(owner)
{
    connect(this, &QSystemTrayIcon::activated, this, &CTrayIconPrivate::slotActivated);
}

CTrayIconPrivate::~CTrayIconPrivate() = default;

bool CTrayIconPrivate::deliver(QSystemTrayIcon::ActivationReason reason, const QPoint& globalPos)
{
    // Without an owner there is no receiver, so the activation is dropped.
    if (!m_owner)
        return false;
    QEvent::Type type = QEvent::None;
    Qt::MouseButton button = Qt::NoButton;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        type = QEvent::MouseButtonRelease;
        button = Qt::LeftButton;
        break;
    case QSystemTrayIcon::DoubleClick:
        type = QEvent::MouseButtonDblClick;
        button = Qt::LeftButton;
        break;
    case QSystemTrayIcon::Context:
        type = QEvent::MouseButtonRelease;
        button = Qt::RightButton;
        break;
    case QSystemTrayIcon::MiddleClick:
        type = QEvent::MouseButtonRelease;
        button = Qt::MiddleButton;
        break;
    // Any other reason, such as Unknown, has no mouse event and yields false.
    default:
        return false;
    }
    // A press carries its button in the buttons state, a release does not.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonDblClick ? Qt::MouseButtons(button) : Qt::NoButton;
    // The local position is left at the origin; only the global position carries the cursor's
    // place.
    QMouseEvent event(type, QPointF(0, 0), QPointF(globalPos), button, buttons, Qt::NoModifier);
    // sendEvent runs the owner's event handler before returning, so the owner handles the click
    // inside the activated signal.
    return QCoreApplication::sendEvent(m_owner, &event);
}

void CTrayIconPrivate::slotActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The activation signal carries no position, so the cursor's current position is used as the
    // global one.
    deliver(reason, QCursor::pos());
}
