#pragma once

#include "service/core/casyncaction.h"

#include <QAtomicInt>

#include <memory>

class QThread;

// An action that runs runAction on a thread of its own and reports its end
// (event 1001) and progress (event 1002) back to the thread that owns the
// object, where actionFinished and actionProgress are emitted.
//
// The thread is never terminated: abort() asks runAction to end (it polls
// interruptionRequested()), and the destructor waits for the thread.
class CThreadedAction : public CAsyncAction
{
    Q_OBJECT
public:
    enum { EventFinished = 1001, EventProgress = 1002 };

    explicit CThreadedAction(QObject* parent = nullptr, const char* name = nullptr);
    ~CThreadedAction() override;

    // Starts the thread (nothing while it runs).
    void execute() override;
    // Asks the running body to end; does not wait.
    void abort() override;
    void setProgress(int p) override;
    // The result is set on the action's thread and read after wait().
    void setResult(int result) override;
    int result() const override;

    // Waits for the thread to end (no time limit). True when no thread runs.
    bool wait();
    bool isRunning() const;
    bool interruptionRequested() const;

    bool event(QEvent* e) override;

protected:
    int runAction() override;

private:
    void threadBody();

    std::unique_ptr<QThread> m_thread;
    QAtomicInt m_atomicResult{0};
    QAtomicInt m_interrupt{0};
};
