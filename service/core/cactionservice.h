#pragma once

#include "service/core/cthreadedaction.h"

class QCoreApplication;
class CCv740Service;

// The host service's one action: invoke() hands the "/configuration" node to
// the system core and configures it (on the main thread); execute() starts the
// thread that runs the system core's system loop and, when that returns, asks
// the application to leave its event loop with exit code 0.
class CActionService : public CThreadedAction
{
    Q_OBJECT
public:
    CActionService(QCoreApplication* application, CCv740Service* core, const char* name);
    ~CActionService() override;

    void invoke() override;
    // Asks the system loop to stop (the thread is never terminated).
    void abort() override;

    CCv740Service* core() const { return m_core; }
    // What the core's configure returned in invoke (1: no file tree).
    int configureResult() const { return m_configureResult; }

protected:
    int runAction() override;

private:
    QCoreApplication* m_application;
    CCv740Service* m_core;
    int m_configureResult = 0;
};
