/*
 * Tests the action classes: clamping and reporting of progress, the once-per-second progress
 * timer, and which kinds of action emit actionFinished from execute(). They also check property
 * lookup that falls back to a CPropertyObject parent, the OS-type filter of loadProperties and the
 * trace lines it writes. The last group runs a threaded action: its worker reports progress from
 * its own thread, while the test checks that the signals arrive on the owning thread, that abort
 * ends the run with -1, and that deleting a running action waits for its thread. Each test builds
 * its own action object, and none needs a running modem.
 */
#include "service/core/caction.h"
#include "service/core/casyncaction.h"
#include "service/core/cthreadedaction.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QDomDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// A synchronous action with a fixed result.
class ResultAction : public CAction
{
public:
    // The name goes to CAction, which uses it in its traces; value is what each run returns.
    explicit ResultAction(QObject* parent = nullptr, const char* name = nullptr, int value = 0)
        : CAction(parent, name), value(value)
    {
    }
    // Counts calls to runAction.
    int runs = 0;
    int value;

protected:
    int runAction() override
    {
        ++runs;
        return value;
    }
};

// Asynchronous action whose run result is fixed at 42.
class ResultAsyncAction : public CAsyncAction
{
public:
    using CAsyncAction::CAsyncAction;

protected:
    // execute() stores this value as the result but, unlike the synchronous action, emits no
    // actionFinished.
    int runAction() override { return 42; }
};

// A threaded action that reports progress from its thread, records the
// thread it ran on, and waits until it is released or interrupted.
class WorkerAction : public CThreadedAction
{
public:
    using CThreadedAction::CThreadedAction;
    QSemaphore release;
    // Atomic because the worker thread writes it while the test thread polls it.
    std::atomic<QThread*> ranOn{nullptr};

protected:
    int runAction() override
    {
        // Recorded first, so the tests can wait for a non-null value to know the worker has
        // started.
        ranOn = QThread::currentThread();
        setProgress(2);
        // Above the total, so this report is clamped; in the threaded test it arrives as 5 of 5.
        setProgress(9);
        // Polls in 10 ms slices so an abort or a delete is noticed within about one slice; an
        // interruption returns -1 instead of 17.
        while (!release.tryAcquire(1, 10)) {
            if (interruptionRequested())
                return -1;
        }
        return 17;
    }
};

// An action with a property that cannot be set.
class ReadOnlyAction : public ResultAction
{
    Q_OBJECT
    Q_PROPERTY(int fixed READ fixed)
public:
    using ResultAction::ResultAction;
    // Read-only property, so loadProperties cannot set "fixed" and traces a warning instead.
    int fixed() const { return 1; }
};

} // namespace

class tst_Actions : public QObject
{
    Q_OBJECT

private slots:
    // Set once for all tests, before any action is created.
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }

    void progressIsClampedAndReported_data();
    void progressIsClampedAndReported();
    void addProgressIgnoresNonPositiveSteps();
    void progressTimerStepsOncePerTick();

    void executeSignalsOnlyForTheSynchronousAction();

    void propertyFallsBackToPropertyParent();
    void propertyWithoutPropertyParentIsInvalid();

    void loadPropertiesAppliesByOsType_data();
    void loadPropertiesAppliesByOsType();
    void tracesNameTheActionAndEachProperty();

    void threadedActionReportsOnOwningThread();
    void threadedActionAbortEndsWithoutTermination();
    void destructorWaitsForTheThread();
};

void tst_Actions::progressIsClampedAndReported_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("stored");

    // The value 7 exceeds the total 5 and is stored as 5; the other rows stay within their totals
    // and are stored unchanged.
    QTest::newRow("above the total") << 5 << 7 << 5;
    QTest::newRow("inside") << 5 << 3 << 3;
    QTest::newRow("other total") << 10 << 7 << 7;
}

void tst_Actions::progressIsClampedAndReported()
{
    QFETCH(int, total);
    QFETCH(int, set);
    QFETCH(int, stored);

    ResultAction action;
    action.setProgressTotal(total);
    // The spy is attached after setProgressTotal, so only the report from setProgress is counted.
    QSignalSpy spy(&action, &CAction::actionProgress);
    action.setProgress(set);
    QCOMPARE(action.progress(), stored);
    QCOMPARE(spy.count(), 1);
    // The signal carries the stored (clamped) progress first and the total second.
    QCOMPARE(spy.at(0).at(0).toInt(), stored);
    QCOMPARE(spy.at(0).at(1).toInt(), total);
}

void tst_Actions::addProgressIgnoresNonPositiveSteps()
{
    ResultAction action;
    action.setProgress(2);
    QSignalSpy spy(&action, &CAction::actionProgress);
    // Zero and negative steps change nothing and emit no signal.
    action.addProgress(0);
    action.addProgress(-1);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(action.progress(), 2);
    // stepProgress adds one: 2 becomes 3 with exactly one report.
    action.stepProgress();
    QCOMPARE(action.progress(), 3);
    QCOMPARE(spy.count(), 1);
}

void tst_Actions::progressTimerStepsOncePerTick()
{
    ResultAction action;
    action.setProgressTotal(2);
    QSignalSpy spy(&action, &CAction::actionProgress);
    action.startProgressTimer();
    // The timer runs at one tick per second; wait for the total to be reached.
    QTRY_COMPARE_WITH_TIMEOUT(action.progress(), 2, 10000);
    action.stopProgressTimer();
    // At least two reports, because reaching progress 2 takes at least two ticks.
    const int reports = spy.count();
    QVERIFY(reports >= 2);
    QTest::qWait(50);
    // No report arrives within 50 ms of stopping the timer.
    QCOMPARE(spy.count(), reports);
}

void tst_Actions::executeSignalsOnlyForTheSynchronousAction()
{
    ResultAction sync(nullptr, "sync", 7);
    QSignalSpy syncSpy(&sync, &CAction::actionFinished);
    // A synchronous execute runs runAction once and emits actionFinished with the result, 7.
    sync.execute();
    QCOMPARE(sync.result(), 7);
    QCOMPARE(syncSpy.count(), 1);
    QCOMPARE(syncSpy.at(0).at(0).toInt(), 7);

    ResultAsyncAction async(nullptr, "async");
    QSignalSpy asyncSpy(&async, &CAction::actionFinished);
    // The result of 42 is stored, but the spy stays at zero.
    async.execute();
    QCOMPARE(async.result(), 42);
    QCOMPARE(asyncSpy.count(), 0);
}

void tst_Actions::propertyFallsBackToPropertyParent()
{
    CPropertyObject parent;
    parent.setProperty("speed", QStringLiteral("fast"));
    parent.setProperty("shared", QStringLiteral("parent"));
    CPropertyObject* child = new CPropertyObject(nullptr, "box");
    // The child is registered under "box" on the parent, and the action's hasChild and child see
    // it through the fallback.
    parent.setChild("box", child);

    ResultAction action(&parent, "a");
    // The action's own value shadows the parent's value of the same name.
    action.setProperty("shared", QStringLiteral("own"));

    QCOMPARE(action.property("speed").toString(), QStringLiteral("fast"));
    QCOMPARE(action.property("shared").toString(), QStringLiteral("own"));
    QVERIFY(action.hasProperty("speed"));
    QVERIFY(action.hasDataField("speed"));
    QVERIFY(action.hasChild("box"));
    QCOMPARE(action.child("box"), child);
    // A name unknown to both the action and its parent yields an invalid variant.
    QVERIFY(!action.property("nothing").isValid());
    QVERIFY(!action.hasProperty("nothing"));
    // The action's own meta property wins over the parent's.
    QCOMPARE(action.property("name").toString(), QStringLiteral("a"));
}

void tst_Actions::propertyWithoutPropertyParentIsInvalid()
{
    ResultAction orphan;
    QVERIFY(!orphan.property("speed").isValid());

    QObject plain;
    // A plain QObject parent is not a property parent, so its dynamic property is not seen through
    // the action.
    plain.QObject::setProperty("speed", QStringLiteral("fast"));
    ResultAction action(&plain, "a");
    QVERIFY(!action.property("speed").isValid());
    QVERIFY(!action.hasProperty("speed"));
    QVERIFY(!action.child("speed"));
}

void tst_Actions::loadPropertiesAppliesByOsType_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("applies");

    // A direct property always applies, and inside <system> it applies only for type "common" or
    // the running OS ("Linux"); other elements and deeper nesting are ignored.
    QTest::newRow("direct child") << "<a><property key='k' value='v'/></a>" << true;
    QTest::newRow("common") << "<a><system type='common'><property key='k' value='v'/></system></a>" << true;
    QTest::newRow("running os") << "<a><system type='Linux'><property key='k' value='v'/></system></a>" << true;
    QTest::newRow("other os") << "<a><system type='winxp'><property key='k' value='v'/></system></a>" << false;
    QTest::newRow("no system element")
        << "<a><group type='common'><property key='k' value='v'/></group></a>" << false;
    QTest::newRow("nested deeper")
        << "<a><b><system type='common'><property key='k' value='v'/></system></b></a>" << false;
}

void tst_Actions::loadPropertiesAppliesByOsType()
{
    QFETCH(QString, xml);
    QFETCH(bool, applies);

    QDomDocument document;
    QVERIFY(document.setContent(xml));
    ResultAction action(nullptr, "loader");
    action.loadProperties(CDomNode(document.documentElement()));
    // hasDataField reports whether the property from the XML was stored on the action.
    QCOMPARE(action.hasDataField("k"), applies);
    if (applies)
        QCOMPARE(action.property("k").toString(), QStringLiteral("v"));
}

void tst_Actions::tracesNameTheActionAndEachProperty()
{
    QStringList texts;
    setTraceSink([&texts](const QByteArray& piece) {
        QString text = QString::fromLatin1(piece);
        // Only trailing CR and LF are removed, so the indentation of the warning line survives in
        // the compared text.
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        const QString bare = text.trimmed();
        // The source headers are pieces of their own.
        if (!bare.isEmpty() && !(bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'))))
            texts.append(text);
    });
    {
        // Created and destroyed in its own scope; with no name it is traced as "_unnamed_".
        ResultAction unnamed;
    }
    ReadOnlyAction action(nullptr, "loader");
    QDomDocument document;
    QVERIFY(document.setContent(QStringLiteral(
        "<a><property key='k' value='v w'/><property key='fixed' value='2'/></a>")));
    action.loadProperties(CDomNode(document.documentElement()));
    setTraceSink(TraceSink());

    // Each property gets its own "Set property" line, and the warning follows the "fixed" line
    // because that property is read-only.
    QCOMPARE(texts, QStringList({"Create action \"_unnamed_\"", "Create action \"loader\"",
                                 "Set property for action \"loader\": key = \"k\" value = \"v w\"",
                                 "Set property for action \"loader\": key = \"fixed\" value = \"2\"",
                                 "  ! Warning ! Adding property failed."}));
    // A value containing a space is stored whole.
    QCOMPARE(action.property("k").toString(), QStringLiteral("v w"));
}

void tst_Actions::threadedActionReportsOnOwningThread()
{
    WorkerAction action(nullptr, "worker");
    QSignalSpy progress(&action, &CAction::actionProgress);
    QSignalSpy finished(&action, &CAction::actionFinished);
    QThread* receivedOn = nullptr;
    // Records the thread on which the finished signal is delivered to this receiver.
    connect(&action, &CAction::actionFinished, this,
            [&receivedOn] { receivedOn = QThread::currentThread(); });

    action.execute();
    // Both setProgress calls arrive: 2, then 9 clamped to the total, so the second report is 5 of
    // 5.
    QTRY_COMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toInt(), 2);
    QCOMPARE(progress.at(1).at(0).toInt(), 5);
    QCOMPARE(progress.at(1).at(1).toInt(), 5);
    // The worker is still waiting on its semaphore, so it has not finished yet.
    QCOMPARE(finished.count(), 0);

    // Lets runAction leave its loop and return 17.
    action.release.release();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 17);
    QCOMPARE(action.result(), 17);
    // The work ran on another thread, while the connected lambda ran on the test thread that owns
    // the action.
    QVERIFY(action.ranOn.load() != QThread::currentThread());
    QCOMPARE(receivedOn, QThread::currentThread());
    QVERIFY(!action.isRunning());
}

void tst_Actions::threadedActionAbortEndsWithoutTermination()
{
    WorkerAction action(nullptr, "worker");
    QSignalSpy finished(&action, &CAction::actionFinished);
    action.execute();
    // Waits until runAction has started, so the abort reaches a running worker.
    QTRY_VERIFY(action.ranOn.load() != nullptr);
    // The worker loop sees the interruption request and returns -1, which becomes the finished
    // result.
    action.abort();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), -1);
}

void tst_Actions::destructorWaitsForTheThread()
{
    // Created on the heap so it can be deleted while its worker is still waiting.
    auto* action = new WorkerAction(nullptr, "worker");
    action->execute();
    QTRY_VERIFY(action->ranOn.load() != nullptr);
    // Deleting a running action asks it to end and joins its thread.
    delete action;
    // Events it posted on its way out were dropped with the object.
    QCoreApplication::processEvents();
}

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(tst_Actions)
#include "tst_actions.moc"
