// The loss compensation arithmetic and its constants. The library is built
// with -ffp-contract=off and without fast-math: no fused multiply-add and no
// wider intermediate may change a bit of the result.
#include "measure/loss_compensation.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <iterator>

// Every float operation must round to single precision at once.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic is carried out wider than float");

namespace vlcr {
namespace {

// Per-range constants, given by their exact single-precision bit patterns.
struct RangeConstants {
    float loss_slope;       // loss per farad
    float loss_offset;      // loss at zero capacitance
    float range_resistance; // the range's reference resistance, ohms
    float range_weight;     // scale of the admittance correction
};

constexpr RangeConstants from_bits(std::uint32_t slope, std::uint32_t offset, std::uint32_t resistance,
                                   std::uint32_t weight) {
    return {std::bit_cast<float>(slope), std::bit_cast<float>(offset), std::bit_cast<float>(resistance),
            std::bit_cast<float>(weight)};
}

constexpr RangeConstants ranges[] = {
    //        slope         offset        resistance    weight
    from_bits(0xCA61D480u, 0x3C47E282u, 0x47379800u, 0x3B23D70Au), // range 3: -3700000, 0.0122, 47000, 0.0025
    from_bits(0xC8BE6E00u, 0x3C4B295Fu, 0x4592E000u, 0x3B23D70Au), // range 4: -390000, 0.0124, 4700, 0.0025
    from_bits(0xC7108800u, 0x3C463F14u, 0x43EB0000u, 0x3B23D70Au), // range 5: -37000, 0.0121, 470, 0.0025
    from_bits(0xC5A28000u, 0x3C872B02u, 0x423C0000u, 0x3B5844D0u), // range 6: -5200, 0.0165, 47, 0.0033
    from_bits(0xC3EB0000u, 0x3C6D9168u, 0x40851AA0u, 0x3B2A64C3u), // range 7: -470, 0.0145, 4.1595, 0.0026
};
static_assert(std::size(ranges) == last_compensated_range - first_compensated_range + 1);
static_assert(ranges[0].loss_slope == -3700000.0f && ranges[4].range_resistance == 4.1595f);

// 2 pi x 1000 rad/s, the angular frequency of the 1 kHz setting.
constexpr float angular_frequency = std::bit_cast<float>(0x45C4597Cu);
static_assert(angular_frequency == 6283.1855f);

} // namespace

float compensate_loss(float c, float d, unsigned k) noexcept {
    if (k >= std::size(ranges)) return d;
    const RangeConstants& range = ranges[k];
    // Series circuit from the corrected loss.
    const float d1 = ((range.loss_slope * c) + range.loss_offset) + d;
    const float x = -1.0f / (angular_frequency * c);
    const float r = (-x) * d1;
    // Parallel admittance, compensated for the range.
    const float s = (x * x) + (r * r);
    const float g = r / s;
    const float b = (-x) / s;
    const float g2 = g - (((1.0f / range.range_resistance) - g) * range.range_weight);
    const float b2 = (1.0f + range.range_weight) * b;
    // Back to a series circuit and its loss.
    const float s2 = (b2 * b2) + (g2 * g2);
    const float r2 = g2 / s2;
    const float x2 = (-b2) / s2;
    return (-r2) / x2;
}

} // namespace vlcr
