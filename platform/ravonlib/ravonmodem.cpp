/*
 * Simulates one modem as a host would see it over USB. The constructor fills in its identity (ids,
 * serial, MAC, device paths, EEPROM words) and its adapters from a scenario entry, and falls back
 * to board defaults for negative numbers or empty text. The line reaches show time only when the
 * modem is powered, firmware phase is 2, the line manager is on, the line is available and the
 * training delay has passed. advance() turns the elapsed simulated time since its last call into
 * error, cell and OAM counters, and lineLost() calls it first so that a loss keeps what was earned
 * before it. control() reads and changes that state through vendor requests.
 */
#include "platform/ravonlib/ravonmodem.h"

#include "platform/ravonlib/ravonfirmware.h"
#include "platform/ravonlib/ravonlib.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Transfer lengths of the vendor requests by number; -1: not available.
const int kReadParamLength[17] = {2, 2, 2, 4, 4, 4, 4, 4, 1, 1, 1, 1, 2, 1, 1, 1, 1};
// Indexed by the request's value field; a read or write must use exactly the listed length, and -1
// makes the request stall (value 3 read needs length 4, value 5 write always stalls).
const int kWriteParamLength[21] = {2, 2, 2, 4, 4, -1, -1, -1, 1, 1, 1, 1, 2, 1, -1, -1, -1, 1, 2, -1, 16};
// For request 0x12 this is the minimum length asked for and, except value 9, the number of bytes
// copied back; -1 stalls.
const int kPhyLength[14] = {-1, -1, -1, -1, 0, 0, 0, 1, 8, 10, 128, 8, 24, 4};

// Max packet sizes of the isochronous in endpoint 0x87 in alternates 2 to 5 of interface 1, in
// that order.
const std::uint16_t kIsoPacket[4] = {256, 512, 768, 1023};

// The cast to unsigned char keeps tolower defined for bytes above 0x7F.
std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the low 16 bits are printed, as four uppercase digits: 0x12345 gives "2345".
std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
    return buf;
}

// Appends little-endian, low byte first, as USB descriptors need.
void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// Writes little-endian in place; the caller must have two bytes at p.
void set16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Two characters per word, the first in the low byte; words past the text are zero and text longer
// than 2*count is cut (count 1, "AB" gives 0x4241).
void packText(std::uint16_t* words, int count, const std::string& text)
{
    for (int i = 0; i < count; ++i) {
        std::size_t a = std::size_t(2 * i);
        unsigned lo = a < text.size() ? static_cast<unsigned char>(text[a]) : 0;
        unsigned hi = a + 1 < text.size() ? static_cast<unsigned char>(text[a + 1]) : 0;
        words[i] = std::uint16_t(lo | (hi << 8));
    }
}

} // namespace

// Out-of-range boards give an empty name rather than failing.
const char* RavonModem::boardName(int board)
{
    static const char* const names[6] = {"pirlu1", "pirlu1-isdn", "pirlu2", "pirlu3", "pirlu4", "gavril3"};
    return board >= 0 && board < 6 ? names[board] : "";
}

RavonModem::RavonModem(int n, const RavonScenario::Modem& def, RavonTime::TimePoint now)
    : number(n),
      board(def.board),
      highSpeed(def.highSpeed),
      hasBus(def.bus),
      present(def.present),
      enabled(def.enabled),
      isoBandwidth(def.isoBandwidth),
      lineAvailable(def.lineAvailable),
      trainingStart(now),
      trainingMs(def.trainingMs),
      rateDown(def.rateDown),
      rateUp(def.rateUp),
      fastPath(def.fastPath),
      snrDown(def.snrDown),
      snrUp(def.snrUp),
      attenuationDown(def.attenuationDown),
      attenuationUp(def.attenuationUp),
      powerDown(def.powerDown),
      mode(def.mode >= 0 ? def.mode : RavonScenario::boardLineMode(def.board)),
      trafficDown(def.trafficDown),
      trafficUp(def.trafficUp),
      dropPermille(def.dropPermille),
      lastAdvance(now)
{
    static const std::uint16_t bcdByBoard[6] = {0x0000, 0x0001, 0x0200, 0x0400, 0x0500, 0x200B};
    vendorId = std::uint16_t(def.vendorId >= 0 ? def.vendorId : (board == 5 ? RAVON_VENDOR_ID_2 : RAVON_VENDOR_ID_1));
    productId = std::uint16_t(def.productId >= 0 ? def.productId
                                                  : (board == 5 ? RAVON_PRODUCT_ID_2 : RAVON_PRODUCT_ID_1));
    bcdDevice = std::uint16_t(def.bcdDevice >= 0 ? def.bcdDevice : bcdByBoard[board]);

    char buf[32];
    // Default serial from the modem number mod 100: modem 7 gives "RV0740000007".
    std::snprintf(buf, sizeof buf, "RV07400000%02d", n % 100);
    serial = def.serial.empty() ? std::string(buf) : def.serial;
    std::snprintf(buf, sizeof buf, "QD-0740-%06d", n % 1000000);
    qudor = def.qudor.empty() ? std::string(buf) : def.qudor;
    // The default MAC ends in the low byte of the number. A scenario MAC overrides it byte by
    // byte, and if parsing stops early the remaining bytes keep their defaults.
    unsigned b[6] = {0x02, 0x52, 0x56, 0x07, 0x40, unsigned(n & 0xFF)};
    if (!def.mac.empty())
        std::sscanf(def.mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (int i = 0; i < 6; ++i)
        mac[i] = std::uint8_t(b[i]);
    description = def.description;
    friendlyName = def.friendlyName;

    // The instance id uses the serial in uppercase, the interface paths use it in lowercase:
    // vendor 0x0ABC gives "VID_0ABC" in one and "vid_0abc" in the other.
    std::string ids = "VID_" + hex4(vendorId) + "&PID_" + hex4(productId);
    std::string serialUpper = serial;
    for (char& c : serialUpper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    instanceId = "USB\\" + ids + "\\" + serialUpper;
    hardwareId = "USB\\" + ids + "&REV_" + hex4(bcdDevice);
    modemPath = "\\\\?\\usb#" + lower(ids) + "#" + lower(serial) + "#" + lower(RAVON_MODEM_INTERFACE_GUID_TEXT);
    busPath = "\\\\?\\root#ravonbus#" + lower(serial) + "#" + lower(RAVON_BUS_INTERFACE_GUID_TEXT);
    // Driver key suffix is number-1 in four digits, so modem 1 gets "\0000".
    std::snprintf(buf, sizeof buf, "\\%04d", (n - 1) % 10000);
    driverKey = std::string(RAVON_NET_CLASS_GUID_TEXT) + buf;

    // Unset words read 0xFFFF. Ids go in words 0-2, the MAC packed low byte first in 3-5, the
    // serial in 239-244 and the other text in 247-253.
    for (auto& w : eeprom)
        w = 0xFFFF;
    eeprom[0] = vendorId;
    eeprom[1] = productId;
    eeprom[2] = bcdDevice;
    for (int i = 0; i < 3; ++i)
        eeprom[3 + i] = std::uint16_t(mac[2 * i] | (mac[2 * i + 1] << 8));
    packText(eeprom + 239, 6, serial);
    packText(eeprom + 247, 7, qudor);
    // Scenario words are applied last, so they win over the generated ones; only the low 8 bits of
    // each key pick the word.
    for (const auto& e : def.eeprom)
        eeprom[e.first & 0xFF] = std::uint16_t(e.second);

    // Only rates 0, 2 and 4 come from the scenario, so the other nine stats stay at zero however
    // long the line runs.
    for (double& s : statRate)
        s = 0;
    statRate[0] = def.fecPerSecond;
    statRate[2] = def.crcPerSecond;
    statRate[4] = def.hecPerSecond;
    for (double& s : stats)
        s = 0;
    for (double& a : atm)
        a = 0;

    // freshStart leaves the modem powered and idle; the scenario's driver state then replaces
    // that, and firmwareLoaded skips the two firmware writes.
    freshStart(now);
    driverState = def.driverState;
    if (def.firmwareLoaded)
        firmwarePhase = 2;

    // Adapters start at construction time, so each counts as started at once unless the scenario
    // marks it stopped.
    for (const auto& a : def.adapters) {
        Child& c = addChild(a.hardwareId, a.name, now);
        c.stopped = !a.started;
        c.configured = a.configured;
        c.destination = a.destination;
        c.vpi = a.vpi;
        c.vci = a.vci;
        c.encapsulation = a.encapsulation;
        c.fcs = a.fcs;
        c.acName = a.acName;
        c.serviceName = a.serviceName;
    }
}

// ---------------------------------------------------------------------------
// Descriptors

std::vector<std::uint8_t> RavonModem::deviceDescriptor() const
{
    // An 18-byte device descriptor: USB 2.0 when high speed, else 1.1, string indexes 1-3 and one
    // configuration.
    std::vector<std::uint8_t> d;
    d.push_back(18);
    d.push_back(1);
    put16(d, highSpeed ? 0x0200 : 0x0110);
    d.push_back(0xFF); // vendor-specific class
    d.push_back(0);
    d.push_back(0);
    d.push_back(64);
    put16(d, vendorId);
    put16(d, productId);
    put16(d, bcdDevice);
    d.push_back(1);
    d.push_back(2);
    d.push_back(3);
    d.push_back(1);
    return d;
}

namespace {

// One alternate setting; only the first count of the three endpoint slots are used.
struct AltLayout {
    int interfaceNumber;
    int alternate;
    int count;
    RavonModem::Endpoint endpoints[3];
};

// Rebuilt on every call from highSpeed alone, so descriptors and endpoint lookups always agree;
// bulk packets are 512 bytes at high speed and 64 otherwise.
std::vector<AltLayout> layout(bool highSpeed)
{
    const std::uint16_t bulk = highSpeed ? 512 : 64;
    std::vector<AltLayout> l;
    l.push_back({0, 0, 1, {{0x81, 3, std::uint16_t(highSpeed ? 512 : 16)}, {}, {}}});
    l.push_back({1, 0, 0, {{}, {}, {}}});
    // Alternate 1 makes 0x87 a bulk endpoint; alternates 2-5 reuse the same address as
    // isochronous.
    l.push_back({1, 1, 3, {{0x87, 2, bulk}, {0x07, 2, bulk}, {0x06, 2, bulk}}});
    for (int i = 0; i < 4; ++i)
        l.push_back({1, 2 + i, 3, {{0x87, 1, kIsoPacket[i]}, {0x07, 2, bulk}, {0x06, 2, bulk}}});
    l.push_back({2, 0, 2, {{0x02, 2, bulk}, {0x82, 2, bulk}, {}}});
    l.push_back({2, 1, 2, {{0x02, 2, bulk}, {0x82, 2, bulk}, {}}});
    return l;
}

} // namespace

// The header's total length starts at zero and is filled in once every interface and endpoint
// descriptor has been appended.
std::vector<std::uint8_t> RavonModem::configDescriptor() const
{
    std::vector<std::uint8_t> d = {9, 2, 0, 0, 3, 1, 0, 0x80, 250};
    for (const AltLayout& a : layout(highSpeed)) {
        std::uint8_t iface[9] = {9, 4, std::uint8_t(a.interfaceNumber), std::uint8_t(a.alternate),
                                 std::uint8_t(a.count), 0xFF, 0, 0, 0};
        d.insert(d.end(), iface, iface + 9);
        for (int i = 0; i < a.count; ++i) {
            const Endpoint& e = a.endpoints[i];
            d.push_back(7);
            d.push_back(5);
            d.push_back(e.address);
            d.push_back(e.attributes);
            put16(d, e.maxPacket);
            // bInterval: interrupt 4 at high speed or 1 at full speed, isochronous 1, bulk 0.
            d.push_back(e.attributes == 3 ? (highSpeed ? 4 : 1) : (e.attributes == 1 ? 1 : 0));
        }
    }
    set16(d.data() + 2, unsigned(d.size()));
    return d;
}

bool RavonModem::hasAlternate(int interfaceNumber, int alternateSetting) const
{
    for (const AltLayout& a : layout(highSpeed)) {
        if (a.interfaceNumber == interfaceNumber && a.alternate == alternateSetting)
            return true;
    }
    return false;
}

// False for an unknown alternate or an index outside its endpoint count; out is then left
// untouched.
bool RavonModem::endpointAt(int interfaceNumber, int alternateSetting, int index, Endpoint* out) const
{
    for (const AltLayout& a : layout(highSpeed)) {
        if (a.interfaceNumber == interfaceNumber && a.alternate == alternateSetting) {
            if (index < 0 || index >= a.count)
                return false;
            *out = a.endpoints[index];
            return true;
        }
    }
    return false;
}

// Scans alternates in layout order and returns the first match, so 0x87 is always reported as the
// alternate 1 bulk endpoint whatever alternate is selected.
bool RavonModem::endpointByAddress(std::uint8_t address, Endpoint* out) const
{
    for (const AltLayout& a : layout(highSpeed)) {
        for (int i = 0; i < a.count; ++i) {
            if (a.endpoints[i].address == address) {
                *out = a.endpoints[i];
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Line

bool RavonModem::inShowTime(RavonTime::TimePoint now) const
{
    // Training time is measured from trainingStart, which startTraining, powerOn and freshStart
    // reset.
    return powered && firmwarePhase == 2 && lineManager && lineAvailable
        && now >= trainingStart + RavonTime::realDuration(trainingMs);
}

std::uint8_t RavonModem::lineStatus(RavonTime::TimePoint now) const
{
    // Checks run in order: no firmware or line manager gives 0x00 before line availability is
    // looked at.
    if (!powered || firmwarePhase != 2 || !lineManager)
        return 0x00;
    if (!lineAvailable)
        return 0x02;
    return inShowTime(now) ? 0x20 : 0x08;
}

void RavonModem::advance(RavonTime::TimePoint now)
{
    // Time never runs backwards; a repeated or earlier timestamp adds nothing.
    if (now <= lastAdvance)
        return;
    if (powered && firmwarePhase == 2 && lineManager && lineAvailable) {
        RavonTime::TimePoint showTime = trainingStart + RavonTime::realDuration(trainingMs);
        // Counting starts at show time, so training earns no counts: a call spanning the last
        // second of training and two seconds after it adds two seconds.
        RavonTime::TimePoint from = std::max(lastAdvance, showTime);
        double dt = RavonTime::simulatedSeconds(from, now);
        if (dt > 0) {
            for (int i = 0; i < 12; ++i)
                stats[i] += statRate[i] * dt;
            int n = connectedChildren();
            if (aal5State == RAVON_AAL5_RUNNING && n > 0) {
                double down = std::min(trafficDown, rateDown);
                double up = std::min(trafficUp, rateUp);
                // Rates are taken as thousands of bits per second at 424 bits per cell: 8000 down
                // gives about 18868 cells a second, before the drop share.
                double rx = down * 1000.0 / 424.0 * dt;
                double tx = up * 1000.0 / 424.0 * dt;
                double drop = rx * dropPermille / 1000.0;
                atm[RAVON_ATM_RX_CELLS] += rx - drop;
                atm[RAVON_ATM_TX_CELLS] += tx;
                atm[RAVON_ATM_RX_DROPPED_CELLS] += drop;
                // Cells are split evenly among connected adapters; with none connected nothing is
                // counted at all.
                for (Child& c : children) {
                    if (c.connected) {
                        c.rxCells += (rx - drop) / n;
                        c.txCells += tx / n;
                    }
                }
            }
            if (oam) {
                // One loopback and one continuity check cell a second each
                // way; the line raises no alarm or defect and sends cleanly.
                atm[RAVON_ATM_OAM_RX_LOOPBACK_CELLS] += dt;
                atm[RAVON_ATM_OAM_TX_LOOPBACK_CELLS] += dt;
                atm[RAVON_ATM_OAM_RX_CC_CELLS] += dt;
                atm[RAVON_ATM_OAM_TX_CC_CELLS] += dt;
            }
        }
    }
    // Updated even outside show time, so time spent without a line is never credited later.
    lastAdvance = now;
}

void RavonModem::lineLost(RavonTime::TimePoint now)
{
    // Credits counters up to now before adapters lose their sessions.
    advance(now);
    for (Child& c : children) {
        c.connected = false;
        c.sessionId = 0;
    }
}

void RavonModem::startTraining(RavonTime::TimePoint now)
{
    lineLost(now);
    trainingStart = now;
}

void RavonModem::lineUp(RavonTime::TimePoint now)
{
    // Repeated calls are ignored; without the line manager, training waits until phy request 4
    // turns it on.
    if (lineAvailable)
        return;
    advance(now);
    lineAvailable = true;
    if (lineManager)
        startTraining(now);
}

void RavonModem::lineDown(RavonTime::TimePoint now)
{
    lineLost(now);
    lineAvailable = false;
}

void RavonModem::retrain(RavonTime::TimePoint now)
{
    if (lineManager && lineAvailable)
        startTraining(now);
}

// ---------------------------------------------------------------------------
// Power and enumeration

void RavonModem::powerOff(RavonTime::TimePoint now)
{
    // ATM counters and USB error counts survive power off; freshStart clears them.
    lineLost(now);
    powered = false;
    driverState = RAVON_STATE_POWERED_OFF;
    firmwarePhase = 0;
    lineManager = false;
    for (int& a : alternate)
        a = 0;
    aal5State = RAVON_AAL5_NOT_INITIALIZED;
    oam = false;
    softwareBuffer = false;
    halted.clear();
    pending.clear();
    linkSpeed = 0;
    for (auto& p : params)
        p.clear();
    for (double& s : stats)
        s = 0;
}

void RavonModem::powerOn(RavonTime::TimePoint now)
{
    // Firmware phase stays 0 from powerOff, so firmware must be written again before the line can
    // come up.
    if (powered)
        return;
    powered = true;
    driverState = RAVON_STATE_POWERED_ON;
    lastAdvance = now;
    trainingStart = now;
    if (board == 0)
        queuePending(0x82, traceRecord("boot rom ready"));
}

// Starts from the same cleared state as powerOff, then also zeroes the counters powerOff keeps.
void RavonModem::freshStart(RavonTime::TimePoint now)
{
    powerOff(now);
    powered = true;
    driverState = RAVON_STATE_IDLE;
    usbRxErrors = 0;
    usbTxErrors = 0;
    vendorRequest2 = 0;
    for (double& a : atm)
        a = 0;
    lastAdvance = now;
    trainingStart = now;
    if (board == 0)
        queuePending(0x82, traceRecord("boot rom ready"));
}

// Leaves firmware, line and ATM state alone; only alternates, halts and USB error counts reset.
void RavonModem::usbReset()
{
    for (int& a : alternate)
        a = 0;
    halted.clear();
    usbRxErrors = 0;
    usbTxErrors = 0;
}

// ---------------------------------------------------------------------------
// Control requests

std::int32_t RavonModem::control(const std::uint8_t* setup, std::uint8_t* data, std::uint32_t* transferred,
                                 RavonTime::TimePoint now)
{
    // Setup fields are little-endian; checks run in order: missing data buffer, power, then the
    // request's own rules. transferred is written only on success.
    const unsigned type = setup[0];
    const unsigned request = setup[1];
    const unsigned value = unsigned(setup[2] | (setup[3] << 8));
    const unsigned index = unsigned(setup[4] | (setup[5] << 8));
    const unsigned length = unsigned(setup[6] | (setup[7] << 8));
    if (length > 0 && !data)
        return RAVON_ERR_INVALID_PARAMETER;
    if (!powered)
        return RAVON_ERR_NOT_READY;
    std::uint32_t moved = 0;
    const bool running = firmwarePhase == 2;

    if (request == 1 && type == 0xC0) {
        // A stored value shorter than the length is padded with zeros: value 3 stored as 2 bytes
        // reads as those bytes plus two zeros.
        if (!running || value > 16 || int(length) != kReadParamLength[value])
            return RAVON_ERR_STALL;
        std::vector<std::uint8_t> v = params[value];
        v.resize(length, 0);
        std::memcpy(data, v.data(), length);
        moved = length;
    } else if (request == 1 && type == 0x40) {
        if (!running || value > 20 || kWriteParamLength[value] < 0 || int(length) != kWriteParamLength[value])
            return RAVON_ERR_STALL;
        params[value].assign(data, data + length);
        moved = length;
    } else if (request == 0x12 && type == 0xC0) {
        // Only index 1 is accepted, and a longer length than listed is allowed but gets at most
        // the listed bytes back.
        if (!running || index != 1 || value > 13 || kPhyLength[value] < 0 || int(length) < kPhyLength[value])
            return RAVON_ERR_STALL;
        std::uint8_t reply[128];
        std::memset(reply, 0, sizeof reply);
        unsigned available = unsigned(kPhyLength[value]);
        // Taken before cases 4 and 5 change the line manager, so it reflects the state on entry.
        const bool show = inShowTime(now);
        switch (value) {
        case 4:
            if (!lineManager) {
                lineManager = true;
                startTraining(now);
            }
            break;
        case 5:
            lineLost(now);
            lineManager = false;
            break;
        case 7:
            reply[0] = lineStatus(now);
            break;
        case 8:
            reply[0] = 1;
            reply[1] = 0;
            reply[4] = std::uint8_t(board);
            break;
        case 9:
            // A caller asking for the minimum of 10 bytes gets 10; only a longer request sees
            // bytes 10 and 11.
            available = 12; // byte 10 carries the downstream attenuation
            if (show) {
                reply[2] = std::uint8_t(snrDown);
                reply[4] = std::uint8_t(attenuationUp);
                reply[5] = std::uint8_t(mode);
                reply[8] = std::uint8_t(snrUp);
                reply[9] = std::uint8_t(powerDown);
                reply[10] = std::uint8_t(attenuationDown);
            }
            break;
        case 11:
            if (show) {
                // Fast path moves both rates two bytes later, leaving the first slots zero.
                set16(reply + (fastPath ? 2 : 0), rateDown);
                set16(reply + (fastPath ? 6 : 4), rateUp);
            }
            break;
        case 12:
            // Counters are brought up to date first and only their low 16 bits are returned.
            advance(now);
            for (int i = 0; i < 12; ++i)
                set16(reply + 2 * i, counter(stats[i]) & 0xFFFFu);
            break;
        default:
            break;
        }
        moved = std::min(length, available);
        if (moved)
            std::memcpy(data, reply, moved);
    } else if (request == 0x26 && type == 0xC0) {
        // EEPROM access needs power but not firmware.
        if (value > 255 || length != 2)
            return RAVON_ERR_STALL;
        set16(data, eeprom[value]);
        moved = 2;
    } else if (request == 0x25 && type == 0x40) {
        if (value > 255 || length != 2)
            return RAVON_ERR_STALL;
        eeprom[value] = std::uint16_t(data[0] | (data[1] << 8));
        moved = 2;
    } else if (request == 0x32 && type == 0x40) {
        if (length != 0 || value > 1)
            return RAVON_ERR_STALL;
        softwareBuffer = value == 1;
    } else if (request == 2 && type == 0x40) {
        if (length != 0)
            return RAVON_ERR_STALL;
        ++vendorRequest2;
    } else {
        return RAVON_ERR_STALL;
    }
    if (transferred)
        *transferred = moved;
    return RAVON_OK;
}

bool RavonModem::firmwareWrite(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>* reply)
{
    // Phases go 0 to 1 to 2, each write checked against the next one; after phase 2, or when the
    // check fails, the phase stays put and false is returned.
    if (firmwarePhase >= 2)
        return false;
    int phase = firmwarePhase + 1;
    if (!RavonFirmware::check(data, length, phase, board))
        return false;
    firmwarePhase = phase;
    *reply = {'R', 'V', 'O', 'K', std::uint8_t(phase), 0, 0, 0};
    return true;
}

void RavonModem::queuePending(std::uint8_t address, std::vector<std::uint8_t> data)
{
    auto& q = pending[address];
    // At most MaxPending records per address; the oldest one is dropped to make room.
    if (q.size() >= MaxPending)
        q.pop_front();
    q.push_back(std::move(data));
}

std::vector<std::uint8_t> RavonModem::traceRecord(const std::string& text)
{
    // Text is capped at 511 bytes; the length's low byte goes in byte 4 and bit 7 of byte 5 marks
    // lengths from 256, so 300 characters give 44 and 0x80.
    std::size_t n = std::min<std::size_t>(text.size(), 511);
    std::vector<std::uint8_t> r(6 + n, 0);
    r[4] = std::uint8_t(n & 0xFF);
    r[5] = n >= 256 ? 0x80 : 0;
    std::memcpy(r.data() + 6, text.data(), n);
    return r;
}

// ---------------------------------------------------------------------------
// Children

RavonModem::Child* RavonModem::childByTag(const std::string& tag)
{
    for (Child& c : children) {
        if (c.tag == tag)
            return &c;
    }
    return nullptr;
}

RavonModem::Child* RavonModem::childById(std::uint32_t id)
{
    for (Child& c : children) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

int RavonModem::childType(const Child& child, RavonTime::TimePoint now) const
{
    // An adapter with an unknown hardware id reads as not started, like a stopped one.
    if (child.stopped || now < child.startAt)
        return RAVON_ADAPTER_NOT_STARTED;
    if (child.hardwareId == RAVON_HWID_ETHERNET)
        return RAVON_ADAPTER_ETHERNET;
    if (child.hardwareId == RAVON_HWID_PPPOA)
        return RAVON_ADAPTER_PPPOA;
    if (child.hardwareId == RAVON_HWID_PPPOE)
        return RAVON_ADAPTER_PPPOE;
    return RAVON_ADAPTER_NOT_STARTED;
}

int RavonModem::connectedChildren() const
{
    int n = 0;
    for (const Child& c : children) {
        if (c.connected)
            ++n;
    }
    return n;
}

RavonModem::Child& RavonModem::addChild(const std::string& hwid, const std::string& name,
                                        RavonTime::TimePoint startAt)
{
    Child c;
    // Ids only grow; the tag is prefix, modem number and id, so the first Ethernet adapter on
    // modem 2 with id 1 is "CVETH2_1".
    c.id = nextChildId++;
    c.hardwareId = hwid;
    c.name = name;
    const char* prefix = "CVCHILD";
    if (hwid == RAVON_HWID_ETHERNET)
        prefix = "CVETH";
    else if (hwid == RAVON_HWID_PPPOA)
        prefix = "CVPPPOA";
    else if (hwid == RAVON_HWID_PPPOE)
        prefix = "CVPPPOE";
    c.tag = std::string(prefix) + std::to_string(number) + "_" + std::to_string(c.id);
    c.startAt = startAt;
    c.acName = "RavonAC";
    children.push_back(c);
    // Returns the stored copy, not the local one, so callers can set its fields.
    return children.back();
}

// ---------------------------------------------------------------------------
// Counters

std::uint32_t RavonModem::counter(double value)
{
    // Zero, negative and NaN give 0; larger values are floored and wrap at 2^32, so 4294967297.5
    // reads as 1.
    if (!(value > 0))
        return 0;
    return std::uint32_t(std::uint64_t(std::fmod(std::floor(value), 4294967296.0)));
}

void RavonModem::atmInfo(std::uint32_t words[13]) const
{
    for (int i = 0; i < 13; ++i)
        words[i] = counter(atm[i]);
}

void RavonModem::resetAtm()
{
    // Keeps the fractional part so partial cells are still counted later: 12.75 becomes 0.75.
    for (double& a : atm)
        a -= std::floor(a);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> RavonModem::connections(RavonTime::TimePoint now) const
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const Child& c : children) {
        // Adapters that are unconfigured, have vci 0 or are not started are left out, and each
        // vpi/vci pair is listed once, in first-seen order.
        if (!c.configured || c.vci == 0 || childType(c, now) == RAVON_ADAPTER_NOT_STARTED)
            continue;
        std::pair<std::uint32_t, std::uint32_t> vc(std::uint32_t(c.vpi), std::uint32_t(c.vci));
        if (std::find(out.begin(), out.end(), vc) == out.end())
            out.push_back(vc);
    }
    return out;
}
