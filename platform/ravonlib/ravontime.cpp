/*
 * Holds the factor that turns simulated time into real time: a test override in an atomic, or else
 * the value read from CV_TIME_SCALE. The conversions multiply or divide by that factor.
 */
#include "platform/ravonlib/ravontime.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

std::atomic<double> g_override{0.0};

double environmentScale()
{
    // Read once on first use; later changes to the environment are not seen. Empty, unparsable,
    // non-finite or non-positive text gives 1.
    static const double factor = [] {
        const char* text = std::getenv("CV_TIME_SCALE");
        if (!text || !*text)
            return 1.0;
        char* end = nullptr;
        double value = std::strtod(text, &end);
        if (end == text || !std::isfinite(value) || value <= 0.0)
            return 1.0;
        if (value < 0.0001)
            value = 0.0001;
        if (value > 100.0)
            value = 100.0;
        return value;
    }();
    return factor;
}

} // namespace

double RavonTime::scale()
{
    double o = g_override.load();
    return o > 0.0 ? o : environmentScale();
}

void RavonTime::setScale(double factor)
{
    // NaN fails factor > 0.0 and becomes 0, which scale() takes as no override.
    if (!(factor > 0.0) || !std::isfinite(factor))
        factor = 0.0;
    else if (factor < 0.0001)
        factor = 0.0001;
    else if (factor > 100.0)
        factor = 100.0;
    g_override.store(factor);
}

RavonTime::Clock::duration RavonTime::realDuration(double simulatedMs)
{
    if (!(simulatedMs > 0.0))
        return Clock::duration::zero();
    // At scale 0.5, 2000 simulated ms become 1000 real ms; the 1e12 cap keeps the cast in range.
    double realMs = simulatedMs * scale();
    if (realMs > 1e12)
        realMs = 1e12;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(realMs));
}

double RavonTime::simulatedSeconds(TimePoint from, TimePoint to)
{
    if (to <= from)
        return 0.0;
    double seconds = std::chrono::duration<double>(to - from).count();
    // At scale 0.5, one real second counts as two simulated seconds.
    return seconds / scale();
}
