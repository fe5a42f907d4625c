#pragma once

// One sleeper for every wait the system asks for, so tests can scale time with
// the environment variable CV_TIME_SCALE (default 1; 0.01 makes a 3 s wait 30 ms).
namespace cvtime {

// The factor read from CV_TIME_SCALE (once), clamped to a sane positive range.
double scale();
// Override for tests in the same process; a value <= 0 restores the environment's.
void setScale(double factor);
// ms scaled by the factor, at least 1 when ms > 0.
int scaled(int ms);
// Sleeps for the scaled time on the calling thread (no event processing).
void sleepMs(int ms);

} // namespace cvtime
