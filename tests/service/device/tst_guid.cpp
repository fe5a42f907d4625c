// GUID texts: parsing into the library's 16 bytes and formatting back.

#include "service/device/cguid.h"

#include <QtTest>

#include <cstring>

class TestGuid : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void bytesFollowTheLibraryLayout();
    void lowerCaseParsesToTheSameBytes();
    void assignCopiesBytesOnly();
};

// Each row gives the input text, whether parsing succeeds and the canonical upper-case form
// expected on success.
void TestGuid::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("formatted");

    const QString net = QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE10318}");
    QTest::newRow("round trip") << net << true << net;
    // Characters outside the braces are ignored.
    QTest::newRow("text around the braces") << QStringLiteral("x{4D36E972-E325-11CE-BFC1-08002BE10318}y") << true << net;
    // Short groups are padded with zeros on the left, so "1" becomes "00000001" and "2" becomes
    // "0002".
    QTest::newRow("short first groups are padded")
        << QStringLiteral("{1-2-3-0405-060708090A0B}") << true
        << QStringLiteral("{00000001-0002-0003-0405-060708090A0B}");
    // A non-hex digit counts as 0, so "4D36E97G" becomes "4D36E970" and the parse still succeeds.
    QTest::newRow("non-digits count as zero")
        << QStringLiteral("{4D36E97G-E325-11CE-BFC1-08002BE10318}") << true
        << QStringLiteral("{4D36E970-E325-11CE-BFC1-08002BE10318}");
    // The last group must have exactly 12 digits; both 11 and 13 are rejected.
    QTest::newRow("last group 11") << QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE1031}") << false << QString();
    QTest::newRow("last group 13") << QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE103180}") << false << QString();
    // The fourth group must have exactly 4 digits; 3, 5 and an empty group all fail.
    QTest::newRow("fourth group 3") << QStringLiteral("{4D36E972-E325-11CE-BFC-08002BE10318}") << false << QString();
    QTest::newRow("fourth group 5") << QStringLiteral("{4D36E972-E325-11CE-BFC11-08002BE10318}") << false << QString();
    QTest::newRow("fourth group empty") << QStringLiteral("{4D36E972-E325-11CE--08002BE10318}") << false << QString();
    // First, second and third groups longer than 8, 4 and 4 digits are rejected, although shorter
    // ones are padded.
    QTest::newRow("first group 9") << QStringLiteral("{4D36E9720-E325-11CE-BFC1-08002BE10318}") << false << QString();
    QTest::newRow("second group 5") << QStringLiteral("{4D36E972-E3250-11CE-BFC1-08002BE10318}") << false << QString();
    QTest::newRow("third group 5") << QStringLiteral("{4D36E972-E325-11CE0-BFC1-08002BE10318}") << false << QString();
    QTest::newRow("no open brace") << QStringLiteral("4D36E972-E325-11CE-BFC1-08002BE10318}") << false << QString();
    QTest::newRow("no close brace") << QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE10318") << false << QString();
    QTest::newRow("missing dash") << QStringLiteral("{4D36E972-E325-11CE-BFC108002BE10318}") << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
}

void TestGuid::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, formatted);

    std::uint8_t bytes[16];
    // Filling the buffer with 0xAA first shows that a failed parse overwrites it with zeros and
    // does not just leave it alone.
    std::memset(bytes, 0xAA, sizeof bytes);
    QCOMPARE(CGUID::parse(text, bytes), ok ? 0 : -1);

    const CGUID guid(text);
    // text() returns the input exactly as given, whether or not it parsed.
    QCOMPARE(guid.text(), text);
    if (ok) {
        QCOMPARE(guid.toString(), formatted);
        QVERIFY(std::memcmp(guid.data(), bytes, 16) == 0);
    } else {
        // A failed parse leaves a zero GUID.
        QVERIFY(guid.isZero());
        const std::uint8_t zero[16] = {};
        QVERIFY(std::memcmp(bytes, zero, 16) == 0);
        QCOMPARE(guid.toString(), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    }
}

// Worked example: the first four bytes, read as a native 32-bit number, equal 0x01020304, and the
// tail bytes 09 through 10 keep their text order.
void TestGuid::bytesFollowTheLibraryLayout()
{
    // A 32-bit and two 16-bit numbers in host order, then 8 bytes in text order.
    const CGUID guid(QStringLiteral("{01020304-0506-0708-090A-0B0C0D0E0F10}"));
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::memcpy(&data1, guid.data(), 4);
    std::memcpy(&data2, guid.data() + 4, 2);
    std::memcpy(&data3, guid.data() + 6, 2);
    QCOMPARE(data1, 0x01020304u);
    QCOMPARE(data2, std::uint16_t(0x0506));
    QCOMPARE(data3, std::uint16_t(0x0708));
    const std::uint8_t tail[8] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    QVERIFY(std::memcmp(guid.data() + 8, tail, 8) == 0);
}

void TestGuid::lowerCaseParsesToTheSameBytes()
{
    const CGUID upper(QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE10318}"));
    const CGUID lower(QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}"));
    QVERIFY(std::memcmp(upper.data(), lower.data(), 16) == 0);
    // Formatting always writes upper-case hex, whatever case the input used.
    QCOMPARE(lower.toString(), QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE10318}"));
}

void TestGuid::assignCopiesBytesOnly()
{
    // "keep me" does not parse, so the target starts as a zero GUID.
    CGUID target(QStringLiteral("keep me"));
    const CGUID source(QStringLiteral("{4D36E972-E325-11CE-BFC1-08002BE10318}"));
    // assign copies the 16 bytes and leaves the stored text alone.
    target.assign(source);
    QCOMPARE(target.text(), QStringLiteral("keep me"));
    QCOMPARE(target.toString(), source.toString());
}

QTEST_GUILESS_MAIN(TestGuid)
#include "tst_guid.moc"
