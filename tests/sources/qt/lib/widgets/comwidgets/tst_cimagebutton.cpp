// The image button: which of its three images and text colours it draws, the
// id its click carries, its text, shortcut and drawing font.
#include "sources/qt/lib/widgets/comwidgets/cimagebutton.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

namespace {

QPixmap filled(const QColor& color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(color);
    return pixmap;
}

void sendEnter(QWidget* widget)
{
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace

class TestCImageButton : public QObject
{
    Q_OBJECT
private slots:
    void clickedCarriesTheId();
    void drawnImage_data();
    void drawnImage();
    void toggleButtonFollowsItsState();
    void setTextTakesTheShortcut();
    void setFontKeepsTheWidgetFont();
    void textSize_data();
    void textSize();
    void parentBackgroundShowsThrough();
};

// Besides the inherited clicked(), a click also emits the overload carrying the button's id. Both
// signals fire once per click.
void TestCImageButton::clickedCarriesTheId()
{
    CImageButton button(nullptr, "button", 7);
    QSignalSpy withId(&button, QOverload<int>::of(&CImageButton::clicked));
    QSignalSpy plain(&button, &QAbstractButton::clicked);
    button.click();
    QCOMPARE(withId.count(), 1);
    QCOMPARE(withId.at(0).at(0).toInt(), 7);
    QCOMPARE(plain.count(), 1);

    // setId affects only later clicks. The second emission, at index 1, carries 9.
    button.setId(9);
    button.click();
    QCOMPARE(withId.at(1).at(0).toInt(), 9);
    // The button sets a pointing-hand cursor by itself.
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
}

void TestCImageButton::drawnImage_data()
{
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<bool>("over");
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("image");
    const int normal = CImageButton::NormalImage;
    const int hover = CImageButton::HoverImage;
    const int down = CImageButton::DownImage;
    // For a plain button, hover alone gives the hover image, and hover plus pressed gives the down
    // image. Pressed while away stays normal. For a toggle button only the on state matters: hover
    // is ignored in both directions.
    QTest::newRow("plain, away") << false << false << false << normal;
    QTest::newRow("plain, over") << false << true << false << hover;
    QTest::newRow("plain, over, pressed") << false << true << true << down;
    QTest::newRow("plain, away, pressed") << false << false << true << normal;
    QTest::newRow("toggle off, over") << true << true << false << normal;
    QTest::newRow("toggle off, away") << true << false << false << normal;
    QTest::newRow("toggle on, away") << true << false << true << down;
    QTest::newRow("toggle on, over") << true << true << true << down;
}

void TestCImageButton::drawnImage()
{
    QFETCH(bool, toggle);
    QFETCH(bool, over);
    QFETCH(bool, down);
    QFETCH(int, image);

    CImageButton button(nullptr, "button", 1);
    button.resize(60, 24);
    button.setCheckable(toggle);
    button.setNormalPixmap(filled(Qt::red));
    button.setHoverPixmap(filled(Qt::green));
    button.setDownPixmap(filled(Qt::blue));
    button.setNormalColor(Qt::darkRed);
    button.setHoverColor(Qt::darkGreen);
    button.setDownColor(Qt::darkBlue);
    // Enter is sent as a bare event rather than by moving the mouse, so the hover state does not
    // depend on where the real cursor is.
    if (over)
        sendEnter(&button);
    // The "down" column is applied through setOn after the hover state is set.
    button.setOn(down);

    QCOMPARE(int(button.currentImage()), image);
    // Both colour arrays are indexed by the image enum. They therefore assume NormalImage,
    // HoverImage and DownImage are 0, 1 and 2 in that order.
    const QColor colors[] = {Qt::darkRed, Qt::darkGreen, Qt::darkBlue};
    QCOMPARE(button.currentTextColor(), colors[image]);
    // The image fills the button less one pixel on each side.
    const QColor painted[] = {Qt::red, Qt::green, Qt::blue};
    const QImage shot = button.grab().toImage();
    // Pixel (5,5) lies inside the one-pixel margin, so it shows the chosen image's colour rather
    // than any border.
    QCOMPARE(shot.pixelColor(5, 5).rgb(), painted[image].rgb());

    // Leaving takes a plain button back to its normal image.
    sendLeave(&button);
    // Leave clears the hover flag for both kinds. Only a plain button must return to the normal
    // image, since a toggle button keeps its state image.
    QVERIFY(!button.hovered());
    if (!toggle)
        QCOMPARE(int(button.currentImage()), int(CImageButton::NormalImage));
}

void TestCImageButton::toggleButtonFollowsItsState()
{
    CImageButton button(nullptr, "toggle", 2);
    button.setCheckable(true);
    // On a checkable button, setOn sets the checked state and switches to the down image.
    button.setOn(true);
    QVERIFY(button.isChecked());
    QCOMPARE(int(button.currentImage()), int(CImageButton::DownImage));
    // A click toggles it off; toggled() reaches onToggled().
    button.click();
    QVERIFY(!button.isChecked());
    QCOMPARE(int(button.currentImage()), int(CImageButton::NormalImage));
}

void TestCImageButton::setTextTakesTheShortcut()
{
    CImageButton button(nullptr, "button", 3);
    // The text keeps its '&' in both the button's own text() and the QPushButton base. The marked
    // letter becomes the Alt+C shortcut.
    button.setText("&Connect");
    QCOMPARE(button.text(), QString("&Connect"));
    QCOMPARE(button.QPushButton::text(), QString("&Connect"));
    QCOMPARE(button.shortcut(), QKeySequence(Qt::ALT + Qt::Key_C));
}

void TestCImageButton::setFontKeepsTheWidgetFont()
{
    CImageButton button(nullptr, "button", 4);
    const QFont widgetFont = button.font();
    // Bold Arial nine points larger just makes the drawing font plainly differ from the widget
    // font. setFont changes only textFont(), leaving font() as it was.
    QFont drawing(QStringLiteral("Arial"), widgetFont.pointSize() + 9, QFont::Bold);
    button.setFont(drawing);
    QCOMPARE(button.textFont(), drawing);
    QCOMPARE(button.font(), widgetFont);
}

void TestCImageButton::textSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("widest");
    // The size comes from the widest line of multi-line text, wherever it stands. Empty text
    // measures an empty string.
    QTest::newRow("one line") << QString("Next") << QString("Next");
    QTest::newRow("widest in the middle") << QString("a\nmuch longer line\nbb") << QString("much longer line");
    QTest::newRow("widest last") << QString("x\nwider") << QString("wider");
    QTest::newRow("empty") << QString() << QString();
}

void TestCImageButton::textSize()
{
    QFETCH(QString, text);
    QFETCH(QString, widest);
    CImageButton button(nullptr, "button", 5);
    QFont font(QStringLiteral("Arial"), 14);
    button.setFont(font);
    button.setText(text);
    const QFontMetrics metrics(font);
    const QSize line = metrics.size(Qt::TextSingleLine, widest);
    // The width is the widest line plus 30, and the height is that of a single line, not
    // multiplied by the line count.
    QCOMPARE(button.textSize(), QSize(line.width() + 30, line.height()));

    // A new font measures anew.
    QFont bigger(QStringLiteral("Arial"), 28);
    // A new font must be measured again; a size kept from the first font would fail here.
    button.setFont(bigger);
    const QSize big = QFontMetrics(bigger).size(Qt::TextSingleLine, widest);
    QCOMPARE(button.textSize(), QSize(big.width() + 30, big.height()));
}

void TestCImageButton::parentBackgroundShowsThrough()
{
    QWidget parent;
    parent.resize(200, 100);
    QPalette pal = parent.palette();
    // The parent's window brush is a yellow pixmap texture. The button has no images set, and its
    // grabbed centre pixel (30,12 of a 60x24 button) must show that yellow.
    pal.setBrush(QPalette::Window, QBrush(filled(Qt::yellow)));
    parent.setPalette(pal);
    CImageButton* button = new CImageButton(&parent, "button", 6);
    button->setGeometry(30, 20, 60, 24);
    const QImage shot = button->grab().toImage();
    QCOMPARE(shot.pixelColor(30, 12).rgb(), QColor(Qt::yellow).rgb());
}

QTEST_MAIN(TestCImageButton)
#include "tst_cimagebutton.moc"
