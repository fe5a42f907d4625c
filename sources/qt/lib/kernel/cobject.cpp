/*
 * Counts running emissions through EmitGuard so that safeDelete() can choose between deleting now
 * and deferring to the event loop.
 */
#include "sources/qt/lib/kernel/cobject.h"

CObject::CObject(QObject* parent, const char* name)
    : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

CObject::~CObject() = default;

void CObject::safeDelete()
{
    if (m_deletePending)
        return;
    // While any guarded emission runs, deletion waits for the event loop, and the pending flag
    // makes later calls do nothing.
    if (m_depth != 0) {
        m_deletePending = true;
        deleteLater();
        return;
    }
    delete this;
}

CObject::EmitGuard::EmitGuard(CObject* object)
    : m_object(object)
{
    ++m_object->m_depth;
}

CObject::EmitGuard::~EmitGuard()
{
    --m_object->m_depth;
}
