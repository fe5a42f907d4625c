/*
 * Scales every wait by a factor: a test override when one is set, otherwise CV_TIME_SCALE read
 * once.
 */
#include "sources/qt/lib/kernel/cvtime.h"

#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

std::atomic<double> g_override{0.0};

double environmentScale()
{
    static const double factor = [] {
        const char* text = std::getenv("CV_TIME_SCALE");
        // A missing, empty, unparsable, non-finite or non-positive variable gives 1.0.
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

namespace cvtime {

double scale()
{
    double o = g_override.load();
    return o > 0.0 ? o : environmentScale();
}

void setScale(double factor)
{
    // The override is not clamped; 0 means none is set.
    g_override.store(factor > 0.0 ? factor : 0.0);
}

int scaled(int ms)
{
    // Zero and negative values pass through unscaled.
    if (ms <= 0)
        return ms;
    // Example: 3000 ms at 0.01 gives 30, and 1 ms at 0.0001 rounds up to 1.
    double v = std::ceil(ms * scale());
    if (v < 1.0)
        v = 1.0;
    if (v > 2147483647.0)
        v = 2147483647.0;
    return static_cast<int>(v);
}

void sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(scaled(ms)));
}

} // namespace cvtime
