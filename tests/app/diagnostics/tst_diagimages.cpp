// The program's built-in pictures: every name of the collection with its
// size, depth and alpha, exact-case lookup, decoding once, and the lookup
// that the pages use (CResourceFactory).

#include "app/diagnostics/cimagecollection.h"
#include "sources/qt/lib/framework/cresourcefactory.h"

#include <QtTest>

// Checks the built-in picture collection by exact name, both through CImageCollection and through
// CResourceFactory. initTestCase registers the collection before any other test function runs.
class TestDiagImages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void collection_data();
    void collection();
    void exactNames_data();
    void exactNames();
    void decodedOnce();
    void resourceFactoryFindsBuiltins();
};

void TestDiagImages::initTestCase()
{
    CImageCollection::registerImages();
    CImageCollection::registerImages();   // a second call changes nothing
    // Every later lookup relies on registration having happened here, since QtTest runs
    // initTestCase once before the other test functions.
    QVERIFY(CImageCollection::isRegistered());
}

void TestDiagImages::collection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("alpha");
    // Each entry holds the exact-case file name, width, height, QImage bit depth and whether the
    // decoded image has an alpha channel. Mixed-case extensions such as ".PNG" are kept because
    // lookup matches case exactly.
    const struct
    {
        const char* name;
        int w, h, depth;
        bool alpha;
    } table[] = {
        {"arrow.png", 12, 13, 8, true},
        {"done.png", 12, 13, 8, true},
        {"exclamation_icon16x16.png", 15, 16, 8, true},
        {"exclamation_icon32x32.png", 32, 32, 8, true},
        {"failed.png", 12, 13, 8, true},
        {"info.png", 32, 32, 32, true},
        {"setupIcon.png", 80, 80, 8, true},
        {"corvaneLogoSmall.png", 153, 26, 8, false},
        {"USB.png", 72, 69, 32, true},
        {"corvaneIcon16x16.PNG", 16, 16, 8, true},
        {"corvaneLogo.png", 227, 109, 8, true},
        {"halvardLogo.png", 90, 28, 32, false},
        {"Connected.PNG", 60, 60, 32, true},
        {"notConnected.PNG", 60, 60, 32, true},
        {"Initializing.PNG", 60, 60, 32, true},
        {"dumpreport.png", 32, 32, 32, true},
        {"dsl_connected.png", 80, 80, 32, true},
        {"dsl_notconnected.png", 80, 80, 32, true},
        {"usb_notconnected.png", 80, 80, 32, true},
        {"usb_connected.png", 80, 80, 32, true},
        {"usb_big.png", 360, 239, 8, false},
        {"usb_small.png", 16, 16, 32, true},
        {"green.png", 32, 32, 32, true},
        {"red.png", 32, 32, 32, true},
        {"yellow.png", 32, 32, 32, true},
    };
    // Each row is named after its file, so a failing row reports the picture it checks.
    for (const auto& e : table)
        QTest::newRow(e.name) << QString::fromLatin1(e.name) << e.w << e.h << e.depth << e.alpha;
}

void TestDiagImages::collection()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(bool, alpha);
    const QImage image = CImageCollection::findImage(name);
    // QVERIFY2 prints the name when the lookup comes back null, before the size checks would fail
    // with less context.
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.width(), width);
    QCOMPARE(image.height(), height);
    // Depth and alpha must match the stored picture as decoded, so a picture saved again in
    // another pixel format fails here even at the same size.
    QCOMPARE(image.depth(), depth);
    QCOMPARE(image.hasAlphaChannel(), alpha);
}

void TestDiagImages::exactNames_data()
{
    QTest::addColumn<QString>("name");
    // Each name differs from a registered one only by case or by a path, or is unknown or empty;
    // every one must give a null image.
    QTest::newRow("capital I") << QStringLiteral("Info.png");
    QTest::newRow("lower-case extension") << QStringLiteral("Connected.png");
    QTest::newRow("upper-case extension") << QStringLiteral("usb_small.PNG");
    QTest::newRow("unknown") << QStringLiteral("nothing.png");
    QTest::newRow("empty") << QString();
    QTest::newRow("path") << QStringLiteral("../images/info.png");
}

void TestDiagImages::exactNames()
{
    QFETCH(QString, name);
    QVERIFY(CImageCollection::findImage(name).isNull());
    // Names containing a slash are checked against the collection only; the factory is asked just
    // for plain names.
    if (!name.contains('/'))
        QVERIFY(CResourceFactory::pixmap(name, false).isNull());
}

void TestDiagImages::decodedOnce()
{
    const QImage first = CImageCollection::findImage(QStringLiteral("usb_connected.png"));
    QVERIFY(!first.isNull());
    // The count is read after the first lookup, so a decode done by that lookup is not counted
    // against the second.
    const int decoded = CImageCollection::decodedCount();
    const QImage second = CImageCollection::findImage(QStringLiteral("usb_connected.png"));
    QCOMPARE(CImageCollection::decodedCount(), decoded);
    // The same decoded picture, shared.
    QCOMPARE(second.cacheKey(), first.cacheKey());
}

void TestDiagImages::resourceFactoryFindsBuiltins()
{
    for (const char* name : {"info.png", "usb_small.png", "green.png", "corvaneLogoSmall.png"}) {
        const QPixmap pm = CResourceFactory::pixmap(QString::fromLatin1(name), false);
        QVERIFY2(!pm.isNull(), name);
        // Both sides are converted to ARGB32 first because QImage equality also compares formats,
        // and a QPixmap may convert back to a different format than the one decoded.
        QCOMPARE(pm.toImage().convertToFormat(QImage::Format_ARGB32),
                 CImageCollection::findImage(QString::fromLatin1(name)).convertToFormat(QImage::Format_ARGB32));
    }
}

QTEST_MAIN(TestDiagImages)
#include "tst_diagimages.moc"
