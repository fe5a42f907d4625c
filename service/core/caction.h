#pragma once

#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QString>
#include <QTimer>

// An action: a named property object that does one piece of work (runAction)
// and reports its result, optionally with progress steps (at most the total,
// 5 by default). CAction runs in the caller's thread and signals its end.
//
// An action inherits properties from its parent object: what it does not hold
// itself (data field, meta property, child) it looks up in its parent, when
// that parent is a property object.
class CAction : public CPropertyObject
{
    Q_OBJECT
public:
    explicit CAction(QObject* parent = nullptr, const char* name = nullptr);
    ~CAction() override;

    virtual void invoke();
    virtual void execute();
    virtual void abort();
    virtual void setResult(int result);
    virtual int result() const;
    virtual void setText(const QString& text);
    virtual QString text() const;
    virtual void setProgressTotal(int total);
    virtual void addProgress(int n);
    virtual void stepProgress();
    virtual int progressTotal() const;
    int progress() const { return m_progress; }

    // Applies the "property" elements (attributes key and value) that are
    // children of node, or children of a "system" child of node whose type is
    // "common" or an OS keyword of the running system.
    virtual void loadProperties(const CDomNode& node);
    virtual void startProgressTimer();
    virtual void stopProgressTimer();
    // progress := min(p, total), then reported.
    virtual void setProgress(int p);

    // Own value first, then the property-object parent's.
    QVariant property(const char* name) const override;
    CPropertyObject* child(const char* name) const override;
    bool hasProperty(const char* name) const override;
    bool hasDataField(const char* name) const override;
    bool hasChild(const char* name) const override;

signals:
    void actionFinished(int result);
    void actionProgress(int progress, int total);

public slots:
    void progressTimerSlot();

protected:
    virtual int runAction() = 0;
    CPropertyObject* propertyParent() const;

    QTimer m_progressTimer;
    int m_progress = 0;
    int m_progressTotal = 5;
    int m_result = 0;
    QString m_text;
};
