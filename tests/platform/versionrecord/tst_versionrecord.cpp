// Version records of hostile files: every header field that gives an offset,
// a size or a count is checked against the file before it is used, so a
// crafted file gives "no version" (or the record it really holds), never a
// read outside the file, a wrapped size or an endless loop. The host service
// reads such files for any path a diagnostics client names.

#include "platform/versionrecord/versionrecord.h"
#include "sources/qt/lib/io/cmoduleversion.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void put(QByteArray* b, int pos, int size, quint64 value, bool bigEndian)
{
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (bigEndian ? size - 1 - i : i);
        (*b)[pos + i] = char((value >> shift) & 0xFF);
    }
}

const QByteArray Record = "CV-VERSION-RECORD 1\nfileversion=4.3.2.1\nend\n";

// A small ELF file: the header, the section names, the record, then the
// section table (null, ".shstrtab", ".cv_version"). Fields can be changed
// afterwards by name.
class Elf
{
public:
    enum Field { Shoff, Shentsize, Shnum, Shstrndx };
    enum SectionField { Name, Type, Offset, Size, Link };

    Elf(bool is64, bool bigEndian) : m_is64(is64), m_be(bigEndian)
    {
        const int headerSize = is64 ? 64 : 52;
        m_bytes = QByteArray(headerSize, '\0');
        m_bytes.replace(0, 4, "\x7f" "ELF");
        m_bytes[4] = char(is64 ? 2 : 1);
        m_bytes[5] = char(bigEndian ? 2 : 1);
        m_bytes[6] = 1;
        const QByteArray names("\0.shstrtab\0.cv_version\0", 23);
        m_namesAt = m_bytes.size();
        m_bytes += names;
        m_recordAt = m_bytes.size();
        m_bytes += Record;
        while (m_bytes.size() % 8)
            m_bytes.append('\0');
        m_tableAt = m_bytes.size();
        m_bytes += QByteArray(3 * entrySize(), '\0');
        set(Shoff, quint64(m_tableAt));
        set(Shentsize, quint64(entrySize()));
        set(Shnum, 3);
        set(Shstrndx, 1);
        setSection(1, Name, 1);
        setSection(1, Type, 3); // SHT_STRTAB
        setSection(1, Offset, quint64(m_namesAt));
        setSection(1, Size, quint64(names.size()));
        setSection(2, Name, 11);
        setSection(2, Type, 1); // SHT_PROGBITS
        setSection(2, Offset, quint64(m_recordAt));
        setSection(2, Size, quint64(Record.size()));
    }

    int entrySize() const { return m_is64 ? 64 : 40; }
    int size() const { return m_bytes.size(); }
    int recordAt() const { return m_recordAt; }
    int namesAt() const { return m_namesAt; }
    QByteArray bytes() const { return m_bytes; }

    Elf& set(Field f, quint64 value)
    {
        static const int at64[] = {0x28, 0x3A, 0x3C, 0x3E};
        static const int at32[] = {0x20, 0x2E, 0x30, 0x32};
        const int size = f == Shoff ? (m_is64 ? 8 : 4) : 2;
        put(&m_bytes, m_is64 ? at64[f] : at32[f], size, value, m_be);
        return *this;
    }
    Elf& setSection(int index, SectionField f, quint64 value)
    {
        static const int at64[] = {0, 4, 24, 32, 40};
        static const int at32[] = {0, 4, 16, 20, 24};
        const int size = (f == Offset || f == Size) && m_is64 ? 8 : 4;
        put(&m_bytes, m_tableAt + index * entrySize() + (m_is64 ? at64[f] : at32[f]), size, value, m_be);
        return *this;
    }
    Elf& truncate(int size)
    {
        m_bytes.truncate(size);
        return *this;
    }

private:
    bool m_is64;
    bool m_be;
    QByteArray m_bytes;
    int m_namesAt = 0;
    int m_recordAt = 0;
    int m_tableAt = 0;
};

// The file of the report: 128 bytes whose section count comes from section
// header 0 (2^58 sections of 64 bytes), so the table's size wraps to 0.
const char* const ShnumWrapHex =
    "7f454c4602010100000000000000000000000000000000000000000000000000"
    "0000000000000000400000000000000000000000000000000000400000000100"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000004000000000000000000000000000000000000000000000000";

QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    put(&b, 0, 2, quint64(v), false);
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    put(&b, 0, 4, v, false);
    return b;
}

QByteArray utf16z(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        b += le16(c.unicode());
    return b + le16(0);
}

// One VS_VERSIONINFO node: length, value length, type, key, value, children.
QByteArray vsNode(const QString& key, int type, const QByteArray& value, int valueLength,
                  const QList<QByteArray>& children = {})
{
    QByteArray b = le16(0) + le16(valueLength) + le16(type) + utf16z(key);
    while (b.size() % 4)
        b.append('\0');
    b += value;
    for (const QByteArray& c : children) {
        while (b.size() % 4)
            b.append('\0');
        b += c;
    }
    put(&b, 0, 2, quint64(b.size()), false);
    return b;
}

// A version block for 7.6.5.4 whose string table holds CompanyName.
QByteArray versionBlock()
{
    const QByteArray fixed = le32(0xFEEF04BD) + le32(0x00010000) + le32((7u << 16) | 6) + le32((5u << 16) | 4)
                             + le32((7u << 16) | 6) + le32((5u << 16) | 4) + le32(0x3F) + le32(0) + le32(0x40004)
                             + le32(1) + le32(0) + le32(0) + le32(0);
    const QByteArray company = utf16z("Example Corp");
    const QByteArray sfi = vsNode("StringFileInfo", 1, {}, 0,
                                  {vsNode("040904b0", 1, {}, 0,
                                          {vsNode("CompanyName", 1, company, company.size() / 2)})});
    return vsNode("VS_VERSION_INFO", 0, fixed, 52, {sfi});
}

// A Windows executable: DOS header, PE header with one section ".rsrc", and
// the resource directory of that section as given (at file offset 0x200).
// The resource data directory of the optional header says where the
// resources are (relative virtual address and size).
QByteArray peFile(quint32 resourceRva, quint32 resourceSize, const QByteArray& resources)
{
    QByteArray b(0x200, '\0');
    b.replace(0, 2, "MZ");
    put(&b, 0x3C, 4, 0x80, false);       // e_lfanew
    b.replace(0x80, 4, QByteArray("PE\0\0", 4));
    put(&b, 0x84, 2, 0x14C, false);      // machine: i386
    put(&b, 0x86, 2, 1, false);          // one section
    put(&b, 0x94, 2, 0xE0, false);       // optional header size
    const int opt = 0x98;
    put(&b, opt, 2, 0x10B, false);       // PE32
    put(&b, opt + 92, 4, 16, false);     // number of data directories
    put(&b, opt + 96 + 2 * 8, 4, resourceRva, false);
    put(&b, opt + 96 + 2 * 8 + 4, 4, resourceSize, false);
    const int section = opt + 0xE0;
    b.replace(section, 5, ".rsrc");
    put(&b, section + 8, 4, quint32(resources.size()), false);  // virtual size
    put(&b, section + 12, 4, 0x1000, false);                    // virtual address
    put(&b, section + 16, 4, quint32(resources.size()), false); // raw size
    put(&b, section + 20, 4, 0x200, false);                     // raw data at
    return b + resources;
}

// A resource directory (16 bytes) with one entry (8 bytes) whose
// subdirectory offset points back at the directory itself.
QByteArray loopingResourceDirectory()
{
    QByteArray d(24, '\0');
    put(&d, 14, 2, 1, false);                  // one entry with an id
    put(&d, 16, 4, 16, false);                 // id: RT_VERSION
    put(&d, 20, 4, 0x80000000u | 0, false);    // subdirectory at 0: itself
    return d;
}

// Heads of version roots that fail one check each, repeated: the key, its
// NUL and a length of 0xFFFF, but no fixed record's signature.
QByteArray manyKeys(int bytes)
{
    QByteArray unit = le16(0xFFFF) + le16(52) + le16(0) + utf16z("VS_VERSION_INFO");
    while (unit.size() % 4)
        unit.append('\0');
    QByteArray b("MZ");
    while (b.size() < bytes)
        b += unit;
    return b;
}

} // namespace

class tst_VersionRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }

    void craftedFiles_data();
    void craftedFiles();
};

void tst_VersionRecord::craftedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version"); // "0.0.0.0": no version

    const QString none = QStringLiteral("0.0.0.0");
    const QString found = QStringLiteral("4.3.2.1");
    const quint64 huge = Q_UINT64_C(0xFFFFFFFFFFFFFFF0);

    // Sound files in each layout: the checks refuse none of them.
    for (bool is64 : {true, false}) {
        for (bool be : {false, true}) {
            const QByteArray tag = QByteArray(is64 ? "elf64" : "elf32") + (be ? " big-endian" : " little-endian");
            QTest::newRow(tag.constData()) << Elf(is64, be).bytes() << found;
        }
    }
    Elf extended(true, false);
    extended.set(Elf::Shnum, 0).set(Elf::Shstrndx, 0xFFFF).setSection(0, Elf::Size, 3).setSection(0, Elf::Link, 1);
    QTest::newRow("numbers from section header 0") << extended.bytes() << found;

    const QByteArray report = QByteArray::fromHex(ShnumWrapHex);
    QCOMPARE(report.size(), 128);
    QTest::newRow("count from section header 0 wraps the table size") << report << none;
    Elf hugeCount(true, false);
    hugeCount.set(Elf::Shnum, 0).setSection(0, Elf::Size, Q_UINT64_C(1) << 40);
    QTest::newRow("count from section header 0 past the file") << hugeCount.bytes() << none;
    Elf hugeCount32(false, true);
    hugeCount32.set(Elf::Shnum, 0).setSection(0, Elf::Size, 0xFFFFFFFFu);
    QTest::newRow("elf32 count from section header 0 past the file") << hugeCount32.bytes() << none;
    Elf hugeIndex(true, false);
    hugeIndex.set(Elf::Shstrndx, 0xFFFF).setSection(0, Elf::Link, 0xFFFFFFF0u);
    QTest::newRow("names index from section header 0 out of range") << hugeIndex.bytes() << none;

    Elf cut(true, false);
    QTest::newRow("section table cut short") << cut.truncate(cut.size() - 20).bytes() << none;
    Elf late(true, false);
    QTest::newRow("section table past the end") << late.set(Elf::Shoff, quint64(late.size() - 8)).bytes() << none;
    QTest::newRow("section table offset wraps") << Elf(true, false).set(Elf::Shoff, huge).bytes() << none;
    QTest::newRow("more sections than the file holds") << Elf(true, false).set(Elf::Shnum, 0xFFFF).bytes() << none;
    QTest::newRow("names index out of range") << Elf(true, false).set(Elf::Shstrndx, 3).bytes() << none;
    QTest::newRow("huge section header size") << Elf(true, false).set(Elf::Shentsize, 0xFFFF).bytes() << none;
    QTest::newRow("section header size too small") << Elf(true, false).set(Elf::Shentsize, 16).bytes() << none;
    QTest::newRow("section header size zero") << Elf(false, false).set(Elf::Shentsize, 0).bytes() << none;

    Elf names(true, false);
    QTest::newRow("names past the end")
        << names.setSection(1, Elf::Offset, quint64(names.size() - 4)).bytes() << none;
    Elf namesCut(true, false);
    QTest::newRow("names cut by the end of the file")
        << namesCut.setSection(1, Elf::Size, quint64(namesCut.size() - namesCut.namesAt() + 10)).bytes() << none;
    QTest::newRow("names size wraps") << Elf(true, false).setSection(1, Elf::Size, huge).bytes() << none;
    QTest::newRow("names offset wraps") << Elf(true, false).setSection(1, Elf::Offset, huge).bytes() << none;
    QTest::newRow("name offset past the names") << Elf(true, false).setSection(2, Elf::Name, 23).bytes() << none;
    QTest::newRow("name offset far past the names")
        << Elf(false, true).setSection(2, Elf::Name, 0xFFFFFFF0u).bytes() << none;
    // The names end inside ".cv_version": its NUL lies outside the table.
    QTest::newRow("name runs past the names") << Elf(true, false).setSection(1, Elf::Size, 22).bytes() << none;

    Elf record(true, false);
    QTest::newRow("record past the end")
        << record.setSection(2, Elf::Offset, quint64(record.size() - 8)).bytes() << none;
    Elf overrun(true, false);
    QTest::newRow("record cut by the end of the file")
        << overrun.setSection(2, Elf::Offset, quint64(overrun.size() - Record.size() + 1)).bytes() << none;
    QTest::newRow("record size wraps") << Elf(true, false).setSection(2, Elf::Size, huge).bytes() << none;
    QTest::newRow("record offset wraps") << Elf(true, false).setSection(2, Elf::Offset, huge).bytes() << none;
    QTest::newRow("record larger than a record may be")
        << Elf(true, false).setSection(2, Elf::Size, versionrecord::kMaxEmbeddedRecord + 1).bytes() << none;
    QTest::newRow("record without bytes in the file") << Elf(true, false).setSection(2, Elf::Type, 8).bytes()
                                                      << none;
    // The section holds less than the whole record: no "end" line.
    QTest::newRow("section shorter than its record")
        << Elf(true, false).setSection(2, Elf::Size, quint64(Record.size() - 5)).bytes() << none;
    QTest::newRow("header only") << Elf(true, false).truncate(64).bytes() << none;
    QTest::newRow("header cut short") << Elf(true, false).truncate(40).bytes() << none;

    // Windows files: the record is found by its key and read within its own
    // length; the resource directory is never followed.
    const QByteArray block = versionBlock();
    QTest::newRow("pe with a record") << peFile(0x1000, quint32(block.size()), block) << "7.6.5.4";
    QTest::newRow("pe resource directory outside the file")
        << peFile(0x7FFFFFF0u, 0x1000, QByteArray(64, '\0')) << none;
    QTest::newRow("pe resource directory size past the file")
        << peFile(0x1000, 0xFFFFFFFFu, loopingResourceDirectory()) << none;
    QTest::newRow("pe resource directory that loops") << peFile(0x1000, 24, loopingResourceDirectory()) << none;
    QTest::newRow("pe resource loop before a record")
        << peFile(0x1000, 0x1000, loopingResourceDirectory() + block) << "7.6.5.4";
    QByteArray cutBlock = peFile(0x1000, quint32(block.size()), block);
    QTest::newRow("pe record cut by the end of the file") << cutBlock.left(cutBlock.size() - 4) << none;
    QTest::newRow("pe full of keys without a record") << manyKeys(256 * 1024) << none;
    QTest::newRow("pe full of keys, then a record") << manyKeys(256 * 1024) + block << "7.6.5.4";
}

void tst_VersionRecord::craftedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, version);

    // In memory.
    VersionRecord record;
    const bool found = versionrecord::find(ByteArraySource(content), &record);
    QCOMPARE(found, version != QLatin1String("0.0.0.0"));
    if (found) {
        QCOMPARE(QStringLiteral("%1.%2.%3.%4")
                     .arg(record.fileVersionMS >> 16)
                     .arg(record.fileVersionMS & 0xFFFF)
                     .arg(record.fileVersionLS >> 16)
                     .arg(record.fileVersionLS & 0xFFFF),
                 version);
    }

    // As a file, the way the host service answers a file-version request.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("crafted"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();
    CModuleVersion module;
    QCOMPARE(module.versionText(path), version);
}

QTEST_GUILESS_MAIN(tst_VersionRecord)
#include "tst_versionrecord.moc"
