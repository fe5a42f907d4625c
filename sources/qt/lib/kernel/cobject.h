#pragma once

#include <QObject>

// Base of every program object. It counts the signal emissions of its own that
// are in progress, so it can delete itself safely from a slot connected to one
// of its own signals: safeDelete() defers to the event loop while an emission
// is running and deletes at once otherwise.
//
// Qt 5 has no hook on signal activation, so subclasses wrap the emissions that
// may lead to their own deletion in CV_EMIT(signal(args)) (or an EmitGuard).
class CObject : public QObject
{
    Q_OBJECT
public:
    explicit CObject(QObject* parent = nullptr, const char* name = nullptr);
    ~CObject() override;

    void safeDelete();

    int emissionDepth() const { return m_depth; }
    bool deletePending() const { return m_deletePending; }

    // Counts one emission for its lifetime.
    class EmitGuard
    {
    public:
        explicit EmitGuard(CObject* object);
        ~EmitGuard();
        EmitGuard(const EmitGuard&) = delete;
        EmitGuard& operator=(const EmitGuard&) = delete;
    private:
        CObject* m_object;
    };

private:
    int m_depth = 0;
    bool m_deletePending = false;
};

#define CV_EMIT(call) do { CObject::EmitGuard cvEmitGuard_(this); emit call; } while (0)
