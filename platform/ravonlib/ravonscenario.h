#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A scenario: the modems of the simulated world, their timings, preset state,
// fault rules and a timeline of control commands. Read from the XML file named
// by RAVONLIB_SCENARIO (format in README.md); without one the default world
// is one board-0 modem at full speed.
class RavonScenario
{
public:
    struct Adapter {
        std::string hardwareId;       // CVETHID, CVPPPOAID, CVPPPOEID or any other text
        std::string name;
        bool started = true;          // driver running from the start
        bool configured = false;
        std::string destination;
        std::int32_t vpi = 0;
        std::int32_t vci = 0;
        std::int32_t encapsulation = 0;
        std::int32_t fcs = 2;
        std::string acName = "RavonAC";
        std::string serviceName;
    };

    struct Modem {
        int board = 0;
        bool highSpeed = false;
        int vendorId = -1;            // -1: from the board type
        int productId = -1;
        int bcdDevice = -1;
        std::string serial;           // empty: generated from the modem number
        std::string qudor;
        std::string mac;              // empty: generated
        std::string friendlyName;
        std::string description = "Ravon ADSL Modem";
        bool present = true;
        bool enabled = true;
        bool bus = true;
        int driverState = 0;
        bool firmwareLoaded = false;
        int isoBandwidth = 1023;      // bytes per frame left for isochronous settings
        // line
        int trainingMs = 2000;
        std::uint32_t rateDown = 8128; // kbit/s
        std::uint32_t rateUp = 1024;
        bool fastPath = false;
        bool lineAvailable = true;
        int snrDown = 56;             // half dB
        int snrUp = 200;              // tenths of dB
        int attenuationDown = 185;    // tenths of dB
        int attenuationUp = 98;
        int powerDown = 120;
        int mode = -1;                // line mode byte; -1: the board's own (boardLineMode)
        double fecPerSecond = 1.0;
        double crcPerSecond = 0.0;
        double hecPerSecond = 0.0;
        // traffic, kbit/s (cut to the line rates)
        std::uint32_t trafficDown = 2000;
        std::uint32_t trafficUp = 256;
        int dropPermille = 0;
        std::vector<Adapter> adapters;
        std::vector<std::pair<int, int>> eeprom; // register, value
    };

    struct Fault {
        std::string function;
        std::string match;            // key=value tokens
        bool once = true;
        std::int32_t error = 31;
        std::int64_t shortLength = -1;   // >= 0: a short transfer instead of an error
    };

    struct Event {
        double ms = 0;                // simulated ms after the scenario was loaded
        std::string command;          // a control command line
    };

    std::vector<Modem> modems;
    std::vector<Fault> faults;
    std::vector<Event> timeline;

    static constexpr int MaxModems = 8;
    static constexpr int MaxAdapters = 16;
    static constexpr int MaxFaults = 256;
    static constexpr int MaxEvents = 1024;
    static constexpr long MaxFileSize = 1 << 20;

    // The world without a scenario: one board-0 modem at full speed that trains
    // in 2 s to 8128/1024 kbit/s, with one configured Ethernet adapter "eth0".
    static RavonScenario defaults();
    // The line mode a board trains to when the scenario names none: GDMT.A
    // (2) on the POTS boards 0, 2 and 3, GDMT.B (2) on the ISDN board 1,
    // the G992_1_A bit (0x04) on board 4 and DMT/T1.413 (1) on board 5.
    static int boardLineMode(int board);
    // Parses a scenario file / text; on failure returns false with a message.
    static bool load(const std::string& path, RavonScenario* out, std::string* error);
    static bool parse(const std::string& xml, RavonScenario* out, std::string* error);
};
