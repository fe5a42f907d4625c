// The tray icon: shown and hidden, its icon and tooltip, the tray's clicks
// turned into signals and the pop-up menu, and one tray entry handed from
// icon to icon.
#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"
#include "sources/qt/lib/widgets/comwidgets/ctrayicon.h"
#include "sources/qt/lib/widgets/comwidgets/ctrayiconprivate.h"

#include <QApplication>
#include <QImageWriter>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Samples the centre pixel at the icon's first listed size, or at 16 x 16 when it lists none. It
// masks off the alpha byte so the result compares with plain 0xRRGGBB values.
QRgb colourOf(const QIcon& icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    return icon.pixmap(size).toImage().pixel(size.width() / 2, size.height() / 2) & 0xffffff;
}

// Returns a 16 x 16 pixmap of a single colour, so colourOf reads that same colour back.
QPixmap filled(const QColor& colour)
{
    QPixmap p(16, 16);
    p.fill(colour);
    return p;
}

// Delivers a mouse event straight to the icon at local 0,0 and the given global point. A release
// carries no held buttons; other types carry the button itself. Returns whether the icon accepted
// the event.
bool send(CTrayIcon& icon, QEvent::Type type, Qt::MouseButton button, const QPoint& global)
{
    QMouseEvent e(type, QPointF(0, 0), QPointF(global), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    return QCoreApplication::sendEvent(&icon, &e);
}

} // namespace

class TestCTrayIcon : public QObject
{
    Q_OBJECT
private slots:
    void showAndHide();
    void toolTipIsCut_data();
    void toolTipIsCut();
    void iconSources();
    void changesReachTheShownEntry();
    void mouseEvents_data();
    void mouseEvents();
    void rightClickPopsUpTheMenu();
    void activations_data();
    void activations();
    void ownerDeletedInItsOwnClick();
    void iconsSideBySide();
    void handOverKeepsTheEntry();
    void handOverFallsBackToShow_data();
    void handOverFallsBackToShow();
};

void TestCTrayIcon::showAndHide()
{
    // No tray entry exists until show. After hide the entry turns invisible and is deleted later,
    // so the last check polls the event loop until the guard clears.
    CTrayIcon icon(filled(Qt::red), "tip");
    QVERIFY(!icon.isShown());
    QVERIFY(!icon.systemTrayIcon());
    icon.hide(); // hiding a hidden icon does nothing
    icon.show();
    QVERIFY(icon.isShown());
    QSystemTrayIcon* entry = icon.systemTrayIcon();
    QVERIFY(entry);
    QVERIFY(entry->isVisible());
    icon.show(); // showing a shown icon does nothing
    QCOMPARE(icon.systemTrayIcon(), entry);
    QPointer<QSystemTrayIcon> guard(entry);
    icon.hide();
    QVERIFY(!icon.isShown());
    QVERIFY(!entry->isVisible());
    QTRY_VERIFY(guard.isNull());
}

void TestCTrayIcon::toolTipIsCut_data()
{
    // The tooltip shown in the tray is cut to 63 characters: 100 becomes 63, and 63 stays whole.
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "USB cable is unplugged." << "USB cable is unplugged.";
    QTest::newRow("100 characters") << QString(100, QLatin1Char('x')) << QString(63, QLatin1Char('x'));
    QTest::newRow("63 characters") << QString(63, QLatin1Char('y')) << QString(63, QLatin1Char('y'));
}

void TestCTrayIcon::toolTipIsCut()
{
    QFETCH(QString, tip);
    QFETCH(QString, shown);
    CTrayIcon icon(filled(Qt::red), tip);
    icon.show();
    QCOMPARE(icon.trayToolTip(), shown);
    QCOMPARE(icon.toolTip(), tip); // the kept text is whole
}

void TestCTrayIcon::iconSources()
{
    // Each source must give a tray icon with the expected centre colour: a pixmap, a 48 x 48 image
    // file reduced to 16 x 16, and the resource numbered 110, which the test expects to be 16 x 16
    // yellow.
    CTrayIcon fromPixmap(filled(Qt::red), "t");
    fromPixmap.show();
    QCOMPARE(colourOf(fromPixmap.trayIcon()), QRgb(0xff0000));

    QTemporaryDir dir;
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QVERIFY(QImageWriter(dir.filePath("green.png"), "png").write(image));
    CTrayIcon fromFile(dir.filePath("green.png"), "t");
    fromFile.show();
    QCOMPARE(fromFile.trayIcon().availableSizes().value(0), QSize(16, 16));
    QCOMPARE(colourOf(fromFile.trayIcon()), QRgb(0x00ff00));

    CTrayIcon fromResource(110, "t");
    fromResource.show();
    QCOMPARE(fromResource.trayIcon().availableSizes().value(0), QSize(16, 16));
    QCOMPARE(colourOf(fromResource.trayIcon()), QRgb(0xffff00));

    // An icon that cannot be loaded still gives an entry, without icon.
    CTrayIcon missing(dir.filePath("none.png"), "t");
    missing.show();
    QVERIFY(missing.isShown());
    QVERIFY(missing.trayIcon().isNull());
}

void TestCTrayIcon::changesReachTheShownEntry()
{
    // Changes made while the icon is hidden are kept and applied at show. After show, each setter
    // updates the entry at once, and the tooltip is also readable as a property.
    CTrayIcon icon(filled(Qt::red), "before");
    icon.setToolTip("hidden change");
    icon.setIcon(filled(Qt::blue));
    QVERIFY(!icon.isShown());
    icon.show();
    QCOMPARE(icon.trayToolTip(), QString("hidden change"));
    QCOMPARE(colourOf(icon.trayIcon()), QRgb(0x0000ff));
    icon.setToolTip("after");
    QCOMPARE(icon.trayToolTip(), QString("after"));
    icon.setIcon(filled(Qt::green));
    QCOMPARE(colourOf(icon.trayIcon()), QRgb(0x00ff00));
    QCOMPARE(colourOf(QIcon(icon.icon())), QRgb(0x00ff00));
    QCOMPARE(icon.property("toolTip").toString(), QString("after"));

    // An icon made from a file keeps its file when the picture changes.
    QTemporaryDir dir;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    QVERIFY(QImageWriter(dir.filePath("y.png"), "png").write(image));
    CTrayIcon fileIcon(dir.filePath("y.png"), "t");
    fileIcon.show();
    // The red pixmap is set, yet the tray keeps showing the file's yellow.
    fileIcon.setIcon(filled(Qt::red));
    QCOMPARE(colourOf(fileIcon.trayIcon()), QRgb(0xffff00));
}

void TestCTrayIcon::mouseEvents_data()
{
    // Only a left release gives clicked, and only a left double click gives doubleClicked. Press,
    // move, middle, right double and right release without a menu give nothing, yet every event
    // still counts as handled.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("doubleClicks");
    QTest::newRow("left release") << int(QEvent::MouseButtonRelease) << int(Qt::LeftButton) << 1 << 0;
    QTest::newRow("left double") << int(QEvent::MouseButtonDblClick) << int(Qt::LeftButton) << 0 << 1;
    QTest::newRow("left press") << int(QEvent::MouseButtonPress) << int(Qt::LeftButton) << 0 << 0;
    QTest::newRow("move") << int(QEvent::MouseMove) << int(Qt::NoButton) << 0 << 0;
    QTest::newRow("right release without menu") << int(QEvent::MouseButtonRelease) << int(Qt::RightButton) << 0 << 0;
    QTest::newRow("right double") << int(QEvent::MouseButtonDblClick) << int(Qt::RightButton) << 0 << 0;
    QTest::newRow("middle release") << int(QEvent::MouseButtonRelease) << int(Qt::MiddleButton) << 0 << 0;
}

void TestCTrayIcon::mouseEvents()
{
    QFETCH(int, type);
    QFETCH(int, button);
    QFETCH(int, clicks);
    QFETCH(int, doubleClicks);
    // The icon is never shown here; the events go straight to the CTrayIcon object.
    CTrayIcon icon(filled(Qt::red), "t");
    QSignalSpy clicked(&icon, &CTrayIcon::clicked);
    QSignalSpy doubleClicked(&icon, &CTrayIcon::doubleClicked);
    const QPoint where(123, 45);
    QVERIFY(send(icon, QEvent::Type(type), Qt::MouseButton(button), where)); // handled
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(doubleClicked.count(), doubleClicks);
    if (clicks)
        QCOMPARE(clicked.first().first().toPoint(), where);
    if (doubleClicks)
        QCOMPARE(doubleClicked.first().first().toPoint(), where);
}

void TestCTrayIcon::rightClickPopsUpTheMenu()
{
    QMenu menu;
    menu.addAction("&Show");
    // With a menu, a right release shows the menu instead of emitting clicked. The check polls
    // until the menu is visible, and the menu is hidden again at the end.
    CTrayIcon icon(filled(Qt::red), "t", &menu);
    QSignalSpy clicked(&icon, &CTrayIcon::clicked);
    send(icon, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(50, 60));
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(clicked.count(), 0);
    menu.hide();
}

void TestCTrayIcon::activations_data()
{
    // The tray's reasons map as the mouse does: Trigger to clicked, DoubleClick to doubleClicked,
    // Context to the menu, MiddleClick to nothing.
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("doubleClicks");
    QTest::addColumn<bool>("menu");
    QTest::newRow("trigger") << int(QSystemTrayIcon::Trigger) << 1 << 0 << false;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 0 << 1 << false;
    QTest::newRow("context") << int(QSystemTrayIcon::Context) << 0 << 0 << true;
    QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick) << 0 << 0 << false;
}

void TestCTrayIcon::activations()
{
    QFETCH(int, reason);
    QFETCH(int, clicks);
    QFETCH(int, doubleClicks);
    QFETCH(bool, menu);
    QMenu popup;
    popup.addAction("&Quit");
    CTrayIcon icon(filled(Qt::red), "t", &popup);
    icon.show();
    QSignalSpy clicked(&icon, &CTrayIcon::clicked);
    QSignalSpy doubleClicked(&icon, &CTrayIcon::doubleClicked);
    // As the tray reports it.
    emit icon.systemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(doubleClicked.count(), doubleClicks);
    if (menu)
        QTRY_VERIFY(popup.isVisible());
    else
        QVERIFY(!popup.isVisible());
    popup.hide();
}

void TestCTrayIcon::ownerDeletedInItsOwnClick()
{
    // The owner is deleted by a slot of its own clicked signal while the click is still being
    // delivered. The static_cast relies on the entry being a CTrayIconPrivate.
    QPointer<CTrayIcon> icon = new CTrayIcon(filled(Qt::red), "t");
    icon->show();
    CTrayIconPrivate* entry = static_cast<CTrayIconPrivate*>(icon->systemTrayIcon());
    connect(icon.data(), &CTrayIcon::clicked, icon.data(), [&icon]() { delete icon.data(); });
    emit entry->activated(QSystemTrayIcon::Trigger);
    QVERIFY(icon.isNull());
    // The entry outlived the click and goes with the event loop; a late
    // activation reaches nobody.
    QPointer<CTrayIconPrivate> guard(entry);
    QVERIFY(guard);
    // With no owner left, deliver returns false, and the entry is then deleted through the event
    // loop.
    QVERIFY(!entry->deliver(QSystemTrayIcon::Trigger, QPoint()));
    QTRY_VERIFY(guard.isNull());
}

void TestCTrayIcon::iconsSideBySide()
{
    // Each shown icon gets its own entry. Hiding two of them leaves the third shown with its own
    // tooltip.
    CTrayIcon down(filled(Qt::red), "down");
    CTrayIcon up(filled(Qt::green), "up");
    CTrayIcon init(filled(Qt::yellow), "init");
    down.show();
    up.show();
    init.show();
    QVERIFY(down.systemTrayIcon() != up.systemTrayIcon());
    QVERIFY(up.systemTrayIcon() != init.systemTrayIcon());
    up.hide();
    init.hide();
    QVERIFY(down.isShown());
    QCOMPARE(down.trayToolTip(), QString("down"));
}

void TestCTrayIcon::handOverKeepsTheEntry()
{
    // showInPlaceOf moves down's shown entry to up. The same QSystemTrayIcon object stays visible,
    // takes up's icon and tooltip, and sends its clicks and context menu to up.
    QMenu downMenu;
    QMenu upMenu;
    CTrayIcon down(filled(Qt::red), "down", &downMenu);
    CTrayIcon up(filled(Qt::green), "up", &upMenu);
    CTrayIcon plain(filled(Qt::blue), QString());
    down.show();
    QPointer<QSystemTrayIcon> entry = down.systemTrayIcon();
    QVERIFY(entry);

    up.showInPlaceOf(&down);
    QVERIFY(!down.isShown());
    QVERIFY(up.isShown());
    QCOMPARE(up.systemTrayIcon(), entry.data());
    QVERIFY(entry->isVisible());
    QCOMPARE(up.trayToolTip(), QString("up"));
    QCOMPARE(colourOf(up.trayIcon()), QRgb(0x00ff00));

    // The tray's clicks reach the icon that holds the entry now.
    QSignalSpy downClicked(&down, &CTrayIcon::clicked);
    QSignalSpy upClicked(&up, &CTrayIcon::clicked);
    emit entry->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(upClicked.count(), 1);
    QCOMPARE(downClicked.count(), 0);
    emit entry->activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(upMenu.isVisible());
    QVERIFY(!downMenu.isVisible());
    upMenu.hide();

    // Hiding the icon that gave the entry away leaves it in the tray.
    down.hide();
    QVERIFY(entry->isVisible());

    // An icon without tooltip leaves none of the last one's behind.
    plain.showInPlaceOf(&up);
    QCOMPARE(plain.systemTrayIcon(), entry.data());
    QVERIFY(plain.trayToolTip().isEmpty());
    QCOMPARE(colourOf(plain.trayIcon()), QRgb(0x0000ff));

    // Back and forth many times: still the same entry, and nothing is left
    // waiting to be deleted.
    CTrayIcon* icons[] = {&plain, &down, &up};
    // Step i hands over from icons[i % 3] to icons[(i + 1) % 3]. Since 300 is a multiple of 3, the
    // last step, i = 299, hands over from up back to plain. Flushing DeferredDelete afterwards
    // shows that no hand-over queued the entry for deletion.
    for (int i = 0; i < 300; ++i)
        icons[(i + 1) % 3]->showInPlaceOf(icons[i % 3]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(entry);
    QCOMPARE(plain.systemTrayIcon(), entry.data());
    QVERIFY(!down.isShown() && !up.isShown());

    plain.hide();
    QVERIFY(!entry->isVisible());
}

void TestCTrayIcon::handOverFallsBackToShow_data()
{
    // When there is nothing to take over (a null icon, a hidden one, or the icon itself), the
    // hand-over acts as a plain show. When both icons are already shown, each keeps its own entry.
    QTest::addColumn<QString>("other");
    QTest::newRow("no other icon") << "none";
    QTest::newRow("other hidden") << "hidden";
    QTest::newRow("itself") << "self";
    QTest::newRow("already shown") << "both shown";
}

void TestCTrayIcon::handOverFallsBackToShow()
{
    QFETCH(QString, other);
    CTrayIcon icon(filled(Qt::green), "icon");
    CTrayIcon second(filled(Qt::red), "second");
    CTrayIcon* from = nullptr;
    if (other == "hidden") {
        from = &second;
    } else if (other == "self") {
        from = &icon;
    } else if (other == "both shown") {
        icon.show();
        second.show();
        from = &second;
    }
    // before is null in every row except "both shown", where the icon must keep the entry it
    // already had.
    QSystemTrayIcon* before = icon.systemTrayIcon();
    icon.showInPlaceOf(from);
    QVERIFY(icon.isShown());
    QCOMPARE(icon.trayToolTip(), QString("icon"));
    if (before)
        QCOMPARE(icon.systemTrayIcon(), before);
    // An icon that was shown keeps its own entry.
    QCOMPARE(second.isShown(), other == "both shown");
    if (second.isShown())
        QVERIFY(second.systemTrayIcon() != icon.systemTrayIcon());
}

QTEST_MAIN(TestCTrayIcon)
#include "tst_ctrayicon.moc"
