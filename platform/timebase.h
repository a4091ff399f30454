#pragma once
// The one time base of the program: every time limit goes through scaled() and every wait
// through scaledWait(), so tests can run the real schedules in a thousandth of the time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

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

using WaitWatcher = std::function<void(std::chrono::nanoseconds requested)>;

struct WaitWatch {
    std::mutex mutex;
    WaitWatcher watcher;
};

inline WaitWatch& waitWatch()
{
    static WaitWatch watch;
    return watch;
}

// Tests only: sees each wait the program asks for, unscaled; an empty one stops watching.
// Wall-clock gaps stretch on a busy machine; the requested waits do not.
inline void watchWaits(WaitWatcher watcher)
{
    std::lock_guard lock(waitWatch().mutex);
    waitWatch().watcher = std::move(watcher);
}

// A wait (not a limit): scaled() that the watcher, if any, sees first.
template <class Rep, class Period>
std::chrono::nanoseconds scaledWait(std::chrono::duration<Rep, Period> d)
{
    {
        std::lock_guard lock(waitWatch().mutex);
        if (waitWatch().watcher)
            waitWatch().watcher(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
    }
    return scaled(d);
}

}  // namespace timebase
