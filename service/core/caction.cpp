/*
 * Serves as the base for configured actions. execute runs runAction, stores its result and emits
 * actionFinished. A progress count, capped at a total, is reported through actionProgress and can
 * be advanced once a second by a timer. Properties load from "property" elements, and lookups of
 * properties and children fall back to a CPropertyObject parent when the action lacks them.
 */
#include "service/core/caction.h"

#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QDomElement>

CAction::CAction(QObject* parent, const char* name)
    : CPropertyObject(parent, name)
    , m_progressTimer(this)
{
    trace("action") << "Create action \"" << (name ? name : "_unnamed_") << "\"";
}

CAction::~CAction() = default;

void CAction::invoke()
{
    // Resetting through setProgress also emits actionProgress(0, total).
    setProgress(0);
}

void CAction::execute()
{
    setResult(runAction());
    emit actionFinished(result());
}

void CAction::abort()
{
}

void CAction::setResult(int result)
{
    m_result = result;
}

int CAction::result() const
{
    return m_result;
}

void CAction::setText(const QString& text)
{
    m_text = text;
}

QString CAction::text() const
{
    return m_text;
}

void CAction::setProgressTotal(int total)
{
    m_progressTotal = total;
}

void CAction::addProgress(int n)
{
    // Zero and negative steps are ignored, so progress never moves backwards through this path.
    if (n > 0)
        setProgress(m_progress + n);
}

void CAction::stepProgress()
{
    addProgress(1);
}

int CAction::progressTotal() const
{
    return m_progressTotal;
}

void CAction::progressTimerSlot()
{
    stepProgress();
}

void CAction::startProgressTimer()
{
    // UniqueConnection stops a repeated start from connecting the slot twice, which would step
    // progress by 2 each second.
    connect(&m_progressTimer, &QTimer::timeout, this, &CAction::progressTimerSlot,
            Qt::UniqueConnection);
    m_progressTimer.start(1000);
}

void CAction::stopProgressTimer()
{
    m_progressTimer.stop();
    // Removes every connection from the timer to this action, so the next start connects afresh.
    disconnect(&m_progressTimer, nullptr, this, nullptr);
}

void CAction::setProgress(int p)
{
    // Progress is capped at the total: with a total of 10, progress 9 plus a step of 3 becomes 10.
    m_progress = qMin(p, m_progressTotal);
    emit actionProgress(m_progress, m_progressTotal);
}

void CAction::loadProperties(const CDomNode& node)
{
    const CDomNodeList elements = node.selectNodes(QStringLiteral("property"));
    COSVersion os;
    for (const CDomNode& element : elements) {
        const QDomNode parent = element.parentNode();
        QString systemType;
        if (parent.isElement() && parent.toElement().tagName().toLower() == QLatin1String("system"))
            systemType = parent.toElement().attribute(QStringLiteral("type"));
        // A property applies when it is a direct child of node, or when it sits in a "system"
        // element directly under node whose type is "common" or matches the running OS; all others
        // are skipped.
        bool applies = parent == node;
        if (!applies && parent.parentNode() == node && !systemType.isEmpty())
            applies = systemType == QLatin1String("common") || os.matchesType(systemType);
        if (!applies)
            continue;
        const QDomElement e = element.toElement();
        const QString key = e.attribute(QStringLiteral("key"));
        const QString value = e.attribute(QStringLiteral("value"));
        trace("action") << "Set property for action \"" << objectName() << "\": key = \"" << key
                        << "\" value = \"" << value << "\"";
        // A failed setProperty only logs a warning, and loading continues with the next element.
        if (!setProperty(key.toLatin1().constData(), QVariant(value)))
            trace("action") << "  ! Warning ! Adding property failed.";
    }
}

CPropertyObject* CAction::propertyParent() const
{
    // Null when the QObject parent is not a CPropertyObject, which ends every fallback below.
    return qobject_cast<CPropertyObject*>(parent());
}

QVariant CAction::property(const char* name) const
{
    if (CPropertyObject::hasDataField(name))
        return CPropertyObject::property(name);
    CPropertyObject* p = propertyParent();
    if (p && p->hasProperty(name))
        return p->property(name);
    return QVariant();
}

CPropertyObject* CAction::child(const char* name) const
{
    if (CPropertyObject::hasChild(name))
        return CPropertyObject::child(name);
    CPropertyObject* p = propertyParent();
    if (p && p->hasProperty(name))
        return p->child(name);
    return nullptr;
}

bool CAction::hasProperty(const char* name) const
{
    if (CPropertyObject::hasProperty(name))
        return true;
    CPropertyObject* p = propertyParent();
    return p && p->hasProperty(name);
}

bool CAction::hasDataField(const char* name) const
{
    if (CPropertyObject::hasDataField(name))
        return true;
    CPropertyObject* p = propertyParent();
    return p && p->hasDataField(name);
}

bool CAction::hasChild(const char* name) const
{
    if (CPropertyObject::hasChild(name))
        return true;
    CPropertyObject* p = propertyParent();
    return p && p->hasChild(name);
}
