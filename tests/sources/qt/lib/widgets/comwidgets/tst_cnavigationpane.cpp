// The navigation pane: its steps from the entry texts, the fonts of done,
// current and coming steps, even and weighted spacing, its settings and its
// progress bar.
#include "sources/qt/lib/widgets/comwidgets/cnavigationpane.h"
#include "sources/qt/lib/widgets/comwidgets/cprogressbar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QtTest>

namespace {

// The room of each label: from its top to the top of the next label (the
// last one up to the bottom of the layout).
QList<int> rooms(CNavigationPane& pane)
{
    // Showing and activating the layout gives the labels real positions before their y values are
    // read.
    pane.show();
    if (pane.layout())
        pane.layout()->activate();
    QList<int> result;
    const QVector<QLabel*> labels = pane.labels();
    // Only gaps between neighbouring labels are measured, so n labels give n-1 rooms.
    for (int i = 0; i + 1 < labels.size(); ++i)
        result << labels.at(i + 1)->y() - labels.at(i)->y();
    return result;
}

} // namespace

class TestCNavigationPane : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void statesFromEntries_data();
    void statesFromEntries();
    void setStatesAgainReplacesTheLabels();
    void currentStateFonts_data();
    void currentStateFonts();
    void weightedSpacingFollowsTheWeights();
    void evenSpacingGivesEqualRoom();
    void weightedWithoutWeightLaysOutNothing();
    void spacingModeText_data();
    void spacingModeText();
    void labelFrame_data();
    void labelFrame();
    void labelBackground();
    void colorsReachTheProgressBar();
    void progressGoesToTheBar();
};

void TestCNavigationPane::defaults()
{
    CNavigationPane pane(nullptr, "pane");
    // The size is fixed: minimum, maximum and current size are all 200x350.
    QCOMPARE(pane.size(), QSize(200, 350));
    QCOMPARE(pane.minimumSize(), QSize(200, 350));
    QCOMPARE(pane.maximumSize(), QSize(200, 350));
    QCOMPARE(pane.frameShape(), QFrame::NoFrame);
    QCOMPARE(pane.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(pane.spacingMode(), CNavigationPane::Even);
    QCOMPARE(pane.paneColor(), QColor(236, 233, 213));
    QCOMPARE(pane.labelColor(), QColor(236, 233, 213));
    QCOMPARE(pane.progressBarColor(), QColor(Qt::black));
    QCOMPARE(pane.progressBarBackground(), QColor(0, 0, 128));
    QCOMPARE(pane.labelLineWidth(), 1);
    CProgressBar* bar = pane.progressBar();
    QVERIFY(bar);
    QCOMPARE(bar->objectName(), QString("navProgressBar"));
    QCOMPARE(bar->orientation(), int(CProgressBar::Vertical));
    QCOMPARE(bar->direction(), int(CProgressBar::FromTop));
}

void TestCNavigationPane::statesFromEntries_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("weights");
    // Entries split on ';'. Field 1 is the step name and field 2 its weight, and later fields are
    // ignored. Each row expects a "Finished" name after the steps with no weight of its own.
    // Missing fields, including a whole empty entry, give empty strings.
    QTest::newRow("two steps") << QStringList{"a;Connect;2", "a;Configure;1"}
                               << QStringList{"Connect", "Configure", "Finished"} << QStringList{"2", "1"};
    QTest::newRow("no steps") << QStringList() << QStringList{"Finished"} << QStringList();
    QTest::newRow("extra fields") << QStringList{"x;Load;3;more;fields"} << QStringList{"Load", "Finished"}
                                  << QStringList{"3"};
    // Short entries give empty names and weights, no crash.
    QTest::newRow("short entries") << QStringList{"only", "a;Named", ""} << QStringList{"", "Named", "", "Finished"}
                                   << QStringList{"", "", ""};
}

void TestCNavigationPane::statesFromEntries()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, names);
    QFETCH(QStringList, weights);
    CNavigationPane pane;
    pane.setStates(entries);
    QCOMPARE(pane.stateNames(), names);
    QCOMPARE(pane.stateWeights(), weights);
    const QVector<QLabel*> labels = pane.labels();
    QCOMPARE(labels.size(), names.size());
    // Every label, the Finished one included, shares the object name navTextLabel, word wrap,
    // centring, margin 2 and 8-point Arial.
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels.at(i)->objectName(), QString("navTextLabel"));
        QCOMPARE(labels.at(i)->text(), names.at(i));
        QVERIFY(labels.at(i)->wordWrap());
        QCOMPARE(labels.at(i)->alignment(), Qt::AlignCenter);
        QCOMPARE(labels.at(i)->margin(), 2);
        QCOMPARE(labels.at(i)->font().family(), QString("Arial"));
        QCOMPARE(labels.at(i)->font().pointSize(), 8);
    }
    // The pane's layout holds the progress bar and a nested navPaneStates layout. The two use
    // different spacing, 2 and 5.
    QLayout* interior = pane.layout();
    QVERIFY(interior);
    QCOMPARE(interior->objectName(), QString("navPaneInterior"));
    QCOMPARE(interior->spacing(), 2);
    QVERIFY(pane.findChild<QBoxLayout*>("navPaneStates"));
    QCOMPARE(pane.findChild<QBoxLayout*>("navPaneStates")->spacing(), 5);
    QVERIFY(interior->indexOf(pane.progressBar()) >= 0);
}

void TestCNavigationPane::setStatesAgainReplacesTheLabels()
{
    CNavigationPane pane;
    pane.setStates({"a;One;1", "a;Two;1", "a;Three;1"});
    // A guarded pointer turns null only when the label is deleted. So a second setStates must
    // destroy the old labels, not hide them, and must leave a single navPaneStates layout.
    QPointer<QLabel> old = pane.labels().first();
    pane.setStates({"a;Only;1"});
    QVERIFY(old.isNull());
    // One step plus Finished makes 2.
    QCOMPARE(pane.labels().size(), 2);
    QCOMPARE(pane.findChildren<QLabel*>("navTextLabel").size(), 2);
    QCOMPARE(pane.findChildren<QBoxLayout*>("navPaneStates").size(), 1);
}

void TestCNavigationPane::currentStateFonts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("weights");
    QTest::addColumn<QList<bool>>("italics");
    // The rows use 75 for bold and 50 for normal. Labels before the index are bold, the current
    // one is bold italic, and later ones are normal. Index 2, one past the two steps, makes
    // Finished current. -1 leaves all normal, and 9 makes all bold with none italic.
    QTest::newRow("first") << 0 << QList<int>{75, 50, 50} << QList<bool>{true, false, false};
    QTest::newRow("second") << 1 << QList<int>{75, 75, 50} << QList<bool>{false, true, false};
    QTest::newRow("finished") << 2 << QList<int>{75, 75, 75} << QList<bool>{false, false, true};
    QTest::newRow("before all") << -1 << QList<int>{50, 50, 50} << QList<bool>{false, false, false};
    QTest::newRow("past all") << 9 << QList<int>{75, 75, 75} << QList<bool>{false, false, false};
}

void TestCNavigationPane::currentStateFonts()
{
    QFETCH(int, index);
    QFETCH(QList<int>, weights);
    QFETCH(QList<bool>, italics);
    CNavigationPane pane;
    pane.setStates({"a;Connect;2", "a;Configure;1"});
    pane.setCurrentState(index);
    const QVector<QLabel*> labels = pane.labels();
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels.at(i)->font().weight(), weights.at(i));
        QCOMPARE(labels.at(i)->font().italic(), italics.at(i));
        // The state changes weight and italics only, never the point size.
        QCOMPARE(labels.at(i)->font().pointSize(), 8);
    }
}

void TestCNavigationPane::weightedSpacingFollowsTheWeights()
{
    CNavigationPane pane;
    // The text setter takes "Weighted" as well as lower case, as spacingModeText checks.
    pane.setSpacingMode(QString("Weighted"));
    pane.setStates({"a;Connect;2", "a;Configure;1"});
    const QList<int> room = rooms(pane);
    QCOMPARE(room.size(), 2);
    // Weights 2 and 1 should give rooms near 2:1. The 1.7 to 2.4 band leaves slack for label
    // heights and the fixed spacing.
    const double ratio = double(room.at(0)) / room.at(1);
    QVERIFY2(ratio > 1.7 && ratio < 2.4, qPrintable(QString("rooms %1 and %2").arg(room.at(0)).arg(room.at(1))));
}

void TestCNavigationPane::evenSpacingGivesEqualRoom()
{
    CNavigationPane pane;
    pane.setStates({"a;Connect;2", "a;Configure;1"});
    const QList<int> room = rooms(pane);
    QCOMPARE(room.size(), 2);
    // In even mode the rooms may differ by at most 2 pixels of rounding.
    QVERIFY(qAbs(room.at(0) - room.at(1)) <= 2);
}

void TestCNavigationPane::weightedWithoutWeightLaysOutNothing()
{
    CNavigationPane pane;
    pane.setSpacingMode(QString("weighted"));
    // When the weights give nothing to share out, the states layout gets no items at all.
    pane.setStates({"a;Connect;0", "a;Configure;x"});
    QBoxLayout* states = pane.findChild<QBoxLayout*>("navPaneStates");
    QVERIFY(states);
    QCOMPARE(states->count(), 0);

    // Huge and negative weights: the arithmetic neither overflows nor gives
    // a spacing beyond the largest widget size.
    pane.setStates({"a;Big;2000000000", "a;Small;-1999999999"});
    // The pane is shown and the layout activated so the huge and negative weights are really laid
    // out.
    pane.show();
    pane.layout()->activate();
    QCOMPARE(pane.labels().size(), 3);
    states = pane.findChild<QBoxLayout*>("navPaneStates");
    QVERIFY(states);
    // Three labels give four items, and item 1 is a spacer whose height hint is clamped to
    // QWIDGETSIZE_MAX.
    QCOMPARE(states->count(), 4);
    QCOMPARE(states->itemAt(1)->spacerItem()->sizeHint().height(), QWIDGETSIZE_MAX);
}

void TestCNavigationPane::spacingModeText_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    const int even = CNavigationPane::Even;
    const int weighted = CNavigationPane::Weighted;
    // Each row first sets a mode through the enum overload, then applies the text. Matching
    // ignores case, and unknown or empty text keeps whichever mode was set before.
    QTest::newRow("weighted") << even << "weighted" << weighted;
    QTest::newRow("upper case") << even << "WEIGHTED" << weighted;
    QTest::newRow("even") << weighted << "Even" << even;
    QTest::newRow("unknown keeps even") << even << "spread" << even;
    QTest::newRow("unknown keeps weighted") << weighted << "" << weighted;
}

void TestCNavigationPane::spacingModeText()
{
    QFETCH(int, start);
    QFETCH(QString, text);
    QFETCH(int, expected);
    CNavigationPane pane;
    pane.setSpacingMode(CNavigationPane::SpacingMode(start));
    pane.setSpacingMode(text);
    QCOMPARE(int(pane.spacingMode()), expected);
}

void TestCNavigationPane::labelFrame_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("shadow");
    QTest::addColumn<int>("frameShape");
    QTest::addColumn<int>("frameShadow");
    // Only "panel" gives a frame shape, so "box" and empty give NoFrame. The shadow is Raised or
    // Sunken by name and Plain otherwise, and the line width passes straight through.
    QTest::newRow("panel raised") << "panel" << "raised" << int(QFrame::Panel) << int(QFrame::Raised);
    QTest::newRow("panel sunken") << "panel" << "sunken" << int(QFrame::Panel) << int(QFrame::Sunken);
    QTest::newRow("panel other") << "panel" << "deep" << int(QFrame::Panel) << int(QFrame::Plain);
    QTest::newRow("box") << "box" << "raised" << int(QFrame::NoFrame) << int(QFrame::Raised);
    QTest::newRow("empty") << "" << "" << int(QFrame::NoFrame) << int(QFrame::Plain);
}

void TestCNavigationPane::labelFrame()
{
    QFETCH(QString, shape);
    QFETCH(QString, shadow);
    QFETCH(int, frameShape);
    QFETCH(int, frameShadow);
    CNavigationPane pane;
    // The frame is set before any labels exist, so setStates must apply it to the labels it
    // creates.
    pane.setLabelFrame(shape, shadow, 3);
    pane.setStates({"a;One;1"});
    for (QLabel* label : pane.labels()) {
        QCOMPARE(int(label->frameShape()), frameShape);
        QCOMPARE(int(label->frameShadow()), frameShadow);
        QCOMPARE(label->lineWidth(), 3);
    }
}

void TestCNavigationPane::labelBackground()
{
    CNavigationPane pane;
    pane.setLabelColor(QColor(10, 20, 30));
    pane.setStates({"a;One;1"});
    QLabel* label = pane.labels().first();
    // Labels take the label colour as window and black text. autoFillBackground makes the colour
    // actually paint.
    QCOMPARE(label->palette().color(QPalette::Window), QColor(10, 20, 30));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(label->autoFillBackground());

    QPixmap tile(4, 4);
    tile.fill(Qt::magenta);
    // A label pixmap reaches labels already made, and labels made by a later setStates as well.
    pane.setLabelPixmap(tile);
    QVERIFY(!label->palette().brush(QPalette::Window).texture().isNull());
    pane.setStates({"a;Two;1"});
    QVERIFY(!pane.labels().first()->palette().brush(QPalette::Window).texture().isNull());
}

void TestCNavigationPane::colorsReachTheProgressBar()
{
    CNavigationPane pane;
    pane.setPaneColor(QColor(1, 2, 3));
    pane.setProgressBarBackground(QColor(4, 5, 6));
    pane.setProgressBarColor(QColor(7, 8, 9));
    // The pane colour goes to the pane's window, the bar background to the bar's Base role, and
    // the bar colour to barColor().
    QCOMPARE(pane.palette().color(QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(pane.progressBar()->palette().color(QPalette::Base), QColor(4, 5, 6));
    QCOMPARE(pane.progressBar()->barColor(), QColor(7, 8, 9));
}

void TestCNavigationPane::progressGoesToTheBar()
{
    CNavigationPane pane;
    pane.setStates({"a;One;1"});
    // setProgress forwards the value to the bar unchanged. After show, the bar and every label are
    // visible.
    pane.setProgress(40);
    QCOMPARE(pane.progressBar()->value(), 40);
    pane.show();
    QVERIFY(pane.progressBar()->isVisible());
    for (QLabel* label : pane.labels())
        QVERIFY(label->isVisible());
}

QTEST_MAIN(TestCNavigationPane)
#include "tst_cnavigationpane.moc"
