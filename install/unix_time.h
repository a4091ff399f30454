#pragma once
#include <cstdint>

// Whole seconds since 1970-01-01 UTC, as the service and "install_ts" carry them.
std::uint32_t unixTimeNow();
