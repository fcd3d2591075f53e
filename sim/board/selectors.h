// What the simulated board makes of each setting: the selectors it accepts,
// what they stand for, the defaults a reset restores and the impedance band
// of each measurement range. docs/simulator.md shows the same tables, and
// boards/vlcr-sim.board describes them to programs (a test holds it to these).
#pragma once

#include <array>
#include <cstdint>

#include "vlcr.h"

namespace vlcr::sim {

// Frequency selectors: 0 and 1 are fixed by the library (120 Hz, 1 kHz).
inline constexpr std::array<double, 4> frequency_hz = {120.0, 1000.0, 10000.0, 100000.0};
// Signal level selectors, in volts rms.
inline constexpr std::array<double, 3> level_volts = {0.1, 0.5, 1.0};

// Speed selectors: time of one reading and how much noise it carries.
struct Speed {
    const char* name;
    double reading_ms;
    double noise_factor;
};
inline constexpr std::array<Speed, 3> speeds = {{{"fast", 2.0, 2.0}, {"medium", 20.0, 1.0}, {"slow", 100.0, 0.5}}};
inline constexpr std::uint32_t max_average_count = 256;

// Equivalent circuits: how a reading turns the impedance into C and D.
enum Circuit : std::uint16_t { circuit_series = 0, circuit_parallel = 1 };
inline constexpr std::uint16_t max_circuit = 1;

// Range 0 lets the board choose; ranges 1 to 8 are fixed. Range r takes
// impedances from range_floor_ohms[r] up to (not including) the floor of
// range r - 1; range 1 has no ceiling and range 8 no floor.
inline constexpr std::uint16_t range_auto = 0;
inline constexpr std::uint16_t max_range = 8;
inline constexpr std::array<double, 9> range_floor_ohms = {0, 1.5e6, 1.5e5, 1.5e4, 1.5e3, 150, 15, 1.5, 0};

// Correction types and the formats their values are written in.
enum CorrectionType : std::uint16_t { correction_open = 0, correction_short = 1, correction_load = 2 };
inline constexpr std::uint16_t correction_types = 3;
enum CorrectionFormat : std::uint16_t { format_impedance = 0, format_admittance = 1 };
inline constexpr std::uint16_t max_format = 1;
// Correction data exists for these frequency selectors only (120 Hz, 1 kHz).
inline constexpr std::uint16_t correction_frequencies = 2;

// Delays are counted in tenths of a millisecond, up to one second.
inline constexpr std::uint32_t max_delay_tenths = 10000;

// Status bits of a measurement.
enum Status : std::int32_t {
    status_ok = 0,
    status_over_range = 1,  // impedance above the fixed range's band
    status_under_range = 2, // impedance below the fixed range's band
    status_no_contact = 4,  // the contact check found no part on the terminals
};

// Register banks of the port-io request: bank 0 is the read-only
// identification, bank 1 free registers; each is 256 bytes wide.
inline constexpr std::uint16_t register_bank_id = 0;
inline constexpr std::uint16_t register_bank_user = 1;
inline constexpr std::uint32_t register_bank_size = 256;
inline constexpr std::uint32_t firmware_version = 0x00010000;

// Device information types of LcrGetCurrentDeviceInfo.
enum InfoType : std::uint16_t {
    info_identity = 0, // DeviceID, BoardID, channel count
    info_firmware = 1, // firmware version, 1 (a simulated board), 0
    info_channel = 2,  // param1 = channel in; frequency in Hz, level in mV out
    info_usage = 3,    // holder's process id, measurements since reset, 0
};

} // namespace vlcr::sim
