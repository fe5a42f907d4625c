/*
 * Tests CModuleVersion and the versionrecord helpers. These find a program's version data either
 * as a record embedded by the build, as in this test program, or as a Windows-style version block
 * placed anywhere in a file. The helpers in the anonymous namespace build such a block byte by
 * byte in little-endian order. vsNode writes each node's length, value length, type, UTF-16 key,
 * then its 4-byte aligned value and children; versionInfo nests the fixed part and the string and
 * translation tables under a root; and windowsFile hides the result inside seeded random bytes at
 * a chosen offset. The tests load each file and check the version text, the flag queries and
 * string lookups, including "not available" for files without a usable record.
 */
#include "platform/versionrecord/versionrecord.h"
#include "sources/qt/lib/io/cmoduleversion.h"
#include "sources/qt/lib/io/cregularfile.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Returns the low 16 bits of v as two bytes, least significant first; for example 0x1234 gives
// 0x34 then 0x12.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// Four little-endian bytes, built as the low half followed by the high half.
QByteArray le32(quint32 v)
{
    return le16(int(v & 0xFFFF)) + le16(int(v >> 16));
}

// Encodes s as UTF-16 little-endian with a terminating zero unit, so "AB" gives 6 bytes.
QByteArray utf16z(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        b += le16(c.unicode());
    return b + le16(0);
}

// Appends zero bytes until the size is a multiple of 4: a size of 38 grows to 40, and 40 stays as
// it is.
void pad4(QByteArray* b)
{
    while (b->size() % 4)
        b->append('\0');
}

// One node of a VS_VERSIONINFO tree.
QByteArray vsNode(const QString& key, int type, const QByteArray& value, int valueLength,
                  const QList<QByteArray>& children = {})
{
    // The total length is written as 0 here and patched at the end, once the value and children
    // are in place.
    QByteArray b = le16(0) + le16(valueLength) + le16(type) + utf16z(key);
    // The value starts on a 4-byte boundary after the header and the key.
    pad4(&b);
    b += value;
    for (const QByteArray& c : children) {
        // Each child also starts on a 4-byte boundary, with padding after the value or the
        // previous child.
        pad4(&b);
        b += c;
    }
    // The length covers the whole node including its children, but not any padding added after it
    // by a parent; only the low 16 bits are written.
    const QByteArray length = le16(b.size());
    b[0] = length[0];
    b[1] = length[1];
    return b;
}

QByteArray vsString(const QString& name, const QString& value)
{
    const QByteArray v = utf16z(value);
    // A string's value length counts UTF-16 units including the terminator: "5.1" is 8 bytes, so
    // its length is 4.
    return vsNode(name, 1, v, v.size() / 2);
}

// Fixed holds the fixed-part fields the cases vary. ms and ls each hold two version numbers, high
// 16 bits first, and the checks below read the flags 0x2, 0x8 and 0x20 as pre-release, private
// build and special build.
struct Fixed
{
    quint32 ms = 0;
    quint32 ls = 0;
    // Only flags that are also set in the mask count, as the row "flags outside the mask" shows.
    quint32 flagsMask = 0x3F;
    quint32 flags = 0;
    quint32 signature = 0xFEEF04BD;
};

QByteArray versionInfo(const Fixed& f, const QList<QPair<QString, QString>>& strings,
                       const QString& table = "040904b0")
{
    // Thirteen 32-bit words make 52 bytes, which is the value length passed for the root node
    // below; ms and ls are written twice, filling both version slots.
    QByteArray fixed = le32(f.signature) + le32(0x00010000) + le32(f.ms) + le32(f.ls) + le32(f.ms) + le32(f.ls)
                       + le32(f.flagsMask) + le32(f.flags) + le32(0x40004) + le32(1) + le32(0) + le32(0) + le32(0);
    QList<QByteArray> entries;
    for (const auto& s : strings)
        entries << vsString(s.first, s.second);
    // The table's key is its name; a name other than the default hides the entries from lookups
    // that name no table, as the "other table" row shows.
    const QByteArray sfi = vsNode("StringFileInfo", 1, {}, 0, {vsNode(table, 1, {}, 0, entries)});
    const QByteArray var = vsNode("VarFileInfo", 1, {}, 0, {vsNode("Translation", 0, le32(0x04b00409), 4)});
    // The root holds the fixed part as its value and places the translation node before the string
    // table.
    return vsNode("VS_VERSION_INFO", 0, fixed, 52, {var, sfi});
}

// A Windows-like executable: "MZ", some bytes, the version block at offset, more bytes.
QByteArray windowsFile(const QByteArray& block, int offset)
{
    QByteArray b("MZ");
    // A fixed seed makes the filler bytes the same on every run, so failures can be reproduced.
    QRandomGenerator rng(7);
    while (b.size() < offset)
        b.append(char(rng.bounded(256)));
    return b + block + QByteArray(300, '\x5A');
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // Succeeds only if the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Its address lies inside this program's code, which lets the test load by module address.
void dummyFunction() {}

} // namespace

class TestModuleVersion : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Each test starts as the diagnostics variant, because noRecord switches to the host-service
    // variant, which changes the text shown for a missing version.
    void init() { setProgramVariant(ProgramVariant::Diagnostics); }

    // The build's record of this program reads back with the build's numbers.
    void ownRecordFromTheBuild()
    {
        CModuleVersion own;
        QVERIFY(own.isLoaded());
        // A default-constructed CModuleVersion reads the running program and reports its path in
        // canonical form.
        QCOMPARE(own.fileName(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QCOMPARE(own.versionText(), QString(CV_BUILD_VERSION_TEXT));
        QCOMPARE(own.versionText(), QString("1.2.0.17"));
        QCOMPARE(own.majorVersion(), quint16(CV_BUILD_VERSION_MAJOR));
        QCOMPARE(own.minorVersion(), quint16(CV_BUILD_VERSION_MINOR));
        QCOMPARE(own.buildNumber(), quint16(CV_BUILD_VERSION_PATCH));
        QCOMPARE(own.versionPart(3), quint16(CV_BUILD_VERSION_BUILD));
        // Parts are indexed 0 to 3; any other index gives 0.
        QCOMPARE(own.versionPart(4), quint16(0));
        QCOMPARE(own.versionPart(-1), quint16(0));
        QVERIFY(own.isPreRelease());
        QVERIFY(!own.isPrivateBuild());
        QVERIFY(!own.isSpecialBuild());
        QCOMPARE(own.stringFileInfo("ProductName"), QString("Corvane 740"));
        QCOMPARE(own.stringFileInfo("FileDescription"), QString("version test"));
        // String names are matched here without regard to case.
        QCOMPARE(own.stringFileInfo("internalname"), QString("tst_cmoduleversion"));
        // Naming a table the record does not hold gives an empty string.
        QCOMPARE(own.stringFileInfo("ProductName", 0x0407, 0x04b0), QString());
        QCOMPARE(own.stringFileInfo("Missing"), QString());

        // The module holding an address is this program too.
        CModuleVersion byModule(QString("/nonexistent"));
        // Loading with an empty name and an address finds the module containing that address,
        // replacing the path given to the constructor.
        QVERIFY(byModule.load(QString(), reinterpret_cast<const void*>(&dummyFunction)));
        QCOMPARE(byModule.versionText(), QString("1.2.0.17"));
    }

    void windowsRecord_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("company");

        const QList<QPair<QString, QString>> strings{{"CompanyName", "Example Corp"}, {"FileVersion", "5.1"}};
        Fixed xp;
        // (5 << 16) | 1 puts 5 in the high half and 1 in the low half, read back as "5.1"; ls
        // likewise gives "2600.2180".
        xp.ms = (5u << 16) | 1;
        xp.ls = (2600u << 16) | 2180;
        QTest::newRow("aligned") << windowsFile(versionInfo(xp, strings), 0x400) << "5.1.2600.2180" << 0
                                 << "Example Corp";
        // An odd offset leaves the block off any 2- or 4-byte alignment in the file, and the scan
        // must still accept it.
        QTest::newRow("odd offset") << windowsFile(versionInfo(xp, strings), 0x401) << "5.1.2600.2180" << 0
                                    << "Example Corp";
        Fixed v;
        v.ms = (1u << 16) | 2;
        v.ls = 17;
        v.flags = 0x2 | 0x8 | 0x20;
        // 0x2 | 0x8 | 0x20 = 0x2A, and all three flags lie inside the default mask.
        QTest::newRow("1.2.0.17 all flags") << windowsFile(versionInfo(v, strings), 64) << "1.2.0.17" << 0x2A
                                            << "Example Corp";
        Fixed masked = v;
        masked.flagsMask = 0x8;
        // A mask of 0x8 keeps only the private-build flag out of 0x2A.
        QTest::newRow("flags outside the mask") << windowsFile(versionInfo(masked, strings), 64) << "1.2.0.17"
                                                << 0x8 << "Example Corp";
        // The key straddles the 1 MiB chunks of the scan.
        QTest::newRow("across a chunk") << windowsFile(versionInfo(xp, strings), 1024 * 1024 - 13)
                                        << "5.1.2600.2180" << 0 << "Example Corp";
        // The strings sit in a table the lookups below do not ask for, so CompanyName is empty
        // while the version still reads.
        QTest::newRow("other table") << windowsFile(versionInfo(xp, strings, "040704E4"), 64) << "5.1.2600.2180"
                                     << 0 << "";
        Fixed bad = xp;
        bad.signature = 0x12345678;
        // A wrong signature in the fixed part makes the whole record unusable.
        QTest::newRow("bad signature") << windowsFile(versionInfo(bad, strings), 64) << "not available" << 0 << "";
        QByteArray truncated = windowsFile(versionInfo(xp, strings), 64);
        // Keeping only 100 bytes after the offset cuts the block short of its own stated length.
        truncated.truncate(64 + 100);
        QTest::newRow("truncated block") << truncated << "not available" << 0 << "";
        // A root with value length 0 has no fixed part to read the version from.
        QByteArray noFixed = windowsFile(vsNode("VS_VERSION_INFO", 0, {}, 0), 64);
        QTest::newRow("no fixed part") << noFixed << "not available" << 0 << "";
    }
    void windowsRecord()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QFETCH(int, flags);
        QFETCH(QString, company);
        const QString path = m_dir.filePath("win.exe");
        QVERIFY(writeFile(path, content));
        CModuleVersion v(path);
        QCOMPARE(v.versionText(), text);
        // isLoaded follows the version text: it is false exactly when the text is "not available".
        QCOMPARE(v.isLoaded(), text != "not available");
        QCOMPARE(v.isPreRelease(), bool(flags & 0x2));
        QCOMPARE(v.isPrivateBuild(), bool(flags & 0x8));
        QCOMPARE(v.isSpecialBuild(), bool(flags & 0x20));
        QCOMPARE(v.stringFileInfo("CompanyName"), company);
    }

    // The query text is cut to 79 characters before it is looked up.
    void stringQueryIsCut()
    {
        const QString stored(54, QLatin1Char('n'));
        Fixed f;
        f.ms = 1u << 16;
        const QString path = m_dir.filePath("cut.exe");
        QVERIFY(writeFile(path, windowsFile(versionInfo(f, {{stored, "value"}}), 64)));
        CModuleVersion v(path);
        QCOMPARE(v.stringFileInfo(stored), QString("value"));
        // A longer query that starts with the stored name still finds it, while a shorter one does
        // not.
        QCOMPARE(v.stringFileInfo(stored + "tail"), QString("value"));
        QCOMPARE(v.stringFileInfo(stored.left(53)), QString());
    }

    // Only a bounded prefix of a file is scanned.
    void recordBeyondTheScannedPrefix()
    {
        Fixed f;
        f.ms = (3u << 16) | 4;
        const QByteArray block = versionInfo(f, {});
        // One offset places the block wholly inside the scanned prefix with 8 bytes to spare; the
        // other places it 16 bytes past the prefix's end.
        for (qint64 offset : {versionrecord::kMaxScannedPrefix - qint64(block.size()) - 8,
                              versionrecord::kMaxScannedPrefix + 16}) {
            const QString path = m_dir.filePath("sparse.exe");
            QFile::remove(path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("MZ");
            // Seeking past the end before writing leaves a zero-filled gap, so a file larger than
            // the prefix is made from two small writes.
            QVERIFY(file.seek(offset));
            file.write(block);
            file.close();
            CModuleVersion v(path);
            QCOMPARE(v.isLoaded(), offset < versionrecord::kMaxScannedPrefix);
            QCOMPARE(v.versionText(), v.isLoaded() ? QString("3.4.0.0") : QString("not available"));
        }
    }

    void noRecord_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("directory") << "directory";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
        QTest::newRow("elf without record") << "elf";
        QTest::newRow("truncated elf") << "truncated elf";
    }
    void noRecord()
    {
        QFETCH(QString, kind);
        QString path = m_dir.filePath("norecord-" + kind);
        if (kind == "text") {
            QVERIFY(writeFile(path, "just some text VS_VERSION_INFO\n"));
        } else if (kind == "empty") {
            QVERIFY(writeFile(path, QByteArray()));
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            // A FIFO with no writer blocks a plain open for reading, so this row makes sure load
            // still returns.
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "device") {
            // /dev/zero never reaches an end, so load can only return if its read is bounded.
            path = "/dev/zero";
        } else if (kind == "elf") {
            // This row uses a real ELF library without a record of this kind and is skipped when
            // the Qt 5 core library is not at that path.
            path = QLibraryInfo::location(QLibraryInfo::LibrariesPath) + "/libQt5Core.so.5";
            if (!QFileInfo(path).isFile())
                QSKIP("no Qt core library file to read");
        } else if (kind == "truncated elf") {
            QFile self(QCoreApplication::applicationFilePath());
            QVERIFY(self.open(QIODevice::ReadOnly));
            // The first 200 bytes of this program keep the start of its ELF data but cut off
            // everything after it.
            QVERIFY(writeFile(path, self.read(200)));
        }
        CModuleVersion v;
        // v first loads the running program, so the failed load below must also clear that earlier
        // result.
        QVERIFY(v.isLoaded());
        QVERIFY(!v.load(path));
        QVERIFY(!v.isLoaded());
        QCOMPARE(v.versionText(), QString("not available"));
        QCOMPARE(v.majorVersion(), quint16(0));
        QCOMPARE(v.versionPart(3), quint16(0));
        QVERIFY(!v.isPreRelease());
        QCOMPARE(v.stringFileInfo("ProductName"), QString());
        setProgramVariant(ProgramVariant::HostService);
        QCOMPARE(v.versionText(path), QString("0.0.0.0"));
    }

    void loadingAnotherFileReplacesTheFirst()
    {
        Fixed f;
        f.ms = (9u << 16) | 8;
        f.ls = (7u << 16) | 6;
        const QString win = m_dir.filePath("again.exe");
        const QString text = m_dir.filePath("again.txt");
        QVERIFY(writeFile(win, windowsFile(versionInfo(f, {}), 64)));
        QVERIFY(writeFile(text, "nothing"));
        CModuleVersion v;
        QCOMPARE(v.versionText(win), QString("9.8.7.6"));
        // A failed load also clears the flags of the file loaded before it.
        QCOMPARE(v.versionText(text), QString("not available"));
        QVERIFY(!v.isPreRelease());
        QCOMPARE(v.versionText(win), QString("9.8.7.6"));
        // Loading through versionText(path) also updates fileName().
        QCOMPARE(v.fileName(), win);
    }

    void embeddedRecordParsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("version");
        const QByteArray head("CV-VERSION-RECORD 1\n");
        // A record is a magic line, then key=value lines, then a closing "end" line.
        QTest::newRow("minimal") << head + "fileversion=1.2.3.4\nend\n" << true << "1.2.3.4";
        QTest::newRow("unknown keys skipped") << head + "future=x\nfileversion=0.0.0.1\nend\n" << true << "0.0.0.1";
        QTest::newRow("no end") << head + "fileversion=1.2.3.4\n" << false << "";
        QTest::newRow("no version") << head + "fileflags=2\nend\n" << false << "";
        QTest::newRow("three parts") << head + "fileversion=1.2.3\nend\n" << false << "";
        // Each of the four parts must fit in 16 bits, so 65536 is rejected.
        QTest::newRow("part too big") << head + "fileversion=1.2.3.65536\nend\n" << false << "";
        QTest::newRow("negative part") << head + "fileversion=1.-2.3.4\nend\n" << false << "";
        QTest::newRow("bad flags") << head + "fileversion=1.2.3.4\nfileflags=zz\nend\n" << false << "";
        // A malformed line of a known kind rejects the whole record, not just that line.
        QTest::newRow("bad string line") << head + "fileversion=1.2.3.4\nstring 0409 X=y\nend\n" << false << "";
        QTest::newRow("line without =") << head + "fileversion=1.2.3.4\ngarbage\nend\n" << false << "";
        QTest::newRow("wrong magic") << QByteArray("CV-VERSION-RECORD 2\nfileversion=1.2.3.4\nend\n") << false << "";
        QTest::newRow("too large") << head + "fileversion=1.2.3.4\n" + QByteArray(9000, 'x') + "\nend\n" << false
                                   << "";
    }
    void embeddedRecordParsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QString, version);
        VersionRecord r;
        QCOMPARE(versionrecord::parseEmbedded(text, &r), valid);
        if (valid)
            QCOMPARE(QString("%1.%2.%3.%4")
                             .arg(r.fileVersionMS >> 16)
                             .arg(r.fileVersionMS & 0xFFFF)
                             .arg(r.fileVersionLS >> 16)
                             .arg(r.fileVersionLS & 0xFFFF),
                     version);
    }

    void elfSections()
    {
        CRegularFile self(QCoreApplication::applicationFilePath());
        QVERIFY(self.isOpen());
        QByteArray data;
        // The test program is built with its record in a section of this name.
        QVERIFY(versionrecord::findElfSection(self, ".cv_version", &data));
        QVERIFY(data.startsWith("CV-VERSION-RECORD 1\n"));
        QVERIFY(!versionrecord::findElfSection(self, ".cv_nothing", &data));
        // The literal is split so the hex escape ends after 7f and does not swallow the following
        // E; the wrong fourth magic byte fails the header check.
        ByteArraySource notElf(QByteArray("\x7f" "ELX") + QByteArray(100, '\0'));
        QVERIFY(!versionrecord::findElfSection(notElf, ".cv_version", &data));
    }

    // Garbage around the key must neither crash nor read out of bounds.
    void garbageAroundTheKey()
    {
        QRandomGenerator rng(1234);
        const QByteArray key = utf16z("VS_VERSION_INFO");
        // Two hundred rounds with a fixed seed give the same inputs on each run.
        for (int round = 0; round < 200; ++round) {
            QByteArray data(int(rng.bounded(40, 400)), '\0');
            for (char& c : data)
                c = char(rng.bounded(256));
            // The key is inserted at a random position, so it can sit at the start, at the end or
            // anywhere between.
            const int at = int(rng.bounded(data.size()));
            data = data.left(at) + key + data.mid(at);
            ByteArraySource source(data);
            VersionRecord r;
            versionrecord::find(source, &r);
            // Starting up to 6 bytes before the key gives the parser a node header made of random
            // bytes wherever there is room for one.
            versionrecord::parseVsVersionInfo(data.mid(qMax(0, at - 6)), &r);
        }
    }

    void regularFileReads()
    {
        const QString path = m_dir.filePath("bytes.bin");
        QVERIFY(writeFile(path, "0123456789"));
        CRegularFile f(path);
        QVERIFY(f.isOpen());
        QCOMPARE(f.size(), qint64(10));
        // readAt returns fewer bytes when the range runs past the end, and none at or after the
        // end or at a negative offset.
        QCOMPARE(f.readAt(8, 100), QByteArray("89"));
        QCOMPARE(f.readAt(10, 1), QByteArray());
        QCOMPARE(f.readAt(-1, 1), QByteArray());
        QByteArray all;
        QString error;
        // The size limit is inclusive: 10 bytes read with a limit of 10 and fail with a limit of
        // 9.
        QVERIFY(CRegularFile::readAll(path, 10, &all, &error));
        QCOMPARE(all, QByteArray("0123456789"));
        QVERIFY(!CRegularFile::readAll(path, 9, &all, &error));
        QCOMPARE(error, QString("file too large"));
    }
};

QTEST_GUILESS_MAIN(TestModuleVersion)
#include "tst_cmoduleversion.moc"
