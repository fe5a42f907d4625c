/*
 * Checks each program listed, colon-separated, in CV_PROGRAM_FILES for the build's version record:
 * its version text must equal CV_EXPECTED_VERSION, and its InternalName must be the program's file
 * name. When no programs are listed, a single "none" row is added so the test skips instead of
 * running with no data.
 */
#include "sources/qt/lib/io/cmoduleversion.h"

#include <QFileInfo>
#include <QtTest>

// cv740srv and diagnostics carry the version record of the build: reading it
// back gives the build's four numbers.
class TestProgramVersions : public QObject
{
    Q_OBJECT

private slots:
    void programsCarryTheBuildVersion_data()
    {
        QTest::addColumn<QString>("file");
        // Empty parts, such as those from a doubled or trailing colon, are dropped.
        const QStringList files = QString::fromLocal8Bit(qgetenv("CV_PROGRAM_FILES")).split(':', Qt::SkipEmptyParts);
        for (const QString& f : files)
            QTest::newRow(qPrintable(QFileInfo(f).fileName())) << f;
        if (files.isEmpty())
            QTest::newRow("none") << QString();
    }
    void programsCarryTheBuildVersion()
    {
        QFETCH(QString, file);
        if (file.isEmpty())
            QSKIP("no program target in this build");
        if (!QFileInfo(file).isFile())
            QSKIP("program not built yet");
        const QString expected = QString::fromLocal8Bit(qgetenv("CV_EXPECTED_VERSION"));
        // An unset CV_EXPECTED_VERSION fails the test here rather than passing an empty
        // comparison.
        QVERIFY(!expected.isEmpty());
        CModuleVersion version(file);
        QVERIFY2(version.isLoaded(), "no version record: the program target must call cv_embed_version()");
        QCOMPARE(version.versionText(), expected);
        QCOMPARE(version.stringFileInfo("InternalName"), QFileInfo(file).fileName());
    }
};

QTEST_GUILESS_MAIN(TestProgramVersions)
#include "tst_programversions.moc"
