// One reading of the part on a channel: the fixture and the part as an
// impedance at the set frequency, the enabled corrections taken off, the
// range chosen by the impedance's magnitude, seeded noise added, and the
// result expressed as capacitance and loss in the set equivalent circuit.
#pragma once

#include <complex>
#include <cstdint>

#include "board_state.h"
#include "device_config.h"

namespace vlcr::sim {

struct Reading {
    float capacitance = 0; // farads
    float loss = 0;        // dissipation factor
    std::int32_t status = status_ok;
    std::uint16_t range = 1;
};

// The range the board chooses for an impedance of magnitude `ohms`.
std::uint16_t auto_range(double ohms);

// What the terminals show, before any correction, as an admittance: the
// fixture's residual impedance in series with its stray capacitance in
// parallel to the part (absent when it has no capacitance or no contact).
// Zero for an open channel without stray capacitance.
std::complex<double> terminal_admittance(const Part& part, double hz);

// 1/z, with 0 and infinity taking each other's place instead of dividing.
std::complex<double> reciprocal(std::complex<double> z);

// The stored correction as an impedance or an admittance, whatever format
// it was written in.
std::complex<double> correction_impedance(const CorrectionData& data);
std::complex<double> correction_admittance(const CorrectionData& data);
// A complex value as correction data in `format`, from an impedance.
CorrectionData correction_from_impedance(std::complex<double> z, std::uint16_t format);
// Stored correction data read back in `format`: the stored bits when the
// format matches, otherwise the converted value.
CorrectionData correction_in_format(const CorrectionData& data, std::uint16_t format);

// Takes one reading; `index` (the channel's count of readings since reset)
// and `seed` pick its noise, so the same sequence repeats after a reset.
Reading measure(const Part& part, const ChannelState& channel, std::uint64_t seed, std::uint16_t channel_no,
                std::uint32_t index);

} // namespace vlcr::sim
