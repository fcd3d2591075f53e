// Conversion of the delays between the caller's single-precision time and the
// driver's whole number of tenths, fixed to the bit in both directions.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vlcr {

// Time -> tenths: widened exactly to double, multiplied by 10 in double (so
// 2.3f, which lies just below 2.3, gives 22), truncated toward zero to a
// signed 64-bit integer, and cut to its low 32 bits (so -1.5 gives
// 4294967281). A NaN or a product of magnitude 2^63 or more stands for
// INT64_MIN, whose low 32 bits are 0; it is tested before converting, since
// converting such a value to an integer is undefined.
inline std::uint32_t delay_tenths_from_time(float time) noexcept {
    const double product = static_cast<double>(time) * 10.0;
    constexpr double two_to_63 = 9223372036854775808.0;
    const std::int64_t tenths = (std::isnan(product) || std::fabs(product) >= two_to_63)
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : static_cast<std::int64_t>(product);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(tenths));
}

// Tenths -> time: to single precision (rounding to nearest, which matters
// only above 2^24), then divided by 10 in single precision.
inline float delay_time_from_tenths(std::uint32_t tenths) noexcept { return static_cast<float>(tenths) / 10.0f; }

} // namespace vlcr
