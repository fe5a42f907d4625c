// The progress bar: its range control and percentage, its text, and the bar
// it draws (solid or blocks, horizontal or vertical from either end).
#include "sources/qt/lib/widgets/comwidgets/cprogressbar.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

// Each slot is a Qt Test case. A slot with a _data partner runs once per row added there, and
// reads that row's columns with QFETCH.
class TestCProgressBar : public QObject
{
    Q_OBJECT
private slots:
    void percentage_data();
    void percentage();
    void advanceEmitsOnce();
    void valueStaysInRange_data();
    void valueStaysInRange();
    void rangeChangeNotifies();
    void invertedRangeIsRepaired();
    void text_data();
    void text();
    void solidBar_data();
    void solidBar();
    void blocks_data();
    void blocks();
    void paintedBarGrowsFromItsEnd_data();
    void paintedBarGrowsFromItsEnd();
    void barColorAndImage();
    void paletteChangeRereadsColors();
    void sizeHintAndPolicyFollowOrientation();
    void constructorsSetTheDefaults();
};

// Rows expect the whole percentage (value - minimum) * 100 / (maximum - minimum), truncated. So 1
// of 0..3 gives 33, 75 in 50..150 gives 25, and -150 in -200..-100 gives 50. INT_MAX / 2 of
// INT_MAX is just under half, so it gives 49. An empty range gives 0 wherever it lies.
void TestCProgressBar::percentage_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("start") << 0 << 100 << 0 << 0;
    QTest::newRow("middle") << 0 << 100 << 42 << 42;
    QTest::newRow("full") << 0 << 100 << 100 << 100;
    QTest::newRow("truncated") << 0 << 3 << 1 << 33;
    QTest::newRow("offset range") << 50 << 150 << 75 << 25;
    QTest::newRow("negative range") << -200 << -100 << -150 << 50;
    QTest::newRow("empty range") << 0 << 0 << 0 << 0;
    QTest::newRow("empty range elsewhere") << 7 << 7 << 7 << 0;
    // The multiplication by 100 must not overflow.
    QTest::newRow("wide range") << 0 << INT_MAX << INT_MAX / 2 << 49;
    // The span INT_MAX - INT_MIN is 2^32 - 1, wider than an int can hold, yet a value at the
    // maximum must still read 100.
    QTest::newRow("whole int range") << INT_MIN << INT_MAX << INT_MAX << 100;
}

// The three-value constructor keeps the value as given when it lies inside the range, which the
// first comparison checks before the percentage.
void TestCProgressBar::percentage()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, expected);
    CProgressBar bar(minimum, maximum, value, CProgressBar::Horizontal);
    QCOMPARE(bar.value(), value);
    QCOMPARE(bar.percentage(), expected);
}

// percentageChanged carries the new percentage; in the default 0..100 range that equals the value,
// so advancing 10 by 5 reports 15. The spy is attached after setValue(10), so that earlier
// emission is not counted.
void TestCProgressBar::advanceEmitsOnce()
{
    CProgressBar bar;
    bar.setValue(10);
    QSignalSpy spy(&bar, &CProgressBar::percentageChanged);
    bar.advance(5);
    QCOMPARE(bar.value(), 15);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 15);

    // The same value again is no change.
    bar.setValue(15);
    QCOMPARE(spy.count(), 1);
}

// advance clamps to the default 0..100 range. The huge steps check that 50 + INT_MAX and 50 +
// INT_MIN end at the bounds and do not wrap around.
void TestCProgressBar::valueStaysInRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("expected");
    QTest::newRow("past the maximum") << 90 << 50 << 100;
    QTest::newRow("below the minimum") << 10 << -50 << 0;
    QTest::newRow("huge step") << 50 << INT_MAX << 100;
    QTest::newRow("huge negative step") << 50 << INT_MIN << 0;
}

void TestCProgressBar::valueStaysInRange()
{
    QFETCH(int, start);
    QFETCH(int, step);
    QFETCH(int, expected);
    CProgressBar bar;
    bar.setValue(start);
    bar.advance(step);
    QCOMPARE(bar.value(), expected);
}

void TestCProgressBar::rangeChangeNotifies()
{
    // Starting at 80 means narrowing the range to 0..50 must move the value. The spy starts after
    // setValue, so only the range changes are counted.
    CProgressBar bar;
    bar.setValue(80);
    QSignalSpy spy(&bar, &CProgressBar::percentageChanged);
    // The range notification, then the value pulled into the new range.
    bar.setRange(0, 50);
    QCOMPARE(bar.value(), 50);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toInt(), 100);
    // An unchanged range says nothing.
    bar.setRange(0, 50);
    QCOMPARE(spy.count(), 2);
    // A wider range keeps the value and tells the new percentage.
    bar.setRange(0, 200);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.last().at(0).toInt(), 25);
}

void TestCProgressBar::invertedRangeIsRepaired()
{
    CProgressBar bar;
    // ignoreMessage hides the expected warning and also fails the test if that warning is never
    // printed.
    QTest::ignoreMessage(QtWarningMsg, "CProgressBar::setRange: minValue 30 > maxValue 10");
    bar.setRange(30, 10);
    // The maximum is raised to the minimum, the value clamps to 30, and the now empty range reads
    // 0%.
    QCOMPARE(bar.minValue(), 30);
    QCOMPARE(bar.maxValue(), 30);
    QCOMPARE(bar.value(), 30);
    QCOMPARE(bar.percentage(), 0);
}

// Every row formats a bar at 50 in 0..200. %p becomes the percentage 25, %v the value 50 and %m
// the maximum 200. Each marker is replaced wherever it occurs, and other text passes through
// unchanged.
void TestCProgressBar::text_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << QString("%p%") << QString("25%");
    QTest::newRow("value of maximum") << QString("%v of %m") << QString("50 of 200");
    QTest::newRow("every marker twice") << QString("%p %p %v %v") << QString("25 25 50 50");
    QTest::newRow("plain") << QString("busy") << QString("busy");
}

void TestCProgressBar::text()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    CProgressBar bar(0, 200, 50, CProgressBar::Horizontal);
    bar.setFormat(format);
    QCOMPARE(bar.text(), expected);
}

// A horizontal bar is value% of 200 long (25 gives 50) at full height. A vertical bar is value% of
// 100 tall at full width. Growing from the bottom, its top is 20 + 100 - 30 = 90. A full bar
// covers the whole contents either way.
void TestCProgressBar::solidBar_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("value");
    QTest::addColumn<QRect>("expected");
    const int h = CProgressBar::Horizontal;
    const int v = CProgressBar::Vertical;
    // Contents 10,20 200 x 100.
    QTest::newRow("horizontal 0") << h << 0 << 0 << QRect(10, 20, 0, 100);
    QTest::newRow("horizontal 25") << h << 0 << 25 << QRect(10, 20, 50, 100);
    QTest::newRow("horizontal 100") << h << 0 << 100 << QRect(10, 20, 200, 100);
    QTest::newRow("vertical from top") << v << 0 << 30 << QRect(10, 20, 200, 30);
    QTest::newRow("vertical from bottom") << v << 1 << 30 << QRect(10, 90, 200, 30);
    QTest::newRow("vertical full") << v << 1 << 100 << QRect(10, 20, 200, 100);
}

void TestCProgressBar::solidBar()
{
    QFETCH(int, orientation);
    QFETCH(int, direction);
    QFETCH(int, value);
    QFETCH(QRect, expected);
    CProgressBar bar(0, 100, value, orientation);
    bar.setDirection(direction);
    // solidBarRect works from the contents rect passed to it, so no widget size or painting is
    // involved.
    QCOMPARE(bar.solidBarRect(QRect(10, 20, 200, 100)), expected);
}

// Each block is as thick as the contents breadth less 3, and 13 long, with 2 pixels between
// blocks, so one block per 15 pixels of length. fitting is how many blocks fit; drawn is the share
// the value covers (50% of 6 = 3). The first block sits 2 pixels in along the length and 1 across.
// From the bottom, the first block is the lowest, with its top at 100 - 2 - 13 = 85. A contents 3
// pixels thick leaves no breadth, so nothing fits.
void TestCProgressBar::blocks_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("value");
    QTest::addColumn<QRect>("contents");
    QTest::addColumn<int>("fitting");
    QTest::addColumn<int>("drawn");
    QTest::addColumn<QRect>("first");
    const int h = CProgressBar::Horizontal;
    const int v = CProgressBar::Vertical;
    // Breadth 23 - 3 = 20, length 13, pitch 15: 100 / 15 = 6 blocks fit.
    QTest::newRow("horizontal half") << h << 0 << 50 << QRect(0, 0, 100, 23) << 6 << 3 << QRect(2, 1, 13, 20);
    QTest::newRow("horizontal none") << h << 0 << 0 << QRect(0, 0, 100, 23) << 6 << 0 << QRect();
    QTest::newRow("horizontal full") << h << 0 << 100 << QRect(0, 0, 100, 23) << 6 << 6 << QRect(2, 1, 13, 20);
    QTest::newRow("vertical from top") << v << 0 << 100 << QRect(0, 0, 23, 100) << 6 << 6 << QRect(1, 2, 20, 13);
    QTest::newRow("vertical from bottom")
        << v << 1 << 100 << QRect(0, 0, 23, 100) << 6 << 6 << QRect(1, 100 - 2 - 13, 20, 13);
    QTest::newRow("too thin") << h << 0 << 100 << QRect(0, 0, 100, 3) << 0 << 0 << QRect();
}

void TestCProgressBar::blocks()
{
    QFETCH(int, orientation);
    QFETCH(int, direction);
    QFETCH(int, value);
    QFETCH(QRect, contents);
    QFETCH(int, fitting);
    QFETCH(int, drawn);
    QFETCH(QRect, first);
    CProgressBar bar(0, 100, value, orientation);
    bar.setDirection(direction);
    bar.setStyle(CProgressBar::Blocks);
    // fit starts at -1, so the comparison below fails if blockRects never writes its
    // out-parameter.
    int fit = -1;
    const QVector<QRect> blocks = bar.blockRects(contents, &fit);
    QCOMPARE(fit, fitting);
    QCOMPARE(blocks.size(), drawn);
    if (!blocks.isEmpty())
        QCOMPARE(blocks.first(), first);
    // Blocks stand 2 pixels apart and stay inside the contents.
    for (int i = 0; i < blocks.size(); ++i) {
        QVERIFY(contents.contains(blocks.at(i)));
        if (i > 0) {
            const QRect& a = blocks.at(i - 1);
            const QRect& b = blocks.at(i);
            // QRect right() and bottom() are one less than the edge plus size, so subtracting one
            // more gives the pixels between two blocks. Blocks grown from the bottom stack upward,
            // so the earlier block lies below the later one.
            const int gap = orientation == CProgressBar::Horizontal ? b.left() - a.right() - 1
                            : direction == 0 ? b.top() - a.bottom() - 1
                                             : a.top() - b.bottom() - 1;
            QCOMPARE(gap, 2);
        }
    }
}

void TestCProgressBar::paintedBarGrowsFromItsEnd_data()
{
    QTest::addColumn<int>("direction");
    QTest::newRow("from the top") << int(CProgressBar::FromTop);
    QTest::newRow("from the bottom") << int(CProgressBar::FromBottom);
}

// Text is hidden and Window and Base are white, so each sample 5 pixels inside the contents is
// either bar red or background white. At 25% of the height, only the end the bar grows from is
// red.
void TestCProgressBar::paintedBarGrowsFromItsEnd()
{
    QFETCH(int, direction);
    CProgressBar bar(0, 100, 25, CProgressBar::Vertical);
    bar.setDirection(direction);
    bar.setTextShown(false);
    bar.resize(30, 200);
    QPalette pal = bar.palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    bar.setPalette(pal);
    bar.setBarColor(Qt::red);
    // grab renders the widget into a pixmap off screen, so no window has to be visible.
    const QImage image = bar.grab().toImage();
    const QRect cr = bar.contentsRect();
    // The rect the widget paints must be the one solidBarRect computes for its contents rect.
    QCOMPARE(bar.barRect(), bar.solidBarRect(cr));
    const QPoint nearTop(cr.center().x(), cr.top() + 5);
    const QPoint nearBottom(cr.center().x(), cr.bottom() - 5);
    const QColor top = image.pixelColor(nearTop);
    const QColor bottom = image.pixelColor(nearBottom);
    if (direction == CProgressBar::FromTop) {
        QCOMPARE(top.rgb(), QColor(Qt::red).rgb());
        QCOMPARE(bottom.rgb(), QColor(Qt::white).rgb());
    } else {
        QCOMPARE(top.rgb(), QColor(Qt::white).rgb());
        QCOMPARE(bottom.rgb(), QColor(Qt::red).rgb());
    }
}

void TestCProgressBar::barColorAndImage()
{
    CProgressBar bar;
    QPixmap image(4, 4);
    image.fill(Qt::green);
    bar.setBarPixmap(image);
    // barPixmap is checked only for whether it is set or not.
    QVERIFY(bar.barPixmap());
    // A null image is ignored.
    bar.setBarPixmap(QPixmap());
    QVERIFY(bar.barPixmap());
    // The bar colour is also the colour of the text over the rest, and
    // drops the image.
    bar.setBarColor(Qt::blue);
    QCOMPARE(bar.barColor(), QColor(Qt::blue));
    QCOMPARE(bar.textColor(), QColor(Qt::blue));
    QVERIFY(!bar.barPixmap());
}

void TestCProgressBar::paletteChangeRereadsColors()
{
    // A palette change overrides the colour given by setBarColor. The bar takes Highlight, the
    // text on the bar takes HighlightedText, and the text over the rest takes Text.
    CProgressBar bar;
    bar.setBarColor(Qt::blue);
    QPalette pal = bar.palette();
    pal.setColor(QPalette::Highlight, Qt::darkRed);
    pal.setColor(QPalette::HighlightedText, Qt::yellow);
    pal.setColor(QPalette::Text, Qt::darkGreen);
    bar.setPalette(pal);
    QCOMPARE(bar.barColor(), QColor(Qt::darkRed));
    QCOMPARE(bar.barTextColor(), QColor(Qt::yellow));
    QCOMPARE(bar.textColor(), QColor(Qt::darkGreen));
}

void TestCProgressBar::sizeHintAndPolicyFollowOrientation()
{
    // The size hint keeps the current length along the bar and a breadth of 24 across it. The
    // policy is Fixed across and Expanding along, and both swap when the orientation changes.
    CProgressBar bar(CProgressBar::Vertical);
    bar.resize(40, 300);
    QCOMPARE(bar.sizeHint(), QSize(24, 300));
    QCOMPARE(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(bar.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    bar.setOrientation(CProgressBar::Horizontal);
    QCOMPARE(bar.sizeHint(), QSize(40, 24));
    QCOMPARE(bar.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(bar.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

void TestCProgressBar::constructorsSetTheDefaults()
{
    // The name constructor with a null parent must still apply every default checked below.
    CProgressBar bar(nullptr, "bar");
    QCOMPARE(bar.objectName(), QString("bar"));
    QCOMPARE(bar.minValue(), 0);
    QCOMPARE(bar.maxValue(), 100);
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.lineStep(), 1);
    QCOMPARE(bar.pageStep(), 10);
    QCOMPARE(bar.format(), QString("%p%"));
    QCOMPARE(bar.style(), int(CProgressBar::Solid));
    QCOMPARE(bar.orientation(), int(CProgressBar::Horizontal));
    QVERIFY(bar.textShown());
    QVERIFY(!bar.barPixmap());
    QCOMPARE(bar.frameShape(), QFrame::WinPanel);
    QCOMPARE(bar.frameShadow(), QFrame::Sunken);
    QCOMPARE(bar.font().family(), QString("helvetica"));
    QCOMPARE(bar.font().pointSize(), 12);
    QVERIFY(bar.font().bold());
    QCOMPARE(bar.palette().brush(QPalette::Base), bar.palette().brush(QPalette::Window));
    QCOMPARE(bar.barColor(), bar.palette().color(QPalette::Highlight));

    CProgressBar vertical(CProgressBar::Vertical);
    QCOMPARE(vertical.orientation(), int(CProgressBar::Vertical));
    // A value of 99 given for the range 10..20 is clamped to 20.
    CProgressBar given(10, 20, 99, CProgressBar::Vertical);
    QCOMPARE(given.value(), 20);
}

// QTEST_MAIN supplies main with a QApplication, which the widgets need. The moc include builds the
// meta-object for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(TestCProgressBar)
#include "tst_cprogressbar.moc"
