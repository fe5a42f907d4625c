#pragma once

#include <QIcon>
#include <QSystemTrayIcon>

class CTrayIcon;

// The tray entry of one shown CTrayIcon. It turns the tray's activations into
// mouse events sent synchronously to its owner, in the way the Windows shell's
// mouse messages were:
//
//   Trigger (left click)   -> release, left button
//   DoubleClick            -> double click, left button
//   Context (right click)  -> release, right button
//   MiddleClick            -> release, middle button
//
// The global position is the cursor's.
class CTrayIconPrivate : public QSystemTrayIcon
{
    Q_OBJECT
public:
    CTrayIconPrivate(CTrayIcon* owner, const QIcon& icon);
    ~CTrayIconPrivate() override;

    CTrayIcon* owner() const { return m_owner; }
    // Hands the entry to another icon (a shown entry that changes hands).
    void setOwner(CTrayIcon* owner) { m_owner = owner; }
    // Forgets the owner (the entry is about to go); activations then do nothing.
    void detach() { m_owner = nullptr; }

    // Sends the owner the mouse event of an activation; the result of the
    // send (false for a reason that maps to none).
    bool deliver(QSystemTrayIcon::ActivationReason reason, const QPoint& globalPos);

private slots:
    void slotActivated(QSystemTrayIcon::ActivationReason reason);

private:
    CTrayIcon* m_owner;
};
