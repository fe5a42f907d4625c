#pragma once

#include "platform/ravonlib/ravonscenario.h"
#include "platform/ravonlib/ravontime.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

// One simulated modem: its device node, USB descriptors and settings, the
// firmware it runs, its DSL line, its AAL5/ATM/OAM engine and its bus of
// network children. Plain state and logic; the model holds the lock around
// every use.
class RavonModem
{
public:
    struct Endpoint {
        std::uint8_t address = 0;
        std::uint8_t attributes = 0; // 1 isochronous, 2 bulk, 3 interrupt
        std::uint16_t maxPacket = 0;
        bool in() const { return (address & 0x80) != 0; }
    };

    struct Child {
        std::uint32_t id = 0;
        std::string hardwareId;
        std::string name;
        std::string tag;
        RavonTime::TimePoint startAt;
        bool stopped = false;         // driver stopped by the control interface
        bool configured = false;
        std::string destination;
        std::int32_t vpi = 0;
        std::int32_t vci = 0;
        std::int32_t encapsulation = 0;
        std::int32_t fcs = 2;
        bool connected = false;
        double rxCells = 0;
        double txCells = 0;
        std::uint32_t pppoe[6] = {0, 0, 0, 0, 0, 0}; // discovery counters
        std::uint32_t sessionId = 0;
        std::string acName;
        std::string serviceName;
    };

    RavonModem(int number, const RavonScenario::Modem& def, RavonTime::TimePoint now);

    // Identity
    int number;
    int board;
    bool highSpeed;
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::uint16_t bcdDevice;
    std::string serial;
    std::string qudor;
    std::uint8_t mac[6];
    std::string description;
    std::string friendlyName;
    bool hasBus;
    std::string instanceId;           // USB\VID_xxxx&PID_xxxx\<serial>
    std::string hardwareId;           // USB\VID_xxxx&PID_xxxx&REV_xxxx
    std::string modemPath;
    std::string busPath;
    std::string driverKey;

    // Device node
    bool present;
    bool enabled;
    std::uint32_t generation = 1;     // bumped on unplug and disable: older handles go stale

    // USB and driver
    bool powered = true;
    std::int32_t driverState = 0;
    int firmwarePhase = 0;            // 0 none, 1 phase 1 loaded, 2 running
    int alternate[3] = {0, 0, 0};
    int isoBandwidth;
    bool softwareBuffer = false;
    std::int32_t usbRxErrors = 0;
    std::int32_t usbTxErrors = 0;
    std::set<std::uint8_t> halted;
    std::uint32_t linkSpeed = 0;
    std::uint32_t vendorRequest2 = 0;
    std::vector<std::uint8_t> params[21];
    std::uint16_t eeprom[256];

    // Line
    bool lineManager = false;
    bool lineAvailable;
    RavonTime::TimePoint trainingStart;
    int trainingMs;
    std::uint32_t rateDown;
    std::uint32_t rateUp;
    bool fastPath;
    int snrDown, snrUp, attenuationDown, attenuationUp, powerDown, mode;
    double statRate[12];
    double stats[12];

    // ATM
    int aal5State = 0;
    std::uint8_t aal5Rx = 0;
    std::uint8_t aal5Tx = 0;
    bool oam = false;
    std::uint8_t oamEndpoint = 0;
    double atm[13];
    std::uint32_t trafficDown;
    std::uint32_t trafficUp;
    int dropPermille;
    RavonTime::TimePoint lastAdvance;

    // Bus children
    std::vector<Child> children;
    std::uint32_t nextChildId = 1;

    // IN transfers waiting for a reader, by endpoint address.
    std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> pending;
    static constexpr std::size_t MaxPending = 8;

    static const char* boardName(int board);

    // USB descriptors
    std::vector<std::uint8_t> deviceDescriptor() const;
    std::vector<std::uint8_t> configDescriptor() const;
    bool hasAlternate(int interfaceNumber, int alternateSetting) const;
    bool endpointAt(int interfaceNumber, int alternateSetting, int index, Endpoint* out) const;
    bool endpointByAddress(std::uint8_t address, Endpoint* out) const;

    // Line
    bool inShowTime(RavonTime::TimePoint now) const;
    std::uint8_t lineStatus(RavonTime::TimePoint now) const;
    // Brings the counters up to now.
    void advance(RavonTime::TimePoint now);
    // The line leaves show time (or may have): adapters disconnect.
    void lineLost(RavonTime::TimePoint now);
    void startTraining(RavonTime::TimePoint now);
    void lineUp(RavonTime::TimePoint now);
    void lineDown(RavonTime::TimePoint now);
    void retrain(RavonTime::TimePoint now);

    // Power and enumeration
    void powerOff(RavonTime::TimePoint now);
    void powerOn(RavonTime::TimePoint now);
    // A fresh modem after plug or enable: idle, no firmware, default settings.
    void freshStart(RavonTime::TimePoint now);
    void usbReset();

    // Vendor control request; data has the setup's length.
    std::int32_t control(const std::uint8_t* setup, std::uint8_t* data, std::uint32_t* transferred,
                         RavonTime::TimePoint now);
    // A write to the firmware endpoint; true with a reply when the phase was good.
    bool firmwareWrite(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>* reply);

    // Queues an IN transfer for later readers (oldest dropped beyond MaxPending).
    void queuePending(std::uint8_t address, std::vector<std::uint8_t> data);
    static std::vector<std::uint8_t> traceRecord(const std::string& text);

    // Children
    Child* childByTag(const std::string& tag);
    Child* childById(std::uint32_t id);
    int childType(const Child& child, RavonTime::TimePoint now) const;
    int connectedChildren() const;
    Child& addChild(const std::string& hardwareId, const std::string& name, RavonTime::TimePoint startAt);

    // Counters
    static std::uint32_t counter(double value);
    void atmInfo(std::uint32_t words[13]) const;
    void resetAtm();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> connections(RavonTime::TimePoint now) const;

};
