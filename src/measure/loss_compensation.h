// Loss compensation of readings taken at 1 kHz in ranges 3 to 7: a pure
// single-precision computation from per-range constants.
#pragma once

#include <cstdint>

namespace vlcr {

inline constexpr std::uint16_t first_compensated_range = 3;
inline constexpr std::uint16_t last_compensated_range = 7;

// The compensated loss value of a reading with capacitance `c` (farads) and
// loss `d`, taken in range first_compensated_range + k. Every step is one
// single-precision operation rounded to nearest, in a fixed order, so the
// result is the same to the bit on every build. A k past the last range
// returns `d` unchanged.
float compensate_loss(float c, float d, unsigned k) noexcept;

} // namespace vlcr
