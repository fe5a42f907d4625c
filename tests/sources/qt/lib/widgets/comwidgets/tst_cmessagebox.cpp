// The framework's message box: shaped from its text, centred, coloured, and
// answering with the Qt 3 button codes.
#include "sources/qt/lib/widgets/comwidgets/cmessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

namespace {

// A wizard window as the message box sees it: by its class name.
class CFsmWizard : public QWidget
{
    Q_OBJECT
};

// The box centres itself on this screen, and this screen's width sets its wrap limit.
QRect screenRect()
{
    return QGuiApplication::screens().first()->geometry();
}

} // namespace

class TestCMessageBox : public QObject
{
    Q_OBJECT
private slots:
    void shortLines();
    void longTextWrapsAtTwoThirds();
    void tabsCountAsFiveBlanks();
    void colours();
    void wizardParentGivesItsColour();
    void buttons_data();
    void buttons();
    void execAnswersTheCode();
    void shownBoxIsNeverTooSmall();
};

void TestCMessageBox::shortLines()
{
    // The arguments are caption, text, icon code, three button codes and an optional parent. Icon
    // code 1 gives Information, and a button code of 0 adds no button.
    CMessageBox box("Caption", "one\r\nlonger line\r\nx", 1, 1, 0, 0);
    // Each CRLF becomes <br> and the text is shown as rich text, while the sizing still counts
    // three lines.
    QCOMPARE(box.text(), QString("one<br>longer line<br>x"));
    QCOMPARE(box.textFormat(), Qt::RichText);
    QCOMPARE(box.windowTitle(), QString("Caption"));
    QCOMPARE(box.icon(), QMessageBox::Information);

    const QFontMetrics fm(box.font());
    const int widest = fm.size(Qt::TextSingleLine, "longer line").width();
    const int lineHeight = fm.size(Qt::TextSingleLine, box.text()).height();
    const QRect shaped = box.shapedGeometry();
    // The width is the widest line plus 90, and the height is the line count times the line height
    // plus 75. For example, a widest line of 70 and a line height of 16 give 160 by 123, centred
    // with integer halving.
    QCOMPARE(shaped.width(), widest + 90);
    QCOMPARE(shaped.height(), 3 * lineHeight + 75);
    QCOMPARE(shaped.topLeft(), QPoint((screenRect().width() - shaped.width()) / 2,
                                      (screenRect().height() - shaped.height()) / 2));
}

void TestCMessageBox::longTextWrapsAtTwoThirds()
{
    // One line of 400 'w' characters is meant to exceed two thirds of the screen, which the next
    // check confirms.
    const QString text(400, QLatin1Char('w'));
    CMessageBox box("c", text, 2, 1, 0, 0);
    const int maxWidth = screenRect().width() * 2 / 3;
    const QFontMetrics fm(box.font());
    const QSize whole = fm.size(Qt::TextSingleLine, text);
    QVERIFY(whole.width() > maxWidth);
    QCOMPARE(box.shapedGeometry().width(), maxWidth);
    // The width caps at two thirds of the screen, and the text wraps within that cap less 90. For
    // example, a 1920-wide screen gives a 1280 cap. Text 4000 pixels wide then gives 4000/1190 + 1
    // = 4 lines, so the height is 4 line heights plus 75.
    QCOMPARE(box.shapedGeometry().height(), (0 + whole.width() / (maxWidth - 90) + 1) * whole.height() + 75);
}

void TestCMessageBox::tabsCountAsFiveBlanks()
{
    // For sizing a tab counts as five blanks, but the text itself keeps the tab.
    CMessageBox tabbed("c", "a\tb", 1, 1, 0, 0);
    CMessageBox blanks("c", "a     b", 1, 1, 0, 0);
    QCOMPARE(tabbed.shapedGeometry(), blanks.shapedGeometry());
    QCOMPARE(tabbed.text(), QString("a\tb"));
}

void TestCMessageBox::colours()
{
    // Codes 1 and 2 give two buttons, and the third code, 0, adds none. The box and every button
    // share the default colour.
    CMessageBox box("c", "text", 1, 1, 2, 0);
    const QColor expected(236, 233, 216);
    QCOMPARE(CMessageBox::defaultColor(), expected);
    QCOMPARE(box.palette().color(QPalette::Window), expected);
    const QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 2);
    for (QPushButton* b : buttons)
        QCOMPARE(b->palette().color(QPalette::Button), expected);
}

void TestCMessageBox::wizardParentGivesItsColour()
{
    // Whether the parent is a wizard is judged by its class name through inherits(). A parent
    // named CFsmWizard gives the box its window colour, and any other parent leaves the default.
    CFsmWizard wizard;
    QPalette p = wizard.palette();
    p.setColor(QPalette::Window, QColor(1, 2, 3));
    wizard.setPalette(p);
    QVERIFY(wizard.inherits("CFsmWizard"));
    CMessageBox box("c", "text", 1, 1, 0, 0, &wizard);
    QCOMPARE(box.palette().color(QPalette::Window), QColor(1, 2, 3));

    QWidget other;
    CMessageBox plain("c", "text", 1, 1, 0, 0, &other);
    QCOMPARE(plain.palette().color(QPalette::Window), QColor(236, 233, 216));
}

void TestCMessageBox::buttons_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("standard");
    // Codes 1 to 9 map to standard buttons, and 0 or an unknown code like 12 gives NoButton. Flag
    // bits above the low byte, such as 0x100, are ignored. buttonCode maps back, so it is compared
    // with the low byte only.
    QTest::newRow("none") << 0 << int(QMessageBox::NoButton);
    QTest::newRow("ok") << 1 << int(QMessageBox::Ok);
    QTest::newRow("cancel") << 2 << int(QMessageBox::Cancel);
    QTest::newRow("yes") << 3 << int(QMessageBox::Yes);
    QTest::newRow("no") << 4 << int(QMessageBox::No);
    QTest::newRow("abort") << 5 << int(QMessageBox::Abort);
    QTest::newRow("retry") << 6 << int(QMessageBox::Retry);
    QTest::newRow("ignore") << 7 << int(QMessageBox::Ignore);
    QTest::newRow("yes all") << 8 << int(QMessageBox::YesToAll);
    QTest::newRow("no all") << 9 << int(QMessageBox::NoToAll);
    QTest::newRow("ok default") << (1 | 0x100) << int(QMessageBox::Ok);
    QTest::newRow("unknown") << 12 << int(QMessageBox::NoButton);
}

void TestCMessageBox::buttons()
{
    QFETCH(int, code);
    QFETCH(int, standard);
    QCOMPARE(int(CMessageBox::standardButton(code)), standard);
    if (standard != QMessageBox::NoButton)
        QCOMPARE(CMessageBox::buttonCode(standard), code & 0xff);
}

void TestCMessageBox::execAnswersTheCode()
{
    // 0x100 on a code makes that button the default, and 0x200 makes it the escape button.
    CMessageBox box("c", "Continue?", 4, 3 | 0x100, 4 | 0x200, 0);
    QCOMPARE(box.defaultButton(), box.button(QMessageBox::Yes));
    QCOMPARE(box.escapeButton(), box.button(QMessageBox::No));
    // The zero-delay timer fires only once exec has started its event loop. exec then answers with
    // the old code 4, not QMessageBox::No.
    QTimer::singleShot(0, &box, [&box]() { box.button(QMessageBox::No)->click(); });
    QCOMPARE(box.exec(), 4);
}

void TestCMessageBox::shownBoxIsNeverTooSmall()
{
    // The 60-character middle line is there so the layout's own needs may differ from the shaped
    // size. Once shown, the box must meet both.
    CMessageBox box("c", "line\r\n" + QString(60, QLatin1Char('m')) + "\r\nend", 3, 1, 0, 0);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.width() >= box.shapedGeometry().width());
    QVERIFY(box.height() >= box.shapedGeometry().height());
    QVERIFY(box.width() >= box.layout()->totalMinimumSize().width());
    QVERIFY(box.height() >= box.layout()->totalMinimumSize().height());
}

QTEST_MAIN(TestCMessageBox)
#include "tst_cmessagebox.moc"
