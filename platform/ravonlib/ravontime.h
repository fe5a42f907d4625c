#pragma once

#include <chrono>

// Time of the simulated modem. Every delay the model knows (training, read
// time-outs, timeline entries) is given in simulated milliseconds and scaled by
// CV_TIME_SCALE, read here directly so the library needs no host library.
class RavonTime
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // The factor from CV_TIME_SCALE (default 1, clamped to 0.0001..100), or the
    // override set by setScale.
    static double scale();
    // Override for tests in the same process; a value <= 0 restores the environment's.
    static void setScale(double factor);
    static TimePoint now() { return Clock::now(); }
    // Real duration of a simulated time span.
    static Clock::duration realDuration(double simulatedMs);
    // Simulated seconds between two real points (0 when to <= from).
    static double simulatedSeconds(TimePoint from, TimePoint to);
};
