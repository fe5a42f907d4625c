// The ADSL line report: the whole text of a crafted show-time record against
// a golden file, where the report ends early, the number formats, the
// errored-seconds differences and the failure lines.

#include "service/console/adslreport.h"

#include <QFile>
#include <QtTest>

namespace {

// A record image written byte by byte at the offsets of the line status
// record (little-endian).
class Image
{
public:
    // Starts as KDSL_STATUS::Size zero bytes, so every field a test leaves alone reads as zero.
    Image() : m_bytes(KDSL_STATUS::Size, '\0') {}

    // Writes one byte and returns the image so that writes chain. The offset must lie inside the
    // Size bytes.
    Image& u8(int offset, quint8 value)
    {
        m_bytes[offset] = char(value);
        return *this;
    }
    // Writes the low byte first and then the high byte: u16(0x2C, 0x0102) puts 0x02 at 0x2C and
    // 0x01 at 0x2D.
    Image& u16(int offset, quint16 value)
    {
        u8(offset, quint8(value));
        return u8(offset + 1, quint8(value >> 8));
    }
    // Built from two u16 writes with the low half first: 1024000 is 0x000FA000, which lands as the
    // bytes 00 A0 0F 00.
    Image& u32(int offset, quint32 value)
    {
        u16(offset, quint16(value));
        return u16(offset + 2, quint16(value >> 16));
    }
    // Each value takes two bytes, so ten values fill 20 bytes from the offset.
    Image& words(int offset, const QVector<quint16>& values)
    {
        for (int i = 0; i < values.size(); ++i)
            u16(offset + 2 * i, values[i]);
        return *this;
    }
    // Copies the bytes with no terminator added. A shorter string leaves the older bytes after it
    // in place, which is why reportEndsEarly clears the label with 32 zero bytes.
    Image& text(int offset, const QByteArray& bytes)
    {
        for (int i = 0; i < bytes.size(); ++i)
            u8(offset + i, quint8(bytes[i]));
        return *this;
    }
    // Parses the bytes written so far into a record.
    KDSL_STATUS record() const { return KDSL_STATUS::fromByteArray(m_bytes); }

private:
    QByteArray m_bytes;
};

// Gives count consecutive words from first, so each block in the golden text holds values that can
// be told apart: sequence(0x0100, 8) gives 0x0100 to 0x0107.
QVector<quint16> sequence(quint16 first, int count)
{
    QVector<quint16> values;
    for (int i = 0; i < count; ++i)
        values << quint16(first + i);
    return values;
}

// The head every report starts with, for a record whose label, AFE bytes,
// build date and counters are zero.
QString zeroHead()
{
    // Sixty-two dashes, then an empty label, then sixteen " 0 " pieces, one for each zero AFE
    // byte.
    QString head = QString(62, '-') + "\nLABEL : \nAFE : ";
    for (int i = 0; i < 16; ++i)
        head += " 0 ";
    return head + "\nBUILD DATE : day/mon 0/0 hr:min 0:0\n#iteration 0\n#failures 0\n";
}

// A record at show time with every field the report reads set to a value of
// its own.
Image showTimeImage()
{
    // Every value is distinct, so a field read from the wrong offset shows up in the golden text.
    // The tests below start from this image and change only the fields they check.
    Image image;
    // Offsets as the other tests use them: 0x2C is the state word (7 here), 0x14C a flag that adds
    // the exit code at 0x14A, 0x2E and 0x140 are SNR down and up, 0x142 and 0x144 are ATT, 0x146
    // and 0x148 give PWR 12.3 and 20, 0x38 and 0x36 are the down and up latency bits, 0x70 to 0x7C
    // are the FEC counts for B0 and B1, and 0x104 holds the totals taken against 0x118.
    image.text(0x158, "PIRLU4 v2.07")
        .text(0x178, QByteArray::fromHex("00051fa0ff10017e80090aab3344c5de"))
        .u8(0x188, 28).u8(0x189, 4).u8(0x18A, 5).u8(0x18B, 14)
        .u16(0x28, 1234).u16(0x2A, 7)
        .u8(0x27, 1)
        .u16(0x2C, 7)
        .u8(0x14C, 1).u16(0x14A, 0xBEEF)
        .u16(0x34, 0x8104)
        .u32(0x40, 1024000).u32(0x44, 512000).u32(0x48, 8128000).u32(0x4C, 4000001)
        .u16(0x38, 0x0101).u16(0x36, 0x0202)
        .u16(0x2E, quint16(-3)).u16(0x140, 125)
        .u16(0x142, 0).u16(0x144, 305)
        .u16(0x146, 123).u16(0x148, 200)
        .u32(0x70, 101).u32(0x74, 102).u32(0x78, 103).u32(0x7C, 104)
        .u32(0x50, 201).u32(0x54, 202).u32(0x58, 203).u32(0x5C, 4000000000u)
        .u32(0x60, 301).u32(0x64, 302).u32(0x68, 303).u32(0x6C, 304)
        .u16(0x30, 0x0003).u16(0x32, 0x0C10)
        .words(0x104, {10, 20, 30, 40, 50, 60, 70, 80, 90, 65535})
        .words(0x118, {12, 5, 30, 0, 1, 60, 0, 79, 100, 1})
        .words(0x80, {0x1234, 0xabcd, 0x0001, 0x0000})
        .words(0x88, sequence(0x0100, 8))
        .words(0x98, sequence(0x5300, 16))
        .words(0xB8, sequence(0xb800, 4))
        .words(0xC0, sequence(0x00c0, 4))
        .words(0xC8, sequence(0x0c80, 8))
        .words(0xD8, sequence(0xd800, 16))
        .words(0xF8, sequence(0xf8f0, 4));
    return image;
}

// Keeps each piece handed to the printer, in order, so a test can check both the joined text and
// how the text was split into pieces.
struct Capture
{
    QStringList pieces;
    adslreport::Printer printer()
    {
        // The lambda captures this, so the Capture must outlive every call to the printer. That
        // holds while printLineStatus runs inside report().
        return [this](const QString& piece) { pieces << piece; };
    }
    QString text() const { return pieces.join(QString()); }
};

// Takes the record by value. printLineStatus writes into the record it is given, as the
// errored-seconds test shows, so only this copy changes.
QString report(KDSL_STATUS record)
{
    Capture capture;
    adslreport::printLineStatus(record, capture.printer());
    return capture.text();
}

} // namespace

class TestAdslReport : public QObject
{
    Q_OBJECT

private slots:
    void showTimeRecordMatchesGoldenText();
    void zeroRecordStopsAtMonitorLine();
    void reportEndsEarly_data();
    void reportEndsEarly();
    void measuredValues_data();
    void measuredValues();
    void bearerSectionsFollowLatencyBits_data();
    void bearerSectionsFollowLatencyBits();
    void erroredSecondsDifferencesWrapAndStayInCopy();
    void failureLines_data();
    void failureLines();
    void labelText_data();
    void labelText();
};

void TestAdslReport::showTimeRecordMatchesGoldenText()
{
    // CONSOLE_DATA_DIR is a string literal joined to the file name at compile time.
    QFile golden(QStringLiteral(CONSOLE_DATA_DIR "/adslreport_showtime.txt"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    // Each byte of the file becomes one character.
    const QString expected = QString::fromLatin1(golden.readAll());

    const QString actual = report(showTimeImage().record());
    // On a mismatch the texts are compared line by line first, so the failure names the first line
    // that differs instead of printing two whole reports. QCOMPARE leaves the test at the first
    // line that fails.
    if (actual != expected) {
        const QStringList a = actual.split('\n');
        const QStringList e = expected.split('\n');
        for (int i = 0; i < qMin(a.size(), e.size()); ++i)
            QCOMPARE(a[i], e[i]);
    }
    // Still needed when every shared line matches but one text has more lines than the other.
    QCOMPARE(actual, expected);
}

void TestAdslReport::zeroRecordStopsAtMonitorLine()
{
    // A default-constructed record gives the zero head, then the monitor line, and returns 0.
    KDSL_STATUS record;
    Capture capture;
    QCOMPARE(adslreport::printLineStatus(record, capture.printer()), 0);
    QCOMPARE(capture.text(), zeroHead() + "monitor not active\n");

    // One piece per text: the AFE bytes are sixteen pieces of their own and
    // the build date is two (its label, then the date).
    QStringList expected;
    // The expected pieces, in the order the printer receives them.
    expected << QString(62, '-') + "\n" << "LABEL : \n" << "AFE : ";
    for (int i = 0; i < 16; ++i)
        expected << " 0 ";
    expected << "\n" << "BUILD DATE : " << "day/mon 0/0 hr:min 0:0\n" << "#iteration 0\n"
             << "#failures 0\n" << "monitor not active\n";
    QCOMPARE(capture.pieces, expected);
}

void TestAdslReport::reportEndsEarly_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("failureFlag");
    QTest::addColumn<QString>("tail");

    // States 3, 0 and 10 print a named state line, while 11 and 0xFFFF print none. Any nonzero
    // flag, 1 or 2 alike, adds the exit-code line read from 0x14A.
    QTest::newRow("idle") << 3 << 0 << "modem state IDLE\n";
    QTest::newRow("idle with exit code") << 3 << 1 << "modem state IDLE\nfailure : exit code 513\n";
    QTest::newRow("reset") << 0 << 0 << "modem state RESET\n";
    QTest::newRow("short initialization") << 10 << 0 << "modem state SHORT INITIALIZATION\n";
    QTest::newRow("state 11: no state line") << 11 << 0 << "";
    QTest::newRow("state 11 with exit code") << 11 << 2 << "failure : exit code 513\n";
    QTest::newRow("state 0xffff") << 0xFFFF << 0 << "";
}

void TestAdslReport::reportEndsEarly()
{
    QFETCH(int, state);
    QFETCH(int, failureFlag);
    QFETCH(QString, tail);

    // Everything after the state would print at show time; none of it may
    // show here.
    Image image = showTimeImage();
    // Clears the label, the AFE bytes, the build date and the two counters so that the head equals
    // zeroHead(). The other show-time values stay set.
    image.text(0x158, QByteArray(32, '\0'))
        .text(0x178, QByteArray(16, '\0'))
        .u32(0x188, 0)
        .u16(0x28, 0).u16(0x2A, 0)
        .u16(0x2C, quint16(state))
        .u8(0x14C, quint8(failureFlag)).u16(0x14A, 513);
    // Compares the whole text, so the report must end right after the tail.
    QCOMPARE(report(image.record()), zeroHead() + tail);
}

void TestAdslReport::measuredValues_data()
{
    QTest::addColumn<int>("snrDown");
    QTest::addColumn<int>("snrUp");
    QTest::addColumn<int>("attDown");
    QTest::addColumn<int>("attUp");
    QTest::addColumn<QString>("lines");

    // SNR downstream is read as signed halves and the other three as unsigned tenths: -3 gives
    // -1.5, 125 gives 12.5, 65535 gives 6553.5 and -32768 gives -16384. Whole results print with
    // no decimal point.
    QTest::newRow("halves and tenths")
        << -3 << 125 << 0 << 5
        << "SNR\t\t\t-1.5\t\t\t12.5\nATT\t\t\t0\t\t\t0.5\n";
    QTest::newRow("whole numbers") << 60 << 30 << 120 << 10
                                   << "SNR\t\t\t30\t\t\t3\nATT\t\t\t12\t\t\t1\n";
    QTest::newRow("extremes") << -32768 << 65535 << 65535 << 1
                              << "SNR\t\t\t-16384\t\t\t6553.5\nATT\t\t\t6553.5\t\t\t0.1\n";
}

void TestAdslReport::measuredValues()
{
    QFETCH(int, snrDown);
    QFETCH(int, snrUp);
    QFETCH(int, attDown);
    QFETCH(int, attUp);
    QFETCH(QString, lines);

    Image image = showTimeImage();
    image.u16(0x2E, quint16(snrDown)).u16(0x140, quint16(snrUp))
        .u16(0x142, quint16(attDown)).u16(0x144, quint16(attUp));
    // The newline before and the PWR line with its blank line after pin the SNR and ATT lines
    // together, in this order. QVERIFY2 prints the expected lines when the check fails.
    QVERIFY2(report(image.record()).contains("\n" + lines + "PWR\t\t\t12.3\t\t\t20\n\n"),
             qPrintable(lines));
}

void TestAdslReport::bearerSectionsFollowLatencyBits_data()
{
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("up");
    QTest::addColumn<bool>("bearer0");
    QTest::addColumn<bool>("bearer1");

    // Bit 0x0100 in either direction's word brings in the B0 section, and bit 0x0200 brings in B1.
    // Bits 0x0003 on their own bring in neither.
    QTest::newRow("paths only") << 0x0003 << 0x0003 << false << false;
    QTest::newRow("BC0 downstream") << 0x0100 << 0 << true << false;
    QTest::newRow("BC1 upstream") << 0 << 0x0200 << false << true;
    QTest::newRow("both") << 0x0300 << 0x0300 << true << true;
}

void TestAdslReport::bearerSectionsFollowLatencyBits()
{
    QFETCH(int, down);
    QFETCH(int, up);
    QFETCH(bool, bearer0);
    QFETCH(bool, bearer1);

    Image image = showTimeImage();
    image.u16(0x38, quint16(down)).u16(0x36, quint16(up));
    const QString text = report(image.record());
    // B0's FEC line holds 101 and 103, and B1's holds 102 and 104.
    QCOMPARE(text.contains("PLAM B0\nFEC\t\t\t101\t\t\t103\n"), bearer0);
    QCOMPARE(text.contains("PLAM B1\nFEC\t\t\t102\t\t\t104\n"), bearer1);
    // Both sections sit between the power line and the failure lines.
    QVERIFY(text.contains("PWR\t\t\t12.3\t\t\t20\n\n"
                          + QString(bearer0 ? "PLAM B0" : bearer1 ? "PLAM B1" : "PLAM NE")));
}

void TestAdslReport::erroredSecondsDifferencesWrapAndStayInCopy()
{
    KDSL_STATUS record = showTimeImage().record();
    // A copy kept from before printing, used to check the totals and to print the report a second
    // time.
    const KDSL_STATUS original = record;
    Capture capture;
    adslreport::printLineStatus(record, capture.printer());

    // Totals 10, start 12: the difference wraps to 65534, never -2.
    QVERIFY(capture.text().contains("ERRORED SECONDS 15 min:\nFECS_L              65534\t"));
    // With the wrap, no minus sign appears at all.
    QVERIFY(!capture.text().contains("-2"));
    // The blocks of the record handed in now hold the differences printed;
    // the totals are untouched.
    QCOMPARE(record.erroredSeconds(KDSL_STATUS::Period15Minutes, KDSL_STATUS::FECS_L), quint16(65534));
    // Here the difference is -10, which wraps to 65526.
    QCOMPARE(record.erroredSeconds(KDSL_STATUS::Period15Minutes, KDSL_STATUS::LOSS_LFE), quint16(65526));
    // Here the difference is -1, which wraps to 65535.
    QCOMPARE(record.erroredSeconds(KDSL_STATUS::Period24Hours, KDSL_STATUS::UAS_LFE), quint16(65535));
    // Every running-total counter is compared, so the printer wrote only the period blocks.
    for (int i = 0; i < KDSL_STATUS::ErroredSecondsCounters; ++i)
        QCOMPARE(record.erroredSeconds(KDSL_STATUS::RunningTotals, i),
                 original.erroredSeconds(KDSL_STATUS::RunningTotals, i));

    // Printed from a fresh copy again, the figures are the same.
    QCOMPARE(report(original), capture.text());
}

void TestAdslReport::failureLines_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QStringList>("lines");

    // Bits 0 to 11 each name one line, printed from the lowest bit up. Bits 12 to 15 print
    // nothing, even when a named bit is also set.
    QTest::newRow("none") << 0 << QStringList();
    QTest::newRow("LOS and LOF") << 0x0003 << QStringList{"LOS Failure\n", "LOF Failure\n"};
    QTest::newRow("every named bit")
        << 0x0FFF
        << QStringList{"LOS Failure\n",     "LOF Failure\n",     "LPR Failure\n",
                       "RFI Failure\n",     "NCD Failure LP0\n", "NCD Failure LP1\n",
                       "LCD Failure LP0\n", "LCD Failure LP1\n", "NCD Failure BC0\n",
                       "NCD Failure BC1\n", "LCD Failure BC0\n", "LCD Failure BC1\n"};
    QTest::newRow("bearer bits 10 and 11") << 0x0C00
                                           << QStringList{"LCD Failure BC0\n", "LCD Failure BC1\n"};
    QTest::newRow("unnamed high bits") << 0xF000 << QStringList();
    QTest::newRow("unnamed high bit after a named one") << 0x8008 << QStringList{"RFI Failure\n"};
}

void TestAdslReport::failureLines()
{
    QFETCH(int, bits);
    QFETCH(QStringList, lines);

    Capture capture;
    // Called with the bits alone, with no record. Each failure arrives as one printer piece.
    adslreport::printFailures(quint16(bits), capture.printer());
    QCOMPARE(capture.pieces, lines);
}

void TestAdslReport::labelText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("label");

    // The label ends at the first zero byte or after 32 bytes, and its bytes are read as Latin-1,
    // so 0xE9 and 0xB5 become é and µ.
    QTest::newRow("ends at the first zero") << QByteArray("ABC\0DEF", 7) << "ABC";
    QTest::newRow("32 bytes without a zero") << QByteArray(32, 'x') << QString(32, 'x');
    QTest::newRow("latin-1 bytes") << QByteArray("Mod\xe9m \xb5", 7) << QString::fromUtf8("Modém µ");
}

void TestAdslReport::labelText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, label);

    // The AFE bytes follow the label directly: they must not leak into it.
    Image image;
    // The AFE bytes print as "41 42 " and the first zero byte as " 0 ". A 32-byte label with no
    // zero must stop before them.
    image.text(0x158, bytes).text(0x178, "\x41\x42");
    const QString text = report(image.record());
    QVERIFY(text.contains("\nLABEL : " + label + "\nAFE : 41 42  0 "));
}

QTEST_MAIN(TestAdslReport)
#include "tst_adslreport.moc"
