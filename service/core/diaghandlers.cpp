/*
 * Answers diagnostics requests. A static table maps each group and item pair to one of three reply
 * forms: a fixed-size fill, a size pass followed by a fill, or a list producer. findGetItem looks
 * entries up in that table. Handlers that need the device are wrapped by withModem, which asks the
 * Context for the present modem and answers device-disconnected without it. Fill handlers read
 * driver blocks, server counters, adapter data or host facts and write them into the body as
 * big-endian words and fixed-width text fields. setDataMode is the one set handler; it stores the
 * chosen USB mode and restarts a running WAN.
 */
#include "service/core/diaghandlers.h"

#include "service/core/ccv740service.h"
#include "service/core/cdiagsocketserver.h"
#include "service/core/csysinfo.h"
#include "service/device/ccvadapter.h"
#include "service/device/ccvbus.h"
#include "service/device/ccvusb.h"
#include "service/device/kdsl_status.h"
#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/framework/cpathmacros.h"
#include "sources/qt/lib/io/cmoduleversion.h"
#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/trace.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QVector>

#include <cstring>
#include <memory>

using namespace diag;

namespace diaghandlers {

// Only a reference to the request is stored, so a Context must not outlive the QByteArray passed
// in.
Context::Context(CDiagSocketServer* server, const QByteArray& request)
    : m_server(server)
    , m_request(request)
{
}

CCvUsb* Context::modem()
{
    // The lookup runs once per request, and a null result is cached too. Every handler of one
    // request therefore sees the same answer, and a null server gives no modem.
    if (!m_tested) {
        m_modem = m_server ? m_server->presentDevice() : nullptr;
        m_tested = true;
    }
    return m_modem;
}

namespace {

const char* const TraceSource = "DIAGSERVER";

// The driver fills its blocks with 32-bit words in the host's own order.
quint32 hostWord(const uchar* p)
{
    // memcpy avoids a misaligned read through a cast pointer; the bytes are taken as they stand,
    // in host order.
    quint32 value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Turns count host-order words in place into big-endian words.
void wordsToWire(uchar* p, quint32 count)
{
    // Each word is read before its own four bytes are overwritten, which is what lets the
    // conversion run in place. For example, the little-endian bytes 01 00 00 00 (value 1) become
    // 00 00 00 01.
    for (quint32 i = 0; i < count; ++i)
        putU32BE(p + 4 * i, hostWord(p + 4 * i));
}

// Whole records of recordSize that a list reply may carry.
quint32 boundedRecords(quint64 records, quint32 recordSize)
{
    // The minimum is taken in 64 bits, so a large count cannot wrap. For example, with a 4096-byte
    // limit and 16-byte records, 1000 records are cut to 256.
    return quint32(qMin<quint64>(records, MAX_LIST_BODY / recordSize));
}

// Items that need a present modem: withModem<handler> answers "device
// disconnected" when there is none, before anything else is looked at, and
// else passes the modem to the handler.
typedef int (*ModemFill)(CCvUsb* modem, Context& context, uchar* body, quint32 size);
typedef int (*ModemSize)(CCvUsb* modem, quint32* size);
typedef int (*ModemList)(CCvUsb* modem, QStringList* list);

template <ModemFill handler>
int withModem(Context& c, uchar* body, quint32 size)
{
    CCvUsb* modem = c.modem();
    return modem ? handler(modem, c, body, size) : int(ERROR_DEVICE_DISCONNECTED);
}

// The size and list forms apply the same rule, so a two-pass item answers disconnected in both
// passes.
template <ModemSize handler>
int withModem(Context& c, quint32* size)
{
    CCvUsb* modem = c.modem();
    return modem ? handler(modem, size) : int(ERROR_DEVICE_DISCONNECTED);
}

template <ModemList handler>
int withModem(Context& c, QStringList* list)
{
    CCvUsb* modem = c.modem();
    return modem ? handler(modem, list) : int(ERROR_DEVICE_DISCONNECTED);
}

// ------------------------------------------------------------------ group 1

// The data mode word: the alternate setting of the data interface,
// interface 2 plus one on board type 5, else interface 1 as it is.
int putDataMode(CCvUsb* modem, uchar* out)
{
    int alternate = 0;
    // For example, alternate setting 2 is sent as 3 when read from interface 2 of board type 5,
    // but as 2 when read from interface 1 of any other board.
    if (modem->boardType() == 5) {
        if (modem->alternateSetting(2, alternate) != 0)
            return ERROR_UNSUCCESSFUL;
        putU32BE(out, quint32(alternate + 1));
    } else {
        if (modem->alternateSetting(1, alternate) != 0)
            return ERROR_UNSUCCESSFUL;
        putU32BE(out, quint32(alternate));
    }
    return 0;
}

// The USB speed word.
int putUsbSpeed(CCvUsb* modem, uchar* out)
{
    // Only the high-speed flag is used; total and consumed are required out arguments and are
    // discarded.
    std::uint32_t total = 0;
    std::uint32_t consumed = 0;
    bool highSpeed = false;
    if (modem->usbSpeed(total, consumed, highSpeed) != 0)
        return ERROR_UNSUCCESSFUL;
    putU32BE(out, highSpeed ? USB_SPEED_HIGH : USB_SPEED_FULL);
    return 0;
}

int usbInfo(CCvUsb* modem, Context&, uchar* body, quint32)
{
    // The data mode goes at offset 0 and the speed at offset 4; a failed data mode stops before
    // the speed is asked.
    if (putDataMode(modem, body) != 0 || putUsbSpeed(modem, body + 4) != 0)
        return ERROR_UNSUCCESSFUL;
    return 0;
}

int usbDataMode(CCvUsb* modem, Context&, uchar* body, quint32)
{
    return putDataMode(modem, body);
}

int usbSpeedItem(CCvUsb* modem, Context&, uchar* body, quint32)
{
    return putUsbSpeed(modem, body);
}

int usbErrors(CCvUsb* modem, Context&, uchar* body, quint32)
{
    // The rx count goes at offset 0 and the tx count at offset 4.
    int rx = 0;
    int tx = 0;
    if (modem->usbErrors(rx, tx) != 0)
        return ERROR_UNSUCCESSFUL;
    putU32BE(body, quint32(rx));
    putU32BE(body + 4, quint32(tx));
    return 0;
}

// ------------------------------------------------------------------ group 2

void putCounters(CDiagSocketServer* server, uchar* body)
{
    // Writes server counters 0, 1 and 2 as 12 bytes; atmTraffic puts its two rate words right
    // after them, at offsets 12 and 16.
    for (int i = 0; i < 3; ++i)
        putU32BE(body + 4 * i, server->counter(i));
}

// The modem is not used, yet the item goes through withModem, so it answers disconnected without a
// device even though the figures come from the server.
int atmCells(CCvUsb*, Context& c, uchar* body, quint32)
{
    putCounters(c.server(), body);
    return 0;
}

int atmThroughput(CCvUsb*, Context& c, uchar* body, quint32)
{
    putU32BE(body, c.server()->rxRate());
    putU32BE(body + 4, c.server()->txRate());
    return 0;
}

int atmTraffic(CCvUsb*, Context& c, uchar* body, quint32)
{
    putCounters(c.server(), body);
    putU32BE(body + 12, c.server()->rxRate());
    putU32BE(body + 16, c.server()->txRate());
    return 0;
}

// The block as the modem holds it now (without reset); the cell counters are
// the server's cumulative ones, and the OAM words the totals since the modem
// became current: what the polls took away plus what has come since.
int atmInformation(CCvUsb* modem, Context& c, uchar* body, quint32)
{
    // The driver block is read in host order. Words 0 to 2 are then replaced by the server's
    // counters, and the server's OAM totals are added to words 4 onward. Word 3 is passed on as
    // read.
    if (modem->atmInfo(body, ATM_INFO_BLOCK_SIZE, false) != 0)
        return ERROR_UNSUCCESSFUL;
    // The words are copied out first so the whole block can be rewritten in place as big-endian at
    // the end.
    quint32 words[ATM_INFO_WORDS];
    for (int i = 0; i < ATM_INFO_WORDS; ++i)
        words[i] = hostWord(body + 4 * i);
    for (int i = 0; i < 3; ++i)
        words[i] = c.server()->counter(i);
    // For example, if word 6 reads 5 and the server's total for index 6 is 20, the reply carries
    // 25.
    for (int i = 4; i < ATM_INFO_WORDS; ++i)
        words[i] += c.server()->oamTotal(i);
    for (int i = 0; i < ATM_INFO_WORDS; ++i)
        putU32BE(body + 4 * i, words[i]);
    return 0;
}

// ------------------------------------------------------------------ group 3

int aal5ConnectionsSize(CCvUsb* modem, quint32* size)
{
    // Announces only whole records, capped by boundedRecords; for example, with 16-byte records
    // and a count of 3 the size is 48.
    std::uint32_t count = 0;
    if (modem->aal5ConnectionCount(count) != 0)
        return ERROR_UNSUCCESSFUL;
    *size = boundedRecords(count, RECORD_SIZE_AAL5_CONNECTION) * RECORD_SIZE_AAL5_CONNECTION;
    return 0;
}

int aal5Connections(CCvUsb* modem, Context&, uchar* body, quint32 size)
{
    std::uint32_t count = 0;
    if (modem->aal5ConnectionCount(count) != 0)
        return ERROR_UNSUCCESSFUL;
    // The count is asked again because it can change after the size pass. The bytes are capped by
    // the announced size, in 64 bits so the product cannot wrap, and the fill therefore never
    // writes past it.
    const quint32 bytes = quint32(qMin<quint64>(quint64(count) * RECORD_SIZE_AAL5_CONNECTION, size));
    // With no connections nothing is read, and the zeroed body is the reply.
    if (bytes == 0)
        return 0;
    if (modem->aal5Connections(body, bytes) != 0)
        return ERROR_UNSUCCESSFUL;
    // Only whole words, bytes / 4 of them, are turned big-endian.
    wordsToWire(body, bytes / 4);
    return 0;
}

int aal5ConnectionInfo(CCvUsb* modem, Context& c, uchar* body, quint32)
{
    const QByteArray& request = c.request();
    // A request of any length other than REQUEST_SIZE_AAL5_CONNECTION_INFO is rejected before any
    // byte of it is read.
    if (quint32(request.size()) != REQUEST_SIZE_AAL5_CONNECTION_INFO)
        return ERROR_UNDEFINED_MSG;
    const uchar* in = reinterpret_cast<const uchar*>(request.constData());
    const quint32 vpi = getU32BE(in);
    const quint32 vci = getU32BE(in + 4);
    // The counters are read straight into the body after the VPI and VCI slots. The echo and the
    // word conversion run before the result is checked, so they happen even when the query fails.
    const int result = modem->aal5Info(vpi, vci, body + 8, AAL5_INFO_COUNTERS * 4, 0);
    putU32BE(body, vpi);
    putU32BE(body + 4, vci);
    wordsToWire(body + 8, AAL5_INFO_COUNTERS);
    return result != 0 ? ERROR_UNSUCCESSFUL : 0;
}

// ------------------------------------------------------------------ group 4

// The line mode word: the mode field, or on board type 4 the number of its
// highest set bit (0 when none is set).
quint32 lineMode(CCvUsb* modem, const KDSL_STATUS& status)
{
    const quint16 mode = status.mode();
    if (modem->boardType() != 4)
        return mode;
    quint32 bit = 0;
    // For example, on board type 4 the mode 0x0014 (bits 2 and 4) gives 4, while both mode 1 and
    // mode 0 give 0.
    for (quint32 i = 0; i < 16; ++i) {
        if (mode & (1u << i))
            bit = i;
    }
    return bit;
}

int adslRates(CCvUsb* modem, Context&, uchar* body, quint32)
{
    // Without a line record no rate can be given, so the item is unsuccessful.
    const KDSL_STATUS* status = modem->lineStatus();
    if (!status)
        return ERROR_UNSUCCESSFUL;
    // Four rate words go at offsets 0, 4, 8 and 12, and the mode word at offset 16.
    putU32BE(body, status->u32(KDSL_STATUS::OffRateDownFast));
    putU32BE(body + 4, status->u32(KDSL_STATUS::OffRateDownInterleaved));
    putU32BE(body + 8, status->u32(KDSL_STATUS::OffRateUpFast));
    putU32BE(body + 12, status->u32(KDSL_STATUS::OffRateUpInterleaved));
    putU32BE(body + 16, lineMode(modem, *status));
    return 0;
}

// Bytes 40 to 395 of the record; the listed fields turned big-endian, every
// other byte as the record holds it.
int adslLineInfo(CCvUsb* modem, Context&, uchar* body, quint32)
{
    const KDSL_STATUS* status = modem->lineStatus();
    if (!status)
        return ERROR_UNSUCCESSFUL;
    // The field offsets are record offsets, so subtracting base places each field in the body; for
    // example, if base is 40, record offset 46 lands at body offset 6.
    const int base = LINE_INFO_RECORD_OFFSET;
    std::memcpy(body, status->data() + base, REPLY_SIZE_ADSL_LINE_INFO);
    static const int u16Fields[] = {46, 52, 54, 56, 320, 322, 324, 326, 328};
    for (int offset : u16Fields)
        putU16BE(body + offset - base, status->u16(offset));
    // Record offsets 64 to 124 in steps of 4 are sixteen 32-bit words.
    for (int offset = 64; offset < 128; offset += 4)
        putU32BE(body + offset - base, status->u32(offset));
    putU32BE(body + KDSL_STATUS::OffBuildDate - base, status->u32(KDSL_STATUS::OffBuildDate));
    return 0;
}

// ------------------------------------------------------------------ group 5

// The first adapter of PPPoE type on the modem's bus (null when none), or an
// error when the bus cannot be listed.
int firstPppoeAdapter(CCvUsb* modem, std::unique_ptr<CCvAdapter>* adapter)
{
    // A modem without a bus is not an error: the adapter stays null and the caller leaves the body
    // zero.
    CCvBus* bus = modem->bus();
    if (!bus)
        return 0;
    CCvAdapterList list;
    if (bus->adapters(list) != 0)
        return ERROR_UNSUCCESSFUL;
    // Ownership of the match moves out of the list, so it outlives the list; the other adapters go
    // with the list.
    for (std::unique_ptr<CCvAdapter>& candidate : list) {
        // Null entries in the list are skipped rather than treated as failures.
        if (candidate && candidate->adapterType() == CCvAdapter::PPPoE) {
            *adapter = std::move(candidate);
            break;
        }
    }
    return 0;
}

// The PPPoE items speak of the first PPPoE adapter: its name, then what
// withPppoeAdapter<handler> writes of it. Without such an adapter the body
// stays zero.
typedef int (*PppoeFill)(CCvAdapter* adapter, uchar* body);

template <PppoeFill handler>
int withPppoeAdapter(CCvUsb* modem, Context&, uchar* body, quint32)
{
    // The adapter is owned here and released when this call returns, after the handler has used
    // it.
    std::unique_ptr<CCvAdapter> adapter;
    if (firstPppoeAdapter(modem, &adapter) != 0)
        return ERROR_UNSUCCESSFUL;
    if (!adapter)
        return 0;
    // The name field is written before the handler runs, so it is in the body even when the
    // handler then fails.
    putText(body + PPPOE_NAME_OFFSET, PPPOE_NAME_WIDTH, adapter->interfaceName());
    return handler(adapter.get(), body);
}

int pppoeCounters(CCvAdapter* adapter, uchar* body)
{
    // The counter block lands at PPPOE_DATA_OFFSET, and PPPOE_COUNTER_WORDS of its words are then
    // turned big-endian.
    if (adapter->pppoeCounters(body + PPPOE_DATA_OFFSET, PPPOE_COUNTER_BLOCK_SIZE) != 0)
        return ERROR_UNSUCCESSFUL;
    wordsToWire(body + PPPOE_DATA_OFFSET, PPPOE_COUNTER_WORDS);
    return 0;
}

int pppoeInfoBlock(CCvAdapter* adapter, uchar* body)
{
    // The info block is passed on in the driver's own layout, with no word conversion.
    if (adapter->pppoeInfo(body + PPPOE_DATA_OFFSET, PPPOE_INFO_BLOCK_SIZE) != 0)
        return ERROR_UNSUCCESSFUL;
    return 0;
}

int pppoeInfo(CCvAdapter* adapter, uchar* body)
{
    // The block is read into a zeroed scratch buffer. Only the service text and the AC text are
    // copied out, each bounded to PPPOE_INFO_TEXT_WIDTH on both the read and the write.
    QByteArray block(int(PPPOE_INFO_BLOCK_SIZE), '\0');
    uchar* data = reinterpret_cast<uchar*>(block.data());
    if (adapter->pppoeInfo(data, PPPOE_INFO_BLOCK_SIZE) != 0)
        return ERROR_UNSUCCESSFUL;
    putText(body + PPPOE_SERVICE_OFFSET, PPPOE_INFO_TEXT_WIDTH,
            getText(data + PPPOE_INFO_BLOCK_SERVICE_OFFSET, PPPOE_INFO_TEXT_WIDTH));
    putText(body + PPPOE_AC_OFFSET, PPPOE_INFO_TEXT_WIDTH,
            getText(data + PPPOE_INFO_BLOCK_AC_OFFSET, PPPOE_INFO_TEXT_WIDTH));
    return 0;
}

// ------------------------------------------------------------------ group 8

int deviceState(CCvUsb* modem, Context&, uchar* body, quint32)
{
    // The state value is sent as one big-endian word.
    putU32BE(body, quint32(modem->state()));
    return 0;
}

int deviceUsbState(CCvUsb* modem, Context&, uchar* body, quint32)
{
    // The last USB error code is sent as one big-endian word.
    putU32BE(body, quint32(modem->lastUsbError()));
    return 0;
}

// ------------------------------------------------------------------ group 9

void putBoard(CCvUsb* modem, uchar* body)
{
    // The board name and type are shared by the board and identity items, so those fields sit at
    // the same offsets in both replies.
    putText(body + HARDWARE_BOARD_NAME_OFFSET, HARDWARE_BOARD_NAME_WIDTH, modem->boardName());
    putU32BE(body + HARDWARE_BOARD_TYPE_OFFSET, quint32(modem->boardType()));
}

int hardwareBoard(CCvUsb* modem, Context&, uchar* body, quint32)
{
    putBoard(modem, body);
    return 0;
}

int hardwareIdentity(CCvUsb* modem, Context&, uchar* body, quint32)
{
    putBoard(modem, body);
    // The serial, qudor and mac properties are written as text fields, each bounded by its own
    // width.
    putText(body + HARDWARE_SERIAL_OFFSET, HARDWARE_SERIAL_WIDTH, modem->property("serial").toString());
    putText(body + HARDWARE_QUDOR_OFFSET, HARDWARE_QUDOR_WIDTH, modem->property("qudor").toString());
    putText(body + HARDWARE_MAC_OFFSET, HARDWARE_MAC_WIDTH, modem->property("mac").toString());
    return 0;
}

int hardwareEeprom(CCvUsb* modem, Context&, uchar* body, quint32)
{
    // Reads EEPROM_WORDS 16-bit words one at a time. The first failing read stops the loop, and
    // its own code is returned rather than ERROR_UNSUCCESSFUL.
    for (int address = 0; address < EEPROM_WORDS; ++address) {
        std::uint16_t value = 0;
        const int result = modem->readEerom(address, value);
        if (result != 0)
            return result;
        // Unlike every other field here, these words go little-endian, at byte offset address
        // times 2.
        putU16LE(body + 2 * address, value);
    }
    return 0;
}

// ------------------------------------------------------------------ groups 10 and 14

int configDevice(CCvUsb* modem, QStringList* list)
{
    *list = modem->config();
    return 0;
}

int configSystem(Context& c, QStringList* list)
{
    // This item is in the table without withModem, so it answers even with no modem present. A
    // missing system core leaves the list untouched and still returns 0.
    if (CCv740Service* core = c.server()->service())
        *list = core->config();
    return 0;
}

int configEnvironment(Context& c, QStringList* list)
{
    // The environment list comes from the system core's console; no core means an untouched list
    // and success.
    if (CCv740Service* core = c.server()->service())
        *list = core->console().config();
    return 0;
}

int systemSummary(Context& c, QStringList* list)
{
    // A missing system information object or a missing System Summary child gives success with the
    // list untouched.
    if (CSysInfo* info = c.server()->sysInfo()) {
        if (CPropertyObject* summary = info->child("System Summary"))
            *list = summary->config();
    }
    return 0;
}

// ------------------------------------------------------------------ group 11

// Reloads the configuration file and applies it to the system core and to
// every modem, which is then soft-reset. A file that does not load changes
// nothing, and the system core then never saves over it until it loads (the
// same reload as the console's system reboot).
int controlReset(CCvUsb*, Context& c, uchar*, quint32)
{
    // The item is wrapped by withModem, so a reset needs a present modem even though every device
    // is then handled. Without a system core nothing is reloaded.
    CCv740Service* core = c.server()->service();
    if (!core)
        return ERROR_UNSUCCESSFUL;
    // A non-empty configFile property wins; otherwise the main configuration path is used.
    QString fileName = core->property("configFile").toString();
    if (fileName.isEmpty())
        fileName = core->mainConfigPath();
    if (!core->reloadConfiguration(fileName)) {
        trace(TraceSource) << "Configuration " << fileName << " cannot be loaded: nothing reset.";
        return ERROR_UNSUCCESSFUL;
    }
    // The hardware id is upper-cased before the match, so a hwid attribute is found only when it
    // is written in upper case.
    const CDomNode node = core->configNode();
    const CCv740Service::DeviceMap devices = core->devices();
    for (CCvUsb* device : devices) {
        if (!device)
            continue;
        const CDomNode element = node.selectSingleNode(
            QStringLiteral("device[@hwid='") + device->hardwareId().toUpper() + QStringLiteral("']"));
        device->setConfigNode(element);
        // The reset is asked for through the state; this call does not perform it.
        device->setState(CCvUsb::eNeedReboot);
    }
    return 0;
}

// ------------------------------------------------------------------ group 12

int adapterList(CCvUsb* modem, CCvAdapterList* list)
{
    // No bus gives an empty list and success; only a failed listing is unsuccessful.
    trace(TraceSource) << "Look for adapters on the bus.";
    CCvBus* bus = modem->bus();
    if (!bus)
        return 0;
    return bus->adapters(*list) != 0 ? ERROR_UNSUCCESSFUL : 0;
}

// The size pass and the fill each list the adapters afresh, so the fill caps its records by the
// size announced here.
int interfaceListSize(CCvUsb* modem, quint32* size)
{
    CCvAdapterList list;
    const int result = adapterList(modem, &list);
    if (result != 0)
        return result;
    *size = boundedRecords(list.size(), RECORD_SIZE_INTERFACE) * RECORD_SIZE_INTERFACE;
    return 0;
}

int interfaceList(CCvUsb* modem, Context&, uchar* body, quint32 size)
{
    CCvAdapterList list;
    const int result = adapterList(modem, &list);
    if (result != 0)
        return result;
    // Records beyond size / RECORD_SIZE_INTERFACE are dropped; a size of 0 writes none.
    const quint32 records = qMin<quint64>(list.size(), size / RECORD_SIZE_INTERFACE);
    for (quint32 i = 0; i < records; ++i) {
        CCvAdapter* adapter = list[i].get();
        // A null or null-state adapter fails the whole reply, even after earlier records were
        // written.
        if (!adapter || adapter->isNull())
            return ERROR_UNSUCCESSFUL;
        uchar* record = body + i * RECORD_SIZE_INTERFACE;
        QString destination;
        int vpi = 0;
        int vci = 0;
        int encapsulation = 0;
        int fcs = 0;
        const int type = adapter->adapterType();
        // An adapter whose driver is not started has no ATM settings: it is
        // listed with type 0 and zero fields.
        if (type != CCvAdapter::NotStarted
            && adapter->atmConfig(destination, vpi, vci, encapsulation, fcs) != 0)
            return ERROR_UNSUCCESSFUL;
        int linkState = 1;
        if (adapter->linkState(linkState) != 0)
            linkState = 1;   // unknown: not connected
        // Each record holds its fields at fixed offsets inside its own RECORD_SIZE_INTERFACE
        // bytes.
        putText(record + INTERFACE_NAME_OFFSET, INTERFACE_NAME_WIDTH, adapter->interfaceName());
        putText(record + INTERFACE_DESTINATION_OFFSET, INTERFACE_DESTINATION_WIDTH, destination);
        putU32BE(record + INTERFACE_TYPE_OFFSET, quint32(type));
        putU32BE(record + INTERFACE_VPI_OFFSET, quint32(vpi));
        putU32BE(record + INTERFACE_VCI_OFFSET, quint32(vci));
        putU32BE(record + INTERFACE_ENCAPSULATION_OFFSET, quint32(encapsulation));
        putU32BE(record + INTERFACE_FCS_OFFSET, quint32(fcs));
        putU32BE(record + INTERFACE_LINK_STATE_OFFSET, quint32(linkState));
    }
    return 0;
}

// ------------------------------------------------------------------ group 13

int hostOs(Context&, uchar* body, quint32)
{
    // The host items are in the table without withModem, so they answer with no modem present.
    const COSVersion version;
    putText(body, HOST_OS_WIDTH, version.shortName());
    return 0;
}

// The version of a file on the host. The path may hold folder macros and
// Windows separators; only a regular file is read, and only a bounded part.
int hostFileVersion(Context& c, uchar* body, quint32)
{
    const QByteArray& request = c.request();
    if (quint32(request.size()) != REQUEST_SIZE_HOST_FILE_VERSION)
        return ERROR_UNDEFINED_MSG;
    // The path is the request's fixed-width text field; it is echoed into the reply as received,
    // before expansion.
    const QString path = getText(reinterpret_cast<const uchar*>(request.constData()), HOST_FILE_PATH_WIDTH);
    putText(body + HOST_FILE_PATH_OFFSET, HOST_FILE_PATH_WIDTH, path);
    CPathMacros macros;   // filled afresh for each request
    // Macros are expanded before backslashes are turned into '/', so separators taken from macro
    // values are converted too; for example, a\b becomes a/b.
    QString expanded = macros.expand(path);
    expanded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An empty path names no file (an empty name would mean this program).
    QString version = QStringLiteral("0.0.0.0");
    if (!expanded.isEmpty()) {
        CModuleVersion module(expanded);
        version = module.versionText();
    }
    putText(body + HOST_FILE_VERSION_OFFSET, HOST_FILE_VERSION_WIDTH, version);
    return 0;
}

// ------------------------------------------------------------------ the table

const GetItem Items[] = {
    {REQTYPE_USB, REQID_USB_INFO, REPLY_SIZE_USB_INFO, nullptr, withModem<usbInfo>, nullptr},
    {REQTYPE_USB, REQID_USB_DATA_MODE, REPLY_SIZE_USB_DATA_MODE, nullptr, withModem<usbDataMode>, nullptr},
    {REQTYPE_USB, REQID_USB_SPEED, REPLY_SIZE_USB_SPEED, nullptr, withModem<usbSpeedItem>, nullptr},
    {REQTYPE_USB, REQID_USB_ERRORS, REPLY_SIZE_USB_ERRORS, nullptr, withModem<usbErrors>, nullptr},
    {REQTYPE_ATM, REQID_ATM_CELLS, REPLY_SIZE_ATM_CELLS, nullptr, withModem<atmCells>, nullptr},
    {REQTYPE_ATM, REQID_ATM_THROUGHPUT, REPLY_SIZE_ATM_THROUGHPUT, nullptr, withModem<atmThroughput>, nullptr},
    {REQTYPE_ATM, REQID_ATM_TRAFFIC, REPLY_SIZE_ATM_TRAFFIC, nullptr, withModem<atmTraffic>, nullptr},
    {REQTYPE_ATM, REQID_ATM_INFO, REPLY_SIZE_ATM_INFO, nullptr, withModem<atmInformation>, nullptr},
    {REQTYPE_AAL5, REQID_AAL5_CONNECTIONS, 0, withModem<aal5ConnectionsSize>, withModem<aal5Connections>, nullptr},
    {REQTYPE_AAL5, REQID_AAL5_CONNECTION_INFO, REPLY_SIZE_AAL5_CONNECTION_INFO,
     nullptr, withModem<aal5ConnectionInfo>, nullptr},
    {REQTYPE_ADSL, REQID_ADSL_RATES, REPLY_SIZE_ADSL_RATES, nullptr, withModem<adslRates>, nullptr},
    {REQTYPE_ADSL, REQID_ADSL_LINE_INFO, REPLY_SIZE_ADSL_LINE_INFO, nullptr, withModem<adslLineInfo>, nullptr},
    {REQTYPE_PPPOE, REQID_PPPOE_COUNTERS, REPLY_SIZE_PPPOE_COUNTERS,
     nullptr, withModem<withPppoeAdapter<pppoeCounters>>, nullptr},
    {REQTYPE_PPPOE, REQID_PPPOE_INFO_BLOCK, REPLY_SIZE_PPPOE_INFO_BLOCK,
     nullptr, withModem<withPppoeAdapter<pppoeInfoBlock>>, nullptr},
    {REQTYPE_PPPOE, REQID_PPPOE_INFO, REPLY_SIZE_PPPOE_INFO, nullptr, withModem<withPppoeAdapter<pppoeInfo>>, nullptr},
    {REQTYPE_DEVICE, REQID_DEVICE_STATE, REPLY_SIZE_DEVICE_STATE, nullptr, withModem<deviceState>, nullptr},
    {REQTYPE_DEVICE, REQID_DEVICE_USB_STATE, REPLY_SIZE_DEVICE_USB_STATE, nullptr, withModem<deviceUsbState>, nullptr},
    {REQTYPE_HARDWARE, REQID_HARDWARE_BOARD, REPLY_SIZE_HARDWARE_BOARD, nullptr, withModem<hardwareBoard>, nullptr},
    {REQTYPE_HARDWARE, REQID_HARDWARE_IDENTITY, REPLY_SIZE_HARDWARE_IDENTITY,
     nullptr, withModem<hardwareIdentity>, nullptr},
    {REQTYPE_HARDWARE, REQID_HARDWARE_EEPROM, REPLY_SIZE_HARDWARE_EEPROM, nullptr, withModem<hardwareEeprom>, nullptr},
    {REQTYPE_CONFIG, REQID_CONFIG_DEVICE, 0, nullptr, nullptr, withModem<configDevice>},
    {REQTYPE_CONFIG, REQID_CONFIG_SYSTEM, 0, nullptr, nullptr, configSystem},
    {REQTYPE_CONFIG, REQID_CONFIG_ENVIRONMENT, 0, nullptr, nullptr, configEnvironment},
    {REQTYPE_CONTROL, REQID_CONTROL_RESET, REPLY_SIZE_CONTROL_RESET, nullptr, withModem<controlReset>, nullptr},
    {REQTYPE_INTERFACE, REQID_INTERFACE_LIST, 0, withModem<interfaceListSize>, withModem<interfaceList>, nullptr},
    {REQTYPE_HOST, REQID_HOST_OS, REPLY_SIZE_HOST_OS, nullptr, hostOs, nullptr},
    {REQTYPE_HOST, REQID_HOST_FILE_VERSION, REPLY_SIZE_HOST_FILE_VERSION, nullptr, hostFileVersion, nullptr},
    {REQTYPE_SYSTEM, REQID_SYSTEM_SUMMARY, 0, nullptr, nullptr, systemSummary},
};

// The count follows the table's length, so adding a row needs no other change.
const int ItemCount = int(sizeof(Items) / sizeof(Items[0]));

} // namespace

const GetItem* findGetItem(quint8 group, quint8 item)
{
    // A linear search in table order; for a duplicated group and item pair, the first row wins.
    for (const GetItem& entry : Items) {
        if (entry.group == group && entry.item == item)
            return &entry;
    }
    return nullptr;
}

const GetItem* getItems(int* count)
{
    // count may be null when only the table is wanted.
    if (count)
        *count = ItemCount;
    return Items;
}

int setDataMode(Context& c, const QByteArray& body)
{
    // The modem is checked before the body, so a missing device answers disconnected even for a
    // short body.
    CCvUsb* modem = c.modem();
    if (!modem)
        return ERROR_DEVICE_DISCONNECTED;
    // A longer body is accepted; only its first word is read.
    if (quint32(body.size()) < REQUEST_SIZE_USB_DATA_MODE_SET)
        return ERROR_UNDEFINED_MSG;
    static const char* const Modes[] = {"bulk", "iso1", "iso2", "iso3", "iso4"};
    const quint32 value = getU32BE(reinterpret_cast<const uchar*>(body.constData()));
    // Out-of-range values are rejected before Modes is indexed. value - DATA_MODE_MIN picks the
    // name; for example, if DATA_MODE_MIN were 0, value 2 would select iso2.
    if (value < DATA_MODE_MIN || value > DATA_MODE_MAX)
        return ERROR_UNDEFINED_MSG;
    // The property is stored before the state check, so a mode sent while the line is not in show
    // time is kept even though the reply is unsuccessful.
    modem->setProperty("usb11_mode", QString::fromLatin1(Modes[value - DATA_MODE_MIN]));
    if (modem->state() != CCvUsb::eShowTime)
        return ERROR_UNSUCCESSFUL;   // the setting is kept for the next start of the WAN
    // A running WAN is stopped and then started again, in that order.
    modem->stopWan();
    modem->startWan();
    return 0;
}

} // namespace diaghandlers
