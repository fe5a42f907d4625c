// The whole-file writer: a file is replaced completely or left as it was,
// also when the disk fills up in the middle of the write or only in the final
// flush (a child process with a lowered file size limit).

#include "filesizelimit.h"

#include "platform/safefile/csafefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The bytes safefilechild writes.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheWholeFile_data();
    void replacesTheWholeFile();
    void failureLeavesTheTargetAsItWas_data();
    void failureLeavesTheTargetAsItWas();
    void cancelledOrAbandonedSaveKeepsTheOldFile();
    void copyAndAppend();
    void nonRegularFilesAreRefusedWithoutBlocking();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
};

void TestSafeFile::replacesTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("new file") << QByteArray() << QByteArray("<configuration/>\n");
    QTest::newRow("shorter over longer") << pattern(5000) << QByteArray("x");
    QTest::newRow("empty content") << QByteArray("old") << QByteArray("");
    QTest::newRow("several buffers") << QByteArray("old") << pattern(300000);
}

void TestSafeFile::replacesTheWholeFile()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("file.cfg");
    if (!old.isNull())
        QVERIFY(writePlain(target, old));

    QString error = "untouched";
    QVERIFY(CSafeFile::writeFile(target, content, &error));
    QCOMPARE(error, QString("untouched"));
    QCOMPARE(readAll(target), content);
    QCOMPARE(entries(dir.path()), QStringList{"file.cfg"});
}

void TestSafeFile::failureLeavesTheTargetAsItWas_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing directory") << "missing";
    QTest::newRow("target is a directory") << "directory";
}

void TestSafeFile::failureLeavesTheTargetAsItWas()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString target;
    if (kind == "missing") {
        target = dir.filePath("nowhere/file.cfg");
    } else {
        target = dir.filePath("file.cfg");
        QVERIFY(QDir().mkdir(target));
    }
    QString error;
    QVERIFY(!CSafeFile::writeFile(target, "content", &error));
    QVERIFY(!error.isEmpty());
    QTemporaryDir sourceDir;
    QVERIFY(sourceDir.isValid());
    QVERIFY(writePlain(sourceDir.filePath("source"), "content"));
    error.clear();
    QVERIFY(!CSafeFile::copyFile(sourceDir.filePath("source"), target, &error));
    QVERIFY(!error.isEmpty());
    if (kind == "missing")
        QVERIFY(entries(dir.path()).isEmpty());
    else
        QVERIFY(QFileInfo(target).isDir());
}

void TestSafeFile::cancelledOrAbandonedSaveKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("file.cfg");
    QVERIFY(writePlain(target, "old content"));
    {
        CSafeFile file(target);
        QVERIFY(file.open());
        QVERIFY(file.write(pattern(100000)));
        file.cancel();
        QVERIFY(!file.commit());
    }
    {
        CSafeFile file(target);
        QVERIFY(file.open());
        QVERIFY(file.write(QByteArray("half")));
        // Goes out of scope without a commit.
    }
    QCOMPARE(readAll(target), QByteArray("old content"));
    QCOMPARE(entries(dir.path()), QStringList{"file.cfg"});
}

void TestSafeFile::copyAndAppend()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath("source");
    const QString target = dir.filePath("target");
    QVERIFY(writePlain(source, pattern(70000)));
    QVERIFY(writePlain(target, "old"));
    QVERIFY(CSafeFile::copyFile(source, target));
    QCOMPARE(readAll(target), pattern(70000));

    const QString log = dir.filePath("lines");
    QVERIFY(CSafeFile::appendToFile(log, "one\n"));
    QVERIFY(CSafeFile::appendToFile(log, "two\n"));
    QCOMPARE(readAll(log), QByteArray("one\ntwo\n"));
    QString error;
    QVERIFY(!CSafeFile::copyFile(dir.filePath("missing"), target, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(target), pattern(70000));
}

void TestSafeFile::nonRegularFilesAreRefusedWithoutBlocking()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString target = dir.filePath("target");
    QVERIFY(writePlain(target, "old"));

    QElapsedTimer timer;
    timer.start();
    QString error;
    QVERIFY(!CSafeFile::copyFile(fifo, target, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!CSafeFile::appendToFile(fifo, "line\n", &error));
    QVERIFY(!CSafeFile::appendToFile(dir.path(), "line\n", &error));
    QCOMPARE(readAll(target), QByteArray("old"));
    QCOMPARE(entries(dir.path()), (QStringList{"fifo", "target"}));
}

void TestSafeFile::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("size");       // bytes written, or the copy source's size
    QTest::addColumn<QByteArray>("old"); // the target before
    QTest::addColumn<bool>("fits");

    const QByteArray old = "old content that must survive\n";
    // The limit is 4096 bytes. A small file is buffered whole: the disk is
    // found full only when the last bytes are flushed before the rename.
    QTest::newRow("write: full in the final flush") << "write" << 5000 << old << false;
    QTest::newRow("write: full in a write") << "write" << 400000 << old << false;
    QTest::newRow("write: full, no old file") << "write" << 5000 << QByteArray() << false;
    QTest::newRow("write: up to the limit") << "write" << 4096 << old << true;
    QTest::newRow("stream: full in the final flush") << "stream" << 5000 << old << false;
    QTest::newRow("stream: full in a write") << "stream" << 100000 << old << false;
    QTest::newRow("copy: full") << "copy" << 5000 << old << false;
    QTest::newRow("copy: fits") << "copy" << 3000 << old << true;
    QTest::newRow("append: cut back") << "append" << 200 << pattern(4000) << false;
    QTest::newRow("append: fits") << "append" << 96 << pattern(4000) << true;
}

void TestSafeFile::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, operation);
    QFETCH(int, size);
    QFETCH(QByteArray, old);
    QFETCH(bool, fits);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("target.cfg");
    if (!old.isNull())
        QVERIFY(writePlain(target, old));
    QStringList arguments{operation, target, QString::number(size)};
    const QString source = dir.filePath("source.cfg");
    if (operation == "copy") {
        QVERIFY(writePlain(source, pattern(size)));
        arguments = QStringList{operation, source, target};
    }
    const QStringList before = entries(dir.path());

    FileSizeLimitedProcess child(4096);
    child.start(QStringLiteral(SAFEFILE_CHILD), arguments);
    QVERIFY(child.waitForFinished(60000));
    const QByteArray stderrText = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), fits ? 0 : 1);

    if (fits) {
        QCOMPARE(readAll(target), operation == "append" ? old + pattern(size) : pattern(size));
    } else {
        QVERIFY2(stderrText.contains("too large"), stderrText.constData());
        if (old.isNull())
            QVERIFY(!QFile::exists(target));
        else
            QCOMPARE(readAll(target), old);
    }
    // No temporary file is left behind.
    QStringList after = before;
    if (old.isNull() && fits)
        after << "target.cfg";
    after.sort();
    QCOMPARE(entries(dir.path()), after);
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
