#include "net/https.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressPercent, SinglePrecisionTruncatedLowByte)
{
    struct Case {
        std::uint64_t total, done;
        unsigned expected;
    };
    const Case cases[] = {
        {1000, 0, 0},
        {1000, 9, 0},      // under 1 %
        {1000, 10, 1},
        {3, 1, 33},
        {3, 2, 66},
        {1000, 999, 99},   // truncated, not rounded
        {1000, 1000, 100},
        {1ull << 40, 1ull << 39, 50},
        // Without Content-Length the total is 1: done x 100, low 8 bits.
        {1, 1, 100},
        {1, 2, 200},
        {1, 3, 44},        // 300
        {1, 10000001, 128}, // 1000000100 rounds to 1000000128 in single precision
        {1, 21474835, 0},  // past the int32 range: its most negative value
        {1, 1ull << 40, 0},
        {0, 5, 0},         // infinite
        {0, 0, 0},         // not a number
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressPercent(c.total, c.done), c.expected) << c.total << " " << c.done;
}

}  // namespace
