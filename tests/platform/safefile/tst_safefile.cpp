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

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Directory syncs seen through the test hook: the directory, and the content
// the watched file had at that moment (null when it was not there).
struct DirectorySync
{
    QString directory;
    QByteArray watched;
};
QList<DirectorySync> g_syncs;
QString g_watched;
QString g_failDirectory; // a sync of this directory fails with EIO

int recordDirectorySync(const QString& directory)
{
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    g_syncs.append({canonical, QFile::exists(g_watched) ? readAll(g_watched) : QByteArray()});
    return canonical == g_failDirectory ? EIO : 0;
}

struct FileAttributes
{
    uint uid = 0;
    uint gid = 0;
    uint mode = 0; // permission bits
};

bool attributesOf(const QString& path, FileAttributes* attributes)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *attributes = {st.st_uid, st.st_gid, uint(st.st_mode & 07777)};
    return true;
}

bool setAttributes(const QString& path, const FileAttributes& attributes)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), attributes.uid, attributes.gid) == 0
           && ::chmod(name.constData(), attributes.mode) == 0;
}

QByteArray describe(const FileAttributes& a)
{
    return QByteArray::number(a.uid) + ':' + QByteArray::number(a.gid) + ' ' + QByteArray::number(a.mode, 8);
}

// Whether a user who is neither owner nor in the group may search every
// folder from the root down to dir; unreachable names the first that he may not.
bool reachableByOthers(const QString& dir, QString* unreachable)
{
    QString path = QFileInfo(dir).canonicalFilePath();
    for (; !path.isEmpty(); path = path == QLatin1String("/") ? QString() : QFileInfo(path).path()) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
            *unreachable = path;
            return false;
        }
    }
    return true;
}

// A child process with the user and group ids of "nobody" (65534): it may not
// give a file to another owner.
class UnprivilegedProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        ::setgroups(0, nullptr);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(120);
    }
};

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
    void newNameIsSyncedInItsDirectory_data();
    void newNameIsSyncedInItsDirectory();
    void failedDirectorySyncFailsTheSave_data();
    void failedDirectorySyncFailsTheSave();
    void ownerGroupAndModeOfTheResult_data();
    void ownerGroupAndModeOfTheResult();
    void saveSucceedsWhereTheOwnerCannotBeKept();

    void cleanup()
    {
        CSafeFile::setDirectorySyncHook(nullptr);
        g_syncs.clear();
        g_watched.clear();
        g_failDirectory.clear();
    }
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

// A new name in a directory survives a power cut only once the directory is
// synced: after the rename of a write or copy, and after an append that made
// the file.
void TestSafeFile::newNameIsSyncedInItsDirectory_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("old");  // the target before (null: none)
    QTest::addColumn<bool>("syncs");      // the target's directory is synced

    QTest::newRow("write, new file") << "write" << QByteArray() << true;
    QTest::newRow("write over a file") << "write" << QByteArray("old") << true;
    QTest::newRow("copy, new file") << "copy" << QByteArray() << true;
    QTest::newRow("copy over a file") << "copy" << QByteArray("old") << true;
    QTest::newRow("append, new file") << "append" << QByteArray() << true;
    // The name was there already: only the file itself is synced.
    QTest::newRow("append to a file") << "append" << QByteArray("old") << false;
}

namespace {

// dir/sub, its target with the old content (none when null), and dir/source
// with the new content.
bool prepareSave(const QString& dir, const QString& target, const QByteArray& old)
{
    return QDir().mkdir(dir + "/sub") && (old.isNull() || writePlain(target, old))
           && writePlain(dir + "/source", "new");
}

// "new" saved into target by a write, a copy of dir/source or an append.
bool saveBy(const QString& operation, const QString& dir, const QString& target, QString* error = nullptr)
{
    if (operation == "write")
        return CSafeFile::writeFile(target, "new", error);
    if (operation == "copy")
        return CSafeFile::copyFile(dir + "/source", target, error);
    return CSafeFile::appendToFile(target, "new", error);
}

} // namespace

void TestSafeFile::newNameIsSyncedInItsDirectory()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, old);
    QFETCH(bool, syncs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("sub/target");
    QVERIFY(prepareSave(dir.path(), target, old));
    g_watched = target;
    CSafeFile::setDirectorySyncHook(recordDirectorySync);

    const bool ok = saveBy(operation, dir.path(), target);
    QVERIFY(ok);

    const QString directory = QFileInfo(dir.filePath("sub")).canonicalFilePath();
    QList<QByteArray> seen;
    for (const DirectorySync& sync : g_syncs) {
        if (sync.directory == directory)
            seen << sync.watched;
    }
    if (!syncs) {
        QVERIFY(seen.isEmpty());
        return;
    }
    // Synced once, after the new content had its name.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first(), operation == "append" ? old + "new" : QByteArray("new"));
}

void TestSafeFile::failedDirectorySyncFailsTheSave_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("after"); // the target afterwards (null: none)

    // A new file whose name may not survive is taken away again.
    QTest::newRow("write, new file") << "write" << QByteArray() << QByteArray();
    QTest::newRow("copy, new file") << "copy" << QByteArray() << QByteArray();
    QTest::newRow("append, new file") << "append" << QByteArray() << QByteArray();
    // The rename has replaced the old file: the new content stays, but the
    // save is reported as failed.
    QTest::newRow("write over a file") << "write" << QByteArray("old") << QByteArray("new");
}

void TestSafeFile::failedDirectorySyncFailsTheSave()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("sub/target");
    QVERIFY(prepareSave(dir.path(), target, old));
    g_failDirectory = QFileInfo(dir.filePath("sub")).canonicalFilePath();
    CSafeFile::setDirectorySyncHook(recordDirectorySync);

    QString error;
    const bool ok = saveBy(operation, dir.path(), target, &error);
    QVERIFY(!ok);
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EIO)));
    if (after.isNull())
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(readAll(target), after);
    QCOMPARE(entries(dir.filePath("sub")), after.isNull() ? QStringList() : QStringList{"target"});
}

// A replaced file keeps its owner, group and mode; a copy takes those of its
// source (the owner and group as far as the process may give them).
void TestSafeFile::ownerGroupAndModeOfTheResult_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("oldTarget");
    QTest::addColumn<uint>("uid");  // of the old target, or of the copy's source
    QTest::addColumn<uint>("gid");
    QTest::addColumn<uint>("mode");

    const uint me = ::geteuid();
    const uint myGroup = ::getegid();
    QTest::newRow("write: private file of another user") << "write" << true << 65534u << 65534u << 0600u;
    QTest::newRow("write: group-readable, other group") << "write" << true << me << 65534u << 0640u;
    QTest::newRow("write: own file, group-writable") << "write" << true << me << myGroup << 0660u;
    QTest::newRow("copy: new file, group-readable source") << "copy" << false << me << 65534u << 0640u;
    QTest::newRow("copy: over a world-readable file") << "copy" << true << me << myGroup << 0600u;
    QTest::newRow("copy: source of another user") << "copy" << false << 65534u << 65534u << 0600u;
}

void TestSafeFile::ownerGroupAndModeOfTheResult()
{
    QFETCH(QString, operation);
    QFETCH(bool, oldTarget);
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(uint, mode);
    if (::geteuid() != 0 && (uid != ::geteuid() || gid != ::getegid()))
        QSKIP("Giving a file to another owner or group needs root");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("target");
    const QString source = dir.filePath("source");
    FileAttributes expected{uid, gid, mode};
    bool ok = false;
    if (operation == "write") {
        QVERIFY(writePlain(target, "old"));
        QVERIFY(setAttributes(target, expected));
        ok = CSafeFile::writeFile(target, "new");
    } else {
        QVERIFY(writePlain(source, "new"));
        QVERIFY(setAttributes(source, expected));
        if (oldTarget) {
            QVERIFY(writePlain(target, "old"));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        }
        ok = CSafeFile::copyFile(source, target);
    }
    QVERIFY(ok);
    QCOMPARE(readAll(target), QByteArray("new"));
    FileAttributes result;
    QVERIFY(attributesOf(target, &result));
    QCOMPARE(describe(result), describe(expected));
}

// A process that may not give files away still saves: the file becomes its
// own and keeps its mode.
void TestSafeFile::saveSucceedsWhereTheOwnerCannotBeKept()
{
    if (::geteuid() != 0)
        QSKIP("Running the writer as another user needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    // The other user gets a copy of the writer beside its target: the build
    // tree may lie in a folder only its owner may enter.
    QString unreachable;
    if (!reachableByOthers(dir.path(), &unreachable))
        QSKIP(qPrintable(QStringLiteral("Another user cannot enter %1, where the test writes").arg(unreachable)));
    const QString program = dir.filePath("safefilechild");
    QVERIFY(QFile::copy(QStringLiteral(SAFEFILE_CHILD), program));
    QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const QString target = dir.filePath("target.cfg");
    QVERIFY(writePlain(target, "old"));
    QVERIFY(setAttributes(target, {0, 0, 0646}));

    UnprivilegedProcess child;
    child.start(program, {"write", target, "100"});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    QCOMPARE(readAll(target), pattern(100));
    FileAttributes result;
    QVERIFY(attributesOf(target, &result));
    QCOMPARE(describe(result), describe({65534, 65534, 0646}));
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
