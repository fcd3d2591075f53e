// Everything a simulated board holds between requests, as one fixed-size
// record of plain fields, so that it can live in a file that every process
// using the board reads and writes under a lock.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "device_config.h"
#include "selectors.h"

namespace vlcr::sim {

// One stored correction: a complex quantity in the format it was written in.
struct CorrectionData {
    std::uint32_t value1 = 0; // bits of a float
    std::uint32_t value2 = 0; // bits of a float
    std::uint16_t format = format_impedance;
    std::uint16_t reserved = 0;
};

struct ChannelState {
    std::uint16_t frequency = 1; // 1 kHz
    std::uint16_t level = 2;     // 1 V
    std::uint16_t speed = 1;     // medium
    std::uint16_t circuit = circuit_series;
    std::uint16_t range = range_auto;
    std::uint16_t trigger_sync = 0;
    std::uint16_t contact_check = 0;
    std::uint16_t reserved = 0;
    std::uint32_t average_count = 1;
    std::uint32_t start_delay = 0;         // tenths of a millisecond
    std::uint32_t signal_output_delay = 0; // tenths of a millisecond
    std::uint32_t measurements = 0;        // readings since reset, which picks each reading's noise
    std::array<std::uint16_t, correction_types> correction_enable{};
    std::uint16_t reserved2 = 0;
    // By type, then by frequency selector (120 Hz, 1 kHz).
    std::array<std::array<CorrectionData, correction_frequencies>, correction_types> corrections{};
};

inline constexpr std::array<char, 8> board_state_magic = {'V', 'L', 'C', 'R', 'S', 'I', 'M', '1'};

struct BoardState {
    std::array<char, 8> magic = board_state_magic;
    std::uint32_t size = sizeof(BoardState);
    std::uint16_t channels = 0;
    std::uint16_t reserved = 0;
    std::int32_t holder_pid = 0; // process that holds the board open; 0 for none
    std::uint32_t reserved2 = 0;
    std::array<std::uint8_t, register_bank_size> user_registers{};
    std::array<ChannelState, max_channels> channel{};

    // Whether a record read back belongs to this layout and channel count.
    bool fits(std::uint16_t channel_count) const {
        return magic == board_state_magic && size == sizeof(BoardState) && channels == channel_count;
    }
};
static_assert(std::is_trivially_copyable_v<BoardState>);
static_assert(std::has_unique_object_representations_v<BoardState>, "no padding: the record is compared bytewise");

} // namespace vlcr::sim
