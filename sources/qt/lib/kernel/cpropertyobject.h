#pragma once

#include "sources/qt/lib/kernel/cobject.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// A CObject with one flat name space in which a name denotes either a meta
// property of the class (the object name is presented as "name"), a data field
// (a variant held by the object, ordered by name) or an owned child object.
//
// Qt 5's QObject::setProperty/property are not virtual: generic code (console,
// servers, loaders, plug-ins) must call this class's own virtual API through a
// CPropertyObject pointer. Data fields are not Qt dynamic properties.
class CPropertyObject : public CObject
{
    Q_OBJECT
    // The object name, presented as "name" in every list and lookup.
    Q_PROPERTY(QString name READ name WRITE setName)

public:
    explicit CPropertyObject(QObject* parent = nullptr, const char* name = nullptr);
    // A parentless, unnamed object, then assignment from other.
    CPropertyObject(const CPropertyObject& other);
    // A parentless, unnamed object, then addChildren(list).
    explicit CPropertyObject(const QList<CPropertyObject*>& list);
    ~CPropertyObject() override;

    // Data fields become a shared copy of other's; clones of other's children
    // are inserted under their names (replacing a same-named child). In the
    // host service's variant the object name is copied too.
    CPropertyObject& operator=(const CPropertyObject& other);

    QString name() const { return objectName(); }
    void setName(const QString& name) { setObjectName(name); }

    // The named-property API. These hide QObject's non-virtual functions of the
    // same name; generic code calls them through CPropertyObject*.
    virtual bool setProperty(const char* name, const QVariant& value);
    virtual QVariant property(const char* name) const;

    virtual CPropertyObject* clone() const;
    virtual QStringList propertyNames() const;
    virtual bool setChild(const char* name, CPropertyObject* child);
    virtual CPropertyObject* child(const char* name) const;
    virtual bool addChildren(const QList<CPropertyObject*>& list);
    virtual bool removeProperty(const char* name);
    virtual void clear();
    virtual bool hasProperty(const char* name) const;
    virtual bool hasDataField(const char* name) const;
    virtual bool hasChild(const char* name) const;

    // Meta property names of this object's class, base classes first, with
    // QObject's objectName presented as "name".
    QStringList metaPropertyNames() const;
    bool isMetaProperty(const char* name) const;

    // Read access to the two stores, for listings and writers.
    const QMap<QString, QVariant>& dataFields() const { return m_fields; }
    // Child names in the dictionary's stable (insertion) order.
    QStringList childNames() const;
    // Children in dictionary order; the object keeps ownership.
    QList<CPropertyObject*> children() const;

public slots:
    virtual bool setConfig(const QString& tokenString);
    virtual QStringList config() const;
    virtual bool setDataField(const QString name, const QVariant value);
    virtual QVariant dataField(const QString name) const;

private:
    int childIndex(const QString& name) const;
    void deleteChildAt(int index);
    // Inserts or replaces in place (the replaced child is deleted).
    void insertChild(const QString& name, CPropertyObject* object);
    bool ownsChild(const QObject* object) const;
    void forgetChild(const QObject* object);
    void childDestroyed(QObject* object);

    QMap<QString, QVariant> m_fields;
    QList<QPair<QString, CPropertyObject*>> m_children;
};
