/*
 * Keeps one name space per object over three stores: the class's meta properties, a name-ordered
 * map of variant data fields, and an insertion-ordered list of owned, named children. setProperty
 * and setChild keep a name in only one store by first deleting a same-named child or field;
 * setConfig alone may leave a field beside a child. Replacing, removing or clearing a child
 * deletes it. Each inserted child is watched through destroyed(), so a deletion made elsewhere
 * drops its entry. Meta property names can be read and written, but never removed or used for
 * children.
 */
#include "sources/qt/lib/kernel/cpropertyobject.h"

#include "sources/qt/lib/kernel/ctagtoken.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QMetaObject>
#include <QMetaProperty>

#include <cstring>

namespace {

QString latin1Name(const char* name)
{
    // A null name becomes the empty key, so every entry point maps null the same way.
    return QString::fromLatin1(name ? name : "");
}

// Properties declared by QObject itself (objectName) are never presented:
// the object name is this class's "name" property.
int firstPresentedProperty()
{
    return QObject::staticMetaObject.propertyCount();
}

} // namespace

CPropertyObject::CPropertyObject(QObject* parent, const char* name)
    : CObject(parent, name)
{
}

// The name is copied only in the host service's variant, so in the diagnostics variant a copy
// stays unnamed.
CPropertyObject::CPropertyObject(const CPropertyObject& other)
    : CObject(nullptr, nullptr)
{
    *this = other;
}

CPropertyObject::CPropertyObject(const QList<CPropertyObject*>& list)
    : CObject(nullptr, nullptr)
{
    addChildren(list);
}

CPropertyObject::~CPropertyObject()
{
    // Detach the list first so the destroyed() notifications of the children
    // being deleted find nothing to remove.
    QList<QPair<QString, CPropertyObject*>> children;
    children.swap(m_children);
    QList<CPropertyObject*> owned;
    // One object may stand under two names, so it is collected once to avoid deleting it twice.
    for (const auto& entry : children) {
        if (!owned.contains(entry.second))
            owned.append(entry.second);
    }
    qDeleteAll(owned);
}

CPropertyObject& CPropertyObject::operator=(const CPropertyObject& other)
{
    // Self-assignment would otherwise clone and reinsert every child.
    if (&other == this)
        return *this;
    if (isHostService())
        setName(other.name());
    // Data fields are replaced wholesale, but children whose names are absent from other are kept,
    // not cleared.
    m_fields = other.m_fields;
    // Clone everything first: other may be one of our own children, which the
    // insertion below could replace and delete.
    QList<QPair<QString, CPropertyObject*>> clones;
    for (const auto& entry : other.m_children)
        clones.append(qMakePair(entry.first, entry.second->clone()));
    for (const auto& entry : clones)
        insertChild(entry.first, entry.second);
    return *this;
}

QStringList CPropertyObject::metaPropertyNames() const
{
    QStringList names;
    const QMetaObject* meta = metaObject();
    // A property redeclared by a subclass is listed once, in its first (base-class) position.
    for (int i = firstPresentedProperty(); i < meta->propertyCount(); ++i) {
        const QString n = QString::fromLatin1(meta->property(i).name());
        if (!names.contains(n))
            names.append(n);
    }
    return names;
}

bool CPropertyObject::isMetaProperty(const char* name) const
{
    if (!name)
        return false;
    const QMetaObject* meta = metaObject();
    for (int i = firstPresentedProperty(); i < meta->propertyCount(); ++i) {
        if (std::strcmp(meta->property(i).name(), name) == 0)
            return true;
    }
    return false;
}

bool CPropertyObject::setProperty(const char* name, const QVariant& value)
{
    // Meta names go to Qt and are never stored as fields.
    if (isMetaProperty(name))
        return QObject::setProperty(name, value);
    const QString key = latin1Name(name);
    // A child of the same name is deleted before the field is stored, so the name denotes a field
    // afterwards.
    if (childIndex(key) >= 0) {
        if (!removeProperty(name))
            return false;
    }
    m_fields.insert(key, value);
    return true;
}

QVariant CPropertyObject::property(const char* name) const
{
    if (isMetaProperty(name))
        return QObject::property(name);
    // An unknown name yields an invalid QVariant.
    return m_fields.value(latin1Name(name));
}

CPropertyObject* CPropertyObject::clone() const
{
    return new CPropertyObject(*this);
}

QStringList CPropertyObject::propertyNames() const
{
    QStringList names = metaPropertyNames();
    // Fields and children are appended without deduplication, so a name stored by setConfig beside
    // a child appears twice.
    names += m_fields.keys();
    names += childNames();
    return names;
}

bool CPropertyObject::setChild(const char* name, CPropertyObject* child)
{
    // A null child is stored as the integer field 0 instead, which also deletes a same-named
    // child.
    if (!child)
        return setProperty(name, QVariant(int(0)));
    if (isMetaProperty(name))
        return false;
    const QString key = latin1Name(name);
    if (m_fields.contains(key)) {
        if (!removeProperty(name))
            return false;
    }
    // Ownership of child passes to this object from here on.
    insertChild(key, child);
    return true;
}

CPropertyObject* CPropertyObject::child(const char* name) const
{
    const int index = childIndex(latin1Name(name));
    return index >= 0 ? m_children.at(index).second : nullptr;
}

bool CPropertyObject::addChildren(const QList<CPropertyObject*>& list)
{
    for (CPropertyObject* object : list) {
        // Null entries are skipped. Each key is the object's own name, and an object whose name is
        // already taken is left out and not owned.
        if (!object)
            continue;
        const QString key = object->objectName();
        if (childIndex(key) >= 0)
            continue;
        insertChild(key, object);
    }
    return true;
}

bool CPropertyObject::removeProperty(const char* name)
{
    // Meta properties cannot be removed; any other name returns true whether or not it existed.
    if (isMetaProperty(name))
        return false;
    const QString key = latin1Name(name);
    m_fields.remove(key);
    const int index = childIndex(key);
    if (index >= 0)
        deleteChildAt(index);
    return true;
}

void CPropertyObject::clear()
{
    m_fields.clear();
    // Deleting from the back keeps the indices valid, and deleteChildAt also drops other entries
    // of the same object.
    while (!m_children.isEmpty())
        deleteChildAt(m_children.size() - 1);
}

bool CPropertyObject::hasProperty(const char* name) const
{
    // Meta property names count as data fields here, so they satisfy hasProperty too.
    return hasChild(name) || hasDataField(name);
}

bool CPropertyObject::hasDataField(const char* name) const
{
    return isMetaProperty(name) || m_fields.contains(latin1Name(name));
}

bool CPropertyObject::hasChild(const char* name) const
{
    return childIndex(latin1Name(name)) >= 0;
}

QStringList CPropertyObject::childNames() const
{
    QStringList names;
    names.reserve(m_children.size());
    for (const auto& entry : m_children)
        names.append(entry.first);
    return names;
}

QList<CPropertyObject*> CPropertyObject::children() const
{
    QList<CPropertyObject*> list;
    list.reserve(m_children.size());
    for (const auto& entry : m_children)
        list.append(entry.second);
    return list;
}

bool CPropertyObject::setConfig(const QString& tokenString)
{
    bool ok = true;
    CTagToken tokens(tokenString);
    // Example: "name=abc color=red" calls setName("abc") through the meta property and stores a
    // field color="red". Only a failed meta write makes the result false.
    while (tokens.hasMoreTokens()) {
        const CTag tag = tokens.nextTag();
        // value() without tr, so "tr(5,Hi)" stores just "Hi".
        const QVariant value(tag.value());
        const QByteArray name = tag.name().toLatin1();
        if (isMetaProperty(name.constData())) {
            if (!setProperty(name.constData(), value))
                ok = false;
        } else {
            // Stored directly: a child of the same name stays beside it.
            m_fields.insert(tag.name(), value);
        }
    }
    return ok;
}

QStringList CPropertyObject::config() const
{
    // Children are not listed. Meta properties come first, then fields in key order, and
    // characters outside Latin-1 become '?' through the Latin-1 conversion.
    QStringList list;
    auto entry = [](const QString& name, const QVariant& value) {
        return QString::fromLatin1(name.toLatin1()) + QLatin1Char('=')
               + QString::fromLatin1(value.toString().toLatin1());
    };
    for (const QString& name : metaPropertyNames())
        list.append(entry(name, property(name.toLatin1().constData())));
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it)
        list.append(entry(it.key(), it.value()));
    return list;
}

bool CPropertyObject::setDataField(const QString name, const QVariant value)
{
    // Goes through setProperty, so a meta name writes the Qt property and a same-named child is
    // deleted.
    return setProperty(name.toLatin1().constData(), value);
}

QVariant CPropertyObject::dataField(const QString name) const
{
    return property(name.toLatin1().constData());
}

int CPropertyObject::childIndex(const QString& name) const
{
    // A linear scan; the first entry with the name wins.
    for (int i = 0; i < m_children.size(); ++i) {
        if (m_children.at(i).first == name)
            return i;
    }
    return -1;
}

void CPropertyObject::deleteChildAt(int index)
{
    // The entry is taken out before the delete, so the destroyed() notification finds nothing left
    // to remove.
    CPropertyObject* object = m_children.takeAt(index).second;
    // The same object may stand under another name too (a caller error);
    // never keep a pointer to a deleted object.
    forgetChild(object);
    delete object;
}

void CPropertyObject::insertChild(const QString& name, CPropertyObject* object)
{
    const int index = childIndex(name);
    if (index >= 0) {
        CPropertyObject* old = m_children.at(index).second;
        // Reinserting the same object must not delete it.
        if (old == object)
            return;
        // Replace in place so the order stays stable.
        m_children[index].second = object;
        // The old object survives only when it still stands under another name.
        if (!ownsChild(old))
            delete old;
    } else {
        m_children.append(qMakePair(name, object));
    }
    // A child deleted by someone else (its Qt parent, deleteLater) leaves the
    // dictionary instead of dangling in it. Direct, whatever thread deletes
    // it: a queued removal could hit a new object at the same address.
    connect(object, &QObject::destroyed, this, &CPropertyObject::childDestroyed,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

// Compared as addresses: the object may be half destroyed already, and
// QObject is the first base of every CPropertyObject.
bool CPropertyObject::ownsChild(const QObject* object) const
{
    // Finds whether any entry still points to the object.
    for (const auto& entry : m_children) {
        if (static_cast<const void*>(entry.second) == static_cast<const void*>(object))
            return true;
    }
    return false;
}

void CPropertyObject::forgetChild(const QObject* object)
{
    // Runs backwards so that removeAt does not skip the entry after a removed one.
    for (int i = m_children.size() - 1; i >= 0; --i) {
        if (static_cast<const void*>(m_children.at(i).second) == static_cast<const void*>(object))
            m_children.removeAt(i);
    }
}

void CPropertyObject::childDestroyed(QObject* object)
{
    // Reached directly from a child's destroyed() signal, on whichever thread deletes it.
    forgetChild(object);
}
