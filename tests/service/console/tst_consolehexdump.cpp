// Hex dump lines, offset labels and the hex parsers.

#include "service/console/ccvconsole.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Consecutive byte values from first, so bytes(5, 0x61) gives "abcde".
QByteArray bytes(int count, int first = 0)
{
    QByteArray data;
    for (int i = 0; i < count; ++i)
        data.append(char(first + i));
    return data;
}

// The hex-dump calls take uchar pointers, so the bytes of a QByteArray are passed through this
// cast.
const uchar* raw(const QByteArray& data)
{
    return reinterpret_cast<const uchar*>(data.constData());
}

} // namespace

class TestConsoleHexDump : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }
    void init();
    void cleanup();
    void dumpLine_data();
    void dumpLine();
    void offsetLabels_data();
    void offsetLabels();
    void dumpRuns();
    void parseHex_data();
    void parseHex();

private:
    QByteArray take();
    CCVConsole* m_console = nullptr;
    QBuffer m_out;
};

void TestConsoleHexDump::init()
{
    // Each test gets a fresh console that writes into m_out, which is emptied first.
    m_console = new CCVConsole;
    m_out.setData(QByteArray());
    m_out.open(QIODevice::ReadWrite);
    m_console->setOutputDevice(&m_out);
}

void TestConsoleHexDump::cleanup()
{
    delete m_console;
    m_out.close();
}

// Returns all output so far and empties the buffer. seek(0) makes the next write start at the
// beginning again.
QByteArray TestConsoleHexDump::take()
{
    const QByteArray data = m_out.data();
    m_out.buffer().clear();
    m_out.seek(0);
    return data;
}

void TestConsoleHexDump::dumpLine_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("group");
    QTest::addColumn<QByteArray>("line");

    // The hex column is 32 digits plus one blank for each group in 16 bytes: 48 for group 1, 40
    // for group 2, 36 for group 4, 33 for group 16. The text column is always 16 wide. Here "41 42
    // 00 " is 9 characters, plus 39 blanks, which makes 48.
    QTest::newRow("three bytes, group 1")
        << QByteArray("AB\0", 3) << 1u
        << "L: 41 42 00 " + QByteArray(39, ' ') + "|AB." + QByteArray(13, ' ') + "|\n";
    QTest::newRow("sixteen bytes, group 2")
        << bytes(16, 0x30) << 2u
        << QByteArray("L: 3031 3233 3435 3637 3839 3A3B 3C3D 3E3F |0123456789:;<=>?|\n");
    QTest::newRow("group blanks go on in the padding")
        << bytes(5, 0x61) << 4u
        << QByteArray("L: 61626364 65") + QByteArray(6, ' ') + ' ' + QByteArray(8, ' ') + ' '
               + QByteArray(8, ' ') + " |abcde" + QByteArray(11, ' ') + "|\n";
    QTest::newRow("group 0 is taken as 1")
        << QByteArray("AB\0", 3) << 0u
        << "L: 41 42 00 " + QByteArray(39, ' ') + "|AB." + QByteArray(13, ' ') + "|\n";
    // 0x7f appears as itself in the text column. Only bytes below 0x20 and from 0x80 become dots.
    QTest::newRow("characters below 0x20 and from 0x80 are dots")
        << QByteArray("\x1f\x20\x7e\x7f\x80\xff", 6) << 16u
        << QByteArray("L: 1F207E7F80FF") + QByteArray(20, ' ') + " |. ~\x7f.." + QByteArray(10, ' ')
               + "|\n";
    QTest::newRow("empty") << QByteArray() << 1u
                           << "L: " + QByteArray(48, ' ') + "|" + QByteArray(16, ' ') + "|\n";
}

void TestConsoleHexDump::dumpLine()
{
    QFETCH(QByteArray, data);
    QFETCH(uint, group);
    QFETCH(QByteArray, line);

    m_console->hexDumpLine("L", raw(data), uint(data.size()), group);
    QCOMPARE(take(), line);
}

void TestConsoleHexDump::offsetLabels_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<uint>("group");
    QTest::addColumn<QStringList>("labels");

    // Labels count groups, not bytes. With group 2, a 16-byte line advances the label by 8:
    // 0x0000, 0x0008, 0x0010 for 40 bytes.
    QTest::newRow("group 2 counts groups") << 0 << 40 << 2u
                                           << QStringList({"0x0000", "0x0008", "0x0010"});
    QTest::newRow("group 1") << 0 << 33 << 1u << QStringList({"0x0000", "0x0010", "0x0020"});
    QTest::newRow("lower-case digits") << 0xab << 16 << 1u << QStringList({"0x00ab"});
    // 0xfff8 + 0x10 = 0x10008, which the 16-bit offset cuts to 0x0008.
    QTest::newRow("wraps at 16 bits") << 0xfff8 << 32 << 1u << QStringList({"0xfff8", "0x0008"});
    QTest::newRow("group 0 is taken as 1") << 0 << 17 << 0u << QStringList({"0x0000", "0x0010"});
    QTest::newRow("nothing for length 0") << 0 << 0 << 1u << QStringList();
}

void TestConsoleHexDump::offsetLabels()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(uint, group);
    QFETCH(QStringList, labels);

    const QByteArray data = bytes(length);
    m_console->hexDumpOffsets(ushort(start), raw(data), uint(length), group);
    const QList<QByteArray> lines = take().split('\n');
    // The output ends with '\n', so split leaves one empty piece after the last line.
    QCOMPARE(lines.size(), labels.size() + 1);
    for (int i = 0; i < labels.size(); ++i)
        QVERIFY2(lines.at(i).startsWith((labels.at(i) + ": ").toLatin1()), lines.at(i).constData());
}

void TestConsoleHexDump::dumpRuns()
{
    const QByteArray data = bytes(17, 0x41);
    m_console->hexDump("R", raw(data), 17, 1);
    const QByteArray text = take();
    QCOMPARE(text.count('\n'), 2);
    QVERIFY(text.startsWith("R: 41 42"));
    // The 17th byte, 0x51, goes alone on a second line: "51 " is 3 characters, plus 45 blanks,
    // which fills the 48-wide hex column.
    QVERIFY(text.contains("\nR: 51 " + QByteArray(45, ' ') + "|Q" + QByteArray(15, ' ') + "|\n"));
    m_console->hexDump("R", raw(data), 0, 1);
    QCOMPARE(take(), QByteArray());
}

// parseHexByte takes exactly two hex digits and parseHexWord exactly four. Any other length, a
// blank or a non-hex character gives 0, the same value as "00".
void TestConsoleHexDump::parseHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byteValue");
    QTest::addColumn<int>("wordValue");

    QTest::newRow("aF") << "aF" << 0xaf << 0;
    QTest::newRow("00") << "00" << 0 << 0;
    QTest::newRow("one character") << "a" << 0 << 0;
    QTest::newRow("not hex") << "g1" << 0 << 0;
    QTest::newRow("blank and digit") << " 1" << 0 << 0;
    QTest::newRow("12aB") << "12aB" << 0 << 0x12ab;
    QTest::newRow("FFFF") << "FFFF" << 0 << 0xffff;
    QTest::newRow("three characters") << "12a" << 0 << 0;
    QTest::newRow("five characters") << "12abc" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
}

void TestConsoleHexDump::parseHex()
{
    QFETCH(QString, text);
    QFETCH(int, byteValue);
    QFETCH(int, wordValue);
    QCOMPARE(int(m_console->parseHexByte(text)), byteValue);
    QCOMPARE(int(m_console->parseHexWord(text)), wordValue);
}

QTEST_GUILESS_MAIN(TestConsoleHexDump)
#include "tst_consolehexdump.moc"
