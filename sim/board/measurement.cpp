// The simulated reading: complex impedance arithmetic on the part and the
// fixture, the board's corrections, its range choice and seeded noise.
#include "measurement.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace vlcr::sim {
namespace {

using complex = std::complex<double>;
constexpr double infinity = std::numeric_limits<double>::infinity();

bool is_infinite(complex z) { return std::isinf(z.real()) || std::isinf(z.imag()); }

complex floats(const CorrectionData& data) {
    return {std::bit_cast<float>(data.value1), std::bit_cast<float>(data.value2)};
}

// Narrowing to float keeps infinity, so an open or a short stored this way still turns into zero
// or infinity when reciprocal() reads it back.
CorrectionData to_data(complex z, std::uint16_t format) {
    return {std::bit_cast<std::uint32_t>(static_cast<float>(z.real())),
            std::bit_cast<std::uint32_t>(static_cast<float>(z.imag())), format, 0};
}

// A well-mixed 64-bit number for each (seed, channel, reading, draw).
std::uint64_t mix(std::uint64_t x) {
    // Each step can be undone modulo 2^64, so different inputs never give the same output; the
    // unsigned overflow is part of the mixing.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Two independent standard normal numbers (Box-Muller).
std::pair<double, double> normal_pair(std::uint64_t seed, std::uint16_t channel_no, std::uint32_t index) {
    // The index fills bits 0 to 31 and the channel bits 40 to 55, so the two never overlap before
    // the seed is mixed in.
    const std::uint64_t base = mix(seed ^ (std::uint64_t{channel_no} << 40) ^ index);
    // Uniform in (0, 1]: 53 random bits, never zero.
    const double u1 = (static_cast<double>(mix(base) >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(mix(base + 1) >> 11) * 0x1.0p-53;
    // The smallest u1, 2^-53, limits the radius to about 8.6, so a draw is always finite.
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

} // namespace

complex reciprocal(complex z) {
    if (is_infinite(z)) return 0.0;
    if (z == 0.0) return infinity;
    return 1.0 / z;
}

std::uint16_t auto_range(double ohms) {
    // Floors fall as r grows, so the first one reached is the right band: 1000 ohms misses 1500
    // (range 4) and takes 150 (range 5). Infinity gives range 1, zero range 8.
    for (std::uint16_t r = 1; r < max_range; ++r)
        if (ohms >= range_floor_ohms[r]) return r;
    return max_range;
}

complex terminal_admittance(const Part& part, double hz) {
    const double w = 2.0 * std::numbers::pi * hz;
    complex parallel{0.0, w * part.open_capacitance};
    if (part.contact && part.capacitance > 0) {
        // The reactance is negative, so negating it makes the series resistance positive: 100 nF
        // at 1 kHz is about -1592 ohms, and a loss of 0.01 adds 15.9 ohms.
        const double reactance = -1.0 / (w * part.capacitance);
        parallel += reciprocal({part.loss * -reactance, reactance});
    }
    const complex residual{part.short_resistance, w * part.short_inductance};
    // With nothing in parallel the inner reciprocal is infinite, stays so with the residual added,
    // and comes out as zero admittance.
    return reciprocal(residual + reciprocal(parallel));
}

complex correction_impedance(const CorrectionData& data) {
    return data.format == format_admittance ? reciprocal(floats(data)) : floats(data);
}

complex correction_admittance(const CorrectionData& data) {
    return data.format == format_admittance ? floats(data) : reciprocal(floats(data));
}

CorrectionData correction_from_impedance(complex z, std::uint16_t format) {
    return to_data(format == format_admittance ? reciprocal(z) : z, format);
}

// Returning matching data untouched avoids a rounding step. Otherwise one reciprocal serves both
// directions.
CorrectionData correction_in_format(const CorrectionData& data, std::uint16_t format) {
    if (data.format == format) return data;
    return to_data(reciprocal(floats(data)), format);
}

Reading measure(const Part& part, const ChannelState& channel, std::uint64_t seed, std::uint16_t channel_no,
                std::uint32_t index) {
    Reading reading;
    // Frequency, speed and level index their tables unchecked, so the channel must hold valid
    // selectors by now.
    const double hz = frequency_hz[channel.frequency];
    const double w = 2.0 * std::numbers::pi * hz;
    const complex terminals = terminal_admittance(part, hz);

    // The board ranges on what the terminals show, before corrections.
    const double ohms = terminals == 0.0 ? infinity : 1.0 / std::abs(terminals);
    if (channel.range == range_auto) {
        reading.range = auto_range(ohms);
    } else {
        // A fixed range is kept even when it does not fit: 1000 ohms on range 3 (floor 15000)
        // reads as under range, on range 6 (ceiling 150) as over range.
        reading.range = channel.range;
        if (reading.range > 1 && ohms >= range_floor_ohms[reading.range - 1u]) reading.status |= status_over_range;
        if (reading.range < max_range && ohms < range_floor_ohms[reading.range]) reading.status |= status_under_range;
    }
    if (channel.contact_check != 0 && !part.contact) reading.status |= status_no_contact;

    complex admittance = terminals;
    if (channel.frequency < correction_frequencies) {
        const auto& stored = channel.corrections;
        // The short comes off first because the residual is the outermost element in
        // terminal_admittance(); only then is the stray capacitance directly parallel to the part
        // and can be subtracted as an admittance.
        if (channel.correction_enable[correction_short] != 0)
            admittance = reciprocal(reciprocal(admittance) - correction_impedance(stored[correction_short][channel.frequency]));
        if (channel.correction_enable[correction_open] != 0)
            admittance -= correction_admittance(stored[correction_open][channel.frequency]);
    }

    double noise_loss = 0;
    if (part.noise > 0) {
        // Noise falls with the square root of level and of average count: 0.01 at medium speed, 1
        // V and 4 averages gives 0.005. The count must not be zero.
        const double sigma = part.noise * speeds[channel.speed].noise_factor / std::sqrt(level_volts[channel.level]) /
                             std::sqrt(static_cast<double>(channel.average_count));
        const auto [n1, n2] = normal_pair(seed, channel_no, index);
        // A real factor scales both parts alike and leaves their ratio alone, so the loss needs
        // its own draw.
        admittance *= 1.0 + sigma * n1;
        noise_loss = sigma * n2;
    }

    double capacitance = 0;
    double loss = 0;
    if (channel.circuit == circuit_parallel) {
        capacitance = admittance.imag() / w;
        if (admittance.imag() != 0) loss = admittance.real() / admittance.imag();
        else if (admittance.real() != 0) loss = infinity;
    } else {
        // An open gives an infinite impedance and leaves both values at zero; a pure resistance
        // has no reactance and reads as infinite capacitance and infinite loss.
        const complex z = reciprocal(admittance);
        if (!is_infinite(z)) {
            capacitance = z.imag() != 0 ? -1.0 / (w * z.imag()) : infinity;
            loss = z.imag() != 0 ? z.real() / -z.imag() : (z.real() != 0 ? infinity : 0.0);
        }
    }
    // An open reads exactly zero in both values, without noise on the loss.
    if (capacitance != 0 || loss != 0) loss += noise_loss;
    reading.capacitance = static_cast<float>(capacitance);
    reading.loss = static_cast<float>(loss);
    return reading;
}

} // namespace vlcr::sim
