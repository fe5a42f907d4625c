// The framework's widget and dialog bases: the soft disable, colours and the
// size fixed when shown.
#include "sources/qt/lib/widgets/comwidgets/cdialog.h"
#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace {

// A child that counts the events it receives.
class Recorder : public QWidget
{
public:
    // Mouse tracking is on so that a move with no button held reaches this widget at all; Qt
    // passes untracked button-less moves on without delivering them here, and the move rows could
    // not then tell a blocked move from a skipped one.
    explicit Recorder(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
    // Event types in arrival order; delivered() empties it before each send.
    QList<QEvent::Type> received;

protected:
    // Each type is recorded before normal handling, so an event that an event filter consumes on
    // its way to this widget never appears in the list.
    bool event(QEvent* e) override
    {
        received << e->type();
        return QWidget::event(e);
    }
};

// Builds a heap event the caller owns: both key types become an 'A' key event, and every other
// type becomes a left-button mouse event at (1, 1).
QEvent* makeEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return new QKeyEvent(type, Qt::Key_A, Qt::NoModifier, "a");
    default:
        // A move reports no buttons held, while presses, releases and double clicks report the
        // left button held.
        return new QMouseEvent(type, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                               type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    }
}

// Sends an event to the recorder; whether the recorder got it.
bool delivered(Recorder* recorder, QEvent::Type type)
{
    // Emptied first so that only the event sent now counts, not events from construction or
    // reparenting.
    recorder->received.clear();
    std::unique_ptr<QEvent> e(makeEvent(type));
    // sendEvent delivers synchronously, so the list is complete when it returns.
    QCoreApplication::sendEvent(recorder, e.get());
    // Only the sent type decides; other types the recorder saw on the way are ignored.
    return recorder->received.contains(type);
}

} // namespace

// Checks CWidget and CDialog: disabling blocks input without greying, colours reach descendants,
// and the size and position are held after the first show.
class TestCWidget : public QObject
{
    Q_OBJECT
private slots:
    void softDisable_data();
    void softDisable();
    void widgetBlocksItsOwnInput();
    void setColorReachesDescendants();
    void setColorsSetsBase();
    void showFixesSize_data();
    void showFixesSize();
    void keptGeometryComesBack();
    void dialogShowLimitsMaximum_data();
    void dialogShowLimitsMaximum();
};

// One row per event type for each base class. A CWidget is expected to block every type except
// MouseMove, and a CDialog to block all six; so "widget move" expects delivery and "dialog move"
// expects blocking.
void TestCWidget::softDisable_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("blocked");
    const QList<QPair<QEvent::Type, const char*>> types = {
        {QEvent::MouseButtonPress, "press"},     {QEvent::MouseButtonRelease, "release"},
        {QEvent::MouseButtonDblClick, "double"}, {QEvent::KeyPress, "key press"},
        {QEvent::KeyRelease, "key release"},     {QEvent::MouseMove, "move"},
    };
    for (const auto& t : types) {
        const bool move = t.first == QEvent::MouseMove;
        QTest::newRow(qPrintable(QString("widget ") + t.second)) << false << int(t.first) << !move;
        QTest::newRow(qPrintable(QString("dialog ") + t.second)) << true << int(t.first) << true;
    }
}

void TestCWidget::softDisable()
{
    QFETCH(bool, dialog);
    QFETCH(int, type);
    QFETCH(bool, blocked);
    // The type travels through the data table as an int and is cast back here.
    const QEvent::Type t = QEvent::Type(type);

    std::unique_ptr<QWidget> top;
    Recorder* child = nullptr;
    // The calls go through each class's own static type because QWidget::setEnabled is not
    // virtual; called through the QWidget pointer, it would disable the widget in Qt's sense.
    auto setEnabled = [&](bool on) {
        if (dialog)
            static_cast<CDialog*>(top.get())->setEnabled(on);
        else
            static_cast<CWidget*>(top.get())->setEnabled(on);
    };
    if (dialog)
        top.reset(new CDialog);
    else
        top.reset(new CWidget);
    // The recorder is a grandchild, so blocking has to reach widgets below the direct children.
    QWidget* middle = new QWidget(top.get());
    child = new Recorder(middle);

    // Delivery is confirmed before disabling, so a later failure can only come from the disable.
    QVERIFY(delivered(child, t));
    setEnabled(false);
    QCOMPARE(delivered(child, t), !blocked);
    // Nothing is greyed: Qt's enabled state stays.
    QVERIFY(child->isEnabled());
    // Qt's enabled state stays true on both ends; only isInputEnabled reports the disable.
    QVERIFY(top->isEnabled());
    const bool inputEnabled = dialog ? static_cast<CDialog*>(top.get())->isInputEnabled()
                                     : static_cast<CWidget*>(top.get())->isInputEnabled();
    QVERIFY(!inputEnabled);
    // Re-enabling is expected to restore delivery of every type, moves included.
    setEnabled(true);
    QVERIFY(delivered(child, t));
}

// A real QTest click on a child button emits clicked only while the widget's input is enabled:
// zero clicks while disabled, one after.
void TestCWidget::widgetBlocksItsOwnInput()
{
    CWidget widget;
    QPushButton* button = new QPushButton(&widget);
    QSignalSpy clicks(button, &QPushButton::clicked);
    widget.setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 0);
    widget.setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);

    // The widget's own presses are consumed too (it filters itself).
    std::unique_ptr<QEvent> press(makeEvent(QEvent::MouseButtonPress));
    widget.setEnabled(false);
    // eventFilter is called directly with the widget as its own watched object; true means the
    // press is consumed.
    QVERIFY(widget.eventFilter(&widget, press.get()));
}

void TestCWidget::setColorReachesDescendants()
{
    CWidget widget;
    QWidget* inner = new QWidget(new QWidget(&widget));
    const QColor c(10, 20, 30);
    // One colour goes to both the Window and Button roles, on the widget and on a grandchild two
    // levels down.
    widget.setColor(c);
    QCOMPARE(widget.palette().color(QPalette::Window), c);
    QCOMPARE(widget.palette().color(QPalette::Button), c);
    QCOMPARE(inner->palette().color(QPalette::Window), c);
    QCOMPARE(inner->palette().color(QPalette::Button), c);
}

void TestCWidget::setColorsSetsBase()
{
    CDialog dialog;
    QWidget* inner = new QWidget(&dialog);
    // The first colour becomes Window on the dialog and its child; the second becomes the child's
    // Base.
    dialog.setColors(QColor(1, 2, 3), Qt::white);
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(inner->palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(inner->palette().color(QPalette::Base), QColor(Qt::white));
}

// Rows say which widgets have their size held at show: a plain Qt::Window stays resizable, while a
// Dialog, a window whose custom hints leave out maximise, and a child widget are held.
void TestCWidget::showFixesSize_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("child");
    QTest::addColumn<bool>("fixed");
    QTest::newRow("plain window") << int(Qt::Window) << false << false;
    QTest::newRow("dialog window") << int(Qt::Dialog) << false << true;
    QTest::newRow("window without maximise") << int(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
                                             << false << true;
    QTest::newRow("child widget") << 0 << true << true;
}

void TestCWidget::showFixesSize()
{
    QFETCH(int, flags);
    QFETCH(bool, child);
    QFETCH(bool, fixed);
    QWidget parent;
    // A child belongs to the stack parent, and a top-level widget belongs to owner, so exactly one
    // of them deletes it.
    CWidget* widget = new CWidget(child ? &parent : nullptr, "w", Qt::WindowFlags(flags));
    std::unique_ptr<CWidget> owner(child ? nullptr : widget);
    widget->resize(200, 120);
    // The parent is shown first; a child shown inside a hidden parent would not become visible.
    if (child)
        parent.show();
    widget->show();
    // keptSize() is empty unless the size was held.
    QCOMPARE(bool(widget->keptSize()), fixed);
    if (fixed) {
        // The held size is the 200x120 from resize() before show, applied as both minimum and
        // maximum.
        QCOMPARE(*widget->keptSize(), QSize(200, 120));
        QCOMPARE(widget->minimumSize(), QSize(200, 120));
        QCOMPARE(widget->maximumSize(), QSize(200, 120));
    } else {
        // If the size is not held, the maximum stays Qt's unbounded QWIDGETSIZE_MAX.
        QCOMPARE(widget->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    if (child)
        delete widget;
}

// After the show has kept a geometry, a later setGeometry is expected to be reverted to it:
// setGeometry(30, 40, 60, 60) ends up as (10, 20, 100, 50).
void TestCWidget::keptGeometryComesBack()
{
    QWidget parent;
    parent.resize(400, 300);
    CWidget* widget = new CWidget(&parent);
    widget->setGeometry(10, 20, 100, 50);
    parent.show();
    widget->show();
    QCOMPARE(*widget->keptSize(), QSize(100, 50));
    QCOMPARE(*widget->keptPosition(), QPoint(10, 20));
    // The limits are lifted first, so the restore must come from the kept values and not from
    // min/max clamping.
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget->setGeometry(30, 40, 60, 60);
    QCOMPARE(widget->geometry(), QRect(10, 20, 100, 50));
}

// A dialog caps its maximum at the shown size, and a maximisable window does not.
void TestCWidget::dialogShowLimitsMaximum_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("limited");
    QTest::newRow("dialog") << int(Qt::Dialog) << true;
    QTest::newRow("maximisable window") << int(Qt::Window) << false;
}

void TestCWidget::dialogShowLimitsMaximum()
{
    QFETCH(int, flags);
    QFETCH(bool, limited);
    CDialog dialog(nullptr, "d", false, Qt::WindowFlags(flags));
    dialog.resize(150, 90);
    dialog.show();
    QCOMPARE(dialog.maximumSize() == QSize(150, 90), limited);
    // The minimum stays (0, 0): the dialog caps only the maximum, unlike the held size of CWidget.
    QCOMPARE(dialog.minimumSize(), QSize(0, 0));
}

QTEST_MAIN(TestCWidget)
#include "tst_cwidget.moc"
