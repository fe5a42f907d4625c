// The managed modem against the simulated modem: vendor-request tables, the
// EEPROM and identity texts, the DSL parameters, the firmware download from
// idle to show time, the status poll with line drop, retrain and poll
// failure, the soft reset with its power cycle, failures that end in eError,
// modem traces and interrupt records.

#include "devicetestsupport.h"

#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonsim.h"
#include "service/device/ccvkesto.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace devicetest;

namespace {

// Upper bound in milliseconds for each QTRY wait in these tests. A wait returns as soon as its
// condition holds, so the bound only comes into play when the simulated modem is slow or a check
// fails.
const int Timeout = 20000;

// A world with one modem of that board whose firmware is not loaded.
QString worldXml(int board = 0, const QString& modemAttributes = QString(), int trainingMs = 1000)
{
    // modemAttributes is pasted raw inside the modem tag, so it must be complete attribute text;
    // when it is empty the tag just carries an extra space. For example, worldXml(1) yields a
    // board="1" modem whose line element has training_ms="1000".
    return QStringLiteral("<ravonlib><modem board=\"%1\" speed=\"full\" %2>"
                          "<line training_ms=\"%3\"/></modem></ravonlib>")
        .arg(board)
        .arg(modemAttributes)
        .arg(trainingMs);
}

// Succeeds only when every byte was written. An empty array counts as success (0 equals 0), which
// is how hopelessFailuresEndInError makes phase2.bin empty.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate keeps no tail of an earlier, longer file when curableFailuresAreRetried writes a
    // good image over a corrupted one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray image(int phase, int board)
{
    // Asks the simulator for the firmware image it accepts for this phase and board, then copies
    // it into a QByteArray so it can go through writeFile.
    const std::vector<std::uint8_t> bytes = ravonsim::firmwareImage(phase, board, 700);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// One managed modem with its configuration element and a firmware directory
// of its own; KDSLStateNotify code 1 moves it to show time, as the system
// core does.
class Rig
{
public:
    // Both phase images are written for the rig's own board, so a download from this directory
    // matches the board in the loaded world. Tests that want a failure remove, empty or corrupt
    // these files afterwards.
    explicit Rig(int board = 0)
    {
        writeFile(path(QStringLiteral("phase1.bin")), image(1, board));
        writeFile(path(QStringLiteral("phase2.bin")), image(2, board));
    }

    // Joins with a single slash because QTemporaryDir::path has no trailing one.
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Has no trailing slash; firmwareDirectory uses this to check that the device adds one.
    QString directory() const { return m_dir.path(); }

    // The device element: the firmware settings of this rig, then extra
    // property elements. standard false leaves the firmware settings out.
    void configure(const QString& extraProperties = QString(), bool standard = true)
    {
        // The standard fw_dir value ends in a slash and the extra properties follow the firmware
        // settings in the same device element.
        QString properties;
        if (standard) {
            properties = QStringLiteral("<property name=\"fw_dir\" value=\"%1/\"/>"
                                        "<property name=\"fw_phase1\" value=\"phase1.bin\"/>"
                                        "<property name=\"fw_phase2\" value=\"phase2.bin\"/>")
                             .arg(m_dir.path());
        }
        const QString xml = QStringLiteral("<configuration><device hwid=\"HW\">%1%2</device></configuration>")
                                .arg(properties, extraProperties);
        // A failing QVERIFY or QCOMPARE inside this helper returns from configure only; the
        // calling test function goes on running.
        QVERIFY(m_doc.setContent(xml));
        // The device has to exist before it can take the element; create does nothing if it
        // already does.
        create();
        // The device element is the first child of the configuration root, with hwid HW. A result
        // of 0 means the device accepted it.
        QCOMPARE(modem->setConfigNode(m_doc.documentElement().firstChildElement()), 0);
    }

    // The device without a configuration element.
    void create()
    {
        // The early return keeps the signal connections below from being made twice when configure
        // follows a direct call to create.
        if (modem)
            return;
        modem.reset(new CCvKesto(instanceId(), QString()));
        QVERIFY(!modem->isNull());
        CCvKesto* device = modem.get();
        // The device is both sender and context object, so the lambda runs on the device's thread.
        // Each code and the downstream rate read right after it are appended together, which keeps
        // the indexes of codes and ratesAtNotify in step.
        QObject::connect(device, &CCvKesto::KDSLStateNotify, device, [this, device](CCvUsb*, unsigned char code) {
            codes.append(code);
            // The device's own handling of the code has run by now.
            ratesAtNotify.append(device->lineStatus()->rateDownInterleaved());
            // Without this step the device would stay in line syncing after line up, and
            // reachShowTime would time out.
            if (code == CCvKesto::KDSLLineUp)
                device->setState(CCvUsb::eShowTime);
        });
        // Each deviceError text is kept so tests can check that exactly one error was reported and
        // that it equals the error property.
        QObject::connect(device, &CCvKesto::deviceError, device,
                         [this](CCvUsb*, const QString& error) { errors.append(error); });
    }

    // initialize as the system core calls it: the device is syncing when it
    // returns and reaches show time through the poll.
    void reachShowTime()
    {
        // initialize returns with the device already in eLineSyncing. Show time arrives later
        // through the poll and the line-up handler in create, and the QTRY wait spins the event
        // loop until then.
        QCOMPARE(modem->initialize(QString()), 0);
        QCOMPARE(modem->state(), int(CCvUsb::eLineSyncing));
        QTRY_COMPARE_WITH_TIMEOUT(modem->state(), int(CCvUsb::eShowTime), Timeout);
    }

    // Held by pointer so create can build it lazily and deleteWhileTracesArrive can destroy it
    // while the library is still sending.
    std::unique_ptr<CCvKesto> modem;
    // KDSLStateNotify codes in the order they were emitted.
    QList<int> codes;
    QList<std::uint32_t> ratesAtNotify;   // downstream rate after each code was handled
    QStringList errors;

private:
    // Holds the phase images and is removed together with the rig.
    QTemporaryDir m_dir;
    // Owns the configuration document whose device element is handed to setConfigNode.
    QDomDocument m_doc;
};

// Records what the modem emits on the library's threads.
class LibraryThreadLog : public QObject
{
public:
    // Direct connections run these slots on whichever library thread emits, so every append to the
    // two lists happens under the mutex.
    void attach(CCvKesto* modem)
    {
        connect(modem, &CCvKesto::modemTrace, this,
                [this](CCvUsb*, const QString& text) {
                    QMutexLocker locker(&m_mutex);
                    m_traces.append(text);
                },
                Qt::DirectConnection);
        connect(modem, &CCvUsb::IRQReceived, this,
                [this](CCvUsb*, CV740_IRQ record) {
                    QMutexLocker locker(&m_mutex);
                    m_irqs.append(record);
                },
                Qt::DirectConnection);
    }
    // Returns a copy made under the lock, so the test thread can inspect it while library threads
    // keep appending.
    QStringList traces()
    {
        QMutexLocker locker(&m_mutex);
        return m_traces;
    }
    QList<CV740_IRQ> irqs()
    {
        QMutexLocker locker(&m_mutex);
        return m_irqs;
    }

private:
    // Guards both lists, which library threads write and the test thread reads.
    QMutex m_mutex;
    QStringList m_traces;
    QList<CV740_IRQ> m_irqs;
};

// Counts the power-off calls (mode=1) in the simulator's call log. Each soft reset makes one, so
// the count tells how many resets happened.
int powerOffs()
{
    return callCount("CV740_UsbPower", "mode=1");
}

// The record with the fields the managed modem writes set back to zero.
KDSL_STATUS withoutWrittenFields(const KDSL_STATUS& record)
{
    // Starts from a copy, and the caller's record stays as it was.
    KDSL_STATUS copy = record;
    // These are the four rate words, the twelve statistics words and six line-data bytes.
    // Comparing the result with a default record, as idleToShowTime does, catches any other field
    // the device changed.
    for (int word = 0; word < 4; ++word)
        copy.setRateWord(word, 0);
    for (int word = 0; word < 12; ++word)
        copy.setStatisticsWord(word, 0);
    // These are the bytes behind the six line-data fields. shortRepliesFillOnlyWhatArrived bears
    // this out: a five-byte reply keeps only the first two fields (bytes 2 and 4), and a ten-byte
    // reply loses only attenuation down (byte 10).
    for (int index : {2, 4, 5, 8, 9, 10})
        copy.setLineDataByte(index, 0);
    return copy;
}

} // namespace

// QtTest runs each slot pair as foo_data, which adds the rows, followed by foo, which runs once
// per row and fetches its columns with QFETCH.
class TestCvKesto : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void vendorRequestTables_data();
    void vendorRequestTables();
    void eepromAndIdentity();
    void dslParameters_data();
    void dslParameters();
    void alternateSettingAndSoftwareBuffer_data();
    void alternateSettingAndSoftwareBuffer();

    void idleToShowTime();
    void firmwareDirectory_data();
    void firmwareDirectory();
    void lineDropAndRetrain();
    void pollFailure_data();
    void pollFailure();
    void failedRateReadSetsNoLinkSpeed_data();
    void failedRateReadSetsNoLinkSpeed();
    void shortRepliesFillOnlyWhatArrived_data();
    void shortRepliesFillOnlyWhatArrived();

    void softResetPowerCyclesAndStartsAgain();
    void failedSoftResetEndsInError_data();
    void failedSoftResetEndsInError();
    void hopelessFailuresEndInError_data();
    void hopelessFailuresEndInError();
    void curableFailuresAreRetried_data();
    void curableFailuresAreRetried();

    void sampleDeviceElements_data();
    void sampleDeviceElements();

    void modemTracesAndInterrupts();
    void modemTracesSwitch();
    void deleteWhileTracesArrive();
};

// QtTest calls init before every test function, so each one starts from a fresh world of one
// board-0 modem without firmware. Tests that need another board or loaded firmware call loadWorld
// again.
void TestCvKesto::init()
{
    loadWorld(worldXml());
}

// ---------------------------------------------------------------------------
// Vendor requests

void TestCvKesto::vendorRequestTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    // The transfer made ("" for none), as call-log tokens.
    QTest::addColumn<QString>("transfer");

    // A read sends the parameter's own size, not the buffer length. Parameter 16 goes out as a
    // one-byte transfer even with an eight-byte buffer, and parameter 3 is rejected with 8 when
    // the buffer has only two bytes.
    QTest::newRow("read 3") << "read" << 3 << 4 << 0 << "type=0xC0 request=1 value=3 index=0 length=4";
    QTest::newRow("read 16, larger buffer") << "read" << 16 << 8 << 0 << "type=0xC0 request=1 value=16 length=1";
    // Numbers outside the table (17, -1 for reads) return 1 and make no transfer.
    QTest::newRow("read 17") << "read" << 17 << 8 << 1 << "";
    QTest::newRow("read -1") << "read" << -1 << 8 << 1 << "";
    QTest::newRow("read 3, short buffer") << "read" << 3 << 2 << 8 << "";
    // Writes accept 17 and 20 but refuse 5, 19 and 21 with result 1. A write of no data returns 8
    // without a transfer.
    QTest::newRow("write 17") << "write" << 17 << 1 << 0 << "type=0x40 request=1 value=17 length=1";
    QTest::newRow("write 20") << "write" << 20 << 16 << 0 << "type=0x40 request=1 value=20 length=16";
    QTest::newRow("write 5") << "write" << 5 << 16 << 1 << "";
    QTest::newRow("write 19") << "write" << 19 << 16 << 1 << "";
    QTest::newRow("write 21") << "write" << 21 << 16 << 1 << "";
    QTest::newRow("write 17, no data") << "write" << 17 << 0 << 8 << "";
    // PHY commands 0, 3 and 14 are refused. Command 4 goes out with length 0 and no buffer.
    QTest::newRow("phy 0") << "phy" << 0 << 128 << 1 << "";
    QTest::newRow("phy 3") << "phy" << 3 << 128 << 1 << "";
    QTest::newRow("phy 14") << "phy" << 14 << 128 << 1 << "";
    QTest::newRow("phy 7") << "phy" << 7 << 1 << 0 << "type=0xC0 request=0x12 value=7 index=1 length=1";
    QTest::newRow("phy 7, larger buffer") << "phy" << 7 << 4 << 0 << "request=0x12 value=7 length=1";
    QTest::newRow("phy 4, no data") << "phy" << 4 << 0 << 0 << "request=0x12 value=4 index=1 length=0";
    QTest::newRow("phy 12") << "phy" << 12 << 24 << 0 << "request=0x12 value=12 length=24";
    // The line data carry the downstream attenuation in byte 10.
    QTest::newRow("phy 9") << "phy" << 9 << 12 << 0 << "request=0x12 value=9 length=12";
    // Parameter 9 needs twelve bytes, so a ten-byte buffer is refused with 8.
    QTest::newRow("phy 9, ten bytes") << "phy" << 9 << 10 << 8 << "";
    QTest::newRow("request 2") << "two" << 0 << 0 << 0 << "type=0x40 request=2 value=0 index=0 length=0";
}

void TestCvKesto::vendorRequestTables()
{
    QFETCH(QString, table);
    QFETCH(int, number);
    QFETCH(int, length);
    QFETCH(int, result);
    QFETCH(QString, transfer);

    // The modem here is never configured or initialised, so these table lookups and transfers need
    // neither.
    loadWorld(modemScenario());
    CCvKesto modem(instanceId(), QString());
    // 128 bytes is the largest length any row passes, so no call is told it has more room than the
    // buffer holds.
    QByteArray buffer(128, '\0');
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(buffer.data());
    int got = -1;
    if (table == QLatin1String("read"))
        got = modem.readParameter(number, data, length);
    else if (table == QLatin1String("write"))
        got = modem.writeParameter(number, data, length);
    else if (table == QLatin1String("two"))
        got = modem.vendorRequest2();
    else
        got = modem.phyCommand(number, length ? data : nullptr, length);
    QCOMPARE(got, result);
    // A refused row must make no control transfer at all. An accepted row must make exactly one,
    // and that one must carry every token the row lists.
    if (transfer.isEmpty()) {
        QCOMPARE(callCount("CV740_UsbControl"), 0);
    } else {
        QCOMPARE(callCount("CV740_UsbControl"), 1);
        QCOMPARE(callCount("CV740_UsbControl", transfer.toLatin1().constData()), 1);
    }
}

void TestCvKesto::eepromAndIdentity()
{
    // Register 245 holds a zero byte in its high half: nothing reads past it.
    loadWorld(modemScenario(QStringLiteral("serial=\"RV0740SERIAL\" qudor=\"QD-0740-424242\"")));
    CCvKesto modem(instanceId(), QString());
    // Captures the device's trace lines from here on.
    TraceCapture traces;

    QCOMPARE(modem.serial(), QStringLiteral("RV0740SERIAL"));
    QCOMPARE(modem.qudor(), QStringLiteral("QD-0740-424242"));
    // The Qt properties go through the same operations.
    QCOMPARE(modem.property("serial").toString(), QStringLiteral("RV0740SERIAL"));
    // serial, qudor and the serial property each trace this line once.
    QCOMPARE(traces.count(QStringLiteral("Read qudor")), 3);
    // One two-byte register read per character pair: 6 for the twelve-character serial, 7 for the
    // fourteen-character qudor, and 6 more when the serial is read again through the property.
    QCOMPARE(callCount("CV740_UsbControl", "type=0xC0 request=0x26 length=2"), 6 + 7 + 6);

    // The EEPROM image holds the modem's words (vendor id, product id, bcd
    // first), read through readEeromWord.
    std::uint16_t word = 0;
    QCOMPARE(modem.readEerom(0, word), 0);
    QCOMPARE(word, std::uint16_t(RAVON_VENDOR_ID_1));
    QCOMPARE(modem.readEerom(1, word), 0);
    QCOMPARE(word, std::uint16_t(RAVON_PRODUCT_ID_1));
    // For all 256 addresses the EEPROM image and the direct register read agree. The differing
    // fill values show that both calls really wrote their result.
    for (int address = 0; address < 256; ++address) {
        std::uint16_t direct = 0xAAAA;
        std::uint16_t image = 0x5555;
        QCOMPARE(modem.readEeromWord(address, direct), 0);
        QCOMPARE(modem.readEerom(address, image), 0);
        QCOMPARE(image, direct);
    }
    // A write goes out as one vendor request 0x25 carrying the address as value, and a direct read
    // afterwards returns the new word.
    QCOMPARE(modem.writeEerom(100, 0x1234), 0);
    QCOMPARE(callCount("CV740_UsbControl", "type=0x40 request=0x25 value=100 length=2"), 1);
    QCOMPARE(modem.readEeromWord(100, word), 0);
    QCOMPARE(word, std::uint16_t(0x1234));

    // A text ends at its first zero byte; a failed read ends it too.
    QCOMPARE(modem.writeEerom(241, 0x0041), 0);
    // Word 0x0041 puts 'A' in the low byte, which is read first, and zero in the high byte, which
    // ends the text. So the serial becomes "RV" "07" "A", showing it starts two words before 241.
    QCOMPARE(modem.serial(), QStringLiteral("RV07A"));
    // The qudor reads stop at the failed register 249 and keep the "QD-0" read from the two words
    // before it.
    addFault("CV740_UsbControl", "request=0x26 value=249");
    QCOMPARE(modem.qudor(), QStringLiteral("QD-0"));
    addFault("CV740_UsbControl", "request=0x26", true, RAVON_ERR_STALL);
    // On a stall the result is the library's error code and the caller's word is left unchanged.
    word = 7;
    QCOMPARE(modem.readEeromWord(3, word), RAVON_ERR_STALL);
    QCOMPARE(word, std::uint16_t(7));
    // A reply of one byte is no register value.
    QVERIFY(ravonsim::run("fault add CV740_UsbControl request=0x26 value=3 short=1"));
    // A one-byte reply returns 1 and also leaves the word unchanged.
    QCOMPARE(modem.readEeromWord(3, word), 1);
    QCOMPARE(word, std::uint16_t(7));
    // A negative address returns 1.
    QCOMPARE(modem.readEeromWord(-1, word), 1);
}

// ---------------------------------------------------------------------------
// DSL parameters

void TestCvKesto::dslParameters_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QString>("mode");     // the modem's parameter 17 ("-": not written)
    QTest::addColumn<QString>("limit");    // parameter 18
    QTest::addColumn<int>("options");      // bytes of parameter 20
    QTest::addColumn<QString>("message");  // a trace line that must appear

    // The default mode depends on the board: 11 for POTS boards and 3 for the ISDN board. A limit
    // is written only when dsl_max is configured.
    QTest::newRow("pots board, defaults") << 0 << "" << "11" << "-" << 0 << "";
    QTest::newRow("isdn board, defaults") << 1 << "" << "3" << "-" << 0 << "";
    QTest::newRow("pots mode") << 2 << "<property name=\"dsl_pots_mode\" value=\"5\"/>" << "5" << "-" << 0 << "";
    // On the ISDN board dsl_isdn_mode wins and dsl_pots_mode is ignored.
    QTest::newRow("isdn mode")
        << 1 << "<property name=\"dsl_pots_mode\" value=\"5\"/><property name=\"dsl_isdn_mode\" value=\"7\"/>"
        << "7" << "-" << 0 << "";
    QTest::newRow("limit") << 0 << "<property name=\"dsl_max\" value=\"6000\"/>" << "11" << "6000" << 0 << "";
    // Fewer than sixteen options are padded to a sixteen-byte write of parameter 20. Seventeen
    // options are refused outright.
    QTest::newRow("three options, padded")
        << 0 << "<property name=\"dsl_modem_options\" value=\"1;2a;FF\"/>" << "11" << "-" << 16 << "";
    QTest::newRow("sixteen options")
        << 3 << "<property name=\"dsl_modem_options\" value=\"0;1;2;3;4;5;6;7;8;9;a;b;c;d;e;f\"/>" << "11"
        << "-" << 16 << "";
    QTest::newRow("seventeen options")
        << 0 << "<property name=\"dsl_modem_options\" value=\"0;1;2;3;4;5;6;7;8;9;a;b;c;d;e;f;10\"/>" << "11"
        << "-" << 0 << "dsl_modem_options has 17 bytes, at most 16 are allowed; not written.";
    QTest::newRow("option not hexadecimal")
        << 0 << "<property name=\"dsl_modem_options\" value=\"1;zz\"/>" << "11" << "-" << 0
        << "dsl_modem_options: 'zz' is not a hexadecimal byte; not written.";
    // A malformed mode leaves the mode unwritten rather than falling back to the board default,
    // while the other parameters still go out.
    QTest::newRow("mode not a number")
        << 0 << "<property name=\"dsl_pots_mode\" value=\"fast\"/>" << "-" << "-" << 0
        << "Property dsl_pots_mode value 'fast' is not a number from 0 to 255; not written.";
    QTest::newRow("limit out of range")
        << 0 << "<property name=\"dsl_max\" value=\"70000\"/>" << "11" << "-" << 0
        << "Property dsl_max value '70000' is not a number from 0 to 65535; not written.";
}

void TestCvKesto::dslParameters()
{
    QFETCH(int, board);
    QFETCH(QString, properties);
    QFETCH(QString, mode);
    QFETCH(QString, limit);
    QFETCH(int, options);
    QFETCH(QString, message);

    // The firmware is already loaded in this world, so the parameters reach the modem without a
    // download.
    loadWorld(QStringLiteral("<ravonlib><modem board=\"%1\" firmware=\"loaded\"/></ravonlib>").arg(board));
    TraceCapture traces;
    Rig rig(board);
    // false leaves out the firmware settings, which these calls do not use.
    rig.configure(properties, false);
    // The three setters are called directly, one after another, so each row checks all of them at
    // once.
    rig.modem->applyDslMax();
    rig.modem->applyDslMode();
    rig.modem->applyDslModemOptions();

    // "-" is the simulator's value for a parameter that was never written.
    QCOMPARE(modemField(1, "dslmode"), mode);
    QCOMPARE(modemField(1, "dslmax"), limit);
    QCOMPARE(modemField(1, "options").toInt(), options);
    // Any non-empty option list reaches the modem as exactly one sixteen-byte write.
    if (options > 0)
        QCOMPARE(callCount("CV740_UsbControl", "type=0x40 request=1 value=20 length=16"), 1);
    // The message is looked up among the KESTO trace lines; on failure all captured traces are
    // printed.
    if (!message.isEmpty())
        QVERIFY2(traces.contains(message, "KESTO"), qPrintable(traces.dump()));
}

// ---------------------------------------------------------------------------
// Alternate setting

void TestCvKesto::alternateSettingAndSoftwareBuffer_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<int>("alternate");
    QTest::addColumn<QString>("request");   // the software-buffer request, "" for none
    QTest::addColumn<int>("buffer");        // the modem's software buffer afterwards

    // On board 0 the requested setting 1 selects alternate 1 (bulk). software_buffer then turns
    // into request 0x32 with value 1 or 0, and with no such property no request is sent.
    QTest::newRow("bulk, buffer enabled")
        << 0 << "<property name=\"software_buffer\" value=\"enabled\"/>" << 1 << "value=1" << 1;
    QTest::newRow("bulk, buffer disabled")
        << 0 << "<property name=\"software_buffer\" value=\"disabled\"/>" << 1 << "value=0" << 0;
    QTest::newRow("bulk, no buffer setting") << 0 << "" << 1 << "" << 0;
    // In isochronous mode (alternate 2) the buffer request carries value 0 even when the buffer is
    // enabled.
    QTest::newRow("isochronous")
        << 0 << "<property name=\"usb11_mode\" value=\"iso1\"/><property name=\"software_buffer\" value=\"enabled\"/>"
        << 2 << "value=0" << 0;
    // The bulk-only board uses alternate 3 and enables the buffer without any property.
    QTest::newRow("bulk-only board") << 4 << "" << 3 << "value=1" << 1;
}

void TestCvKesto::alternateSettingAndSoftwareBuffer()
{
    QFETCH(int, board);
    QFETCH(QString, properties);
    QFETCH(int, alternate);
    QFETCH(QString, request);
    QFETCH(int, buffer);

    loadWorld(QStringLiteral("<ravonlib><modem board=\"%1\" firmware=\"loaded\"/></ravonlib>").arg(board));
    Rig rig(board);
    rig.configure(properties, false);
    // The argument is the logical setting the device maps to the board's alternate setting;
    // simAlternate reads back what interface 1 got.
    QCOMPARE(rig.modem->selectAlternateSetting(1), 0);
    QCOMPARE(simAlternate(1), alternate);
    if (request.isEmpty()) {
        QCOMPARE(callCount("CV740_UsbControl", "request=0x32"), 0);
    } else {
        const QByteArray match = "type=0x40 request=0x32 index=0 length=0 " + request.toLatin1();
        QCOMPARE(callCount("CV740_UsbControl", match.constData()), 1);
    }
    QCOMPARE(modemField(1, "swbuf").toInt(), buffer);

    // A refused bulk setting is the result, not hidden by the buffer request.
    if (board == 0 && alternate == 1) {
        addFault("CV740_SetAlternateSetting", "interface=1 alternate=1", true, RAVON_ERR_STALL);
        QCOMPARE(rig.modem->selectAlternateSetting(1), RAVON_ERR_STALL);
    }
}

// ---------------------------------------------------------------------------
// From idle to show time

void TestCvKesto::idleToShowTime()
{
    TraceCapture traces;
    Rig rig;
    rig.configure(QStringLiteral("<property name=\"dsl_max\" value=\"8000\"/>"
                                 "<property name=\"dsl_modem_options\" value=\"1;2;3\"/>"));
    // Before initialize the line record is all default values.
    const KDSL_STATUS fresh = *rig.modem->lineStatus();
    QCOMPARE(fresh, KDSL_STATUS());

    rig.reachShowTime();

    const QStringList path = {
        QStringLiteral("Set state: eInitializing."),
        QStringLiteral("Start FW download."),
        QStringLiteral("FW Download phase1 ..."),
        QStringLiteral("FW download write"),
        QStringLiteral("FW download reply"),
        QStringLiteral("FW Download phase2 ..."),
        QStringLiteral("FW download write"),
        QStringLiteral("FW download reply"),
        QStringLiteral("Firmware download done success"),
        QStringLiteral("Start the KDSL manager."),
        QStringLiteral("State: Line Syncing."),
        QStringLiteral("Get the link speed from KDSL"),
        QStringLiteral("Set the link speed in USB driver"),
        QStringLiteral("Get Line data"),
        QStringLiteral("Set up the adapters."),
    };
    // The traces must appear in this order, possibly with other lines in between: phase 1
    // completes before phase 2, and the adapters come last.
    QVERIFY2(traces.containsInOrder(path), qPrintable(traces.dump()));
    // KDSLLineConfigured is the first code emitted, ahead of line up.
    QCOMPARE(rig.codes.value(0), int(CCvKesto::KDSLLineConfigured));
    QVERIFY(rig.codes.contains(CCvKesto::KDSLLineUp));
    QVERIFY(rig.modem->pollRunning());

    // Board 0 drains its trace endpoint before the download, and the
    // interrupt endpoint has a standing read.
    const std::vector<std::string> log = ravonsim::callLog();
    int drain = -1;
    int firstWrite = -1;
    for (int i = 0; i < int(log.size()); ++i) {
        const QString line = QString::fromStdString(log[std::size_t(i)]);
        if (drain < 0 && line.startsWith(QLatin1String("CV740_ReadEndpoint")) && line.contains(QLatin1String("standing=1"))
            && line.contains(QLatin1String("length=512")))
            drain = i;
        if (firstWrite < 0 && line.startsWith(QLatin1String("CV740_WriteEndpoint")))
            firstWrite = i;
    }
    QVERIFY(drain >= 0 && firstWrite > drain);
    // There is exactly one standing 16-byte interrupt read.
    QCOMPARE(callCount("CV740_ReadEndpoint", "standing=1 length=16"), 1);

    // The modem runs the firmware with the configured parameters.
    QCOMPARE(modemField(1, "firmware"), QStringLiteral("2"));
    QCOMPARE(modemField(1, "dslmode"), QStringLiteral("11"));
    QCOMPARE(modemField(1, "dslmax"), QStringLiteral("8000"));
    // The three configured options were padded to sixteen bytes.
    QCOMPARE(modemField(1, "options"), QStringLiteral("16"));
    QCOMPARE(modemField(1, "aal5"), QString::number(RAVON_AAL5_RUNNING));

    // Rates, link speed and line data of the default line.
    const KDSL_STATUS& record = *rig.modem->lineStatus();
    // Rates are in bits per second. The sync rate and link speed are the same figure in thousands:
    // 8128000 / 1000 = 8128.
    QCOMPARE(record.rateDownInterleaved(), 8128000u);
    QCOMPARE(record.rateUpInterleaved(), 1024000u);
    QCOMPARE(record.rateDownFast(), 0u);
    QCOMPARE(rig.modem->downloadSyncRate(), 8128u);
    QCOMPARE(modemField(1, "linkspeed"), QStringLiteral("8128"));
    QCOMPARE(int(record.snrDown()), 56);
    QCOMPARE(int(record.attenuationUp()), 98);
    QCOMPARE(int(record.mode()), 2); // board 0 trains in GDMT.A
    QCOMPARE(int(record.snrUp()), 200);
    QCOMPARE(int(record.powerDown()), 120);
    QCOMPARE(int(record.attenuationDown()), 185);

    // The poll brings the statistics; nothing else of the record changes.
    QTRY_VERIFY_WITH_TIMEOUT(rig.modem->lineStatus()->fecDown(0) > 0, Timeout);
    // Apart from the written fields, the record still equals a default one.
    QCOMPARE(withoutWrittenFields(*rig.modem->lineStatus()), KDSL_STATUS());
    QCOMPARE(rig.modem->state(), int(CCvUsb::eShowTime));
    QVERIFY(rig.errors.isEmpty());
}

void TestCvKesto::firmwareDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("program directory") << "program";
    QTest::newRow("directory without slash") << "noslash";
    QTest::newRow("argument") << "argument";
}

void TestCvKesto::firmwareDirectory()
{
    QFETCH(QString, kind);
    Rig rig;
    QString expected;
    QString argument;
    // Without fw_dir the firmware is looked up in a firmware directory beside the executable, so
    // the board-0 sample images must be there.
    if (kind == QLatin1String("program")) {
        // The sample images are copied beside the programs.
        expected = QCoreApplication::applicationDirPath() + QStringLiteral("/firmware/");
        QVERIFY(QFile::exists(expected + QStringLiteral("pirlu1_phase1.bin")));
        rig.configure(QStringLiteral("<property name=\"fw_phase1\" value=\"pirlu1_phase1.bin\"/>"
                                     "<property name=\"fw_phase2\" value=\"pirlu1_phase2.bin\"/>"),
                      false);
    } else if (kind == QLatin1String("noslash")) {
        // An fw_dir without a trailing slash gets one added.
        expected = rig.directory() + QLatin1Char('/');
        rig.configure(QStringLiteral("<property name=\"fw_dir\" value=\"%1\"/>"
                                     "<property name=\"fw_phase1\" value=\"phase1.bin\"/>"
                                     "<property name=\"fw_phase2\" value=\"phase2.bin\"/>")
                          .arg(rig.directory()),
                      false);
    } else {
        // A non-empty argument to initialize takes precedence over fw_dir, here even one naming a
        // missing directory.
        argument = rig.directory();
        expected = argument + QLatin1Char('/');
        rig.configure(QStringLiteral("<property name=\"fw_dir\" value=\"/nonexistent\"/>"
                                     "<property name=\"fw_phase1\" value=\"phase1.bin\"/>"
                                     "<property name=\"fw_phase2\" value=\"phase2.bin\"/>"),
                      false);
    }
    QCOMPARE(rig.modem->initialize(argument), 0);
    // binDir reports the directory actually used, always ending in a slash in these three cases.
    QCOMPARE(rig.modem->property("binDir").toString(), expected);
    QCOMPARE(rig.modem->state(), int(CCvUsb::eLineSyncing));
}

// ---------------------------------------------------------------------------
// The status poll

void TestCvKesto::lineDropAndRetrain()
{
    TraceCapture traces;
    Rig rig;
    rig.configure();
    rig.reachShowTime();
    // Earlier manager starts are counted so that only the restart caused by the drop is checked.
    const int starts = traces.count(QStringLiteral("Start the KDSL manager."));

    // Line drop: line down is reported, the data path stops, the line
    // manager starts again and the line figures are cleared.
    QVERIFY(ravonsim::lineDown(1));
    QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(CCvKesto::KDSLLineDown), Timeout);
    QCOMPARE(rig.modem->state(), int(CCvUsb::eLineSyncing));
    QVERIFY(traces.containsInOrder({QStringLiteral("Stop the OAM engine."), QStringLiteral("Stop the WAN Adapter."),
                                    QStringLiteral("Start the KDSL manager."), QStringLiteral("State: Line Syncing.")}));
    QCOMPARE(traces.count(QStringLiteral("Start the KDSL manager.")), starts + 1);
    // The reference is to the device's own record, so the same reference shows the new figures
    // after the line comes back up.
    const KDSL_STATUS& record = *rig.modem->lineStatus();
    // Line down clears the rates and line data and sets the sync rate to 0.
    QCOMPARE(record.rateDownInterleaved(), 0u);
    QCOMPARE(record.rateUpInterleaved(), 0u);
    QCOMPARE(int(record.attenuationDown()), 0);
    QCOMPARE(int(record.snrDown()), 0);
    QCOMPARE(rig.modem->downloadSyncRate(), 0u);
    // The AAL5 engine in the modem is stopped while the line is down and running again at show
    // time.
    QCOMPARE(modemField(1, "aal5"), QString::number(RAVON_AAL5_STOPPED));

    // Back up.
    QVERIFY(ravonsim::lineUp(1));
    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eShowTime), Timeout);
    QCOMPARE(record.rateDownInterleaved(), 8128000u);
    QCOMPARE(modemField(1, "aal5"), QString::number(RAVON_AAL5_RUNNING));

    // A retrain (long enough for the poll to see it) is a line drop too.
    QVERIFY(ravonsim::run("line training 50000"));
    const int downs = rig.codes.count(CCvKesto::KDSLLineDown);
    QVERIFY(ravonsim::lineRetrain(1));
    QTRY_COMPARE_WITH_TIMEOUT(rig.codes.count(CCvKesto::KDSLLineDown), downs + 1, Timeout);
    // The rate is already 0 when the line-down code is handled, so the figures are cleared before
    // listeners hear of the drop.
    QCOMPARE(rig.ratesAtNotify.at(rig.codes.lastIndexOf(CCvKesto::KDSLLineDown)), 0u);
    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eShowTime), Timeout);
    // A single retrain produces exactly one line-down code, even after the line has come back.
    QCOMPARE(rig.codes.count(CCvKesto::KDSLLineDown), downs + 1);
    QVERIFY(rig.errors.isEmpty());
}

void TestCvKesto::pollFailure_data()
{
    QTest::addColumn<bool>("showTime");
    QTest::addColumn<QString>("rule");   // fault rule of the status read
    // PHY command 7 is the status read the poll sends. Only one failure is expected; the recovery
    // checked below needs later status reads to succeed.
    const QString refused = QStringLiteral("fault add CV740_UsbControl request=0x12 value=7");
    QTest::newRow("line syncing") << false << refused;
    QTest::newRow("show time") << true << refused;
    // An empty reply counts as a failed status read too.
    QTest::newRow("show time, empty reply") << true << refused + QStringLiteral(" short=0");
}

void TestCvKesto::pollFailure()
{
    QFETCH(bool, showTime);
    QFETCH(QString, rule);
    TraceCapture traces;
    Rig rig;
    rig.configure();
    if (showTime) {
        rig.reachShowTime();
    } else {
        // With the line held down, initialize leaves the device syncing and the poll fails before
        // show time.
        QVERIFY(ravonsim::lineDown(1));
        QCOMPARE(rig.modem->initialize(QString()), 0);
    }
    const int starts = traces.count(QStringLiteral("Start the KDSL manager."));
    QVERIFY(ravonsim::run(rule.toStdString()));

    QTRY_VERIFY_WITH_TIMEOUT(rig.codes.contains(CCvKesto::KDSLPollFailed), Timeout);
    QVERIFY(traces.contains(QStringLiteral("SENDPHYCOMMAND_GET_STATUS Failed, stopping KDSL manager."), "KESTO"));
    // A poll failure stops the line manager and starts it once more. Power-off count 0 shows that
    // no soft reset happens.
    QCOMPARE(traces.count(QStringLiteral("Start the KDSL manager.")), starts + 1);
    QCOMPARE(rig.codes.count(CCvKesto::KDSLPollFailed), 1);
    if (showTime) {
        // At show time the failure clears the rate before the code is reported, and the line
        // trains back to show time.
        QCOMPARE(rig.ratesAtNotify.at(rig.codes.indexOf(CCvKesto::KDSLPollFailed)), 0u);
        QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eShowTime), Timeout);
    } else {
        QCOMPARE(rig.modem->state(), int(CCvUsb::eLineSyncing));
    }
    QCOMPARE(powerOffs(), 0);
}

void TestCvKesto::failedRateReadSetsNoLinkSpeed_data()
{
    QTest::addColumn<QString>("rule");   // fault rule of the rate read
    // PHY command 11 is the rate read. A six-byte reply counts as failed just like a refusal.
    const QString refused = QStringLiteral("fault add CV740_UsbControl request=0x12 value=11");
    QTest::newRow("refused") << refused;
    QTest::newRow("short reply") << refused + QStringLiteral(" short=6");
}

void TestCvKesto::failedRateReadSetsNoLinkSpeed()
{
    QFETCH(QString, rule);
    Rig rig;
    rig.configure();
    rig.reachShowTime();
    // Clearing the log first means the SetLinkSpeed count sees only calls made after show time was
    // reached.
    ravonsim::clearCallLog();

    QVERIFY(ravonsim::run(rule.toStdString()));
    // A failed rate read makes no link-speed call and zeroes both the rate in the record and the
    // sync rate, even though they held 8128000 and 8128 before.
    QVERIFY(rig.modem->updateLinkSpeed() != 0);
    QCOMPARE(callCount("CV740_SetLinkSpeed"), 0);
    QCOMPARE(rig.modem->lineStatus()->rateDownInterleaved(), 0u);
    QCOMPARE(rig.modem->downloadSyncRate(), 0u);

    // At show time the failure asks for a soft reset, after which the modem
    // comes back.
    QVERIFY(ravonsim::lineDown(1));
    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eLineSyncing), Timeout);
    QVERIFY(ravonsim::run(rule.toStdString()));
    QVERIFY(ravonsim::lineUp(1));
    QTRY_COMPARE_WITH_TIMEOUT(powerOffs(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eShowTime), Timeout);
    QCOMPARE(rig.modem->lineStatus()->rateDownInterleaved(), 8128000u);
}

void TestCvKesto::shortRepliesFillOnlyWhatArrived_data()
{
    QTest::addColumn<QString>("rule");
    // Line-data fields afterwards: SNR down, attenuation up, mode, SNR up,
    // power down, attenuation down.
    QTest::addColumn<QList<int>>("line");
    QTest::addColumn<bool>("statistics");   // the poll fills the counters

    // Line-data values of a full reply.
    const QList<int> full = {56, 98, 2, 200, 120, 185};
    // A ten-byte reply keeps everything except attenuation down (byte 10); a five-byte reply keeps
    // only SNR down and attenuation up.
    QTest::newRow("line data of ten bytes")
        << "request=0x12 value=9 short=10" << QList<int>{56, 98, 2, 200, 120, 0} << true;
    QTest::newRow("line data of five bytes")
        << "request=0x12 value=9 short=5" << QList<int>{56, 98, 0, 0, 0, 0} << true;
    // The statistics need 24 bytes, so 23 bytes leave the counters untouched.
    QTest::newRow("statistics one byte short") << "request=0x12 value=12 short=23" << full << false;
}

void TestCvKesto::shortRepliesFillOnlyWhatArrived()
{
    QFETCH(QString, rule);
    QFETCH(QList<int>, line);
    QFETCH(bool, statistics);

    Rig rig;
    rig.configure();
    // With "always" every matching read is short, not just the first.
    QVERIFY(ravonsim::run("fault add CV740_UsbControl always " + rule.toStdString()));
    rig.reachShowTime();

    const KDSL_STATUS& record = *rig.modem->lineStatus();
    const QList<int> got = {record.snrDown(),  record.attenuationUp(), record.mode(),
                            record.snrUp(),    record.powerDown(),     record.attenuationDown()};
    QCOMPARE(got, line);
    QCOMPARE(record.rateDownInterleaved(), 8128000u);
    if (statistics) {
        QTRY_VERIFY_WITH_TIMEOUT(record.fecDown(0) > 0, Timeout);
    } else {
        // At least three statistics reads have come back short, the counters are still zero, and
        // the device stays at show time: a short statistics reply does not count as a poll
        // failure.
        QTRY_VERIFY_WITH_TIMEOUT(callCount("CV740_UsbControl", "request=0x12 value=12") >= 3, Timeout);
        QCOMPARE(record.fecDown(0), 0u);
    }
    QCOMPARE(rig.modem->state(), int(CCvUsb::eShowTime));
}

// ---------------------------------------------------------------------------
// Soft reset and the failures that lead to it

void TestCvKesto::softResetPowerCyclesAndStartsAgain()
{
    TraceCapture traces;
    Rig rig;
    rig.configure();
    rig.reachShowTime();
    // Only the traces of the reset itself are checked.
    traces.clear();

    // The console's reset: the handler soft-resets and the modem initialises
    // again before setState returns.
    rig.modem->setState(CCvUsb::eNeedReboot);
    // The whole power cycle and the new initialize run inside setState, so the device is back in
    // line syncing when it returns.
    QCOMPARE(rig.modem->state(), int(CCvUsb::eLineSyncing));
    const QStringList path = {
        QStringLiteral("Soft reset the modem."),
        QStringLiteral("Stop the OAM engine."),
        QStringLiteral("Stop the WAN Adapter."),
        QStringLiteral("Stop the KDSL manager."),
        QStringLiteral("Select alternate settings 0 for data interface."),
        QStringLiteral("Power off"),
        QStringLiteral("Power on"),
        QStringLiteral("Device idle, initialize."),
        QStringLiteral("Set state: eInitializing."),
        QStringLiteral("Firmware download done success"),
        QStringLiteral("State: Line Syncing."),
    };
    QVERIFY2(traces.containsInOrder(path), qPrintable(traces.dump()));
    // Exactly one power-off (mode=1) and one power-on (mode=2).
    QCOMPARE(powerOffs(), 1);
    QCOMPARE(callCount("CV740_UsbPower", "mode=2"), 1);
    // The reset clears the line figures of the earlier show time.
    QCOMPARE(rig.modem->lineStatus()->rateDownInterleaved(), 0u);
    QCOMPARE(int(rig.modem->lineStatus()->snrDown()), 0);
    // A fresh interrupt read after the power cycle.
    QCOMPARE(callCount("CV740_ReadEndpoint", "standing=1 length=16"), 2);

    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eShowTime), Timeout);
    QCOMPARE(rig.modem->lineStatus()->rateDownInterleaved(), 8128000u);
    QVERIFY(rig.errors.isEmpty());
}

void TestCvKesto::failedSoftResetEndsInError_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("powered");
    QTest::addColumn<int>("state");

    // A refused power-off or alternate setting ends in eError, and the code in brackets is the
    // failing call's result.
    QTest::newRow("power off refused")
        << "CV740_UsbPower" << "mode=1" << "Reboot failed code [31]" << 1 << int(CCvUsb::eError);
    // The driver keeps a powered-off modem in its state 8: the failure is
    // reported all the same.
    QTest::newRow("power on refused")
        << "CV740_UsbPower" << "mode=2" << "Reboot failed code [31]" << 0 << int(CCvUsb::ePoweredOff);
    // Here the failing call returned 1, so the text carries [1].
    QTest::newRow("alternate setting refused") << "CV740_SetAlternateSetting" << "interface=1 alternate=0"
                                               << "Reboot failed code [1]" << 1 << int(CCvUsb::eError);
}

void TestCvKesto::failedSoftResetEndsInError()
{
    QFETCH(QString, function);
    QFETCH(QString, match);
    QFETCH(QString, error);
    QFETCH(int, powered);
    QFETCH(int, state);

    TraceCapture traces;
    Rig rig;
    rig.configure();
    // initialize alone is enough: the reset is asked for while the device is still syncing.
    QCOMPARE(rig.modem->initialize(QString()), 0);
    // The fault is added after initialize, so only the reset's call fails.
    addFault(function.toLatin1().constData(), match.toLatin1().constData());

    rig.modem->setState(CCvUsb::eNeedReboot);
    QCOMPARE(rig.modem->state(), state);
    // The error property, the single deviceError signal and the trace with the device status all
    // report the same failure.
    QCOMPARE(rig.modem->property("error").toString(), error);
    QCOMPARE(rig.errors, QStringList{error});
    QVERIFY(traces.contains(QStringLiteral("Reset failed : Device status = ") + QString::number(rig.modem->status())));
    // powered shows how far the power cycle got: 1 when power-off or the alternate setting failed,
    // 0 when power-on failed.
    QCOMPARE(modemField(1, "powered").toInt(), powered);
    // The failed reset leaves the poll stopped.
    QVERIFY(!rig.modem->pollRunning());
    // Nothing further happens by itself.
    QTest::qWait(50);
    QCOMPARE(rig.modem->state(), state);
    QCOMPARE(rig.errors.size(), 1);
}

void TestCvKesto::hopelessFailuresEndInError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");   // part of the "error" property

    // These failures stay the same on every attempt: a missing, empty or unopenable phase file, a
    // missing name, or no device element at all.
    QTest::newRow("phase 1 missing") << "missing1" << "phase1.bin not found.";
    QTest::newRow("phase 2 empty") << "empty2" << "phase2.bin is empty.";
    QTest::newRow("phase 1 is a directory") << "directory1" << "phase1.bin cannot be opened.";
    QTest::newRow("phase name not configured") << "noname" << "Firmware file name fw_phase2 is not configured.";
    QTest::newRow("no device element") << "noelement" << "No device element in the configuration.";
}

void TestCvKesto::hopelessFailuresEndInError()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    TraceCapture traces;
    Rig rig;
    if (kind == QLatin1String("missing1")) {
        QVERIFY(QFile::remove(rig.path(QStringLiteral("phase1.bin"))));
        rig.configure();
    } else if (kind == QLatin1String("empty2")) {
        QVERIFY(writeFile(rig.path(QStringLiteral("phase2.bin")), QByteArray()));
        rig.configure();
    } else if (kind == QLatin1String("directory1")) {
        QVERIFY(QFile::remove(rig.path(QStringLiteral("phase1.bin"))));
        // A directory named like the image exists but cannot be opened as a file.
        QVERIFY(QDir(rig.directory()).mkdir(QStringLiteral("phase1.bin")));
        rig.configure();
    } else if (kind == QLatin1String("noname")) {
        rig.configure(QStringLiteral("<property name=\"fw_dir\" value=\"%1\"/>"
                                     "<property name=\"fw_phase1\" value=\"phase1.bin\"/>")
                          .arg(rig.directory()),
                      false);
    } else {
        // The device gets no configuration element at all.
        rig.create();
    }

    // The system core's call; the retries run from the event loop.
    QVERIFY(rig.modem->initialize(QString()) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eError), Timeout);
    const QString error = rig.modem->property("error").toString();
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Only the final failure is reported as a device error: one signal, whose text equals the
    // error property and lastInitError.
    QCOMPARE(rig.errors, QStringList{error});
    QCOMPARE(rig.modem->lastInitError(), error);
    QVERIFY(traces.contains(QStringLiteral("Initialization failed 3 times, no further reset: ") + error, "KESTO"));
    // Without an element nothing starts; otherwise the device enters
    // eInitialzing and the download starts before the phase fails.
    if (kind == QLatin1String("noelement")) {
        QVERIFY(traces.contains(QStringLiteral("No device node."), "KESTO"));
        QVERIFY(!traces.contains(QStringLiteral("Set state: eInitializing.")));
    } else {
        QVERIFY2(traces.containsInOrder({QStringLiteral("Set state: eInitializing."),
                                         QStringLiteral("Start FW download."), error},
                                        "KESTO"),
                 qPrintable(traces.dump()));
    }
    // One power cycle between two attempts.
    QCOMPARE(powerOffs(), CCvKesto::MaxInitAttempts - 1);
    QCOMPARE(traces.count(QStringLiteral("Soft reset the modem.")), CCvKesto::MaxInitAttempts - 1);

    // It stays there: no more resets by itself.
    QTest::qWait(100);
    QCOMPARE(rig.modem->state(), int(CCvUsb::eError));
    QCOMPARE(powerOffs(), CCvKesto::MaxInitAttempts - 1);

    // A reset asked for later (the console) starts a fresh round of attempts.
    rig.modem->setState(CCvUsb::eNeedReboot);
    QTRY_COMPARE_WITH_TIMEOUT(rig.errors.size(), 2, Timeout);
    QCOMPARE(rig.modem->state(), int(CCvUsb::eError));
    QCOMPARE(powerOffs(), 2 * CCvKesto::MaxInitAttempts - 1);
}

void TestCvKesto::curableFailuresAreRetried_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");   // trace of the failed phase

    // These failures can pass on a later attempt. Each row's trace names the phase step that
    // broke.
    QTest::newRow("corrupt phase 1") << "corrupt1" << "No firmware reply from the modem (121).";
    QTest::newRow("corrupt phase 2") << "corrupt2" << "No firmware reply from the modem (121).";
    QTest::newRow("write refused") << "write" << "Firmware write failed (31).";
    QTest::newRow("short write") << "short" << "Firmware write short (100 of 716 bytes).";
    QTest::newRow("firmware endpoint refused") << "open" << "Firmware endpoint could not be opened.";
}

void TestCvKesto::curableFailuresAreRetried()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);

    TraceCapture traces;
    Rig rig;
    rig.configure();
    QString broken;
    if (kind.startsWith(QLatin1String("corrupt"))) {
        const int phase = kind.endsWith(QLatin1Char('1')) ? 1 : 2;
        broken = rig.path(QStringLiteral("phase%1.bin").arg(phase));
        QByteArray bytes = image(phase, 0);
        // Flipping bits of the last byte with 0x5A makes the modem reject the image, which shows
        // up as no firmware reply.
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x5A);
        QVERIFY(writeFile(broken, bytes));
    } else if (kind == QLatin1String("write")) {
        addFault("CV740_WriteEndpoint");
    } else if (kind == QLatin1String("short")) {
        // Only 100 bytes of the write arrive, which the device reports against the full length.
        QVERIFY(ravonsim::run("fault add CV740_WriteEndpoint short=100"));
    } else {
        // Interface 2, index 0 is the firmware endpoint, the one named in the row's trace.
        addFault("CV740_OpenEndpoint", "interface=2 index=0");
    }

    // A curable failure returns 1 and leaves the device in eNeedReboot. The reset is not run
    // inside this call.
    QCOMPARE(rig.modem->initialize(QString()), 1);
    QVERIFY2(traces.contains(message, "KESTO"), qPrintable(traces.dump()));
    QCOMPARE(rig.modem->state(), int(CCvUsb::eNeedReboot));
    // The soft reset and the next attempt run from the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(powerOffs() >= 1, Timeout);
    // A corrupted file fails again after the first reset, which shows the attempt is really
    // repeated. Restoring the image then lets the next attempt through.
    if (!broken.isEmpty()) {
        // The same image fails again; a good one gets through.
        QTRY_VERIFY_WITH_TIMEOUT(traces.count(message) >= 2, Timeout);
        const int phase = kind.endsWith(QLatin1Char('1')) ? 1 : 2;
        QVERIFY(writeFile(broken, image(phase, 0)));
    }
    // After a successful retry nothing of the failure remains: no device error, no error property
    // and an empty lastInitError.
    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eShowTime), Timeout);
    QVERIFY(rig.errors.isEmpty());
    QVERIFY(!rig.modem->property("error").isValid());
    QCOMPARE(rig.modem->lastInitError(), QString());
}

// ---------------------------------------------------------------------------
// The sample configuration and firmware of the simulated boards

void TestCvKesto::sampleDeviceElements_data()
{
    QTest::addColumn<int>("board");
    QTest::addColumn<QString>("mode");
    // Row names are the sample boards. Only the ISDN board defaults to mode 3.
    QTest::newRow("pirlu1") << 0 << "11";
    QTest::newRow("pirlu1-isdn") << 1 << "3";
    QTest::newRow("pirlu2") << 2 << "11";
    QTest::newRow("pirlu3") << 3 << "11";
}

void TestCvKesto::sampleDeviceElements()
{
    QFETCH(int, board);
    QFETCH(QString, mode);

    loadWorld(worldXml(board));
    // The sample configuration from the source tree, not the rig's.
    QFile file(QStringLiteral(CV_SOURCE_DIR "/config/devices.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QVERIFY(doc.setContent(&file));

    CCvKesto modem(instanceId(), QString());
    // The same line-up step the rig installs, which this bare modem would otherwise lack.
    QObject::connect(&modem, &CCvKesto::KDSLStateNotify, &modem, [&modem](CCvUsb*, unsigned char code) {
        if (code == CCvKesto::KDSLLineUp)
            modem.setState(CCvUsb::eShowTime);
    });
    // The element is found as the system core finds it.
    const CDomNode element = CDomNode(doc.documentElement())
                                 .selectSingleNode(QStringLiteral("device[@hwid='%1']").arg(modem.hardwareId().toUpper()));
    QVERIFY2(!element.isNull(), qPrintable(modem.hardwareId()));
    QCOMPARE(modem.setConfigNode(element), 0);
    // The argument points at the sample firmware in the source tree, which takes precedence over
    // any fw_dir in the sample element.
    QCOMPARE(modem.initialize(QStringLiteral(CV_SOURCE_DIR "/firmware")), 0);
    QCOMPARE(modem.state(), int(CCvUsb::eLineSyncing));
    QCOMPARE(modemField(1, "dslmode"), mode);
    QTRY_COMPARE_WITH_TIMEOUT(modem.state(), int(CCvUsb::eShowTime), Timeout);
    QCOMPARE(modemField(1, "aal5"), QString::number(RAVON_AAL5_RUNNING));
}

// ---------------------------------------------------------------------------
// Modem traces and interrupt records

void TestCvKesto::modemTracesAndInterrupts()
{
    LibraryThreadLog log;   // outlives the modem: its slots run on library threads
    Rig rig;
    rig.configure();
    log.attach(rig.modem.get());
    rig.reachShowTime();

    // Interrupt records are forwarded, padded to 16 bytes.
    QVERIFY(ravonsim::interrupt(1, {0xAA, 0xBB, 0xCC}));
    QTRY_COMPARE_WITH_TIMEOUT(log.irqs().size(), 1, Timeout);
    CV740_IRQ expected;
    expected.setByte(0, 0xAA);
    expected.setByte(1, 0xBB);
    expected.setByte(2, 0xCC);
    QCOMPARE(log.irqs().first(), expected);

    // In show time, with traces on, trace texts are emitted.
    rig.modem->setModemTraces(true);
    // Turning traces on at show time adds a second standing 512-byte read, after the one that
    // drained the endpoint before the download.
    QCOMPARE(callCount("CV740_ReadEndpoint", "standing=1 length=512"), 2);   // the drain, then these
    QVERIFY(ravonsim::trace(1, "kdsl: showtime reached"));
    QTRY_COMPARE_WITH_TIMEOUT(log.traces(), QStringList{QStringLiteral("kdsl: showtime reached")}, Timeout);
    QCOMPARE(rig.modem->state(), int(CCvUsb::eShowTime));

    // Trace data out of show time mean the modem lost its way: soft reset.
    QVERIFY(ravonsim::lineDown(1));
    QTRY_COMPARE_WITH_TIMEOUT(rig.modem->state(), int(CCvUsb::eLineSyncing), Timeout);
    QVERIFY(ravonsim::trace(1, "kdsl: lost"));
    QTRY_COMPARE_WITH_TIMEOUT(powerOffs(), 1, Timeout);
    QCOMPARE(log.traces().size(), 1);
    // The reset closed the trace endpoint; the flag stays.
    QVERIFY(rig.modem->modemTraces());
    // Handle 0 means the trace endpoint is closed, although the traces flag is still set.
    QCOMPARE(rig.modem->endpointHandle(2, 1), 0ul);
}

void TestCvKesto::modemTracesSwitch()
{
    Rig rig;
    // The property is read at configuration, before initialize.
    rig.configure(QStringLiteral("<property name=\"modemTraces\" value=\"enabled\"/>"));
    // Below eModemReady only the flag is stored.
    QVERIFY(rig.modem->modemTraces());
    QCOMPARE(callCount("CV740_OpenEndpoint"), 0);
    CPropertyObject* object = rig.modem.get();
    // The property accepts the text "disabled" as well as a boolean.
    QVERIFY(object->setProperty("modemTraces", QStringLiteral("disabled")));
    QVERIFY(!rig.modem->modemTraces());
    QVERIFY(object->setProperty("modemTraces", true));
    QCOMPARE(object->property("modemTraces").toBool(), true);
    QCOMPARE(callCount("CV740_OpenEndpoint"), 0);

    // With the line down, the device stays in line syncing after initialize.
    QVERIFY(ravonsim::lineDown(1));
    QCOMPARE(rig.modem->initialize(QString()), 0);
    // initialize does not open the trace endpoint, even with the flag on. The setter opens it, and
    // turning it off closes it again.
    QCOMPARE(rig.modem->endpointHandle(2, 1), 0ul);
    rig.modem->setModemTraces(true);
    QVERIFY(rig.modem->endpointHandle(2, 1) != 0);
    rig.modem->setModemTraces(false);
    QCOMPARE(rig.modem->endpointHandle(2, 1), 0ul);
    QVERIFY(!rig.modem->modemTraces());
}

void TestCvKesto::deleteWhileTracesArrive()
{
    // Declared before the rig, so it is destroyed after the modem it listens to.
    LibraryThreadLog log;   // outlives the modem: its slots run on library threads
    Rig rig;
    rig.configure();
    log.attach(rig.modem.get());
    rig.reachShowTime();
    rig.modem->setModemTraces(true);

    // The sender reads this flag between iterations; it stops after 2000 rounds or once the flag
    // is set.
    std::atomic<bool> stop{false};
    std::thread sender([&stop] {
        for (int i = 0; i < 2000 && !stop.load(); ++i) {
            // Return values are ignored: once the modem is deleted these calls may find nothing to
            // deliver to.
            ravonsim::trace(1, "trace " + std::to_string(i));
            ravonsim::interrupt(1, {std::uint8_t(i)});
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(log.traces().size() >= 5, Timeout);
    // The modem is destroyed while traces and interrupts are still arriving on library threads.
    rig.modem.reset();
    stop = true;
    // Joined before stop, captured by reference, goes out of scope.
    sender.join();
    // The simulator holds no open handles of the deleted modem.
    QCOMPARE(modemField(1, "handles"), QStringLiteral("0"));
}

// Runs the tests with a QCoreApplication, whose event loop the QTRY waits and the queued retries
// need.
QTEST_GUILESS_MAIN(TestCvKesto)

#include "tst_cvkesto.moc"
