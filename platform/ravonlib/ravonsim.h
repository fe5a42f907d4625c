#pragma once

// C++ control API of the simulated modem, for tests in the same process.
// Everything here is also reachable as a line command on the control socket
// (README.md); command() runs exactly those lines. Modems are numbered from 1
// in scenario order.

#include "platform/ravonlib/ravonlib.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravonsim {

// Runs one control command; returns its reply lines (the last one "OK..." or "ERR ...").
RAVON_EXPORT std::vector<std::string> command(const std::string& line);
// Runs one control command; true when it succeeded. reply gets all reply lines joined by '\n'.
RAVON_EXPORT bool run(const std::string& line, std::string* reply = nullptr);

// The world: every handle becomes invalid, fault rules and the call log are
// cleared, the modems start fresh. Notification registrations are kept.
RAVON_EXPORT void resetToDefaults();               // one board-0 modem, full speed, adapter "eth0"
RAVON_EXPORT void reset();                         // reload the last loaded scenario
RAVON_EXPORT bool loadScenario(const std::string& path, std::string* error = nullptr);
RAVON_EXPORT bool loadScenarioText(const std::string& xml, std::string* error = nullptr);
RAVON_EXPORT int modemCount();

// Events
RAVON_EXPORT bool plug(int modem = 1);
RAVON_EXPORT bool unplug(int modem = 1);
RAVON_EXPORT bool lineUp(int modem = 1);
RAVON_EXPORT bool lineDown(int modem = 1);
RAVON_EXPORT bool lineRetrain(int modem = 1);
// "query", "suspend", "suspend-failed" or "resume"; delivered on the notification thread.
RAVON_EXPORT bool powerEvent(const std::string& what);
RAVON_EXPORT bool setDriverState(int modem, int state);
RAVON_EXPORT bool setIsoBandwidth(int modem, int bytesPerFrame);
RAVON_EXPORT bool interrupt(int modem, const std::vector<std::uint8_t>& record);
RAVON_EXPORT bool trace(int modem, const std::string& text);
RAVON_EXPORT bool setTraffic(int modem, std::uint32_t downKbps, std::uint32_t upKbps);

// Fault rules: returns the rule id (> 0), 0 for a bad match text.
RAVON_EXPORT int addFault(const std::string& function, const std::string& match = std::string(), bool once = true,
                          std::int32_t error = RAVON_ERR_GEN_FAILURE);
RAVON_EXPORT void clearFaults();

// Call log: one line per entry-point call, "FUNCTION key=value ... -> result".
RAVON_EXPORT std::vector<std::string> callLog();
RAVON_EXPORT void clearCallLog();
RAVON_EXPORT int callCount(const std::string& function, const std::string& match = std::string());

// State of a modem as one key=value line (the dump line), and one of its fields.
RAVON_EXPORT std::string modemInfo(int modem = 1);
RAVON_EXPORT std::string modemField(int modem, const std::string& key);

// Helpers
RAVON_EXPORT bool guidFromText(const char* text, std::uint8_t out[16]);
RAVON_EXPORT std::vector<std::uint8_t> firmwareImage(int phase, int boardType, std::uint32_t payloadSize);
RAVON_EXPORT void setTimeScale(double factor);     // <= 0 restores CV_TIME_SCALE
RAVON_EXPORT double timeScale();

} // namespace ravonsim
