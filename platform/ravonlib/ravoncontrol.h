#pragma once

#include <string>
#include <vector>

// The control commands of the simulator (README.md lists them). The control
// socket, the scenario timeline and the C++ control API all go through here.
class RavonControl
{
public:
    static constexpr std::size_t MaxLine = 4096;

    // Runs one command line. The reply is zero or more data lines followed by
    // one line "OK" or "OK <text>" on success, or "ERR <text>" on failure.
    // From the timeline, commands that reload the world are refused.
    static std::vector<std::string> execute(const std::string& line, bool fromTimeline = false);
    static bool succeeded(const std::vector<std::string>& reply);
};
