#include "install/unix_time.h"

#include <chrono>

std::uint32_t unixTimeNow()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}
