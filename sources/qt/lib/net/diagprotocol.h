#pragma once

#include <QtGlobal>

// Constants of the diagnostics protocol, shared by the host service's server
// and the diagnostics program's client.
//
// Every packet is an 8-byte header (control, request type, request id, sender
// id, big-endian body length) followed by exactly that many body bytes. Every
// multi-byte integer on the wire is big-endian, except the EEPROM words of
// reply 9.3, which are little-endian. Unfilled bytes of a reply body are 0.
namespace diag {

// ---------------------------------------------------------------- header

constexpr int HEADER_SIZE = 8;

// Header byte offsets.
constexpr int HEADER_CONTROL = 0;
constexpr int HEADER_REQTYPE = 1;
constexpr int HEADER_REQID = 2;
constexpr int HEADER_SENDERID = 3;
constexpr int HEADER_LENGTH = 4;   // u32, big-endian

// ---------------------------------------------------------------- control byte
//
// Bits 7..4: marker 5. Bits 3..2: kind. Bit 1: set flag (in responses: answer
// to a set request or to a rejected packet). Bit 0: set acknowledge.

constexpr quint8 CONTROL_MARKER_MASK = 0xF0;
constexpr quint8 CONTROL_MARKER = 0x50;
constexpr quint8 CONTROL_KIND_MASK = 0x0C;
constexpr int CONTROL_KIND_SHIFT = 2;
constexpr quint8 CONTROL_SET_FLAG = 0x02;
constexpr quint8 CONTROL_ACK_FLAG = 0x01;

// Kinds (bits 3..2).
constexpr int KIND_REQUEST = 0;
constexpr int KIND_REPLY = 1;
constexpr int KIND_NOTIFICATION = 2;
constexpr int KIND_UNUSED = 3;

constexpr quint8 CONTROL_GET_REQUEST = 0x50;
constexpr quint8 CONTROL_SET_REQUEST = 0x52;
constexpr quint8 CONTROL_REPLY = 0x54;
constexpr quint8 CONTROL_SET_ACK = 0x55;
constexpr quint8 CONTROL_ERROR_REPLY = 0x56;
constexpr quint8 CONTROL_NOTIFICATION = 0x58;

constexpr bool hasMarker(quint8 control) { return (control & CONTROL_MARKER_MASK) == CONTROL_MARKER; }
constexpr int controlKind(quint8 control) { return (control & CONTROL_KIND_MASK) >> CONTROL_KIND_SHIFT; }
constexpr bool isSetControl(quint8 control) { return (control & CONTROL_SET_FLAG) != 0; }

// ---------------------------------------------------------------- groups

constexpr quint8 REQTYPE_USB = 1;
constexpr quint8 REQTYPE_ATM = 2;
constexpr quint8 REQTYPE_AAL5 = 3;
constexpr quint8 REQTYPE_ADSL = 4;
constexpr quint8 REQTYPE_PPPOE = 5;
constexpr quint8 REQTYPE_ERROR = 6;
constexpr quint8 REQTYPE_EVENT = 7;
constexpr quint8 REQTYPE_DEVICE = 8;
constexpr quint8 REQTYPE_HARDWARE = 9;
constexpr quint8 REQTYPE_CONFIG = 10;
constexpr quint8 REQTYPE_CONTROL = 11;
constexpr quint8 REQTYPE_INTERFACE = 12;
constexpr quint8 REQTYPE_HOST = 13;
constexpr quint8 REQTYPE_SYSTEM = 14;

// ---------------------------------------------------------------- items

constexpr quint8 REQID_USB_INFO = 1;
constexpr quint8 REQID_USB_DATA_MODE = 2;
constexpr quint8 REQID_USB_SPEED = 3;
constexpr quint8 REQID_USB_ERRORS = 4;

constexpr quint8 REQID_ATM_CELLS = 1;
constexpr quint8 REQID_ATM_THROUGHPUT = 2;
constexpr quint8 REQID_ATM_TRAFFIC = 3;
constexpr quint8 REQID_ATM_INFO = 4;

constexpr quint8 REQID_AAL5_CONNECTIONS = 1;
constexpr quint8 REQID_AAL5_CONNECTION_INFO = 2;

constexpr quint8 REQID_ADSL_RATES = 1;
constexpr quint8 REQID_ADSL_LINE_INFO = 2;

constexpr quint8 REQID_PPPOE_COUNTERS = 1;
constexpr quint8 REQID_PPPOE_INFO_BLOCK = 2;
constexpr quint8 REQID_PPPOE_INFO = 3;

constexpr quint8 REQID_DEVICE_STATE = 1;
constexpr quint8 REQID_DEVICE_USB_STATE = 2;

constexpr quint8 REQID_HARDWARE_BOARD = 1;
constexpr quint8 REQID_HARDWARE_IDENTITY = 2;
constexpr quint8 REQID_HARDWARE_EEPROM = 3;

constexpr quint8 REQID_CONFIG_DEVICE = 1;
constexpr quint8 REQID_CONFIG_SYSTEM = 2;
constexpr quint8 REQID_CONFIG_ENVIRONMENT = 3;

constexpr quint8 REQID_CONTROL_RESET = 1;

constexpr quint8 REQID_INTERFACE_LIST = 1;

constexpr quint8 REQID_HOST_OS = 1;
constexpr quint8 REQID_HOST_FILE_VERSION = 2;

constexpr quint8 REQID_SYSTEM_SUMMARY = 1;

// ---------------------------------------------------------------- errors (group 6)

constexpr quint8 ERROR_UNSUCCESSFUL = 1;
constexpr quint8 ERROR_DEVICE_DISCONNECTED = 2;
constexpr quint8 ERROR_UNDEFINED_MSG = 3;
constexpr quint8 ERROR_UNSUPPORTED_ACTION = 4;   // defined, never sent
constexpr quint8 ERROR_UNSUPPORTED_MSG = 5;
constexpr quint8 ERROR_INCORRECT_DATA_LENGTH = 6;

// ---------------------------------------------------------------- notifications (group 7)

constexpr quint8 REQID_EVENT_DEVICE_PRESENT = 1;
constexpr quint8 REQID_EVENT_DEVICE_REMOVED = 2;
constexpr quint8 REQID_EVENT_CONFIGURED = 3;
constexpr quint8 REQID_EVENT_LINE_DOWN = 4;
constexpr quint8 REQID_EVENT_USB_ERROR = 5;      // body: one u32, the USB state

constexpr quint32 EVENT_USB_ERROR_BODY_SIZE = 4;

// ---------------------------------------------------------------- values of replies 8.1 and 8.2

constexpr quint32 DEVICE_STATE_IDLE = 0;
constexpr quint32 DEVICE_STATE_INITIALIZING = 1;
constexpr quint32 DEVICE_STATE_CONFIGURED = 2;
constexpr quint32 DEVICE_STATE_MODEM_READY = 3;
constexpr quint32 DEVICE_STATE_LINE_SYNCING = 4;
constexpr quint32 DEVICE_STATE_SHOWTIME = 5;
constexpr quint32 DEVICE_STATE_REBOOTING = 6;
constexpr quint32 DEVICE_STATE_STOPPING = 7;
constexpr quint32 DEVICE_STATE_POWERED_OFF = 8;
constexpr quint32 DEVICE_STATE_POWERED_ON = 9;
constexpr quint32 DEVICE_STATE_ERROR = 10;

constexpr quint32 USB_STATE_OK = 0;
constexpr quint32 USB_STATE_ISO_NOT_AVAILABLE = 1;
constexpr quint32 USB_STATE_BULK_SPEED_LIMIT_EXCEEDED = 2;

// USB speed of replies 1.1 and 1.3.
constexpr quint32 USB_SPEED_FULL = 1;
constexpr quint32 USB_SPEED_HIGH = 2;

// Values of the data-mode set request 1.2 (1 "bulk" ... 5 "iso4").
constexpr quint32 DATA_MODE_MIN = 1;
constexpr quint32 DATA_MODE_MAX = 5;

// ---------------------------------------------------------------- request bodies

constexpr quint32 REQUEST_SIZE_AAL5_CONNECTION_INFO = 8;   // VPI, VCI
constexpr quint32 REQUEST_SIZE_HOST_FILE_VERSION = 128;    // text 128: the path
constexpr quint32 REQUEST_SIZE_USB_DATA_MODE_SET = 4;      // at least this: one u32

// The largest request body any item uses (13.2). A longer body is not a legal
// request: the server answers ERROR_UNDEFINED_MSG and closes the connection.
constexpr quint32 MAX_REQUEST_BODY = REQUEST_SIZE_HOST_FILE_VERSION;

// ---------------------------------------------------------------- reply bodies

constexpr quint32 REPLY_SIZE_USB_INFO = 8;
constexpr quint32 REPLY_SIZE_USB_DATA_MODE = 4;
constexpr quint32 REPLY_SIZE_USB_SPEED = 4;
constexpr quint32 REPLY_SIZE_USB_ERRORS = 8;
constexpr quint32 REPLY_SIZE_ATM_CELLS = 12;
constexpr quint32 REPLY_SIZE_ATM_THROUGHPUT = 8;
constexpr quint32 REPLY_SIZE_ATM_TRAFFIC = 20;
constexpr quint32 REPLY_SIZE_ATM_INFO = 52;
constexpr quint32 REPLY_SIZE_AAL5_CONNECTION_INFO = 24;
constexpr quint32 REPLY_SIZE_ADSL_RATES = 20;
constexpr quint32 REPLY_SIZE_ADSL_LINE_INFO = 356;
constexpr quint32 REPLY_SIZE_PPPOE_COUNTERS = 104;
constexpr quint32 REPLY_SIZE_PPPOE_INFO_BLOCK = 2364;
constexpr quint32 REPLY_SIZE_PPPOE_INFO = 188;
constexpr quint32 REPLY_SIZE_DEVICE_STATE = 4;
constexpr quint32 REPLY_SIZE_DEVICE_USB_STATE = 4;
constexpr quint32 REPLY_SIZE_HARDWARE_BOARD = 68;
constexpr quint32 REPLY_SIZE_HARDWARE_IDENTITY = 112;
constexpr quint32 REPLY_SIZE_HARDWARE_EEPROM = 512;
constexpr quint32 REPLY_SIZE_CONTROL_RESET = 0;
constexpr quint32 REPLY_SIZE_HOST_OS = 25;
constexpr quint32 REPLY_SIZE_HOST_FILE_VERSION = 178;

// Records of the list replies 3.1 and 12.1.
constexpr quint32 RECORD_SIZE_AAL5_CONNECTION = 8;
constexpr quint32 RECORD_SIZE_INTERFACE = 104;

// The largest fixed reply body (5.2); a REQUEST_PACKET's data area is never
// smaller, so a receiver reading a fixed layout never reads past its buffer.
constexpr quint32 DATA_AREA_SIZE = REPLY_SIZE_PPPOE_INFO_BLOCK;

// The list replies (3.1, 10.x, 12.1, 14.1) have no fixed size. Both ends bound
// them: the server never sends a longer body, the client treats a longer
// announced length as a broken stream and closes the connection.
constexpr quint32 MAX_LIST_BODY = 1024u * 1024u;
constexpr quint32 MAX_REPLY_BODY = MAX_LIST_BODY > DATA_AREA_SIZE ? MAX_LIST_BODY : DATA_AREA_SIZE;

// ---------------------------------------------------------------- layouts

// Group 2: the modem's ATM information block.
constexpr int ATM_INFO_WORDS = 13;
constexpr quint32 ATM_INFO_BLOCK_SIZE = ATM_INFO_WORDS * 4;
static_assert(ATM_INFO_BLOCK_SIZE == REPLY_SIZE_ATM_INFO, "2.4 carries the whole block");
static_assert(REPLY_SIZE_ATM_TRAFFIC == REPLY_SIZE_ATM_CELLS + REPLY_SIZE_ATM_THROUGHPUT, "2.3 = 2.1 + 2.2");

// Group 3: 3.2 = VPI, VCI, four counters.
constexpr int AAL5_INFO_COUNTERS = 4;
static_assert(REPLY_SIZE_AAL5_CONNECTION_INFO == 8 + AAL5_INFO_COUNTERS * 4, "3.2 layout");

// Group 4: reply 4.2 is the line status record from byte 40 to byte 395.
constexpr int LINE_INFO_RECORD_OFFSET = 40;
static_assert(LINE_INFO_RECORD_OFFSET + REPLY_SIZE_ADSL_LINE_INFO == 396, "4.2 excerpt");

// Group 5.
constexpr int PPPOE_NAME_OFFSET = 0;
constexpr int PPPOE_NAME_WIDTH = 60;
constexpr int PPPOE_DATA_OFFSET = 60;
constexpr int PPPOE_COUNTER_WORDS = 11;                 // word 10: session state
constexpr quint32 PPPOE_COUNTER_BLOCK_SIZE = PPPOE_COUNTER_WORDS * 4;
constexpr quint32 PPPOE_INFO_BLOCK_SIZE = 2304;
constexpr int PPPOE_INFO_BLOCK_SERVICE_OFFSET = 64;     // within the driver's block
constexpr int PPPOE_INFO_BLOCK_AC_OFFSET = 128;         // within the driver's block
constexpr int PPPOE_SERVICE_OFFSET = 60;                // within reply 5.3
constexpr int PPPOE_AC_OFFSET = 124;                    // within reply 5.3
constexpr int PPPOE_INFO_TEXT_WIDTH = 64;
static_assert(PPPOE_DATA_OFFSET + PPPOE_COUNTER_BLOCK_SIZE == REPLY_SIZE_PPPOE_COUNTERS, "5.1 layout");
static_assert(PPPOE_DATA_OFFSET + PPPOE_INFO_BLOCK_SIZE == REPLY_SIZE_PPPOE_INFO_BLOCK, "5.2 layout");
static_assert(PPPOE_AC_OFFSET + PPPOE_INFO_TEXT_WIDTH == REPLY_SIZE_PPPOE_INFO, "5.3 layout");
static_assert(PPPOE_SERVICE_OFFSET + PPPOE_INFO_TEXT_WIDTH == PPPOE_AC_OFFSET, "5.3 layout");

// Group 9.
constexpr int HARDWARE_BOARD_NAME_OFFSET = 0;
constexpr int HARDWARE_BOARD_NAME_WIDTH = 64;
constexpr int HARDWARE_BOARD_TYPE_OFFSET = 64;
constexpr int HARDWARE_MAC_OFFSET = 68;
constexpr int HARDWARE_MAC_WIDTH = 18;
constexpr int HARDWARE_SERIAL_OFFSET = 86;
constexpr int HARDWARE_SERIAL_WIDTH = 12;
constexpr int HARDWARE_QUDOR_OFFSET = 98;
constexpr int HARDWARE_QUDOR_WIDTH = 14;
constexpr int EEPROM_WORDS = 256;                       // little-endian u16 at 2 x address
static_assert(HARDWARE_BOARD_TYPE_OFFSET + 4 == REPLY_SIZE_HARDWARE_BOARD, "9.1 layout");
static_assert(HARDWARE_MAC_OFFSET + HARDWARE_MAC_WIDTH == HARDWARE_SERIAL_OFFSET, "9.2 layout");
static_assert(HARDWARE_SERIAL_OFFSET + HARDWARE_SERIAL_WIDTH == HARDWARE_QUDOR_OFFSET, "9.2 layout");
static_assert(HARDWARE_QUDOR_OFFSET + HARDWARE_QUDOR_WIDTH == REPLY_SIZE_HARDWARE_IDENTITY, "9.2 layout");
static_assert(EEPROM_WORDS * 2 == REPLY_SIZE_HARDWARE_EEPROM, "9.3 layout");

// Group 12: one record per adapter.
constexpr int INTERFACE_NAME_OFFSET = 0;
constexpr int INTERFACE_NAME_WIDTH = 50;
constexpr int INTERFACE_DESTINATION_OFFSET = 50;
constexpr int INTERFACE_DESTINATION_WIDTH = 30;
constexpr int INTERFACE_TYPE_OFFSET = 80;
constexpr int INTERFACE_VPI_OFFSET = 84;
constexpr int INTERFACE_VCI_OFFSET = 88;
constexpr int INTERFACE_ENCAPSULATION_OFFSET = 92;
constexpr int INTERFACE_FCS_OFFSET = 96;
constexpr int INTERFACE_LINK_STATE_OFFSET = 100;
static_assert(INTERFACE_DESTINATION_OFFSET + INTERFACE_DESTINATION_WIDTH == INTERFACE_TYPE_OFFSET, "12.1 layout");
static_assert(INTERFACE_LINK_STATE_OFFSET + 4 == RECORD_SIZE_INTERFACE, "12.1 layout");

// Adapter types of the record.
constexpr quint32 ADAPTER_TYPE_UNKNOWN = 0;
constexpr quint32 ADAPTER_TYPE_ETHERNET = 1;
constexpr quint32 ADAPTER_TYPE_PPPOA = 2;
constexpr quint32 ADAPTER_TYPE_PPPOE = 3;

// Group 13.
constexpr int HOST_OS_WIDTH = 25;
constexpr int HOST_FILE_PATH_OFFSET = 0;
constexpr int HOST_FILE_PATH_WIDTH = 128;
constexpr int HOST_FILE_VERSION_OFFSET = 128;
constexpr int HOST_FILE_VERSION_WIDTH = 50;
static_assert(HOST_OS_WIDTH == REPLY_SIZE_HOST_OS, "13.1 layout");
static_assert(HOST_FILE_PATH_WIDTH == REQUEST_SIZE_HOST_FILE_VERSION, "13.2 request");
static_assert(HOST_FILE_VERSION_OFFSET + HOST_FILE_VERSION_WIDTH == REPLY_SIZE_HOST_FILE_VERSION, "13.2 layout");

// ---------------------------------------------------------------- item table

// Body size of the reply to a get request of a fixed-size item.
constexpr qint64 REPLY_SIZE_LIST = -1;      // list reply: size known only when built
constexpr qint64 REPLY_SIZE_UNDEFINED = -2; // no such group or item

constexpr qint64 replySize(quint8 reqtype, quint8 reqid)
{
    switch (reqtype) {
    case REQTYPE_USB:
        switch (reqid) {
        case REQID_USB_INFO: return REPLY_SIZE_USB_INFO;
        case REQID_USB_DATA_MODE: return REPLY_SIZE_USB_DATA_MODE;
        case REQID_USB_SPEED: return REPLY_SIZE_USB_SPEED;
        case REQID_USB_ERRORS: return REPLY_SIZE_USB_ERRORS;
        }
        break;
    case REQTYPE_ATM:
        switch (reqid) {
        case REQID_ATM_CELLS: return REPLY_SIZE_ATM_CELLS;
        case REQID_ATM_THROUGHPUT: return REPLY_SIZE_ATM_THROUGHPUT;
        case REQID_ATM_TRAFFIC: return REPLY_SIZE_ATM_TRAFFIC;
        case REQID_ATM_INFO: return REPLY_SIZE_ATM_INFO;
        }
        break;
    case REQTYPE_AAL5:
        switch (reqid) {
        case REQID_AAL5_CONNECTIONS: return REPLY_SIZE_LIST;
        case REQID_AAL5_CONNECTION_INFO: return REPLY_SIZE_AAL5_CONNECTION_INFO;
        }
        break;
    case REQTYPE_ADSL:
        switch (reqid) {
        case REQID_ADSL_RATES: return REPLY_SIZE_ADSL_RATES;
        case REQID_ADSL_LINE_INFO: return REPLY_SIZE_ADSL_LINE_INFO;
        }
        break;
    case REQTYPE_PPPOE:
        switch (reqid) {
        case REQID_PPPOE_COUNTERS: return REPLY_SIZE_PPPOE_COUNTERS;
        case REQID_PPPOE_INFO_BLOCK: return REPLY_SIZE_PPPOE_INFO_BLOCK;
        case REQID_PPPOE_INFO: return REPLY_SIZE_PPPOE_INFO;
        }
        break;
    case REQTYPE_DEVICE:
        switch (reqid) {
        case REQID_DEVICE_STATE: return REPLY_SIZE_DEVICE_STATE;
        case REQID_DEVICE_USB_STATE: return REPLY_SIZE_DEVICE_USB_STATE;
        }
        break;
    case REQTYPE_HARDWARE:
        switch (reqid) {
        case REQID_HARDWARE_BOARD: return REPLY_SIZE_HARDWARE_BOARD;
        case REQID_HARDWARE_IDENTITY: return REPLY_SIZE_HARDWARE_IDENTITY;
        case REQID_HARDWARE_EEPROM: return REPLY_SIZE_HARDWARE_EEPROM;
        }
        break;
    case REQTYPE_CONFIG:
        switch (reqid) {
        case REQID_CONFIG_DEVICE:
        case REQID_CONFIG_SYSTEM:
        case REQID_CONFIG_ENVIRONMENT: return REPLY_SIZE_LIST;
        }
        break;
    case REQTYPE_CONTROL:
        if (reqid == REQID_CONTROL_RESET)
            return REPLY_SIZE_CONTROL_RESET;
        break;
    case REQTYPE_INTERFACE:
        if (reqid == REQID_INTERFACE_LIST)
            return REPLY_SIZE_LIST;
        break;
    case REQTYPE_HOST:
        switch (reqid) {
        case REQID_HOST_OS: return REPLY_SIZE_HOST_OS;
        case REQID_HOST_FILE_VERSION: return REPLY_SIZE_HOST_FILE_VERSION;
        }
        break;
    case REQTYPE_SYSTEM:
        if (reqid == REQID_SYSTEM_SUMMARY)
            return REPLY_SIZE_LIST;
        break;
    }
    return REPLY_SIZE_UNDEFINED;
}

constexpr bool isDefinedItem(quint8 reqtype, quint8 reqid)
{
    return replySize(reqtype, reqid) != REPLY_SIZE_UNDEFINED;
}

// Groups 1, 2 and 4 require an empty request body.
constexpr bool requiresEmptyRequestBody(quint8 reqtype)
{
    return reqtype == REQTYPE_USB || reqtype == REQTYPE_ATM || reqtype == REQTYPE_ADSL;
}

static_assert(replySize(REQTYPE_PPPOE, REQID_PPPOE_INFO_BLOCK) == DATA_AREA_SIZE, "largest fixed reply");

} // namespace diag
