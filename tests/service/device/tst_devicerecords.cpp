// Fixed-width records of the device layer read from crafted byte images:
// the line status record, the interrupt record, the modem trace record, the
// bus child record, and the board table.

#include "platform/ravonlib/ravonlib.h"
#include "service/device/cboardtable.h"
#include "service/device/cmodemtracerecord.h"
#include "service/device/cv740_irq.h"
#include "service/device/cvbus_child.h"
#include "service/device/kdsl_status.h"

#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// A record whose byte i is a distinct pattern, so a wrong offset or byte
// order gives a different value.
KDSL_STATUS patterned()
{
    // Fills a buffer of exactly Size bytes with byte i = (i*7+3) & 0xFF, so byte 0 is 3, byte 1 is
    // 10 and byte 0x28 (40) is 283 & 0xFF = 27. The full length is passed to fromBytes, so no zero
    // fill takes part.
    std::uint8_t bytes[KDSL_STATUS::Size];
    for (int i = 0; i < KDSL_STATUS::Size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    return KDSL_STATUS::fromBytes(bytes, sizeof bytes);
}

// Reads width bytes at offset straight from data() as a little-endian unsigned value, without
// using the record's own accessors. On the patterned record, offset 0x28 with width 2 reads 27 and
// 34, giving 34*256 + 27 = 8731.
quint32 littleEndianAt(const KDSL_STATUS& r, int offset, int width)
{
    quint32 v = 0;
    // Walks from the highest byte down, shifting left by 8 each step, so data()[offset] ends in
    // the low bits. Widths up to 4 fit in quint32, and the offsets are not bounds-checked.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | r.data()[offset + i];
    return v;
}

} // namespace

// Each private slot is a Qt test function. A slot ending in _data adds the rows for the slot of
// the same name without that suffix, and that slot reads each row through QFETCH.
class TestDeviceRecords : public QObject
{
    Q_OBJECT

private slots:
    void lineStatusFields_data();
    void lineStatusFields();
    void lineStatusSignedSnr();
    void lineStatusLabel();
    void lineStatusFromShortImage();
    void lineStatusOutOfRange();
    void lineStatusManagedModemWrites_data();
    void lineStatusManagedModemWrites();
    void lineStatusFreshIsZero();

    void interruptRecord_data();
    void interruptRecord();
    void interruptWordsLittleEndian();

    void traceRecord_data();
    void traceRecord();

    void busChildRecord();

    void boardTable_data();
    void boardTable();
};

// Each row pairs a field's expected offset and width with what its accessor returns on the
// patterned record. Because every byte differs, an accessor with a wrong offset, width or byte
// order gives a value unlike the direct read in lineStatusFields. Indexed rows also pin the stride
// of each table, for example hecDown(1) lies 4 bytes after hecDown(0).
void TestDeviceRecords::lineStatusFields_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("value");

    const KDSL_STATUS r = patterned();
    QTest::newRow("line monitor") << 0x27 << 1 << quint32(r.lineMonitorActive());
    QTest::newRow("iterations") << 0x28 << 2 << quint32(r.iterationCount());
    QTest::newRow("failures") << 0x2A << 2 << quint32(r.failureCount());
    QTest::newRow("modem state") << 0x2C << 2 << quint32(r.modemState());
    // snrDown is signed, so it goes through quint16 first. This keeps the raw 16-bit pattern that
    // littleEndianAt produces, instead of sign-extending a negative value into 0xFFFFxxxx.
    QTest::newRow("snr down") << 0x2E << 2 << quint32(quint16(r.snrDown()));
    QTest::newRow("near end") << 0x30 << 2 << quint32(r.nearEndFailures());
    QTest::newRow("far end") << 0x32 << 2 << quint32(r.farEndFailures());
    QTest::newRow("mode") << 0x34 << 2 << quint32(r.mode());
    QTest::newRow("latency up") << 0x36 << 2 << quint32(r.latencyPathsUp());
    QTest::newRow("latency down") << 0x38 << 2 << quint32(r.latencyPathsDown());
    QTest::newRow("rate up interleaved") << 0x40 << 4 << r.rateUpInterleaved();
    QTest::newRow("rate up fast") << 0x44 << 4 << r.rateUpFast();
    QTest::newRow("rate down interleaved") << 0x48 << 4 << r.rateDownInterleaved();
    QTest::newRow("rate down fast") << 0x4C << 4 << r.rateDownFast();
    QTest::newRow("hec down 0") << 0x50 << 4 << r.hecDown(0);
    QTest::newRow("hec down 1") << 0x54 << 4 << r.hecDown(1);
    QTest::newRow("hec up 0") << 0x58 << 4 << r.hecUp(0);
    QTest::newRow("hec up 1") << 0x5C << 4 << r.hecUp(1);
    QTest::newRow("crc down 0") << 0x60 << 4 << r.crcDown(0);
    QTest::newRow("crc down 1") << 0x64 << 4 << r.crcDown(1);
    QTest::newRow("crc up 0") << 0x68 << 4 << r.crcUp(0);
    QTest::newRow("crc up 1") << 0x6C << 4 << r.crcUp(1);
    QTest::newRow("fec down 0") << 0x70 << 4 << r.fecDown(0);
    QTest::newRow("fec down 1") << 0x74 << 4 << r.fecDown(1);
    QTest::newRow("fec up 0") << 0x78 << 4 << r.fecUp(0);
    QTest::newRow("fec up 1") << 0x7C << 4 << r.fecUp(1);
    QTest::newRow("cpe id 3") << 0x86 << 2 << quint32(r.vendorCpeId(3));
    QTest::newRow("cpe version 7") << 0x96 << 2 << quint32(r.vendorCpeVersion(7));
    QTest::newRow("cpe serial 15") << 0xB6 << 2 << quint32(r.vendorCpeSerialNum(15));
    QTest::newRow("cpe g9941 0") << 0xB8 << 2 << quint32(r.vendorCpeG9941Id(0));
    QTest::newRow("co id 1") << 0xC2 << 2 << quint32(r.vendorCoId(1));
    QTest::newRow("co version 0") << 0xC8 << 2 << quint32(r.vendorCoVersion(0));
    QTest::newRow("co serial 2") << 0xDC << 2 << quint32(r.vendorCoSerialNum(2));
    QTest::newRow("co g9941 3") << 0xFE << 2 << quint32(r.vendorCoG9941Id(3));
    // erroredSeconds takes a period and a counter kind, and together they pick one 16-bit counter.
    // These rows sample the running totals, the 15 minute period and the 24 hour period.
    QTest::newRow("es running FECS_L") << 0x104 << 2 << quint32(r.erroredSeconds(KDSL_STATUS::RunningTotals, KDSL_STATUS::FECS_L));
    QTest::newRow("es running UAS_LFE") << 0x116 << 2 << quint32(r.erroredSeconds(KDSL_STATUS::RunningTotals, KDSL_STATUS::UAS_LFE));
    QTest::newRow("es 15 min ES_L") << 0x11A << 2 << quint32(r.erroredSeconds(KDSL_STATUS::Period15Minutes, KDSL_STATUS::ES_L));
    QTest::newRow("es 24 h SES_LFE") << 0x13A << 2 << quint32(r.erroredSeconds(KDSL_STATUS::Period24Hours, KDSL_STATUS::SES_LFE));
    QTest::newRow("snr up") << 0x140 << 2 << quint32(r.snrUp());
    QTest::newRow("attenuation down") << 0x142 << 2 << quint32(r.attenuationDown());
    QTest::newRow("attenuation up") << 0x144 << 2 << quint32(r.attenuationUp());
    QTest::newRow("power down") << 0x146 << 2 << quint32(r.powerDown());
    QTest::newRow("power up") << 0x148 << 2 << quint32(r.powerUp());
    QTest::newRow("exit code") << 0x14A << 2 << quint32(r.failureExitCode());
    QTest::newRow("failure flag") << 0x14C << 1 << quint32(r.failureFlag());
    // The afe entries are 16 single bytes from 0x178 to 0x187, directly followed by the build day
    // at 0x188.
    QTest::newRow("afe 0") << 0x178 << 1 << quint32(r.afe(0));
    QTest::newRow("afe 15") << 0x187 << 1 << quint32(r.afe(15));
    QTest::newRow("build day") << 0x188 << 1 << quint32(r.buildDay());
    QTest::newRow("build month") << 0x189 << 1 << quint32(r.buildMonth());
    QTest::newRow("build minute") << 0x18A << 1 << quint32(r.buildMinute());
    QTest::newRow("build hour") << 0x18B << 1 << quint32(r.buildHour());
}

// patterned() is deterministic, so the record rebuilt here equals the one whose accessors filled
// the row.
void TestDeviceRecords::lineStatusFields()
{
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(quint32, value);
    QCOMPARE(value, littleEndianAt(patterned(), offset, width));
}

void TestDeviceRecords::lineStatusSignedSnr()
{
    KDSL_STATUS r;
    r.data()[0x2E] = 0xF6;   // -10 half dB
    r.data()[0x2F] = 0xFF;
    // The same two bytes read through s16 and u16 give -10 and 0xFFF6 (65526), so snrDown must go
    // through the signed reader.
    QCOMPARE(r.snrDown(), std::int16_t(-10));
    QCOMPARE(r.s16(0x2E), std::int16_t(-10));
    QCOMPARE(r.u16(0x2E), std::uint16_t(0xFFF6));
}

void TestDeviceRecords::lineStatusLabel()
{
    KDSL_STATUS r;
    // Copies the 14 characters without a terminator. The rest of a fresh record is zero, so byte
    // 0x158+14 ends the label.
    std::memcpy(r.data() + 0x158, "ADSL2+ Annex A", 14);
    QCOMPARE(r.label(), QByteArray("ADSL2+ Annex A"));
    // Without a zero byte the label is the whole 32-byte field, nothing after it.
    std::memset(r.data() + 0x158, 'x', 32);
    // 0x178 is the first byte after the 32-byte field (0x158 + 0x20) and is also afe(0). Setting
    // it shows that label() stops at the field end.
    r.data()[0x178] = 'y';
    QCOMPARE(r.label(), QByteArray(32, 'x'));
}

void TestDeviceRecords::lineStatusFromShortImage()
{
    const std::uint8_t bytes[0x44] = {};
    std::uint8_t image[0x44];
    std::memcpy(image, bytes, sizeof image);
    // The image is 0x44 bytes long, so rateUpInterleaved at 0x40..0x43 lies fully inside it and
    // rateUpFast at 0x44 lies fully outside. The value is 0x10 + 0x27*256 = 16 + 9984 = 10000.
    image[0x40] = 0x10;
    image[0x41] = 0x27;   // 10000 little-endian
    const KDSL_STATUS r = KDSL_STATUS::fromBytes(image, sizeof image);
    QCOMPARE(r.rateUpInterleaved(), 10000u);
    QCOMPARE(r.rateUpFast(), 0u);    // beyond the image: zero-filled
    // The record is always Size bytes, whatever the length of the image it was built from.
    QCOMPARE(r.toByteArray().size(), KDSL_STATUS::Size);

    // A longer image is cut to the record.
    const QByteArray big(1000, '\x01');
    // Only the first Size bytes of the 1000-byte array are kept, and every one of them is 0x01.
    const KDSL_STATUS cut = KDSL_STATUS::fromByteArray(big);
    QCOMPARE(cut.toByteArray(), QByteArray(KDSL_STATUS::Size, '\x01'));
}

// Out-of-range reads must return 0, and out-of-range writes must leave every byte alone. The
// snapshot taken before the writes checks the second rule over the whole record.
void TestDeviceRecords::lineStatusOutOfRange()
{
    KDSL_STATUS r = patterned();
    const QByteArray before = r.toByteArray();
    // A u32 at Size-3 would need one byte past the end. The whole read yields 0 rather than a
    // partial value built from the patterned bytes.
    QCOMPARE(r.u32(KDSL_STATUS::Size - 3), 0u);
    QCOMPARE(r.u16(-1), std::uint16_t(0));
    // hecDown(2) is past its two entries and vendorCpeId(4) is one past index 3 (read at 0x86). In
    // erroredSeconds, period 3 and kind 10 are out of range.
    QCOMPARE(r.hecDown(2), 0u);
    QCOMPARE(r.vendorCpeId(4), std::uint16_t(0));
    QCOMPARE(r.erroredSeconds(3, 0), std::uint16_t(0));
    QCOMPARE(r.erroredSeconds(0, 10), std::uint16_t(0));
    // setU32 at Size-2 would overrun by two bytes and setU16 at Size lies wholly outside. Neither
    // writes even the bytes that fit.
    r.setU32(KDSL_STATUS::Size - 2, 0xFFFFFFFF);
    r.setU16(KDSL_STATUS::Size, 1);
    QCOMPARE(r.toByteArray(), before);
}

// setRateWord takes indexes 0..3 in the order down interleaved, down fast, up interleaved, up
// fast, which is not the memory order (up starts at 0x40), and it stores the input times 1000.
// setStatisticsWord stores its word unchanged. setLineDataByte widens one byte into a 16-bit field
// chosen by index.
void TestDeviceRecords::lineStatusManagedModemWrites_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint32>("input");
    QTest::addColumn<quint32>("stored");

    QTest::newRow("rate 0 down interleaved") << "rate" << 0 << 0x48 << 4 << 8128u << 8128000u;
    QTest::newRow("rate 1 down fast") << "rate" << 1 << 0x4C << 4 << 1u << 1000u;
    QTest::newRow("rate 2 up interleaved") << "rate" << 2 << 0x40 << 4 << 1024u << 1024000u;
    QTest::newRow("rate 3 up fast") << "rate" << 3 << 0x44 << 4 << 5u << 5000u;
    // Statistics words 0..11 map in order to fec down 0/1, crc down 0/1, hec down 0/1, then fec
    // up, crc up and hec up pairs, matching the offsets checked in lineStatusFields_data.
    const int statOffsets[12] = {0x70, 0x74, 0x60, 0x64, 0x50, 0x54, 0x78, 0x7C, 0x68, 0x6C, 0x58, 0x5C};
    for (int w = 0; w < 12; ++w)
        QTest::newRow(qPrintable(QStringLiteral("statistics %1").arg(w)))
            << "stat" << w << statOffsets[w] << 4 << quint32(0x01020300 + w) << quint32(0x01020300 + w);
    // 0xF0 is stored as 0x00F0. The byte is zero-extended, even though snrDown later reads the
    // same field as signed.
    QTest::newRow("line 2 snr down") << "line" << 2 << 0x2E << 2 << 0xF0u << 0x00F0u;
    QTest::newRow("line 4 attenuation up") << "line" << 4 << 0x144 << 2 << 98u << 98u;
    QTest::newRow("line 5 mode") << "line" << 5 << 0x34 << 2 << 4u << 4u;
    QTest::newRow("line 8 snr up") << "line" << 8 << 0x140 << 2 << 200u << 200u;
    QTest::newRow("line 9 power down") << "line" << 9 << 0x146 << 2 << 120u << 120u;
    QTest::newRow("line 10 attenuation down") << "line" << 10 << 0x142 << 2 << 185u << 185u;
}

void TestDeviceRecords::lineStatusManagedModemWrites()
{
    QFETCH(QString, kind);
    QFETCH(int, index);
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(quint32, input);
    QFETCH(quint32, stored);

    KDSL_STATUS r;
    // A sentinel is placed just past the field, so a setter that writes too wide overwrites it.
    r.data()[offset + width] = 0x5A;   // the neighbour stays
    if (kind == QLatin1String("rate"))
        r.setRateWord(index, input);
    else if (kind == QLatin1String("stat"))
        r.setStatisticsWord(index, input);
    else
        r.setLineDataByte(index, static_cast<std::uint8_t>(input));
    // The stored value is read directly from the bytes, not through the field's accessor.
    QCOMPARE(littleEndianAt(r, offset, width), stored);
    QCOMPARE(int(r.data()[offset + width]), 0x5A);

    // Only that field changed.
    KDSL_STATUS expected;
    // The expected record holds only the stored bytes and the sentinel. Comparing whole records
    // with operator== catches a write landing anywhere else.
    expected.data()[offset + width] = 0x5A;
    for (int i = 0; i < width; ++i)
        expected.data()[offset + i] = static_cast<std::uint8_t>(stored >> (8 * i));
    QVERIFY(r == expected);
}

void TestDeviceRecords::lineStatusFreshIsZero()
{
    KDSL_STATUS r;
    // A default-constructed record has all Size bytes zero.
    QCOMPARE(r.toByteArray(), QByteArray(KDSL_STATUS::Size, '\0'));
    // Line-data bytes without a field, and words beyond the tables, change nothing.
    r.setLineDataByte(0, 7);
    r.setLineDataByte(3, 7);
    r.setLineDataByte(11, 7);
    r.setStatisticsWord(12, 7);
    r.setRateWord(4, 7);
    QCOMPARE(r.toByteArray(), QByteArray(KDSL_STATUS::Size, '\0'));
    r = patterned();
    // clear() zeroes the whole patterned record again.
    r.clear();
    QCOMPARE(r.toByteArray(), QByteArray(KDSL_STATUS::Size, '\0'));
}

void TestDeviceRecords::interruptRecord_data()
{
    QTest::addColumn<QByteArray>("transfer");
    QTest::addColumn<QByteArray>("record");

    // fromData copies at most Size (16) bytes and zero-fills the rest. An empty transfer gives
    // sixteen zero bytes, and a longer one is cut.
    QTest::newRow("4 bytes padded") << QByteArray("\x01\x02\x03\x04", 4)
                                    << QByteArray("\x01\x02\x03\x04", 4) + QByteArray(12, '\0');
    const QByteArray sixteen("0123456789abcdef");
    QTest::newRow("16 bytes") << sixteen << sixteen;
    QTest::newRow("20 bytes cut") << sixteen + QByteArray("WXYZ") << sixteen;
    QTest::newRow("empty") << QByteArray() << QByteArray(16, '\0');
}

void TestDeviceRecords::interruptRecord()
{
    QFETCH(QByteArray, transfer);
    QFETCH(QByteArray, record);
    const CV740_IRQ irq = CV740_IRQ::fromData(reinterpret_cast<const std::uint8_t*>(transfer.constData()),
                                              static_cast<std::uint32_t>(transfer.size()));
    // The check compares all Size bytes of the record, so both padding and truncation are covered.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(irq.data()), CV740_IRQ::Size), record);
}

void TestDeviceRecords::interruptWordsLittleEndian()
{
    const std::uint8_t bytes[16] = {0xFF, 0x00, 0x07, 0x71, 0x01, 0, 0, 0, 0x05, 0x00, 0x00, 0x80, 1, 2, 3, 4};
    // The offset checks place flags at byte 0, the swap page at byte 2 and the message at byte 3.
    // word(i) reads bytes 4i..4i+3 little-endian, so FF 00 07 71 becomes 0x710700FF.
    const CV740_IRQ irq = CV740_IRQ::fromData(bytes, sizeof bytes);
    QCOMPARE(irq.byte(CV740_IRQ::OffFlags), std::uint8_t(0xFF));
    QCOMPARE(irq.byte(CV740_IRQ::OffSwapPage), std::uint8_t(7));
    QCOMPARE(irq.byte(CV740_IRQ::OffMessage), std::uint8_t(0x71));
    QCOMPARE(irq.word(0), 0x710700FFu);
    QCOMPARE(irq.word(2), 0x80000005u);
    QCOMPARE(irq.word(3), 0x04030201u);
    // word(4) and byte(16) lie past the 16-byte record and read as 0.
    QCOMPARE(irq.word(4), 0u);
    QCOMPARE(irq.byte(16), std::uint8_t(0));

    CV740_IRQ built;
    // setWord writes the low byte first: 0x80000005 puts 5 in byte 8 and 0x80 in byte 11.
    built.setWord(2, 0x80000005u);
    QCOMPARE(built.byte(8), std::uint8_t(5));
    QCOMPARE(built.byte(11), std::uint8_t(0x80));
    built.setWord(4, 1);   // outside: ignored
    // The last in-range word stays zero after the ignored write.
    QCOMPARE(built.word(3), 0u);
}

void TestDeviceRecords::traceRecord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("announced");
    QTest::addColumn<QString>("text");

    // The announced length is byte 4 plus bit 7 of byte 5 as bit 8, so 0x03 with 0x80 gives 256 +
    // 3 = 259. Other bits of byte 5 are ignored (0x7F gives 2). The text starts at byte 6 and its
    // length is the smaller of the announced length and what follows the header. Under 6 bytes,
    // the length is 0 and the text is empty.
    QTest::newRow("259 announced") << QByteArray("\0\0\0\0\x03\x80", 6) << 259 << QString();
    QTest::newRow("text") << QByteArray("\0\0\0\0\x05\x00" "hello", 11) << 5 << QStringLiteral("hello");
    QTest::newRow("other bits of byte 5 ignored") << QByteArray("\0\0\0\0\x02\x7Fhi", 8) << 2 << QStringLiteral("hi");
    QTest::newRow("limited to the bytes received") << QByteArray("\0\0\0\0\x10\x00" "abc", 9) << 16 << QStringLiteral("abc");
    QTest::newRow("shorter than announced with high bit") << QByteArray("\0\0\0\0\x00\x80xy", 8) << 256 << QStringLiteral("xy");
    QTest::newRow("extra bytes after the text") << QByteArray("\0\0\0\0\x02\x00okMORE", 12) << 2 << QStringLiteral("ok");
    QTest::newRow("5 bytes: no record") << QByteArray("\0\0\0\0\x05", 5) << 0 << QString();
    // Each text byte becomes the character with the same code, so 0xE9 gives U+00E9.
    QTest::newRow("8-bit text") << QByteArray("\0\0\0\0\x01\x00\xE9", 7) << 1 << QString(QChar(0xE9));
}

void TestDeviceRecords::traceRecord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, announced);
    QFETCH(QString, text);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    QCOMPARE(CModemTraceRecord::announcedLength(data, length), announced);
    QCOMPARE(CModemTraceRecord::text(data, length), text);
    // isRecord depends only on the length being at least the 6-byte header.
    QCOMPARE(CModemTraceRecord::isRecord(length), bytes.size() >= 6);
}

void TestDeviceRecords::busChildRecord()
{
    // The record's size and offsets must match the constants of the platform header, so both read
    // the same layout.
    QCOMPARE(CVBUS_CHILD::Size, RAVON_CHILD_RECORD_SIZE);
    QCOMPARE(CVBUS_CHILD::OffName, RAVON_CHILD_NAME_OFFSET);
    QCOMPARE(CVBUS_CHILD::OffTag, RAVON_CHILD_TAG_OFFSET);
    QCOMPARE(CVBUS_CHILD::OffType, RAVON_CHILD_TYPE_OFFSET);

    // The hardware id is placed at 0, the name at 4096, the tag at 8196 and the 32-bit type at
    // 9220. The 0xEE bytes just before the tag show that tag() starts exactly at 8196.
    std::vector<std::uint8_t> record(CVBUS_CHILD::Size, 0);
    std::memcpy(record.data(), "CVPPPOEID", 9);
    std::memcpy(record.data() + 4096, "PPPoE Connection", 16);
    std::memset(record.data() + 8192, 0xEE, 4);
    std::memcpy(record.data() + 8196, "CVPPPOE1_3", 10);
    record[9220] = 3;
    // child reads the buffer on each call, because the checks below change the record after
    // construction and see the new values. record must therefore outlive child.
    CVBUS_CHILD child(record.data());
    QCOMPARE(child.hardwareId(), QStringLiteral("CVPPPOEID"));
    QCOMPARE(child.name(), QStringLiteral("PPPoE Connection"));
    QCOMPARE(child.tag(), QStringLiteral("CVPPPOE1_3"));
    QCOMPARE(child.type(), 3);

    // A field without a terminating zero ends with the field; type 7 and a
    // negative type read back as written.
    std::memset(record.data() + 8196, 'T', 1024);
    record[9220] = 7;
    QCOMPARE(child.tag(), QString(1024, QLatin1Char('T')));
    QCOMPARE(child.type(), 7);
    // Four 0xFF bytes read as a signed 32-bit value give -1.
    record[9220] = 0xFF;
    record[9221] = 0xFF;
    record[9222] = 0xFF;
    record[9223] = 0xFF;
    QCOMPARE(child.type(), -1);
}

void TestDeviceRecords::boardTable_data()
{
    // boardType needs the vendor, product and bcd to match exactly and gives a type from 0 to 5,
    // or -1 when nothing matches. boardName gives the empty string for -1.
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<int>("bcd");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");

    const int v1 = RAVON_VENDOR_ID_1, p1 = RAVON_PRODUCT_ID_1, v2 = RAVON_VENDOR_ID_2, p2 = RAVON_PRODUCT_ID_2;
    QTest::newRow("pirlu1") << v1 << p1 << 0x0000 << 0 << "pirlu1";
    QTest::newRow("pirlu1-isdn") << v1 << p1 << 0x0001 << 1 << "pirlu1-isdn";
    QTest::newRow("pirlu2") << v1 << p1 << 0x0200 << 2 << "pirlu2";
    QTest::newRow("pirlu3") << v1 << p1 << 0x0400 << 3 << "pirlu3";
    QTest::newRow("pirlu4") << v1 << p1 << 0x0500 << 4 << "pirlu4";
    QTest::newRow("gavril3") << v2 << p2 << 0x200B << 5 << "gavril3";
    // bcd values are matched exactly, not by range. 0x0300, between the 0x0200 and 0x0400 entries,
    // has no type, and a bcd from the other pair does not match either.
    QTest::newRow("first pair, bcd 0x0300") << v1 << p1 << 0x0300 << -1 << "";
    QTest::newRow("first pair, gavril bcd") << v1 << p1 << 0x200B << -1 << "";
    QTest::newRow("second pair, bcd 0") << v2 << p2 << 0x0000 << -1 << "";
    QTest::newRow("other vendor") << 0x1234 << p1 << 0x0000 << -1 << "";
}

void TestDeviceRecords::boardTable()
{
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(int, bcd);
    QFETCH(int, type);
    QFETCH(QString, name);

    QCOMPARE(CBoardTable::boardType(quint16(vid), quint16(pid), quint16(bcd)), type);
    QCOMPARE(CBoardTable::boardName(type), name);

    // Builds an 18-byte USB device descriptor: length 18, type 1, bcdUSB 0x0200 and max packet
    // size 64. idVendor, idProduct and bcdDevice sit little-endian at bytes 8, 10 and 12.
    std::uint8_t descriptor[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
    descriptor[8] = std::uint8_t(vid);
    descriptor[9] = std::uint8_t(vid >> 8);
    descriptor[10] = std::uint8_t(pid);
    descriptor[11] = std::uint8_t(pid >> 8);
    descriptor[12] = std::uint8_t(bcd);
    descriptor[13] = std::uint8_t(bcd >> 8);
    QCOMPARE(CBoardTable::boardTypeOfDescriptor(descriptor), type);
    // isManaged is true only for types 0 to 3 (pirlu1 to pirlu3 in this table) and false for
    // pirlu4, gavril3 and -1.
    QCOMPARE(CBoardTable::isManaged(type), type >= 0 && type <= 3);
}

// Provides a main that runs every test slot under a QCoreApplication. The moc include is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceRecords)
#include "tst_devicerecords.moc"
