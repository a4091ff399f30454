#pragma once
// The one time base of the program: every time limit and wait goes through scaled(),
// so tests can run the real schedules in a thousandth of the time.
#include <atomic>
#include <chrono>

namespace timebase {

inline std::atomic<double>& scaleFactor()
{
    static std::atomic<double> factor{1.0};
    return factor;
}

// Tests only: 0.001 turns seconds into milliseconds.
inline void setScale(double factor) { scaleFactor().store(factor); }

template <class Rep, class Period>
std::chrono::nanoseconds scaled(std::chrono::duration<Rep, Period> d)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ns.count()) * scaleFactor().load()));
}

}  // namespace timebase
