#pragma once

#include <QObject>

#include <cstdint>

// Turns the device manager's notification callback into Qt signals.
//
// The library calls back on a thread of its own. A device-node change is
// posted as event 1001, so deviceNodeChanged() is emitted (and its slots run)
// on the thread of the event loop. A power event (codes 2 to 6) is emitted at
// once on the library's thread and its slot runs there, connected directly:
// the library waits for it before it powers the modems down or up.
class CDMMessage : public QObject
{
    Q_OBJECT
public:
    enum { EventDeviceNodeChanged = 1001 };

    CDMMessage();
    // Releases a held registration (waits for a callback in flight).
    ~CDMMessage() override;

    // Registers with the library when no handle is held (-1 when that fails),
    // then connects deviceNodeChanged() to the receiver's
    // slotDeviceNodeChanged() and powerNotification(unsigned long) to its
    // slotPowerNotification(unsigned long) (direct). Returns 0.
    int registerNotify(QObject* receiver);
    // Disconnects both and releases the registration.
    void releaseNotify(QObject* receiver);

    std::uint32_t handle() const { return m_handle; }

    bool event(QEvent* e) override;

    // The callback handed to the library (context = the CDMMessage).
    static void notifyCallback(std::uint32_t code, void* context);

signals:
    void deviceNodeChanged();
    void powerNotification(unsigned long code);

private:
    std::uint32_t m_handle = 0;
};
