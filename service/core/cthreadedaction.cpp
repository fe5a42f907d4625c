/*
 * Runs runAction on a QThread created for each execute() and posts custom events back to the
 * object, so actionFinished and actionProgress are emitted on the object's own thread. m_interrupt
 * is the cross-thread stop request, set by abort() and the destructor and polled by runAction. The
 * result crosses through an atomic stored on the worker thread and read in the finished event
 * after wait().
 */
#include "service/core/cthreadedaction.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QtDebug>

namespace {

// Progress as it was when it was set on the action's thread.
class ProgressEvent : public QEvent
{
public:
    // Carries a snapshot, so each emitted pair holds the values as they were at setProgress, not
    // later ones.
    ProgressEvent(int progress, int total)
        : QEvent(QEvent::Type(CThreadedAction::EventProgress)), progress(progress), total(total)
    {
    }
    const int progress;
    const int total;
};

} // namespace

CThreadedAction::CThreadedAction(QObject* parent, const char* name)
    : CAsyncAction(parent, name)
{
}

CThreadedAction::~CThreadedAction()
{
    if (m_thread) {
        // The thread is asked to stop and then awaited without limit, so it never runs on a
        // destroyed object.
        m_interrupt.storeRelease(1);
        m_thread->wait();
    }
}

void CThreadedAction::execute()
{
    if (isRunning())
        return;
    // Cleared for each run, so an abort of an earlier run does not stop this one.
    m_interrupt.storeRelease(0);
    // A previous thread object, which is no longer running, is destroyed when it is replaced.
    m_thread.reset(QThread::create([this] { threadBody(); }));
    m_thread->setObjectName(objectName());
    m_thread->start();
}

void CThreadedAction::abort()
{
    if (isRunning())
        m_interrupt.storeRelease(1);
}

bool CThreadedAction::interruptionRequested() const
{
    return m_interrupt.loadAcquire() != 0;
}

bool CThreadedAction::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

bool CThreadedAction::wait()
{
    return !m_thread || m_thread->wait();
}

void CThreadedAction::setProgress(int p)
{
    // Progress is capped at the total: with a total of 100, setProgress(150) reports 100.
    m_progress = qMin(p, m_progressTotal);
    QCoreApplication::postEvent(this, new ProgressEvent(m_progress, m_progressTotal));
}

void CThreadedAction::setResult(int result)
{
    m_atomicResult.storeRelease(result);
}

int CThreadedAction::result() const
{
    return m_atomicResult.loadAcquire();
}

int CThreadedAction::runAction()
{
    return 0;
}

void CThreadedAction::threadBody()
{
    qDebug("%s", qPrintable(QStringLiteral("[THREAD] Action = %1.\n").arg(objectName())));
    qDebug("%s", qPrintable(QStringLiteral("[THREAD] ThreadId = %1.\n")
                                .arg(quint64(quintptr(QThread::currentThreadId())))));
    setResult(runAction());
    // Posted after the result is stored, so event() reads the final value.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(EventFinished)));
}

bool CThreadedAction::event(QEvent* e)
{
    switch (int(e->type())) {
    case EventFinished:
        // Joins the thread, whose body ends right after posting this event, before the result is
        // read.
        wait();
        emit actionFinished(result());
        return true;
    case EventProgress: {
        const ProgressEvent* progress = dynamic_cast<const ProgressEvent*>(e);
        // A progress event without a payload emits the current values instead.
        if (progress)
            emit actionProgress(progress->progress, progress->total);
        else
            emit actionProgress(m_progress, m_progressTotal);
        return true;
    }
    default:
        // Timers, deferred deletion and queued calls still reach the object.
        return CAsyncAction::event(e);
    }
}
