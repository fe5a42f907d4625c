/*
 * Connects the host application to the system core. invoke configures the core from the
 * "/configuration" node of the core's application configuration, on the calling thread. runAction
 * runs the core's system loop and then posts an exit request to the application. The destructor
 * and abort both ask that loop to stop through the core.
 */
#include "service/core/cactionservice.h"

#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QMetaObject>

CActionService::CActionService(QCoreApplication* application, CCv740Service* core, const char* name)
    : CThreadedAction(nullptr, name)
    , m_application(application)
    , m_core(core)
{
    trace("main") << "Constructor of CActionService";
}

CActionService::~CActionService()
{
    // The system loop must end before the thread can be joined.
    if (isRunning() && m_core)
        m_core->stop();
}

void CActionService::invoke()
{
    trace("main") << "Entering invoke of CActionService";
    // With no core, the configure result is 1 and nothing is configured.
    if (!m_core) {
        m_configureResult = 1;
        return;
    }
    CDomNode node = m_core->appConfig().node(QStringLiteral("/configuration"));
    // A null node is only traced; the core still receives it, and configure runs with it.
    if (node.isNull())
        trace("main") << "No config node";
    m_core->setConfigNode(node);
    m_configureResult = m_core->configure(QString());
}

void CActionService::abort()
{
    if (isRunning() && m_core)
        m_core->stop();
    CThreadedAction::abort();
}

int CActionService::runAction()
{
    // Without a core, the action's result is 0.
    const int result = m_core ? m_core->run(QString()) : 0;
    // Queued: the application object lives on the main thread.
    if (m_application) {
        QMetaObject::invokeMethod(m_application, [] { QCoreApplication::exit(0); },
                                  Qt::QueuedConnection);
    }
    return result;
}
