// Icons by name and number: the program's icon resources and the window icon
// rule shared by the framework's windows.
#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"
#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

#include <QApplication>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Samples the centre pixel of the icon's first listed size, or of a 16x16 pixmap when the icon
// lists no sizes. The mask drops the alpha byte, so results compare against plain 0xRRGGBB
// constants.
QRgb colourOf(const QIcon& icon)
{
    const QList<QSize> sizes = icon.availableSizes();
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    return icon.pixmap(size).toImage().pixel(size.width() / 2, size.height() / 2) & 0xffffff;
}

// Writes a square image of one colour in the given format. It returns false when the writer cannot
// produce that format, and the callers turn that into a test failure.
bool writeImage(const QString& path, const char* format, const QColor& colour, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QImageWriter writer(path, format);
    return writer.write(image);
}

} // namespace

class TestCIconResource : public QObject
{
    Q_OBJECT
private slots:
    void resourcesByNameAndNumber();
    void registeredResources();
    void windowIconSteps_data();
    void windowIconSteps();
    void widgetGetsTheIcon();
};

void TestCIconResource::resourcesByNameAndNumber()
{
    QCOMPARE(colourOf(CIconResource::icon("res.png")), QRgb(0x0000ff));
    // A name with no resource gives a null icon. So does a path that climbs out of the icon folder
    // with "..", even though it ends in an existing file name.
    QVERIFY(CIconResource::icon("missing.png").isNull());
    QVERIFY(CIconResource::icon("../icons/res.png").isNull());
    // The number lookup honours the requested size: the first available size must be exactly
    // 16x16, not the resource's own size.
    const QIcon numbered = CIconResource::icon(110, QSize(16, 16));
    QVERIFY(!numbered.isNull());
    QCOMPARE(numbered.availableSizes().value(0), QSize(16, 16));
    QCOMPARE(colourOf(numbered), QRgb(0xffff00));
    QVERIFY(CIconResource::icon(999).isNull());
}

void TestCIconResource::registeredResources()
{
    // Registrations point a number or a name at any resource path, here a path outside the
    // numbered set. clearRegistrations drops both kinds, so the same lookups then give null icons.
    CIconResource::registerIcon(7, ":/icons/res.png");
    CIconResource::registerIcon("tray.png", ":/images/src.png");
    QCOMPARE(colourOf(CIconResource::icon(7)), QRgb(0x0000ff));
    QCOMPARE(colourOf(CIconResource::icon("tray.png")), QRgb(0xff00ff));
    CIconResource::clearRegistrations();
    QVERIFY(CIconResource::icon(7).isNull());
    QVERIFY(CIconResource::icon("tray.png").isNull());
}

void TestCIconResource::windowIconSteps_data()
{
    // Each row says whether app.ico and app.png exist in the temporary directory, which name is
    // passed, which Source windowIcon must report, and the expected centre colour.
    QTest::addColumn<bool>("ico");
    QTest::addColumn<bool>("png");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("source");
    QTest::addColumn<uint>("colour");
    // name "@" stands for the temporary directory's app.png.
    QTest::newRow("ico file first") << true << true << "@" << int(CIconResource::IconFile) << 0xff0000u;
    QTest::newRow("picture file") << false << true << "@" << int(CIconResource::PictureFile) << 0x00ff00u;
    // A name that is both a resource and an image source takes the resource. A name without ".png"
    // still finds res.png, and only names found nowhere, including the empty one, give NoSource.
    QTest::newRow("icon resource before picture") << false << false << "res.png"
                                                   << int(CIconResource::IconResource) << 0x0000ffu;
    QTest::newRow("name without .png") << false << false << "res" << int(CIconResource::IconResource) << 0x0000ffu;
    QTest::newRow("image source") << false << false << "src.png" << int(CIconResource::ImageSource) << 0xff00ffu;
    QTest::newRow("nothing") << false << false << "none.png" << int(CIconResource::NoSource) << 0u;
    QTest::newRow("empty") << false << false << "" << int(CIconResource::NoSource) << 0u;
}

void TestCIconResource::windowIconSteps()
{
    QFETCH(bool, ico);
    QFETCH(bool, png);
    QFETCH(QString, name);
    QFETCH(int, source);
    QFETCH(uint, colour);
    QTemporaryDir dir;
    if (ico)
        QVERIFY(writeImage(dir.filePath("app.ico"), "ico", Qt::red, 16));
    if (png)
        QVERIFY(writeImage(dir.filePath("app.png"), "png", Qt::green, 24));
    if (name == "@")
        name = dir.filePath("app.png");
    // Starts from -1, which is no Source value, so the comparison proves windowIcon wrote the step
    // it used.
    CIconResource::Source used = CIconResource::Source(-1);
    const QIcon icon = CIconResource::windowIcon(name, &used);
    QCOMPARE(int(used), source);
    // The icon is null exactly when the step is NoSource. Colour is checked only for real icons.
    QCOMPARE(icon.isNull(), source == CIconResource::NoSource);
    if (!icon.isNull())
        QCOMPARE(colourOf(icon), QRgb(colour));
}

void TestCIconResource::widgetGetsTheIcon()
{
    CWidget widget;
    widget.setIcon(QString("res.png"));
    // The widget's window icon comes from the same name lookup as CIconResource::icon.
    QCOMPARE(colourOf(widget.windowIcon()), QRgb(0x0000ff));
    // A name that gives nothing keeps the icon.
    widget.setIcon(QString("none.png"));
    QCOMPARE(colourOf(widget.windowIcon()), QRgb(0x0000ff));
}

QTEST_MAIN(TestCIconResource)
#include "tst_ciconresource.moc"
