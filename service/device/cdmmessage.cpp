#include "service/device/cdmmessage.h"

#include "platform/ravonlib/ravonlib.h"

#include <QCoreApplication>
#include <QEvent>

CDMMessage::CDMMessage()
    : QObject(nullptr)
{
}

CDMMessage::~CDMMessage()
{
    if (m_handle != 0) {
        DMMSG_ReleaseNotify(m_handle);
        m_handle = 0;
    }
}

int CDMMessage::registerNotify(QObject* receiver)
{
    if (m_handle == 0) {
        m_handle = DMMSG_RegisterNotify(&CDMMessage::notifyCallback, this);
        if (m_handle == 0)
            return -1;
    }
    if (receiver) {
        connect(this, SIGNAL(deviceNodeChanged()), receiver, SLOT(slotDeviceNodeChanged()),
                Qt::UniqueConnection);
        // Direct: the slot runs on the library's thread before the callback
        // returns, because the library waits for it before changing power.
        connect(this, SIGNAL(powerNotification(unsigned long)), receiver,
                SLOT(slotPowerNotification(unsigned long)),
                static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    }
    return 0;
}

void CDMMessage::releaseNotify(QObject* receiver)
{
    if (receiver) {
        disconnect(this, SIGNAL(deviceNodeChanged()), receiver, SLOT(slotDeviceNodeChanged()));
        disconnect(this, SIGNAL(powerNotification(unsigned long)), receiver,
                   SLOT(slotPowerNotification(unsigned long)));
    }
    if (m_handle != 0) {
        DMMSG_ReleaseNotify(m_handle);
        m_handle = 0;
    }
}

bool CDMMessage::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(EventDeviceNodeChanged)) {
        emit deviceNodeChanged();
        return true;
    }
    return QObject::event(e);
}

void CDMMessage::notifyCallback(std::uint32_t code, void* context)
{
    CDMMessage* self = static_cast<CDMMessage*>(context);
    if (!self)
        return;
    switch (code) {
    case RAVON_NOTIFY_NODE_CHANGED:
        // Posting is thread-safe; the signal is emitted on the event loop's thread.
        QCoreApplication::postEvent(self, new QEvent(static_cast<QEvent::Type>(EventDeviceNodeChanged)));
        break;
    case RAVON_NOTIFY_QUERY_SUSPEND:
    case RAVON_NOTIFY_SUSPEND:
    case RAVON_NOTIFY_SUSPEND_FAILED:
    case RAVON_NOTIFY_RESUME_AUTOMATIC:
    case RAVON_NOTIFY_RESUME:
        // Direct, on the library's thread: the power change waits for it.
        emit self->powerNotification(code);
        break;
    default:
        break;
    }
}
