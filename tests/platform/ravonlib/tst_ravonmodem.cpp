// The simulated modem: firmware download, vendor requests, line training,
// power cycle, AAL5/ATM/OAM counters and the bus of network adapters.

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "tests/platform/ravonlib/ravondriverclient.h"

#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// Reads the two bytes at at and at+1 as one little-endian unsigned 16-bit value. For example, the
// bytes 0x40 0x1F give 0x1F40, which is 8000. The caller must make sure both bytes lie inside b.
uint16_t le16(const QByteArray& b, int at)
{
    // Each byte is cast to uint8_t before shifting. Without that, a char such as 0xC0 would be
    // read as -64 and its sign bits would spread into the high byte of the result.
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// The name the desktop program's mode table gives a line mode on a board
// type, as it reads the mode word of the line-rates reply; empty for a mode
// the table does not name ("unknown").
QString desktopModeName(int board, unsigned lineMode)
{
    // Boards 1, 4 and 5 have their own tables. Every other board number, including 0, 2 and 3,
    // falls through to the default table.
    switch (board) {
    case 1:
        // Board 1 names only modes 1 and 2. Any other value gives an empty QString.
        return lineMode == 1 ? QStringLiteral("isdn-ETSI") : lineMode == 2 ? QStringLiteral("isdn-GDMT.B") : QString();
    case 4: {
        // The mode word of board 4 is the number of the highest bit set.
        int bit = 0;
        // The loop overwrites bit for every set bit, so the highest set bit wins. For example,
        // 0x0301 has bits 0, 8 and 9 set and maps to names[9], "G992_3_B". A mode of 0 leaves bit
        // at 0 and so still gives "T1_413".
        for (int i = 0; i < 16; ++i) {
            if (lineMode & (1u << i))
                bit = i;
        }
        static const char* const names[16] = {"T1_413",   "G992_2_AB", "G992_1_A", "G992_1_B",
                                              "G992_1_C", "G992_2_C",  nullptr,    nullptr,
                                              "G992_3_A", "G992_3_B",  "G992_3_I", "G992_3_J",
                                              "G992_3_L", nullptr,     nullptr,    "G0992_5_A"};
        // A null entry gives a null QString from fromLatin1. That compares equal to the empty
        // expected name in the test rows.
        return QString::fromLatin1(names[bit]);
    }
    case 5:
        // Board 5 gives its single name unless both low bits are set. For example, mode 2 is
        // named, while mode 3 or 7 gives an empty string.
        return (lineMode & 3) != 3 ? QStringLiteral("DMT/T1.413") : QString();
    default:
        return lineMode == 1 ? QStringLiteral("ANSI")
               : lineMode == 2 ? QStringLiteral("GDMT.A")
               : lineMode == 8 ? QStringLiteral("G.LITE")
                               : QString();
    }
}

// A modem whose line stays in training until the test ends it.
const char* slowLine = R"(<ravonlib><modem><line training_ms="3600000"/></modem></ravonlib>)";

// One decoded record from the bus child list. The default type and id only stand until memcpy
// overwrites them from the record.
struct Child {
    QString hwid, name, tag;
    int type = -1;
    uint32_t id = 0;
};

// Uses the two-call pattern. A first call with a null buffer asks for the child count. A second
// call then fills a buffer of count fixed-size records. If the count is zero or the first call
// fails, the result is an empty vector. When result is given, it receives the last return code, so
// callers can tell "no children" apart from an error.
std::vector<Child> busChildren(uint32_t device, int32_t* result = nullptr)
{
    std::vector<Child> out;
    uint32_t count = 0;
    // With a null buffer, only count is written. The return code still reports errors such as a
    // bus that is not supported.
    int32_t rc = CVBUS_EnumerateChilds(device, nullptr, &count);
    if (rc == RAVON_OK && count) {
        // The multiplication is done in size_t so that a large count cannot overflow 32-bit
        // arithmetic.
        std::vector<uint8_t> buf(std::size_t(count) * RAVON_CHILD_RECORD_SIZE);
        rc = CVBUS_EnumerateChilds(device, buf.data(), &count);
        // rc does not change inside the loop. If the filling call failed, no record is decoded;
        // otherwise all count records are.
        for (uint32_t i = 0; rc == RAVON_OK && i < count; ++i) {
            const uint8_t* r = buf.data() + std::size_t(i) * RAVON_CHILD_RECORD_SIZE;
            Child c;
            // Each string field is read up to its terminating zero from a fixed offset inside the
            // record. This relies on the simulator terminating every field within its slot.
            c.hwid = QString::fromLatin1(reinterpret_cast<const char*>(r + RAVON_CHILD_HWID_OFFSET));
            c.name = QString::fromLatin1(reinterpret_cast<const char*>(r + RAVON_CHILD_NAME_OFFSET));
            c.tag = QString::fromLatin1(reinterpret_cast<const char*>(r + RAVON_CHILD_TAG_OFFSET));
            // memcpy copies the 4-byte fields in host byte order, and it avoids an unaligned int
            // read from the byte buffer.
            std::memcpy(&c.type, r + RAVON_CHILD_TYPE_OFFSET, 4);
            std::memcpy(&c.id, r + RAVON_CHILD_ID_OFFSET, 4);
            out.push_back(c);
        }
    }
    // result is optional. Callers that only want the list pass nothing.
    if (result)
        *result = rc;
    return out;
}

} // namespace

class TestRavonModem : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs init before every test function and every data row. Resetting the simulator stops
    // one test's scenario, firmware or adapters from leaking into the next.
    void init() { ravonsim::resetToDefaults(); }
    // Puts the time scale back to 0 after each test, so a scaled clock set by one test does not
    // carry into the next.
    void cleanup() { ravonsim::setTimeScale(0); }

    void sampleImagesAreValid();
    void downloadsBothPhases();
    void badPhaseGetsNoReply_data();
    void badPhaseGetsNoReply();
    void vendorRequestRules_data();
    void vendorRequestRules();
    void dslParametersAreKept();
    void lineTrainsToShowTime();
    void defaultWorldTrainsInAboutTwoSeconds();
    void showTimeRatesAndLineData_data();
    void showTimeRatesAndLineData();
    void lineModeIsNamedForBoard_data();
    void lineModeIsNamedForBoard();
    void statisticsGrowInShowTime();
    void lineDownUpRetrain();
    void eepromSerialQudorAndMac();
    void powerCycleLosesFirmwareAndLine();
    void aal5NeedsFirmwareAndEndpoints();
    void cellsGrowOnlyWithAal5AndConnectedAdapter();
    void oamWordsGrowWhileOamRuns();
    void oamWordsCountOnlyOamCells_data();
    void oamWordsCountOnlyOamCells();
    void aal5Connections();
    void listsBusChildren();
    void childDriverStartsLater();
    void adapterConfigAndConnect();
    void pppoeCountersAndInfo();
};

void TestRavonModem::sampleImagesAreValid()
{
    // Each sample phase is an image whose magic is "RVFW" and whose byte 5 holds the phase number.
    QByteArray p1 = RavonDriverClient::samplePhase(1);
    QByteArray p2 = RavonDriverClient::samplePhase(2);
    QVERIFY(!p1.isEmpty() && !p2.isEmpty());
    QCOMPARE(p1.left(4), QByteArray("RVFW"));
    QCOMPARE(int(p1[5]), 1);
    QCOMPARE(int(p2[5]), 2);
    // The generator is given the image size minus 16 as its size. It must then reproduce phase 1
    // byte for byte, which ties the sample images to the generator and the 16-byte header.
    std::vector<uint8_t> made = ravonsim::firmwareImage(1, 0, uint32_t(p1.size() - 16));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(made.data()), int(made.size())), p1);
}

void TestRavonModem::downloadsBothPhases()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // The phy request stalls while no firmware runs.
    QCOMPARE(dev.phy(7, nullptr, 1), RAVON_ERR_STALL); // no firmware yet
    dev.drainTrace();
    QCOMPARE(dev.downloadPhase(RavonDriverClient::samplePhase(1)), RAVON_OK);
    // The dump's firmware field counts the phases loaded so far: 1 after phase 1 and 2 after phase
    // 2.
    QCOMPARE(ravonsim::modemField(1, "firmware"), std::string("1"));
    QCOMPARE(dev.downloadPhase(RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(ravonsim::modemField(1, "firmware"), std::string("2"));
    QByteArray status;
    // Once both phases are loaded, phy 7 answers with a single zero byte.
    QCOMPARE(dev.phy(7, &status, 1), RAVON_OK);
    QCOMPARE(status, QByteArray(1, '\0'));
    // a running modem answers no further image
    QCOMPARE(dev.downloadPhase(RavonDriverClient::samplePhase(1)), RAVON_ERR_TIMEOUT);
}

void TestRavonModem::badPhaseGetsNoReply_data()
{
    // first and second are sent in order. loadedPhases is how many of them the modem must accept
    // (0, 1 or 2).
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("loadedPhases");
    // Builds an image for any phase, board and payload size with the same generator that the
    // sample images come from.
    auto image = [](int phase, int board, int size) {
        std::vector<uint8_t> v = ravonsim::firmwareImage(phase, board, uint32_t(size));
        return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
    };
    QByteArray good1 = image(1, 0, 100);
    QByteArray good2 = image(2, 0, 100);
    QByteArray badSum = good2;
    // Flipping bits in byte 40, inside the 100-byte payload of phase 2, leaves magic and header
    // intact. Only the checksum can catch it.
    badSum[40] = char(badSum[40] ^ 0x55);
    QByteArray badMagic = good1;
    badMagic[0] = 'X';
    QTest::newRow("phase 2 first") << good2 << good2 << 0;
    QTest::newRow("bad magic") << badMagic << good2 << 0;
    // A board-3 image is refused by the default board-0 modem. An image for board 0xFF is
    // accepted, so both phases load in the next row.
    QTest::newRow("other board") << image(1, 3, 100) << good2 << 0;
    QTest::newRow("any board") << image(1, 0xFF, 100) << good2 << 2;
    QTest::newRow("checksum") << good1 << badSum << 1;
    // Rows for a short image, one extra byte, a repeated phase 1 and a header-only image. Each
    // keeps phase 1 loaded but refuses the second image.
    QTest::newRow("truncated") << good1 << good2.left(good2.size() - 1) << 1;
    QTest::newRow("trailing byte") << good1 << (good2 + 'x') << 1;
    QTest::newRow("phase 1 twice") << good1 << good1 << 1;
    QTest::newRow("header only") << good1 << good2.left(16) << 1;
    // An empty first image loads nothing.
    QTest::newRow("empty") << QByteArray() << good2 << 0;
}

void TestRavonModem::badPhaseGetsNoReply()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, loadedPhases);
    RavonDriverClient dev;
    QVERIFY(dev.open());
    dev.drainTrace();
    int32_t rc1 = dev.downloadPhase(first);
    // The second image is sent only if the first was accepted. Otherwise rc2 is set to the timeout
    // code, so the comparisons below treat it as refused.
    int32_t rc2 = rc1 == RAVON_OK ? dev.downloadPhase(second) : RAVON_ERR_TIMEOUT;
    // Turns the two return codes into a count of accepted phases. For example, OK then timeout
    // gives 1.
    QCOMPARE(rc1 == RAVON_OK ? (rc2 == RAVON_OK ? 2 : 1) : 0, loadedPhases);
    // The simulator's own firmware field must agree with what the driver saw.
    QCOMPARE(ravonsim::modemField(1, "firmware"), std::to_string(loadedPhases));
    // A refused image gets no reply at all, so the failing download must end in a timeout rather
    // than any other error.
    if (loadedPhases < 2)
        QCOMPARE(rc1 == RAVON_OK ? rc2 : rc1, RAVON_ERR_TIMEOUT);
}

void TestRavonModem::vendorRequestRules_data()
{
    // type is the USB bmRequestType: 0xC0 is a vendor device-to-host request and 0x40 is vendor
    // host-to-device. moved is the byte count the call must report.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("moved");
    // Parameter 3 reads back in 4 bytes. The same read with 2 bytes stalls, and parameter 17
    // cannot be read at all.
    QTest::newRow("read parameter 3") << 0xC0 << 1 << 3 << 0 << 4 << RAVON_OK << 4;
    QTest::newRow("read parameter short") << 0xC0 << 1 << 3 << 0 << 2 << RAVON_ERR_STALL << 0;
    QTest::newRow("read parameter 17") << 0xC0 << 1 << 17 << 0 << 1 << RAVON_ERR_STALL << 0;
    // Parameter 5 refuses writes. Parameter 18 takes 2 bytes. Parameter 20 stalls with 15 bytes;
    // dslParametersAreKept shows it accepts 16.
    QTest::newRow("write parameter 5") << 0x40 << 1 << 5 << 0 << 4 << RAVON_ERR_STALL << 0;
    QTest::newRow("write parameter 18") << 0x40 << 1 << 18 << 0 << 2 << RAVON_OK << 2;
    QTest::newRow("write parameter 20 short") << 0x40 << 1 << 20 << 0 << 15 << RAVON_ERR_STALL << 0;
    // Phy requests need index 1. Phy 3 and phy 14 stall. Phy 9 may return 12 bytes, and phy 12
    // stalls with 8 (statisticsGrowInShowTime reads 24).
    QTest::newRow("phy 3") << 0xC0 << 0x12 << 3 << 1 << 0 << RAVON_ERR_STALL << 0;
    QTest::newRow("phy 14") << 0xC0 << 0x12 << 14 << 1 << 4 << RAVON_ERR_STALL << 0;
    QTest::newRow("phy index 0") << 0xC0 << 0x12 << 7 << 0 << 1 << RAVON_ERR_STALL << 0;
    QTest::newRow("phy 7") << 0xC0 << 0x12 << 7 << 1 << 1 << RAVON_OK << 1;
    QTest::newRow("phy 9 with 12 bytes") << 0xC0 << 0x12 << 9 << 1 << 12 << RAVON_OK << 12;
    QTest::newRow("phy 12 short") << 0xC0 << 0x12 << 12 << 1 << 8 << RAVON_ERR_STALL << 0;
    // EEPROM register 300 stalls. EEPROM reads must also be device-to-host, so the 0x40 type
    // stalls too.
    QTest::newRow("eeprom 300") << 0xC0 << 0x26 << 300 << 0 << 2 << RAVON_ERR_STALL << 0;
    QTest::newRow("eeprom out direction") << 0x40 << 0x26 << 3 << 0 << 2 << RAVON_ERR_STALL << 0;
    // Request 0x32 accepts value 1 but stalls on value 2. Request 2 succeeds without data, and an
    // unknown request number stalls.
    QTest::newRow("software buffer") << 0x40 << 0x32 << 1 << 0 << 0 << RAVON_OK << 0;
    QTest::newRow("software buffer 2") << 0x40 << 0x32 << 2 << 0 << 0 << RAVON_ERR_STALL << 0;
    QTest::newRow("request 2") << 0x40 << 2 << 0 << 0 << 0 << RAVON_OK << 0;
    QTest::newRow("unknown request") << 0xC0 << 0x77 << 0 << 0 << 0 << RAVON_ERR_STALL << 0;
}

void TestRavonModem::vendorRequestRules()
{
    QFETCH(int, type);
    QFETCH(int, request);
    QFETCH(int, value);
    QFETCH(int, index);
    QFETCH(int, length);
    QFETCH(int, result);
    QFETCH(int, moved);
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // Every row runs against a modem with both phases loaded, so stalls come from the request
    // rules and not from missing firmware.
    QCOMPARE(dev.downloadFirmware(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // The buffer is one byte longer than the request, so a zero-length request still passes a real
    // pointer.
    QByteArray data(length + 1, '\0');
    uint32_t n = 0;
    QCOMPARE(dev.control(uint8_t(type), uint8_t(request), uint16_t(value), uint16_t(index), uint16_t(length),
                         reinterpret_cast<uint8_t*>(data.data()), &n),
             result);
    // A stalled request must report no bytes moved.
    QCOMPARE(int(n), moved);
}

void TestRavonModem::dslParametersAreKept()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.writeParameter(17, QByteArray(1, char(11))), RAVON_ERR_STALL); // firmware not running
    QCOMPARE(dev.downloadFirmware(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(dev.writeParameter(17, QByteArray(1, char(3))), RAVON_OK);
    // Parameter 18 is written little-endian: 0x40 0x1F is 0x1F40, which is the 8000 the dump shows
    // as dslmax.
    QCOMPARE(dev.writeParameter(18, QByteArray("\x40\x1f", 2)), RAVON_OK);
    QCOMPARE(dev.writeParameter(20, QByteArray(16, char(0x5A))), RAVON_OK);
    // The dump keeps what was written: dslmode holds parameter 17's byte, and options shows 16 for
    // the 16-byte block of parameter 20.
    QCOMPARE(ravonsim::modemField(1, "dslmode"), std::string("3"));
    QCOMPARE(ravonsim::modemField(1, "dslmax"), std::string("8000"));
    QCOMPARE(ravonsim::modemField(1, "options"), std::string("16"));
}

void TestRavonModem::lineTrainsToShowTime()
{
    // slowLine keeps training for an hour, so the line stays in training until the scenario
    // command below ends it.
    QVERIFY(ravonsim::loadScenarioText(slowLine));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // With training still running, the status reads 0x08.
    QCOMPARE(int(dev.lineStatus()), 0x08);
    QByteArray rates;
    QCOMPARE(dev.phy(11, &rates, 8), RAVON_OK);
    QCOMPARE(rates, QByteArray(8, '\0')); // no rates before show time
    // Setting the training time to 0 finishes training at once, and the status then reads 0x20.
    QVERIFY(ravonsim::run("line training 0"));
    QCOMPARE(int(dev.lineStatus()), 0x20);
    QCOMPARE(dev.phy(5, nullptr, 0), RAVON_OK); // stop the line manager
    QCOMPARE(int(dev.lineStatus()), 0x00);
}

void TestRavonModem::defaultWorldTrainsInAboutTwoSeconds()
{
    // 2 s of training at a quarter of real time: 500 ms
    ravonsim::setTimeScale(0.25);
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.downloadFirmware(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // The clock starts before phy 4 starts training, so the elapsed time covers the whole
    // training.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(dev.phy(4, nullptr, 0), RAVON_OK);
    QCOMPARE(int(dev.lineStatus()), 0x08);
    QTRY_COMPARE_WITH_TIMEOUT(int(dev.lineStatus()), 0x20, 20000);
    // 490 leaves 10 ms of slack below the scaled 500 ms of training.
    QVERIFY(clock.elapsed() >= 490);
    QByteArray rates;
    QCOMPARE(dev.phy(11, &rates, 8), RAVON_OK);
    // The default line trains to 8128 down and 1024 up in the interleaved words of the rates
    // reply.
    QCOMPARE(int(le16(rates, 0)), 8128);
    QCOMPARE(int(le16(rates, 4)), 1024);
}

void TestRavonModem::showTimeRatesAndLineData_data()
{
    // The rates reply is four 16-bit little-endian words: down interleaved, down fast, up
    // interleaved and up fast. A fast-path line reports its rates only in the fast words.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("downInterleaved");
    QTest::addColumn<int>("downFast");
    QTest::addColumn<int>("upInterleaved");
    QTest::addColumn<int>("upFast");
    QTest::newRow("default") << "" << 8128 << 0 << 1024 << 0;
    QTest::newRow("fast path") << "<line down=\"2048\" up=\"512\" path=\"fast\" training_ms=\"0\"/>" << 0 << 2048 << 0
                               << 512;
}

void TestRavonModem::showTimeRatesAndLineData()
{
    QFETCH(QString, line);
    QFETCH(int, downInterleaved);
    QFETCH(int, downFast);
    QFETCH(int, upInterleaved);
    QFETCH(int, upFast);
    // An empty line keeps the default world, so no scenario is loaded.
    if (!line.isEmpty())
        QVERIFY(ravonsim::loadScenarioText(
            QStringLiteral("<ravonlib><modem>%1</modem></ravonlib>").arg(line).toStdString()));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // The default row trains for about 2 s. The scenario row sets training_ms to 0 and reaches
    // show time at once.
    QTRY_COMPARE_WITH_TIMEOUT(int(dev.lineStatus()), 0x20, 20000); // default: about 2 s, scaled
    QByteArray rates;
    QCOMPARE(dev.phy(11, &rates, 8), RAVON_OK);
    QCOMPARE(int(le16(rates, 0)), downInterleaved);
    QCOMPARE(int(le16(rates, 2)), downFast);
    QCOMPARE(int(le16(rates, 4)), upInterleaved);
    QCOMPARE(int(le16(rates, 6)), upFast);
    QByteArray lineData;
    // A 12-byte request returns 12 bytes, and a 10-byte request at the end returns 10. The reply
    // length follows the requested length.
    QCOMPARE(dev.phy(9, &lineData, 12), RAVON_OK);
    QCOMPARE(lineData.size(), 12);
    QCOMPARE(int(uint8_t(lineData[2])), 56);  // downstream SNR
    QCOMPARE(int(uint8_t(lineData[5])), 2); // mode: the board's own (board 0: GDMT.A)
    QCOMPARE(int(uint8_t(lineData[10])), 185); // downstream attenuation past the 10 bytes
    QCOMPARE(dev.phy(9, &lineData, 10), RAVON_OK);
    QCOMPARE(lineData.size(), 10);
}

void TestRavonModem::lineModeIsNamedForBoard_data()
{
    QTest::addColumn<int>("board");
    // lineAttributes is spliced into the line element, so a row can force a mode value of its own.
    QTest::addColumn<QString>("lineAttributes");
    QTest::addColumn<QString>("name");
    QTest::newRow("pirlu1") << 0 << "" << "GDMT.A";
    QTest::newRow("pirlu1-isdn") << 1 << "" << "isdn-GDMT.B";
    QTest::newRow("pirlu2") << 2 << "" << "GDMT.A";
    QTest::newRow("pirlu3") << 3 << "" << "GDMT.A";
    QTest::newRow("pirlu4") << 4 << "" << "G992_1_A";
    QTest::newRow("gavril3") << 5 << "" << "DMT/T1.413";
    // A scenario still chooses any mode, named or not.
    QTest::newRow("scenario G.LITE") << 0 << "mode=\"8\"" << "G.LITE";
    // Mode 4 is not in the default table, so board 0 gives no name. On board 4, mode 0x01 has only
    // bit 0 set and maps to "T1_413".
    QTest::newRow("scenario unnamed") << 0 << "mode=\"4\"" << "";
    QTest::newRow("scenario ADSL2 on pirlu4") << 4 << "mode=\"0x01\"" << "T1_413";
}

void TestRavonModem::lineModeIsNamedForBoard()
{
    QFETCH(int, board);
    QFETCH(QString, lineAttributes);
    QFETCH(QString, name);
    // firmware="loaded" lets phy 4 start the line without a download, and training_ms="0" reaches
    // show time (0x20) immediately.
    QVERIFY(ravonsim::loadScenarioText(
        QStringLiteral("<ravonlib><modem board=\"%1\" firmware=\"loaded\"><line training_ms=\"0\" %2/></modem>"
                       "</ravonlib>")
            .arg(board)
            .arg(lineAttributes)
            .toStdString()));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.phy(4, nullptr, 0), RAVON_OK);
    QCOMPARE(int(dev.lineStatus()), 0x20);
    // Line data byte 5 is the mode the device layer puts into the line
    // status record and the line-rates reply.
    QByteArray lineData;
    QCOMPARE(dev.phy(9, &lineData, 12), RAVON_OK);
    QCOMPARE(lineData.size(), 12);
    // Names the mode byte the way desktopModeName's board table does, and compares it with the
    // row's expected name.
    QCOMPARE(desktopModeName(board, uint8_t(lineData[5])), name);
    // The dump shows it apart from the DSL mode byte the host writes.
    QCOMPARE(ravonsim::modemField(1, "linemode"), std::to_string(uint8_t(lineData[5])));
}

void TestRavonModem::statisticsGrowInShowTime()
{
    // The scenario sets FEC and CRC counts per second, so those words of the statistics reply must
    // rise over time.
    QVERIFY(ravonsim::loadScenarioText(
        R"(<ravonlib><modem><line training_ms="0" fec_per_s="50" crc_per_s="10"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QByteArray first;
    // Phy 12 returns 24 bytes. The first reply is the baseline for the growth check.
    QCOMPARE(dev.phy(12, &first, 24), RAVON_OK);
    QCOMPARE(first.size(), 24);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QByteArray now;
            // The 16-bit words at offsets 0 and 4 must both exceed their baseline.
            return dev.phy(12, &now, 24) == RAVON_OK && le16(now, 0) > le16(first, 0) && le16(now, 4) > le16(first, 4);
        }(),
        20000);
    QByteArray later;
    QCOMPARE(dev.phy(12, &later, 24), RAVON_OK);
    QCOMPARE(int(le16(later, 2)), 0); // FEC bearer 1 stays 0
}

void TestRavonModem::lineDownUpRetrain()
{
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(int(dev.lineStatus()), 0x20);
    // Dropping the line gives status 0x02. With training_ms at 0, bringing it back up returns
    // straight to show time.
    QVERIFY(ravonsim::lineDown());
    QCOMPARE(int(dev.lineStatus()), 0x02);
    QVERIFY(ravonsim::lineUp());
    QCOMPARE(int(dev.lineStatus()), 0x20);
    // Training is lengthened before the retrain, so the line stays in the training status 0x08
    // where it can be checked.
    QVERIFY(ravonsim::run("line training 3600000"));
    QVERIFY(ravonsim::lineRetrain());
    QCOMPARE(int(dev.lineStatus()), 0x08);
    // An unknown line command is refused.
    QVERIFY(!ravonsim::run("line sideways"));
}

void TestRavonModem::eepromSerialQudorAndMac()
{
    // The scenario sets serial, qudor, MAC and one raw EEPROM word. Each of them is read back
    // below.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem serial="ABCDEFGHIJKL" qudor="Q12" mac="00:11:22:aa:bb:cc">
        <eeprom register="10" value="0xBEEF"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QString serial;
    // Registers 239 to 244 hold the 12-character serial, two characters per word with the low byte
    // first. For example, register 239 holds 'A' | 'B' << 8.
    for (int r = 239; r <= 244; ++r) {
        uint16_t w = 0;
        QCOMPARE(dev.readEeprom(r, &w), RAVON_OK); // readable without firmware
        serial += QChar(w & 0xFF);
        serial += QChar(w >> 8);
    }
    QCOMPARE(serial, QStringLiteral("ABCDEFGHIJKL"));
    uint16_t w = 0;
    // The qudor string starts at register 247 in the same packing. "Q12" fills 247 with 'Q' and
    // '1', and 248 with '2' and a zero high byte.
    QCOMPARE(dev.readEeprom(247, &w), RAVON_OK);
    QCOMPARE(int(w), int('Q' | ('1' << 8)));
    QCOMPARE(dev.readEeprom(248, &w), RAVON_OK);
    QCOMPARE(int(w), int('2')); // then the terminating zero
    QCOMPARE(dev.readEeprom(10, &w), RAVON_OK);
    QCOMPARE(int(w), 0xBEEF);
    // A write to a register is seen by the next read of it.
    QCOMPARE(dev.writeEeprom(10, 0x1234), RAVON_OK);
    QCOMPARE(dev.readEeprom(10, &w), RAVON_OK);
    QCOMPARE(int(w), 0x1234);
    uint8_t mac[6];
    QCOMPARE(CV740_GetMacAddress(dev.handle(), mac), RAVON_OK);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(mac), 6), QByteArray("\x00\x11\x22\xaa\xbb\xcc", 6));
    int32_t rx = -1, tx = -1;
    // The usberrors command sets the receive and transmit error counts that CV740_UsbErrors
    // reports.
    QVERIFY(ravonsim::run("usberrors 3 4"));
    QCOMPARE(CV740_UsbErrors(dev.handle(), &rx, &tx), RAVON_OK);
    QCOMPARE(rx, 3);
    QCOMPARE(tx, 4);
}

void TestRavonModem::powerCycleLosesFirmwareAndLine()
{
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // Show time, a running WAN and an open endpoint make the power cycle below tear down a fully
    // running modem.
    QCOMPARE(dev.setState(RAVON_STATE_SHOW_TIME), RAVON_OK);
    QCOMPARE(dev.startWan(true), RAVON_OK);
    uint32_t irq = dev.openEndpoint(0, 0);
    // openEndpoint returns 0 on failure, so a nonzero value is a usable endpoint handle.
    QVERIFY(irq);

    // Once the modem is powered off, state changes report busy, and phy requests and endpoint
    // reads report not ready.
    QCOMPARE(CV740_UsbPower(dev.handle(), RAVON_POWER_OFF), RAVON_OK);
    int32_t s = -1;
    QCOMPARE(dev.state(&s), RAVON_OK);
    QCOMPARE(s, RAVON_STATE_POWERED_OFF);
    QCOMPARE(dev.setState(RAVON_STATE_IDLE), RAVON_ERR_BUSY);
    QCOMPARE(dev.phy(7, nullptr, 1), RAVON_ERR_NOT_READY);
    uint8_t b[16];
    uint32_t n = 0;
    QCOMPARE(CV740_ReadEndpoint(dev.handle(), irq, b, sizeof b, &n, nullptr, nullptr), RAVON_ERR_NOT_READY);
    // the soft reset still needs these while the modem is off or just back
    int32_t aal5 = -1;
    QCOMPARE(CV740_StopOam(dev.handle()), RAVON_OK);
    QCOMPARE(CV740_Aal5State(dev.handle(), &aal5), RAVON_OK);
    QCOMPARE(aal5, RAVON_AAL5_NOT_INITIALIZED);
    QCOMPARE(CVBUS_EnumerateChilds(dev.handle(), nullptr, &n), RAVON_OK);

    // After power comes back, the state is POWERED_ON and the device layer must be set idle again.
    // The alternate setting is back at 0, the firmware count is 0 and nothing is connected.
    QCOMPARE(CV740_UsbPower(dev.handle(), RAVON_POWER_ON), RAVON_OK);
    QCOMPARE(dev.state(&s), RAVON_OK);
    QCOMPARE(s, RAVON_STATE_POWERED_ON);
    QCOMPARE(dev.setState(RAVON_STATE_IDLE), RAVON_OK); // the device layer initialises again
    int32_t alt = -1;
    QCOMPARE(CV740_GetAlternateSetting(dev.handle(), 1, &alt), RAVON_OK);
    QCOMPARE(alt, 0);
    QCOMPARE(ravonsim::modemField(1, "firmware"), std::string("0"));
    QCOMPARE(ravonsim::modemField(1, "connected"), std::string("0"));
    // A fresh download and line start bring the modem back to show time, so the power cycle left
    // nothing broken.
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(int(dev.lineStatus()), 0x20);
}

void TestRavonModem::aal5NeedsFirmwareAndEndpoints()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // Before firmware runs, AAL5 init and start both report not ready.
    QCOMPARE(CV740_Aal5Init(dev.handle(), 1, 1, 0, 1), RAVON_ERR_NOT_READY);
    QCOMPARE(CV740_Aal5Start(dev.handle()), RAVON_ERR_NOT_READY);
    QCOMPARE(dev.downloadFirmware(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(CV740_Aal5Init(dev.handle(), 1, 1, 0, 1), RAVON_ERR_INVALID_PARAMETER); // data interface at 0
    // Interface 1 must use alternate setting 1 before AAL5 init accepts it.
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_OK);
    QCOMPARE(CV740_Aal5Init(dev.handle(), 1, 1, 1, 0), RAVON_ERR_INVALID_PARAMETER); // directions swapped
    QCOMPARE(CV740_Aal5Init(dev.handle(), 1, 1, 0, 1), RAVON_OK);
    int32_t st = -1;
    QCOMPARE(CV740_Aal5State(dev.handle(), &st), RAVON_OK);
    QCOMPARE(st, RAVON_AAL5_INITIALIZED);
    // Once AAL5 has started, a second init is busy. Stopping it leaves the state at STOPPED rather
    // than uninitialised.
    QCOMPARE(CV740_Aal5Start(dev.handle()), RAVON_OK);
    QCOMPARE(CV740_Aal5Init(dev.handle(), 1, 1, 0, 1), RAVON_ERR_BUSY);
    QCOMPARE(CV740_Aal5Stop(dev.handle()), RAVON_OK);
    QCOMPARE(CV740_Aal5State(dev.handle(), &st), RAVON_OK);
    QCOMPARE(st, RAVON_AAL5_STOPPED);
    QCOMPARE(CV740_StartOam(dev.handle(), 1, 0), RAVON_ERR_INVALID_PARAMETER); // an in endpoint
    // The channel is opened by the device path with "\USB\1\0" appended. A nonzero channel can
    // then be closed like any endpoint.
    uint32_t channel = CV740_Aal5Open(dev.handle(), (dev.path() + QStringLiteral("\\USB\\1\\0")).toLatin1().constData(),
                                      1, 0, 1);
    QVERIFY(channel != 0);
    QCOMPARE(CV740_CloseEndpoint(dev.handle(), channel), RAVON_OK);
}

void TestRavonModem::cellsGrowOnlyWithAal5AndConnectedAdapter()
{
    // One Ethernet adapter bound to vpi 8, vci 35 supplies traffic once it is connected.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/>
        <adapter type="ethernet" name="eth0" destination="atm0" vpi="8" vci="35" encapsulation="1"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(CV740_SetAlternateSetting(dev.handle(), 1, 1), RAVON_OK);
    QCOMPARE(CV740_Aal5Init(dev.handle(), 1, 1, 0, 1), RAVON_OK);
    // The short waits give cells time to be counted if they were going to be, so a zero count
    // means nothing flowed.
    QTest::qWait(20);
    QCOMPARE(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_RX_CELLS), 0u); // AAL5 not running
    QCOMPARE(CV740_Aal5Start(dev.handle()), RAVON_OK);
    QTest::qWait(20);
    QCOMPARE(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_RX_CELLS), 0u); // no adapter connected
    std::vector<Child> kids = busChildren(dev.handle());
    QCOMPARE(kids.size(), std::size_t(1));
    QCOMPARE(CVETH_Connect(kids[0].tag.toLatin1().constData()), RAVON_OK);
    // Counting starts only once the adapter is connected, and transmitted cells appear first.
    QTRY_VERIFY_WITH_TIMEOUT(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_TX_CELLS) > 0, 20000);
    // Passing true reads the block and clears it. The next read then counts from zero, so it is
    // lower unless the cleared block was already small (under 50 received cells).
    QByteArray block = dev.atmInfo(true);
    QVERIFY(RavonDriverClient::word(block, RAVON_ATM_RX_CELLS) > RavonDriverClient::word(block, RAVON_ATM_TX_CELLS));
    QByteArray after = dev.atmInfo();
    QVERIFY(RavonDriverClient::word(after, RAVON_ATM_RX_CELLS) < RavonDriverClient::word(block, RAVON_ATM_RX_CELLS)
            || RavonDriverClient::word(block, RAVON_ATM_RX_CELLS) < 50);

    // the line drops: adapters disconnect and the counters stand still
    QVERIFY(ravonsim::lineDown());
    int32_t link = -1;
    QCOMPARE(CVETH_getLinkState(kids[0].tag.toLatin1().constData(), &link), RAVON_OK);
    QCOMPARE(link, RAVON_LINK_NOT_CONNECTED);
    // The block is cleared after the line drops. If counting had continued, received cells would
    // show up within 30 ms.
    dev.atmInfo(true);
    QTest::qWait(30);
    QCOMPARE(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_RX_CELLS), 0u);
    // With the line down, the adapter cannot connect again.
    QCOMPARE(CVETH_Connect(kids[0].tag.toLatin1().constData()), RAVON_ERR_NOT_READY);
}

void TestRavonModem::oamWordsGrowWhileOamRuns()
{
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // startWan(true) runs with OAM on, so OAM loopback cells are sent.
    QCOMPARE(dev.startWan(true), RAVON_OK);
    QTRY_VERIFY_WITH_TIMEOUT(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_OAM_TX_LOOPBACK_CELLS) > 0, 20000);
    QCOMPARE(CV740_StopOam(dev.handle()), RAVON_OK);
    // Clearing after OAM stops, then waiting, shows that no further loopback cells are counted.
    dev.atmInfo(true);
    QTest::qWait(30);
    QCOMPARE(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_OAM_TX_LOOPBACK_CELLS), 0u);
}

void TestRavonModem::oamWordsCountOnlyOamCells_data()
{
    QTest::addColumn<bool>("oam");
    QTest::newRow("OAM off") << false;
    QTest::newRow("OAM on") << true;
}

void TestRavonModem::oamWordsCountOnlyOamCells()
{
    QFETCH(bool, oam);
    // Steady traffic through a connected adapter (the default world's eth0).
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/><traffic down="2000" up="256"/>
        <adapter type="ethernet" name="eth0" destination="atm0" vpi="8" vci="35" encapsulation="1"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // The row's flag decides whether OAM runs alongside the same traffic.
    QCOMPARE(dev.startWan(oam), RAVON_OK);
    // Three simulated seconds of traffic: about 4717 received cells a second.
    QTRY_VERIFY_WITH_TIMEOUT(RavonDriverClient::word(dev.atmInfo(), RAVON_ATM_RX_CELLS) > 3 * 4717, 20000);
    const QByteArray block = dev.atmInfo();
    QVERIFY(RavonDriverClient::word(block, RAVON_ATM_TX_CELLS) > 0);

    // Loopback and continuity check cells flow while OAM runs; a healthy
    // line raises no alarm or defect indication and sends without errors.
    const int flowing[] = {RAVON_ATM_OAM_RX_LOOPBACK_CELLS, RAVON_ATM_OAM_TX_LOOPBACK_CELLS,
                           RAVON_ATM_OAM_RX_CC_CELLS, RAVON_ATM_OAM_TX_CC_CELLS};
    const int quiet[] = {RAVON_ATM_OAM_RX_AIS_CELLS, RAVON_ATM_OAM_RX_RDI_CELLS, RAVON_ATM_OAM_TX_RDI_CELLS,
                         RAVON_ATM_OAM_TX_ERRORS, RAVON_ATM_OAM_TX_CRC_ERRORS};
    for (int word : flowing) {
        // With OAM on, each flowing counter must reach at least 2. With OAM off, it must stay at 0
        // even though data cells flow.
        if (oam)
            QVERIFY2(RavonDriverClient::word(block, word) >= 2, qPrintable(QString::number(word)));
        else
            QVERIFY2(RavonDriverClient::word(block, word) == 0, qPrintable(QString::number(word)));
    }
    for (int word : quiet)
        QVERIFY2(RavonDriverClient::word(block, word) == 0, qPrintable(QString::number(word)));
    // Together they are words 4 to 12, the whole OAM part of the block.
    QSet<int> words;
    for (int word : flowing)
        words.insert(word);
    for (int word : quiet)
        words.insert(word);
    // Nine distinct words make exactly this set, so the two lists cover words 4 to 12 with no gap
    // and no repeat. A duplicate would shrink the set.
    QCOMPARE(words, (QSet<int>{4, 5, 6, 7, 8, 9, 10, 11, 12}));

    // The dump line names the same counters.
    QCOMPARE(ravonsim::modemField(1, "oamloopback") == "0,0", !oam);
    QCOMPARE(ravonsim::modemField(1, "oamcc") == "0,0", !oam);
    QCOMPARE(ravonsim::modemField(1, "oamais"), std::string("0"));
    QCOMPARE(ravonsim::modemField(1, "oamrdi"), std::string("0,0"));
    QCOMPARE(ravonsim::modemField(1, "oamtxerrors"), std::string("0,0"));
}

void TestRavonModem::aal5Connections()
{
    // eth0 and pppoa0 share 8/35, ppp0 uses 0/38, and idle has no vpi or vci. That gives two
    // distinct pairs.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/>
        <adapter type="ethernet" name="eth0" vpi="8" vci="35"/>
        <adapter type="pppoe" name="ppp0" vpi="0" vci="38"/>
        <adapter type="pppoa" name="pppoa0" vpi="8" vci="35"/>
        <adapter type="pppoa" name="idle"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    // The count starts at 99, so the check shows that the call overwrites it.
    uint32_t count = 99;
    QCOMPARE(CV740_Aal5Connections(dev.handle(), &count), RAVON_OK);
    QCOMPARE(count, 2u); // distinct vpi/vci pairs of configured adapters
    uint8_t buf[16];
    // 16 bytes hold two pairs of 32-bit words, in the order the adapters appear: 8/35 first, then
    // 0/38. Eight bytes is too small for both pairs and gives MORE_DATA.
    QCOMPARE(CV740_Aal5GetConnections(dev.handle(), buf, sizeof buf), RAVON_OK);
    uint32_t w[4];
    std::memcpy(w, buf, 16);
    QCOMPARE(w[0], 8u);
    QCOMPARE(w[1], 35u);
    QCOMPARE(w[2], 0u);
    QCOMPARE(w[3], 38u);
    QCOMPARE(CV740_Aal5GetConnections(dev.handle(), buf, 8), RAVON_ERR_MORE_DATA);
    uint8_t info[16];
    // Info works by vpi and vci even before firmware loads. An unknown pair is not found, and an
    // 8-byte buffer is too small.
    QCOMPARE(CV740_Aal5Info(dev.handle(), 8, 35, info, sizeof info, 0), RAVON_OK);
    QCOMPARE(CV740_Aal5Info(dev.handle(), 1, 2, info, sizeof info, 0), RAVON_ERR_NOT_FOUND);
    QCOMPARE(CV740_Aal5Info(dev.handle(), 8, 35, info, 8, 0), RAVON_ERR_INSUFFICIENT_BUFFER);

    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // startWan reports not ready because idle cannot connect. The other adapters still connect, as
    // the receive count on 0/38 shows.
    QCOMPARE(dev.startWan(false), RAVON_ERR_NOT_READY); // the unconfigured adapter cannot connect
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int32_t rc = CV740_Aal5Info(dev.handle(), 0, 38, info, sizeof info, 0);
            uint32_t rx = 0;
            // The first 4 bytes of the info block are the received count polled here.
            std::memcpy(&rx, info, 4);
            return rc == RAVON_OK && rx > 0;
        }(),
        20000);
}

void TestRavonModem::listsBusChildren()
{
    RavonDriverClient dev;
    QVERIFY(dev.open());
    std::vector<Child> kids = busChildren(dev.handle());
    QCOMPARE(kids.size(), std::size_t(1)); // the default world has eth0
    QCOMPARE(kids[0].hwid, QStringLiteral(RAVON_HWID_ETHERNET));
    QCOMPARE(kids[0].name, QStringLiteral("eth0"));
    QCOMPARE(kids[0].type, RAVON_ADAPTER_ETHERNET);
    uint32_t id = 0;
    // Adding "PPP0" under another hardware id is refused as already existing, so child names are
    // compared without regard to case.
    QCOMPARE(CVBUS_AddChildDevice(dev.handle(), RAVON_HWID_PPPOE, "ppp0", &id), RAVON_OK);
    QCOMPARE(CVBUS_AddChildDevice(dev.handle(), RAVON_HWID_PPPOA, "PPP0", &id), RAVON_ERR_ALREADY_EXISTS);
    QCOMPARE(CVBUS_AddChildDevice(dev.handle(), "", "x", &id), RAVON_ERR_INVALID_PARAMETER);
    uint32_t one = 1;
    std::vector<uint8_t> small(RAVON_CHILD_RECORD_SIZE);
    // A one-record buffer is too small for two children. The call reports the needed count, 2, in
    // one.
    QCOMPARE(CVBUS_EnumerateChilds(dev.handle(), small.data(), &one), RAVON_ERR_INSUFFICIENT_BUFFER);
    QCOMPARE(one, 2u);
    char hw[RAVON_CHILD_HWID_SIZE], name[RAVON_CHILD_NAME_SIZE], tag[RAVON_CHILD_TAG_SIZE];
    int32_t type = -1;
    // Child data is looked up by position in the list: 0 is eth0 and 1 is ppp0, so 2 is past the
    // end.
    QCOMPARE(CVBUS_GetChildData(dev.handle(), 1, hw, name, tag, &type), RAVON_OK);
    QCOMPARE(QString::fromLatin1(name), QStringLiteral("ppp0"));
    QCOMPARE(CVBUS_GetChildData(dev.handle(), 2, hw, name, tag, &type), RAVON_ERR_NOT_FOUND);
    kids = busChildren(dev.handle());
    // Records are re-read to get ppp0's id. Once that id is removed, it cannot be ejected.
    QCOMPARE(CVBUS_RemoveChildDevice(dev.handle(), kids[1].id), RAVON_OK);
    QCOMPARE(CVBUS_EjectChildDevice(dev.handle(), kids[1].id), RAVON_ERR_NOT_FOUND);
    QCOMPARE(busChildren(dev.handle()).size(), std::size_t(1));

    // A modem without a bus refuses enumeration.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem bus="false"/></ravonlib>)"));
    RavonDriverClient nobus;
    QVERIFY(nobus.open());
    int32_t rc = 0;
    busChildren(nobus.handle(), &rc);
    QCOMPARE(rc, RAVON_ERR_NOT_SUPPORTED);
}

void TestRavonModem::childDriverStartsLater()
{
    // A child whose driver is not started and a child whose hardware id has no driver both report
    // NOT_STARTED.
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem>
        <adapter type="pppoa" name="stopped" started="false"/>
        <adapter hwid="OTHERID" name="unknown"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    uint32_t id = 0;
    QCOMPARE(CVBUS_AddChildDevice(dev.handle(), RAVON_HWID_ETHERNET, "late", &id), RAVON_OK);
    // A newly added Ethernet child gets its type only after its driver starts, so the test polls
    // until the third record changes.
    QTRY_COMPARE_WITH_TIMEOUT(busChildren(dev.handle()).at(2).type, RAVON_ADAPTER_ETHERNET, 10000);
    std::vector<Child> kids = busChildren(dev.handle());
    QCOMPARE(kids[0].type, RAVON_ADAPTER_NOT_STARTED);
    QCOMPARE(kids[1].type, RAVON_ADAPTER_NOT_STARTED); // no driver for that id
    // Configuring an adapter whose driver has not started reports not ready.
    QCOMPARE(CVETH_Config(kids[0].tag.toLatin1().constData(), "atm0", 8, 35, 2, 2), RAVON_ERR_NOT_READY);
    QVERIFY(ravonsim::run("adapter stopped start"));
    // After the scenario starts the driver, the type becomes PPPOA and the tag read earlier still
    // accepts configuration.
    QCOMPARE(busChildren(dev.handle()).at(0).type, RAVON_ADAPTER_PPPOA);
    QCOMPARE(CVETH_Config(kids[0].tag.toLatin1().constData(), "atm0", 8, 35, 2, 2), RAVON_OK);
}

void TestRavonModem::adapterConfigAndConnect()
{
    QVERIFY(ravonsim::loadScenarioText(
        R"(<ravonlib><modem><line training_ms="0"/><adapter type="ethernet" name="eth1"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    const QByteArray tag = busChildren(dev.handle()).at(0).tag.toLatin1();
    char dest[RAVON_ATM_DEST_SIZE];
    // The out-values are preset, so the check can show which ones getConfig writes.
    int32_t vpi = 77, vci = 78, enc = 79, fcs = 80;
    QCOMPARE(CVETH_getConfig(tag.constData(), dest, &vpi, &vci, &enc, &fcs), RAVON_OK);
    // An adapter that was never configured returns an empty destination, leaves the numbers as
    // they were, and cannot connect.
    QCOMPARE(QByteArray(dest), QByteArray());
    QCOMPARE(vpi, 77); // never configured: left as passed in
    QCOMPARE(CVETH_Connect(tag.constData()), RAVON_ERR_NOT_READY);
    const std::string longName(40, 'd');
    // A 40-character destination is cut to RAVON_ATM_DEST_SIZE - 1 characters, which leaves room
    // for the terminating zero.
    QCOMPARE(CVETH_Config(tag.constData(), longName.c_str(), 8, 35, 1, 2), RAVON_OK);
    QCOMPARE(CVETH_getConfig(tag.constData(), dest, &vpi, &vci, &enc, &fcs), RAVON_OK);
    QCOMPARE(std::string(dest), longName.substr(0, RAVON_ATM_DEST_SIZE - 1));
    QCOMPARE(vpi, 8);
    QCOMPARE(vci, 35);
    QCOMPARE(enc, 1);
    QCOMPARE(fcs, 2);
    // Encapsulation 3 and a negative vpi are invalid, and an unknown tag is not found.
    QCOMPARE(CVETH_Config(tag.constData(), "x", 8, 35, 3, 0), RAVON_ERR_INVALID_PARAMETER);
    QCOMPARE(CVETH_Config(tag.constData(), "x", -1, 35, 0, 0), RAVON_ERR_INVALID_PARAMETER);
    QCOMPARE(CVETH_Config("NOSUCHTAG", "x", 8, 35, 0, 0), RAVON_ERR_NOT_FOUND);
    QCOMPARE(CVETH_Connect(tag.constData()), RAVON_ERR_NOT_READY); // not in show time
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    // Once configured and in show time, the adapter connects. Reconfiguring while it is connected
    // reports busy.
    QCOMPARE(CVETH_Connect(tag.constData()), RAVON_OK);
    int32_t link = -1;
    QCOMPARE(CVETH_getLinkState(tag.constData(), &link), RAVON_OK);
    QCOMPARE(link, RAVON_LINK_CONNECTED);
    QCOMPARE(CVETH_Config(tag.constData(), "y", 8, 36, 0, 0), RAVON_ERR_BUSY);
    QCOMPARE(CVETH_Disconnect(tag.constData()), RAVON_OK);
    // Disconnecting an adapter that is already disconnected still succeeds.
    QCOMPARE(CVETH_Disconnect(tag.constData()), RAVON_OK);
    QCOMPARE(CVETH_getLinkState(tag.constData(), &link), RAVON_OK);
    QCOMPARE(link, RAVON_LINK_NOT_CONNECTED);
    // PPPoE counters are not available on an Ethernet adapter.
    QCOMPARE(CVPPPOE_getCounters(tag.constData(), reinterpret_cast<uint8_t*>(dest), sizeof dest),
             RAVON_ERR_NOT_SUPPORTED);
    // the tag disappears with the modem
    QVERIFY(ravonsim::unplug());
    // After unplugging, the tag names no adapter.
    QCOMPARE(CVETH_getLinkState(tag.constData(), &link), RAVON_ERR_NOT_FOUND);
}

void TestRavonModem::pppoeCountersAndInfo()
{
    QVERIFY(ravonsim::loadScenarioText(R"(<ravonlib><modem><line training_ms="0"/>
        <adapter type="pppoe" name="ppp0" vpi="0" vci="38" ac_name="TheAC" service="isp"/></modem></ravonlib>)"));
    RavonDriverClient dev;
    QVERIFY(dev.open());
    QCOMPARE(dev.bringUp(RavonDriverClient::samplePhase(1), RavonDriverClient::samplePhase(2)), RAVON_OK);
    QCOMPARE(dev.startWan(false), RAVON_OK);
    const QByteArray tag = busChildren(dev.handle()).at(0).tag.toLatin1();
    QByteArray counters(RAVON_PPPOE_COUNTERS_SIZE, '\0');
    // A 43-byte buffer is refused as too small.
    QCOMPARE(CVPPPOE_getCounters(tag.constData(), reinterpret_cast<uint8_t*>(counters.data()), 43),
             RAVON_ERR_INSUFFICIENT_BUFFER);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The counters block is re-read until the word at index 8 becomes nonzero.
            return CVPPPOE_getCounters(tag.constData(), reinterpret_cast<uint8_t*>(counters.data()),
                                       RAVON_PPPOE_COUNTERS_SIZE)
                == RAVON_OK
                && RavonDriverClient::word(counters, 8) > 0;
        }(),
        20000);
    QCOMPARE(RavonDriverClient::word(counters, 0), 1u); // one discovery
    QByteArray info(RAVON_PPPOE_INFO_SIZE, '\0');
    QCOMPARE(CVPPPOE_getInfo(tag.constData(), reinterpret_cast<uint8_t*>(info.data()), RAVON_PPPOE_INFO_SIZE),
             RAVON_OK);
    QCOMPARE(RavonDriverClient::word(info, 0), 2u);
    QVERIFY(RavonDriverClient::word(info, 1) != 0);
    // The access concentrator and service names are zero-terminated strings at fixed offsets in
    // the info block. They echo the scenario's ac_name and service.
    QCOMPARE(QByteArray(info.constData() + RAVON_PPPOE_INFO_AC_NAME_OFFSET), QByteArray("TheAC"));
    QCOMPARE(QByteArray(info.constData() + RAVON_PPPOE_INFO_SERVICE_NAME_OFFSET), QByteArray("isp"));
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRavonModem)
#include "tst_ravonmodem.moc"
