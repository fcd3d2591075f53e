// The delay conversion between the caller's time and the driver's tenths, both directions, to the bit.
#include "measure/delay.h"

#include <vlcr.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct ToTenths {
    float time;
    std::uint32_t tenths;
};

// The product is formed in double, so values whose float lies just below the
// decimal (2.3f, 0.7f) lose their last tenth; negatives wrap to their low 32 bits.
constexpr float inf = std::numeric_limits<float>::infinity();
const ToTenths to_tenths[] = {
    {2.57f, 25},
    {2.3f, 22},
    {0.7f, 6},
    {1.0f, 10},
    {0.05f, 0},
    {-0.05f, 0},
    {-0.0f, 0},
    {-1.5f, 4294967281u},
    {std::numeric_limits<float>::quiet_NaN(), 0},
    {std::bit_cast<float>(0xFFC12345u), 0}, // negative NaN with a payload
    {inf, 0},
    {-inf, 0},
    {1e30f, 0},           // beyond 2^63: INT64_MIN, whose low 32 bits are 0
    {-1e30f, 0},
    {0x1.99999Ap59f, 0},  // smallest float whose product reaches 2^63
    {-0x1.99999Ap59f, 0},
    {0x1.999998p59f, 0},  // largest below it: 2^63 - 2^39 converts, low 32 bits 0
    {1e12f, 1316093952u}, // product 9999999959040 keeps its low 32 bits
    {-1e12f, 2978873344u},
    {429496729.6f, 64u},  // the float is 429496736, product 4294967360 = 2^32 + 64
};

TEST(DelayConversion, TimeToTenths) {
    for (const auto& row : to_tenths) {
        SCOPED_TRACE(testing::Message() << "time bits 0x" << std::hex << std::bit_cast<std::uint32_t>(row.time));
        EXPECT_EQ(vlcr::delay_tenths_from_time(row.time), row.tenths);
    }
}

struct ToTime {
    std::uint32_t tenths;
    std::uint32_t time_bits;
};

const ToTime to_time[] = {
    {0, 0x00000000u},
    {25, std::bit_cast<std::uint32_t>(2.5f)},
    {6, std::bit_cast<std::uint32_t>(0.6f)},          // nearest float to 0.6
    {4294967281u, std::bit_cast<std::uint32_t>(429496736.0f)},
    {16777217u, std::bit_cast<std::uint32_t>(1677721.6f)}, // 2^24 + 1 becomes 2^24 first; in double it would be 1677721.75
};

TEST(DelayConversion, TenthsToTime) {
    for (const auto& row : to_time) {
        SCOPED_TRACE(row.tenths);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(vlcr::delay_time_from_tenths(row.tenths)), row.time_bits);
    }
}

TEST(DelayConversion, SevenTenthsReadsBackAsSixTenths) {
    EXPECT_EQ(vlcr::delay_time_from_tenths(vlcr::delay_tenths_from_time(0.7f)), 0.6f);
}

// vlcr.hpp's delays against the library's own conversion: every count of tenths that vlcr.hpp
// (and the tool, and Python by the same rule) accepts has a float that the library sends as
// exactly that count, and every such count read back comes back as itself.
TEST(DelayConversion, EveryDelayTheBindingsWriteReachesTheDriverExactly) {
    std::int64_t wrong = 0, first_wrong = 0;
    for (std::int64_t tenths = -vlcr::Delay::max_tenths; tenths <= vlcr::Delay::max_tenths; ++tenths) {
        const float time = vlcr::Delay::from_tenths(tenths)->time();
        if (vlcr::delay_tenths_from_time(time) != static_cast<std::uint32_t>(tenths) && wrong++ == 0)
            first_wrong = tenths;
    }
    EXPECT_EQ(wrong, 0) << "first at " << first_wrong << " tenths";
}

TEST(DelayConversion, ReadBackGivesTheStoredTenths) {
    std::int64_t wrong = 0, first_wrong = 0;
    for (std::uint32_t tenths = 0; tenths <= vlcr::Delay::max_tenths; ++tenths)
        if (vlcr::Delay::from_reading(vlcr::delay_time_from_tenths(tenths)).tenths() != tenths && wrong++ == 0)
            first_wrong = tenths;
    EXPECT_EQ(wrong, 0) << "first at " << first_wrong << " tenths";
    EXPECT_NE(vlcr::Delay::from_reading(vlcr::delay_time_from_tenths(16777213)).tenths(), 16777213);
}

} // namespace
