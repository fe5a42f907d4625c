/*
 * Drives a USB DSL modem on top of CCvUsb through vendor control requests, bulk and interrupt
 * endpoints, and the base state machine. initialize drains the trace endpoint, finds the firmware
 * directory, enters eInitialzing, opens the interrupt endpoint, downloads two firmware phases,
 * writes the DSL parameters taken from properties, then moves through eConfigured to eModemReady
 * and starts a one-second poll. The poll reads the line state while syncing or in showtime and
 * emits KDSLStateNotify. On line down or a failed poll, the directly connected slotKDSLStateNotify
 * tears the link down. Endpoint completions arrive on the library thread and are routed by
 * comparing their handle with two atomics. Failed initialisations are counted, and each one leads
 * to a soft reset until MaxInitAttempts is reached, after which the device goes to eError.
 */
#include "service/device/ccvkesto.h"

#include "platform/ravonlib/ravonlib.h"
#include "service/device/cboardtable.h"
#include "service/device/cmodemtracerecord.h"
#include "service/device/cv740_irq.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <cstring>

static const char* const TRACE_SOURCE = "KESTO";

namespace {

// Vendor requests.
const std::uint8_t RequestIn = 0xC0;
// Request-type bytes as in a USB setup packet: 0xC0 is a device-to-host vendor request and 0x40 is
// host-to-device.
const std::uint8_t RequestOut = 0x40;
const std::uint8_t RequestParameter = 1;
const std::uint8_t RequestTwo = 2;
const std::uint8_t RequestPhy = 0x12;
const std::uint8_t RequestEepromWrite = 0x25;
const std::uint8_t RequestEepromRead = 0x26;
const std::uint8_t RequestSoftwareBuffer = 0x32;
// Sent as wIndex only for PHY commands; the read and write tables use index 0.
const std::uint16_t PhyIndex = 1;

// Transfer lengths by number; -1: not available.
const int ReadLengths[] = {2, 2, 2, 4, 4, 4, 4, 4, 1, 1, 1, 1, 2, 1, 1, 1, 1};
// The parameter number becomes wValue, and an entry of -1 is refused with RequestNotAvailable
// before any transfer. For example, number 20 moves 16 bytes.
const int WriteLengths[] = {2, 2, 2, 4, 4, -1, -1, -1, 1, 1, 1, 1, 2, 1, -1, -1, -1, 1, 2, -1, 16};
// The line data (9) are asked with 12 bytes, so that byte 10, the
// downstream attenuation, is part of the transfer.
const int PhyLengths[] = {-1, -1, -1, -1, 0, 0, 0, 1, 8, CCvKesto::LineDataSize, 128, 8, 24, 4};

// This matches the largest WriteLengths entry (16, number 20), since writeParameter copies into a
// buffer of this size and the transfer uses the table's length.
const int WriteLengthMax = 16;
// These checks tie each table's size to its range of numbers; an added entry needs its assert
// changed as well.
static_assert(sizeof(ReadLengths) / sizeof(int) == 17, "read parameters 0 to 16");
static_assert(sizeof(WriteLengths) / sizeof(int) == 21, "write parameters 0 to 20");
static_assert(sizeof(PhyLengths) / sizeof(int) == 14, "PHY commands 0 to 13");

// Interfaces and endpoint indexes of the managed modem.
const int InterruptInterface = 0;
const int InterruptIndex = 0;
// Interface 2 carries the firmware image on its out endpoint; its in endpoint gives the download
// reply and, later, the standing trace reads.
const int FirmwareInterface = 2;
const int FirmwareIndex = 0;      // firmware images, out
const int TraceIndex = 1;         // firmware replies and modem traces, in
// Only the soft reset uses this, setting the data interface back to alternate 0.
const int DataInterface = 1;

// Board type of the bulk-only variant with its own alternate setting.
const int BulkOnlyBoard = 4;
// Board type 4 skips the base selection and always gets alternate 3 with the software buffer
// switched on.
const int BulkOnlyAlternate = 3;

// The poll interval passes through cvtime::scaled; the waits below go to cvtime::sleepMs as they
// are.
const int PollIntervalMs = 1000;
const int DrainWaitMs = 2000;
const int AfterDownloadWaitMs = 1000;
const int PowerOffWaitMs = 3000;

// EEPROM registers of the identity texts.
const int SerialFirstRegister = 239;
// Serial texts come from registers 239 to 244 (up to 12 characters), qudor texts from 247 to 253
// (up to 14 characters).
const int SerialRegisters = 6;
const int QudorFirstRegister = 247;
const int QudorRegisters = 7;

// Line-data bytes the record keeps.
const int LineDataBytes[] = {2, 4, 5, 8, 9, 10};

// Little-endian: bytes {0x34, 0x12} give 0x1234.
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

CCvKesto::CCvKesto(const QString& instanceId, const QString& devicePath)
    : CCvUsb(instanceId, devicePath)
{
    // The timer repeats; only stopPoll or the destructor stops it.
    m_pollTimer.setSingleShot(false);
    m_pollTimer.setInterval(cvtime::scaled(PollIntervalMs));
    // Direct: the read data are valid only during the completion callback.
    connect(this, &CCvUsb::ReadEndpointDoneReceived, this, &CCvKesto::slotReadEndpointDoneReceived,
            Qt::DirectConnection);
    // Direct, so the teardown for line down or a failed poll runs in the emitting thread and has
    // finished before the emit returns.
    connect(this, &CCvKesto::KDSLStateNotify, this, &CCvKesto::slotKDSLStateNotify, Qt::DirectConnection);
    // An automatic connection, so slotTimer runs in the timer's thread.
    connect(&m_pollTimer, &QTimer::timeout, this, &CCvKesto::slotTimer);
}

CCvKesto::~CCvKesto()
{
    // The poll is stopped first, so no PHY command runs while the endpoints close.
    m_pollTimer.stop();
    // Every endpoint is closed here, while this object is whole: a
    // completion that arrived later would call into a destroyed slot.
    if (deviceHandle() != 0) {
        closeTraceEndpoint();
        // The interrupt handle is only cleared, not closed on its own; after this, completions
        // carrying the old handle no longer match.
        m_interruptHandle = 0;
        CCvUsb::closeDevice();
    }
}

bool CCvKesto::setProperty(const char* name, const QVariant& value)
{
    // Only a string value for "modemTraces" is changed into a bool: " Enabled " gives true and
    // "off" gives false. Every other property and value type passes through unchanged.
    if (name && qstrcmp(name, "modemTraces") == 0 && value.userType() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        const bool on = text == QLatin1String("enabled") || text == QLatin1String("true")
                        || text == QLatin1String("yes") || text == QLatin1String("on") || text == QLatin1String("1");
        return CCvUsb::setProperty(name, QVariant(on));
    }
    return CCvUsb::setProperty(name, value);
}

QString CCvKesto::propertyText(const char* name) const
{
    // An absent property gives an empty text, which the callers treat as not set.
    return property(name).toString();
}

// Accepts decimal text only, from 0 to maximum. For example, "70000" for dsl_max (maximum 0xFFFF)
// is traced and refused, and value is left unchanged. Empty text gives defaultValue and counts as
// success.
bool CCvKesto::numberProperty(const char* name, int defaultValue, int maximum, int& value) const
{
    const QString text = propertyText(name).trimmed();
    if (text.isEmpty()) {
        value = defaultValue;
        return true;
    }
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok || number < 0 || number > maximum) {
        trace(TRACE_SOURCE) << "Property " << name << " value '" << text << "' is not a number from 0 to "
                            << maximum << "; not written.";
        return false;
    }
    value = number;
    return true;
}

QString CCvKesto::programFirmwareDirectory()
{
    // Without an application instance, the relative "firmware/" is resolved against the current
    // directory.
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (base.isEmpty())
        return QStringLiteral("firmware/");
    return base + QStringLiteral("/firmware/");
}

// ---------------------------------------------------------------------------
// Vendor requests

int CCvKesto::vendorTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                             std::uint16_t index, std::uint16_t length, std::uint8_t* data,
                             std::uint32_t* transferred)
{
    // Cleared first, so every failure path reports 0 bytes moved.
    if (transferred)
        *transferred = 0;
    // A null device reports success with 0 bytes moved; callers that need data check the count, as
    // readEeromWord does.
    if (isNull())
        return 0;
    // As controlTransfer, but the count of bytes moved is kept: the replies
    // of the line manager are checked against it.
    std::uint32_t moved = 0;
    // A zero-length request passes no data pointer at all.
    const int result = sendControl(requestType, request, value, index, length, length ? data : nullptr, moved);
    if (transferred && result == 0)
        *transferred = moved;
    return result;
}

// Picks a table and a request, then sends the number as wValue. Example: PhyTable, command 9 gives
// request 0x12, value 9, index 1 and LineDataSize bytes.
int CCvKesto::tableTransfer(Table table, int number, std::uint8_t* buffer, int length, std::uint32_t* transferred)
{
    if (transferred)
        *transferred = 0;
    const int* lengths = nullptr;
    int count = 0;
    std::uint8_t requestType = RequestIn;
    std::uint8_t request = RequestParameter;
    std::uint16_t index = 0;
    // The defaults before the switch are those of ReadTable (in, request 1, index 0), so its case
    // only chooses the table.
    switch (table) {
    case ReadTable:
        lengths = ReadLengths;
        count = int(sizeof(ReadLengths) / sizeof(int));
        break;
    case WriteTable:
        lengths = WriteLengths;
        count = int(sizeof(WriteLengths) / sizeof(int));
        requestType = RequestOut;
        break;
    case PhyTable:
        lengths = PhyLengths;
        count = int(sizeof(PhyLengths) / sizeof(int));
        request = RequestPhy;
        index = PhyIndex;
        break;
    }
    if (number < 0 || number >= count || lengths[number] < 0)
        return RequestNotAvailable;
    const int needed = lengths[number];
    // The caller's buffer must hold at least the table's length; only zero-length entries accept a
    // null buffer.
    if (length < needed || (needed > 0 && !buffer))
        return RequestBufferTooShort;
    // The transfer always uses the table's length, so any extra room in the caller's buffer is
    // left untouched.
    return vendorTransfer(requestType, request, static_cast<std::uint16_t>(number), index,
                          static_cast<std::uint16_t>(needed), buffer, transferred);
}

int CCvKesto::readParameter(int number, std::uint8_t* buffer, int length)
{
    return tableTransfer(ReadTable, number, buffer, length, nullptr);
}

// tableTransfer checks the caller's length against the table's, so a short input is refused before
// the zero padding of the copy could matter.
int CCvKesto::writeParameter(int number, const std::uint8_t* buffer, int length)
{
    // The transfer takes a writable buffer: a copy of the table's length.
    std::uint8_t copy[WriteLengthMax];
    std::memset(copy, 0, sizeof copy);
    if (buffer && length > 0)
        std::memcpy(copy, buffer, static_cast<std::size_t>(qMin(length, WriteLengthMax)));
    // A null buffer stays null and is accepted only for a write of length 0.
    return tableTransfer(WriteTable, number, buffer ? copy : nullptr, length, nullptr);
}

int CCvKesto::phyCommand(int command, std::uint8_t* buffer, int length)
{
    return tableTransfer(PhyTable, command, buffer, length, nullptr);
}

// Unlike phyCommand, this reports the bytes moved, so callers can reject short replies.
int CCvKesto::phyTransfer(int command, std::uint8_t* buffer, int length, std::uint32_t& transferred)
{
    return tableTransfer(PhyTable, command, buffer, length, &transferred);
}

int CCvKesto::vendorRequest2()
{
    return vendorTransfer(RequestOut, RequestTwo, 0, 0, 0, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// EEPROM and identity

int CCvKesto::readEeromWord(int address, std::uint16_t& value)
{
    // The address becomes the 16-bit wValue, so the range is checked before narrowing.
    if (address < 0 || address > 0xFFFF)
        return RequestNotAvailable;
    // A null device returns 0 without setting value; eepromText starts its word at 0, so the text
    // then comes out empty.
    if (isNull())
        return 0;
    std::uint8_t bytes[2] = {0, 0};
    std::uint32_t moved = 0;
    const int result = vendorTransfer(RequestIn, RequestEepromRead, static_cast<std::uint16_t>(address), 0, 2, bytes,
                                      &moved);
    if (result != 0)
        return result;
    // A short reply counts as failure 1, even though the transfer itself succeeded.
    if (moved < 2)
        return 1;
    value = le16(bytes);
    return 0;
}

int CCvKesto::writeEerom(int address, std::uint16_t value)
{
    if (address < 0 || address > 0xFFFF)
        return RequestNotAvailable;
    // The register value is split low byte first, as read back by le16.
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    return vendorTransfer(RequestOut, RequestEepromWrite, static_cast<std::uint16_t>(address), 0, 2, bytes, nullptr);
}

int CCvKesto::readEerom(int address, std::uint16_t& value)
{
    return readEeromWord(address, value);
}

namespace {

// Two characters per register, low byte first, up to the first zero byte.
QString eepromText(CCvKesto* modem, int firstRegister, int registers)
{
    // Example: word 0x0041 adds 'A', then the zero high byte ends the text.
    QByteArray text;
    for (int r = firstRegister; r < firstRegister + registers; ++r) {
        std::uint16_t word = 0;
        // A failed read ends the text, and the characters read so far are still returned.
        if (modem->readEeromWord(r, word) != 0)
            break;
        const char low = static_cast<char>(word & 0xFF);
        const char high = static_cast<char>(word >> 8);
        if (low == 0)
            break;
        text.append(low);
        if (high == 0)
            break;
        text.append(high);
    }
    return QString::fromLatin1(text);
}

} // namespace

QString CCvKesto::serial()
{
    trace(TRACE_SOURCE) << "Read qudor";
    // Six registers give at most 12 characters.
    return eepromText(this, SerialFirstRegister, SerialRegisters);
}

QString CCvKesto::qudor()
{
    trace(TRACE_SOURCE) << "Read qudor";
    return eepromText(this, QudorFirstRegister, QudorRegisters);
}

// ---------------------------------------------------------------------------
// Line manager and status

int CCvKesto::startLineManager()
{
    // Without a device handle, this reports success but sends nothing and notifies nothing.
    if (deviceHandle() == 0)
        return 0;
    const int result = phyCommand(PhyStartLineManager, nullptr, 0);
    if (result != 0)
        return result;
    // The notification is emitted only after the command succeeds; slotKDSLStateNotify ignores
    // this code.
    CV_EMIT(KDSLStateNotify(this, KDSLLineConfigured));
    return 0;
}

int CCvKesto::stopLineManager()
{
    if (deviceHandle() == 0)
        return 0;
    return phyCommand(PhyStopLineManager, nullptr, 0);
}

int CCvKesto::aal5Endpoints(int& rxEndpoint, int& txEndpoint, int& oamEndpoint)
{
    // Fixed endpoint numbers; the call always succeeds.
    rxEndpoint = 7;
    txEndpoint = 7;
    oamEndpoint = 6;
    return 0;
}

KDSL_STATUS* CCvKesto::lineStatus()
{
    // The pointer stays valid as long as this object; updateLinkSpeed, slotTimer and
    // clearLineFigures change its contents in place.
    return &m_status;
}

void CCvKesto::clearLineFigures()
{
    // The four rate words, the line-data bytes that are kept and the sync rate are zeroed, so no
    // figures from a lost line remain.
    for (int word = 0; word < 4; ++word)
        m_status.setRateWord(word, 0);
    for (int index : LineDataBytes)
        m_status.setLineDataByte(index, 0);
    m_downloadSyncRate = 0;
}

int CCvKesto::updateLinkSpeed()
{
    if (isNull())
        return 0;
    trace(TRACE_SOURCE) << "Get the link speed from KDSL";
    std::uint8_t rates[RatesSize];
    std::memset(rates, 0, sizeof rates);
    std::uint32_t moved = 0;
    int result = phyTransfer(PhyRates, rates, RatesSize, moved);
    // A reply shorter than RatesSize is treated as failure 1.
    if (result == 0 && moved < std::uint32_t(RatesSize))
        result = 1;
    if (result != 0) {
        // No link speed from numbers of an earlier line.
        trace(TRACE_SOURCE) << "Reading the line rates failed (" << result << "), no link speed set.";
        clearLineFigures();
        return result;
    }
    // The rate words sit at byte offsets 0, 2, 4 and 6, each little-endian.
    for (int word = 0; word < 4; ++word)
        m_status.setRateWord(word, le16(rates + 2 * word));

    trace(TRACE_SOURCE) << "Set the link speed in USB driver";
    // The integer division drops the remainder: 7500 plus 1200 gives 8.
    m_downloadSyncRate = (m_status.rateDownInterleaved() + m_status.rateDownFast()) / 1000u;
    setLinkSpeed(m_downloadSyncRate);

    trace(TRACE_SOURCE) << "Get Line data";
    std::uint8_t line[LineDataSize];
    std::memset(line, 0, sizeof line);
    moved = 0;
    // A failed line-data read does not fail the call, since the rates are already set.
    if (phyTransfer(PhyLineData, line, LineDataSize, moved) == 0) {
        // Only bytes the modem actually returned.
        for (int index : LineDataBytes) {
            // Example: with 9 bytes moved, bytes 2, 4, 5 and 8 are updated, while bytes 9 and 10
            // keep their previous values.
            if (std::uint32_t(index) < moved)
                m_status.setLineDataByte(index, line[index]);
        }
    }
    return 0;
}

void CCvKesto::slotTimer()
{
    // Nothing is polled while status() is 0.
    if (status() == 0)
        return;
    const int current = state();
    if (current != eLineSyncing && current != eShowTime)
        return;
    std::uint8_t lineState = 0;
    std::uint32_t moved = 0;
    const int result = phyTransfer(PhyGetStatus, &lineState, 1, moved);
    // A failed read or an empty reply emits KDSLPollFailed; the direct connection runs the
    // teardown before this returns.
    if (result != 0 || moved < 1) {
        trace(TRACE_SOURCE) << "SENDPHYCOMMAND_GET_STATUS Failed, stopping KDSL manager.";
        CV_EMIT(KDSLStateNotify(this, KDSLPollFailed));
        return;
    }
    if (current == eLineSyncing) {
        // While syncing, only the change to showtime is reported; any other line state just waits
        // for the next tick.
        if (lineState == LineStatusShowTime)
            CV_EMIT(KDSLStateNotify(this, KDSLLineUp));
        return;
    }
    // In showtime, any other line state means the line went down.
    if (lineState != LineStatusShowTime) {
        CV_EMIT(KDSLStateNotify(this, KDSLLineDown));
        return;
    }
    std::uint8_t statistics[StatisticsSize];
    std::memset(statistics, 0, sizeof statistics);
    moved = 0;
    // Statistics are stored only from a complete reply; a partial one leaves the previous words in
    // place.
    if (phyTransfer(PhyStatistics, statistics, StatisticsSize, moved) == 0 && moved >= std::uint32_t(StatisticsSize)) {
        for (int word = 0; word < StatisticsSize / 2; ++word)
            m_status.setStatisticsWord(word, le16(statistics + 2 * word));
    }
}

void CCvKesto::slotKDSLStateNotify(CCvUsb*, unsigned char code)
{
    // Only line down and poll failure lead to teardown; KDSLLineUp and KDSLLineConfigured pass
    // through here unchanged.
    if (code != KDSLLineDown && code != KDSLPollFailed)
        return;
    if (status() == 0)
        return;
    clearLineFigures();
    // Order of teardown: figures, line manager (its result is ignored), OAM, then WAN. A failing
    // OAM or WAN stop ends in eNeedReboot; otherwise the device returns to eModemReady.
    stopLineManager();
    trace(TRACE_SOURCE) << "Stop the OAM engine.";
    if (stopOam() != 0) {
        setState(eNeedReboot);
        return;
    }
    trace(TRACE_SOURCE) << "Stop the WAN Adapter.";
    if (stopWan() != 0) {
        setState(eNeedReboot);
        return;
    }
    setState(eModemReady);
}

// ---------------------------------------------------------------------------
// Endpoints

void CCvKesto::closeTraceEndpoint()
{
    QMutexLocker locker(&deviceLock());
    // Forgotten first: a completion still in flight is then ignored.
    const unsigned long handle = m_traceHandle.exchange(0);
    // Only the caller that swapped out a nonzero handle closes it, so a second call finds 0 and
    // does nothing.
    if (handle != 0)
        closeEndpoint(handle);
}

void CCvKesto::closeInterruptEndpoint()
{
    // The same swap as for the trace endpoint, but without taking the device lock.
    const unsigned long handle = m_interruptHandle.exchange(0);
    if (handle != 0)
        closeEndpoint(handle);
}

void CCvKesto::drainTraceEndpoint()
{
    closeTraceEndpoint();
    // The handle is stored in m_traceHandle, so completions during the wait reach
    // slotReadEndpointDoneReceived, where the current state decides what happens to them.
    const unsigned long handle = openEndpoint(FirmwareInterface, TraceIndex, true);
    if (handle == 0) {
        trace(TRACE_SOURCE) << "Trace endpoint could not be opened.";
        return;
    }
    m_traceHandle = handle;
    std::uint32_t read = 0;
    // A standing read with no buffer: its data arrive through the completion signal. Its result is
    // not checked.
    readEndpoint(handle, nullptr, TraceReadSize, read);
    cvtime::sleepMs(DrainWaitMs);
    closeTraceEndpoint();
}

// Opens the endpoint, stores its handle in the given atomic and starts a standing read. If the
// read fails, the given close member clears that same atomic and closes the endpoint.
void CCvKesto::startStandingRead(std::atomic<unsigned long>& slot, int interfaceNumber, int endpointIndex,
                                 std::uint32_t readSize, const char* name, void (CCvKesto::*close)())
{
    const unsigned long handle = openEndpoint(interfaceNumber, endpointIndex, true);
    if (handle == 0) {
        trace(TRACE_SOURCE) << name << " endpoint could not be opened.";
        return;
    }
    // Stored before the read starts, so a completion that arrives at once already matches the
    // handle.
    slot = handle;
    std::uint32_t read = 0;
    const int result = readEndpoint(handle, nullptr, readSize, read);
    if (result != 0) {
        trace(TRACE_SOURCE) << name << " endpoint read failed (" << result << ").";
        (this->*close)();
    }
}

void CCvKesto::openInterruptEndpoint()
{
    // An interrupt read that is already standing is not started a second time.
    if (m_interruptHandle.load() != 0)
        return;
    startStandingRead(m_interruptHandle, InterruptInterface, InterruptIndex, InterruptReadSize, "Interrupt",
                      &CCvKesto::closeInterruptEndpoint);
}

void CCvKesto::startPoll()
{
    // The timer belongs to the device's thread (the event loop's).
    if (QThread::currentThread() == m_pollTimer.thread()) {
        if (!m_pollTimer.isActive())
            m_pollTimer.start();
    } else {
        // A queued start does not check isActive, and QTimer::start restarts a timer that is
        // already running.
        QMetaObject::invokeMethod(&m_pollTimer, "start", Qt::QueuedConnection);
    }
}

void CCvKesto::stopPoll()
{
    if (QThread::currentThread() == m_pollTimer.thread())
        m_pollTimer.stop();
    else
        QMetaObject::invokeMethod(&m_pollTimer, "stop", Qt::QueuedConnection);
}

bool CCvKesto::modemTraces() const
{
    return m_modemTraces.load();
}

void CCvKesto::setModemTraces(bool on)
{
    // The flag is kept even below eModemReady; reads are opened or closed only from that state on,
    // which relies on the order of the state values.
    m_modemTraces = on;
    if (state() < eModemReady)
        return;
    if (!on) {
        closeTraceEndpoint();
        return;
    }
    if (m_traceHandle.load() != 0)
        return;
    startStandingRead(m_traceHandle, FirmwareInterface, TraceIndex, TraceReadSize, "Trace",
                      &CCvKesto::closeTraceEndpoint);
}

void CCvKesto::slotReadEndpointDoneReceived(unsigned long handle, unsigned char* data, unsigned long length)
{
    // Library thread: only atomics, library calls and posted events here.
    if (handle == 0 || !data)
        return;
    // The length is clamped to 32 bits before it is handed to the record parsers.
    const std::uint32_t size = length > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
    if (handle == m_traceHandle.load()) {
        const int current = state();
        // Trace data in idle or initialising states, such as those from the drain, are dropped.
        if (current == eIdle || current == eInitialzing)
            return;
        if (current == eShowTime) {
            // A trace is emitted only when traces are on and the length has the size of a record.
            if (m_modemTraces.load() && CModemTraceRecord::isRecord(size))
                emit modemTrace(this, CModemTraceRecord::text(data, size));
            return;
        }
        // In any other state, a completion on the trace endpoint requests a reboot.
        requestNeedReboot();
        return;
    }
    // Interrupt data are decoded into an IRQ and emitted with this device.
    if (handle == m_interruptHandle.load())
        emit IRQReceived(this, CV740_IRQ::fromData(data, size));
}

bool CCvKesto::closeDevice()
{
    // An already closed device counts as success.
    if (deviceHandle() == 0)
        return true;
    stopPoll();
    closeTraceEndpoint();
    m_interruptHandle = 0;
    return CCvUsb::closeDevice();
}

int CCvKesto::selectAlternateSetting(int interfaceNumber)
{
    // Vendor request 0x32 switches the software buffer: value 1 for on, 0 for off.
    const auto softwareBuffer = [this](bool on) {
        return vendorTransfer(RequestOut, RequestSoftwareBuffer, on ? 1 : 0, 0, 0, nullptr, nullptr);
    };
    if (boardType() == BulkOnlyBoard) {
        trace(TRACE_SOURCE) << "PIRLU1 device : only bulk available, select alternate 3 (64 bytes packets).";
        const int result = setAlternateSetting(interfaceNumber, BulkOnlyAlternate);
        if (result != 0)
            return result;
        return softwareBuffer(true);
    }
    // The base choice is made first, then the setting actually in effect is read back; if that
    // read fails, current stays 0.
    const int choice = CCvUsb::selectAlternateSetting(interfaceNumber);
    int current = 0;
    alternateSetting(interfaceNumber, current);
    // An isochronous setting turns the software buffer off, whatever the choice returned.
    if (current >= AlternateFirstIso)
        return softwareBuffer(false);
    // Bulk, or no setting took effect: the choice's failure stands.
    if (choice != 0)
        return choice;
    // The property is consulted only for bulk after a successful choice; any value other than
    // "enabled" switches the buffer off.
    if (hasProperty("software_buffer"))
        return softwareBuffer(propertyText("software_buffer") == QLatin1String("enabled"));
    return choice;
}

// ---------------------------------------------------------------------------
// Initialisation and firmware

int CCvKesto::failPhase(const QString& reason, bool hopeless)
{
    // Records the reason and whether a retry cannot help; initialize counts the attempt only when
    // hopeless is true.
    trace(TRACE_SOURCE) << reason;
    m_initError = reason;
    m_phaseHopeless = hopeless;
    return 1;
}

// Counts the attempt at once and returns the caller's code: 1 for a missing node, 2 for an unnamed
// firmware file.
int CCvKesto::failHopeless(const QString& reason, int result)
{
    trace(TRACE_SOURCE) << reason;
    m_initError = reason;
    countHopelessAttempt();
    return result;
}

// After the MaxInitAttempts-th counted failure, the counter restarts and m_giveUp makes
// handleState enter eError instead of resetting again.
void CCvKesto::countHopelessAttempt()
{
    ++m_hopelessAttempts;
    if (m_hopelessAttempts >= MaxInitAttempts) {
        m_hopelessAttempts = 0;
        m_giveUp = true;
    }
    // The soft reset (or, after the last attempt, eError) runs from the
    // event loop; the request is refused while the driver stops the device.
    requestNeedReboot();
    // If the reboot request was refused, m_giveUp is cleared, so a later reboot does not go
    // straight to eError.
    if (state() != eNeedReboot)
        m_giveUp = false;
}

int CCvKesto::initialize(const QString& firmwareDirectory)
{
    // A new initialisation may report a device error again.
    m_errorReported = false;
    // Only board type 0 drains stale trace data.
    if (boardType() == 0)
        drainTraceEndpoint();

    // Order of choice: the argument, then the "fw_dir" property, then the program's firmware
    // directory.
    QString directory = firmwareDirectory;
    if (directory.isEmpty()) {
        directory = propertyText("fw_dir");
        if (directory.isEmpty())
            directory = programFirmwareDirectory();
    }
    // A trailing slash is ensured, so the phase names can be appended directly.
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    setProperty("binDir", directory);
    const QString phase1 = propertyText("fw_phase1");
    const QString phase2 = propertyText("fw_phase2");

    if (configNode().isNull()) {
        trace(TRACE_SOURCE) << "No device node.";
        return failHopeless(QStringLiteral("No device element in the configuration."), 1);
    }

    trace(TRACE_SOURCE) << "Set state: eInitializing.";
    // A refused state change is returned without counting an attempt.
    int result = setState(eInitialzing);
    if (result != 0)
        return result;

    // The interrupt read is standing before the firmware download starts.
    openInterruptEndpoint();

    trace(TRACE_SOURCE) << "Start FW download.";
    // A phase name that is not configured fails the download as such (the
    // directory alone is no image).
    if (phase1.isEmpty() || phase2.isEmpty()) {
        const QString key = phase1.isEmpty() ? QStringLiteral("fw_phase1") : QStringLiteral("fw_phase2");
        return failHopeless(QStringLiteral("Firmware file name %1 is not configured.").arg(key), 2);
    }
    result = downloadFirmware(directory + phase1, directory + phase2);
    if (result != 0) {
        // Only file problems (missing, unreadable, empty or oversized) count toward giving up;
        // downloadFirmware has already requested a reboot for any failed phase.
        if (m_phaseHopeless)
            countHopelessAttempt();
        return result;
    }
    // Success restarts the attempt count and clears the recorded reason.
    m_hopelessAttempts = 0;
    m_initError.clear();

    // The three results are ignored: a bad property is traced and left unwritten, and
    // initialisation goes on.
    applyDslMax();
    applyDslMode();
    applyDslModemOptions();

    result = setState(eConfigured);
    if (result != 0)
        return result;
    // Polling starts here, but slotTimer does nothing until the state is syncing or showtime.
    startPoll();
    return setState(eModemReady);
}

int CCvKesto::downloadFirmware(const QString& phase1File, const QString& phase2File)
{
    // Cleared, so only a failure in this attempt can mark it hopeless.
    m_phaseHopeless = false;
    if (state() != eInitialzing)
        return 1;
    if (phase1File.isEmpty() || phase2File.isEmpty())
        return 2;
    trace(TRACE_SOURCE) << "FW Download phase1 ...";
    if (downloadFirmwareFile(phase1File) != 0) {
        requestNeedReboot();
        return 1;
    }
    // Checked again between the phases, since a reset can move the device out of initialising.
    if (state() != eInitialzing)
        return 1;
    trace(TRACE_SOURCE) << "FW Download phase2 ...";
    if (downloadFirmwareFile(phase2File) != 0) {
        requestNeedReboot();
        return 1;
    }
    trace(TRACE_SOURCE) << "Firmware download done success";
    cvtime::sleepMs(AfterDownloadWaitMs);
    return 0;
}

int CCvKesto::downloadFirmwareFile(const QString& fileName)
{
    // The out endpoint is opened before the file is checked, so each early failure closes it
    // through failOpen.
    const unsigned long endpoint = openEndpoint(FirmwareInterface, FirmwareIndex, false);
    if (endpoint == 0)
        return failPhase(QStringLiteral("Firmware endpoint could not be opened."), false);
    // Until the write, a failure closes the endpoint again.
    const auto failOpen = [this, endpoint](const QString& reason, bool hopeless) {
        closeEndpoint(endpoint);
        return failPhase(reason, hopeless);
    };

    // A regular file of bounded size, read whole; the same file fails the
    // same way after a reset.
    const QFileInfo info(fileName);
    QFile file(fileName);
    if (!info.exists())
        return failOpen(QStringLiteral("Firmware file %1 not found.").arg(fileName), true);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return failOpen(QStringLiteral("Firmware file %1 cannot be opened.").arg(fileName), true);
    // At most MaxFirmwareFile+1 bytes are read, so an oversized file is detected without reading
    // it whole; a file five bytes too large yields MaxFirmwareFile+1 bytes and fails the size
    // check.
    const QByteArray image = file.read(MaxFirmwareFile + 1);
    const bool readError = file.error() != QFileDevice::NoError;
    file.close();
    if (readError)
        return failOpen(QStringLiteral("Firmware file %1 cannot be read.").arg(fileName), true);
    if (image.isEmpty())
        return failOpen(QStringLiteral("Firmware file %1 is empty.").arg(fileName), true);
    if (image.size() > MaxFirmwareFile)
        return failOpen(QStringLiteral("Firmware file %1 is larger than %2 bytes.").arg(fileName).arg(MaxFirmwareFile),
                        true);
    // The state is checked after the slow file work, just before the write.
    if (state() != eInitialzing)
        return failOpen(QStringLiteral("Firmware download stopped: the device left the initialising state."), false);

    trace(TRACE_SOURCE) << "FW download write";
    std::uint32_t written = 0;
    const std::uint32_t size = static_cast<std::uint32_t>(image.size());
    // The whole image goes out in one write.
    const int result = writeEndpoint(endpoint, reinterpret_cast<const std::uint8_t*>(image.constData()), size, written);
    // Closed before the results are checked, so every path after the write leaves it closed.
    closeEndpoint(endpoint);
    if (result != 0)
        return failPhase(QStringLiteral("Firmware write failed (%1).").arg(result), false);
    if (written != size)
        return failPhase(QStringLiteral("Firmware write short (%1 of %2 bytes).").arg(written).arg(size), false);

    if (state() != eInitialzing)
        return failPhase(QStringLiteral("Firmware download stopped: the device left the initialising state."), false);
    const unsigned long replyEndpoint = openEndpoint(FirmwareInterface, TraceIndex, false);
    if (replyEndpoint == 0)
        return failPhase(QStringLiteral("Firmware reply endpoint could not be opened."), false);
    trace(TRACE_SOURCE) << "FW download reply";
    std::uint8_t reply[FirmwareReplySize];
    std::uint32_t received = 0;
    // Only the read's result is checked; the reply bytes are not examined.
    const int replyResult = readEndpoint(replyEndpoint, reply, sizeof reply, received);
    closeEndpoint(replyEndpoint);
    if (replyResult == 0)
        return 0;
    return failPhase(QStringLiteral("No firmware reply from the modem (%1).").arg(replyResult), false);
}

// ---------------------------------------------------------------------------
// DSL parameters

int CCvKesto::applyDslMode()
{
    std::uint8_t descriptor[DeviceDescriptorSize];
    const int result = deviceDescriptor(descriptor);
    if (result != 0)
        return result;
    // In the standard USB device descriptor, bytes 12 and 13 are bcdDevice, read little-endian.
    const bool isdn = CBoardTable::isIsdn(le16(descriptor + 12));
    int mode = 0;
    // When the property is empty, the default (3 for ISDN, 11 for POTS) is written; values run
    // from 0 to 255.
    if (!numberProperty(isdn ? "dsl_isdn_mode" : "dsl_pots_mode", isdn ? 3 : 11, 0xFF, mode))
        return 1;
    const std::uint8_t byte = static_cast<std::uint8_t>(mode);
    return writeParameter(ParamDslMode, &byte, 1);
}

int CCvKesto::applyDslMax()
{
    // Unlike the mode, an empty dsl_max writes nothing at all.
    if (propertyText("dsl_max").trimmed().isEmpty())
        return 0;
    int limit = 0;
    if (!numberProperty("dsl_max", 0, 0xFFFF, limit))
        return 1;
    // Low byte first: 1000 gives {0xE8, 0x03}.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(limit), static_cast<std::uint8_t>(limit >> 8)};
    return writeParameter(ParamDslMax, bytes, 2);
}

int CCvKesto::applyDslModemOptions()
{
    const QString text = propertyText("dsl_modem_options");
    // Example: "1f; 2;;ff" gives bytes 0x1F, 0x02 and 0xFF, then zeros up to ModemOptionsSize.
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QByteArray bytes;
    for (const QString& piece : pieces) {
        const QString hex = piece.trimmed();
        if (hex.isEmpty())
            continue;
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        // A single bad piece aborts the whole write.
        if (!ok || value > 0xFF) {
            trace(TRACE_SOURCE) << "dsl_modem_options: '" << hex << "' is not a hexadecimal byte; not written.";
            return 1;
        }
        bytes.append(static_cast<char>(value));
    }
    if (bytes.isEmpty())
        return 0;
    if (bytes.size() > ModemOptionsSize) {
        trace(TRACE_SOURCE) << "dsl_modem_options has " << bytes.size() << " bytes, at most " << ModemOptionsSize
                            << " are allowed; not written.";
        return 1;
    }
    // The modem takes exactly 16 bytes; fewer are padded with zeros.
    bytes.append(ModemOptionsSize - bytes.size(), '\0');
    return writeParameter(ParamModemOptions, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          ModemOptionsSize);
}

// ---------------------------------------------------------------------------
// States and the soft reset

void CCvKesto::handleState()
{
    const int current = state();
    // Giving up needs all three: eNeedReboot, the flag set by countHopelessAttempt, and a nonzero
    // status().
    if (current == eNeedReboot && m_giveUp && status() != 0) {
        m_giveUp = false;
        trace(TRACE_SOURCE) << "Initialization failed " << MaxInitAttempts << " times, no further reset: "
                            << m_initError;
        setProperty("error", m_initError);
        setState(eError);
        return;
    }
    // Cleared before the base handling, so resetDevice sets it only for a reset that runs in this
    // pass.
    m_resetFailed = false;
    CCvUsb::handleState();
    // A failed reset whose modem stays powered off cannot enter eError (the
    // driver refuses every change in states 7 and 8): reported all the same.
    const bool failedReset = current == eNeedReboot && m_resetFailed;
    // Reported once; initialize and softReset clear the flag so a later error is reported again.
    if ((current == eError || failedReset) && !m_errorReported) {
        m_errorReported = true;
        CV_EMIT(deviceError(this, propertyText("error")));
    }
}

int CCvKesto::resetDevice()
{
    const int result = softReset();
    m_resetFailed = result != 0;
    return result;
}

int CCvKesto::softReset()
{
    // A null device counts as a successful reset without any action.
    if (isNull())
        return 0;
    m_errorReported = false;
    trace(TRACE_SOURCE) << "Stop the OAM engine.";
    // An OAM or WAN failure aborts before the line manager stops or the power changes.
    int result = stopOam();
    if (result != 0)
        return result;
    trace(TRACE_SOURCE) << "Stop the WAN Adapter.";
    result = stopWan();
    if (result != 0)
        return result;
    trace(TRACE_SOURCE) << "Stop the KDSL manager.";
    // Its result is ignored, so the reset goes on either way.
    stopLineManager();

    stopPoll();
    closeTraceEndpoint();
    clearLineFigures();

    trace(TRACE_SOURCE) << "Select alternate settings 0 for data interface.";
    if (setAlternateSetting(DataInterface, 0) != 0) {
        trace(TRACE_SOURCE) << "Select alternate settings 0 for data interface FAILED !!!.";
        return 1;
    }
    // The device disappearing after the alternate-setting change ends the reset as failure 1.
    if (status() == 0) {
        trace(TRACE_SOURCE) << "Modem reset : board type = " << boardName() << ", device gone.";
        return 1;
    }

    // The interrupt read is closed just before the power goes off.
    closeInterruptEndpoint();
    trace(TRACE_SOURCE) << "Power off";
    result = setUsbPower(RAVON_POWER_OFF);
    if (result != 0) {
        trace(TRACE_SOURCE) << "Power off failed (" << result << ").";
        return result;
    }
    cvtime::sleepMs(PowerOffWaitMs);
    trace(TRACE_SOURCE) << "Power on";
    result = setUsbPower(RAVON_POWER_ON);
    if (result != 0) {
        trace(TRACE_SOURCE) << "Power on failed (" << result << ").";
        return result;
    }
    // Once the power is back, the device returns to idle for a new initialisation.
    return setState(eIdle);
}
