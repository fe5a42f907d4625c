/*
 * Tests how CResourceFactory turns an image name into a pixmap or image. Each case writes small
 * PNG files of known widths into a temporary directory, sets the file search paths, then checks
 * the width of what comes back, so the width tells which source answered. init resets the search
 * paths to none and the built-in prefix to ":/images/" before every test function, so settings
 * from one test do not carry into the next. The cases expect three things: a file named directly
 * wins when file lookup is asked for or the name is absolute; search paths are tried in order
 * before the built-in collection; and built-in names must match case exactly.
 */
#include "sources/qt/lib/framework/cresourcefactory.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

// The compiled-in collection of this test holds "builtin.png" (4 x 3).
class TestResourceFactory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes a blue PNG of the given width and height 1 below the temporary directory, creating
    // any missing subdirectories first. It returns the full path, or an empty string when saving
    // fails, which callers check with isEmpty.
    QString makeImage(const QString& relative, int width)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(width, 1, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return image.save(path, "PNG") ? path : QString();
    }

private slots:
    void init()
    {
        CResourceFactory::setFilePaths({});
        CResourceFactory::setBuiltinPrefixes({":/images/"});
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tryFileFirst");
        QTest::addColumn<QStringList>("searchPaths"); // relative to the test directory
        QTest::addColumn<int>("width");               // 0: null pixmap
        QTest::newRow("built-in") << "builtin.png" << false << QStringList{} << 4;
        // Built-in names are matched case-sensitively: "Builtin.png" finds nothing even though
        // "builtin.png" exists.
        QTest::newRow("built-in, exact case") << "Builtin.png" << false << QStringList{} << 0;
        QTest::newRow("file first, no such file") << "builtin.png" << true << QStringList{} << 4;
        // "@" stands for the temporary directory and is replaced in lookup before the call, so
        // this row names an absolute path.
        QTest::newRow("file first, file") << "@/files/one.png" << true << QStringList{} << 11;
        QTest::newRow("absolute file without file step") << "@/files/one.png" << false << QStringList{} << 11;
        // The file "shadow/builtin.png" (width 7) hides the built-in one (width 4), so a search
        // path is consulted before the built-in collection.
        QTest::newRow("search path before built-in") << "builtin.png" << false << QStringList{"shadow"} << 7;
        // only.png exists only in the second path, so width 5 shows the search goes on past the
        // first path; the trailing slash of "more/" must still join correctly.
        QTest::newRow("second search path") << "only.png" << false << QStringList{"files", "more/"} << 5;
        QTest::newRow("unknown") << "nothing.png" << true << QStringList{"files"} << 0;
        QTest::newRow("empty name") << "" << true << QStringList{"files"} << 0;
    }
    void lookup()
    {
        QFETCH(QString, name);
        QFETCH(bool, tryFileFirst);
        QFETCH(QStringList, searchPaths);
        QFETCH(int, width);
        // All three files are written in every row, so each row's width identifies which of them,
        // or the 4-pixel built-in, was returned.
        QVERIFY(!makeImage("files/one.png", 11).isEmpty());
        QVERIFY(!makeImage("shadow/builtin.png", 7).isEmpty());
        QVERIFY(!makeImage("more/only.png", 5).isEmpty());
        QStringList paths;
        for (const QString& p : searchPaths)
            paths << m_dir.filePath(p);
        CResourceFactory::setFilePaths(paths);
        // For example "@/files/one.png" becomes the temporary directory's path followed by
        // "/files/one.png".
        const QString full = name.startsWith('@') ? m_dir.path() + name.mid(1) : name;
        const QPixmap pm = CResourceFactory::pixmap(full, tryFileFirst);
        QCOMPARE(pm.isNull(), width == 0);
        if (width)
            QCOMPARE(pm.width(), width);
    }

    void imageComesFromTheImageSource()
    {
        QCOMPARE(CResourceFactory::image("builtin.png").size(), QSize(4, 3));
        QVERIFY(CResourceFactory::image("nothing.png").isNull());
        // With the prefix changed, the compiled-in image is no longer found, so image() looks
        // built-in names up below the configured prefixes.
        CResourceFactory::setBuiltinPrefixes({":/other/"});
        QVERIFY(CResourceFactory::image("builtin.png").isNull());
    }

    void notAnImage()
    {
        const QString path = m_dir.filePath("text.png");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image");
        f.close();
        // The file does not load: the built-in image of that name is not there either.
        QVERIFY(CResourceFactory::pixmap(path, true).isNull());
        // The same unreadable file reached through a search path also yields a null pixmap.
        CResourceFactory::setFilePaths({m_dir.path()});
        QVERIFY(CResourceFactory::pixmap("text.png", false).isNull());
    }
};

QTEST_MAIN(TestResourceFactory)
#include "tst_cresourcefactory.moc"
