/*
 * Checks CObject's deferred deletion. Called when no emission of its own is running, safeDelete
 * deletes the object at once. Called from a slot during the object's own CV_EMIT, it only marks
 * the deletion pending and leaves the object to a DeferredDelete event. emissionDepth counts
 * nested CV_EMIT calls and returns to zero once they finish.
 */
#include "sources/qt/lib/kernel/cobject.h"

#include <QPointer>
#include <QtTest>

namespace {

class Emitter : public CObject
{
    Q_OBJECT
public:
    using CObject::CObject;
    void fire() { CV_EMIT(fired()); }
signals:
    void fired();
};

} // namespace

class TestCObject : public QObject
{
    Q_OBJECT
private slots:
    void deletesAtOnceOutsideEmission();
    void defersInsideOwnEmission();
    void guardCountsNestedEmissions();
};

void TestCObject::deletesAtOnceOutsideEmission()
{
    QPointer<Emitter> object = new Emitter(nullptr, "e");
    QCOMPARE(object->objectName(), QStringLiteral("e"));
    object->safeDelete();
    QVERIFY(object.isNull());
}

void TestCObject::defersInsideOwnEmission()
{
    QPointer<Emitter> object = new Emitter;
    int calls = 0;
    bool pendingAfterSecond = false;
    connect(object.data(), &Emitter::fired, object.data(), [&] {
        ++calls;
        object->safeDelete();
        QVERIFY(!object.isNull());
        QVERIFY(object->deletePending());
        // A second request while pending does nothing more.
        object->safeDelete();
        pendingAfterSecond = !object.isNull() && object->deletePending();
    });
    object->fire();
    QCOMPARE(calls, 1);
    QVERIFY(pendingAfterSecond);
    QVERIFY(!object.isNull());
    QCOMPARE(object->emissionDepth(), 0);
    // The pending deletion is carried out only when DeferredDelete events are delivered; sending
    // them here lets the QPointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(object.isNull());
}

void TestCObject::guardCountsNestedEmissions()
{
    Emitter object;
    int maxDepth = 0;
    int nested = 0;
    connect(&object, &Emitter::fired, &object, [&] {
        maxDepth = qMax(maxDepth, object.emissionDepth());
        if (nested++ == 0)
            object.fire();
    });
    object.fire();
    // The outer fire gives depth 1 and the single reentrant fire from the slot gives depth 2; the
    // nested counter stops any further recursion.
    QCOMPARE(maxDepth, 2);
    QCOMPARE(object.emissionDepth(), 0);
    QVERIFY(!object.deletePending());
}

QTEST_MAIN(TestCObject)
#include "tst_cobject.moc"
