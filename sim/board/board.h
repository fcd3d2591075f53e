// The simulated board behind one device node, as its driver answers the
// library: it judges every setting with the driver's result codes, holds
// the settings in a BoardState that the caller keeps (in memory for tests,
// in a shared file for the simulator), and answers measurements of the part
// configured on each channel.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "board_state.h"
#include "wire/protocol.h"
#include "device_config.h"

namespace vlcr::sim {

struct Served {
    std::int64_t result = 0;
    // How long a board would have been busy with the request (readings and
    // their start delay); the caller may wait that long.
    std::chrono::microseconds busy{0};
};

class Board {
public:
    explicit Board(DeviceConfig config);

    const DeviceConfig& config() const { return config_; }
    // The state after a reset.
    BoardState defaults() const;

    // Answers one request: reads the block's input fields, updates `state`,
    // and writes the output fields (only on success) and `result`. A state
    // that does not fit this board (new file, other channel count) is reset
    // first. `request` must be the row of the block's request.
    Served serve(const wire::Request& request, std::span<std::uint8_t> block, BoardState& state) const;

    // The read-only identification registers (bank 0).
    const std::array<std::uint8_t, register_bank_size>& id_registers() const { return id_registers_; }

private:
    DeviceConfig config_;
    std::array<std::uint8_t, register_bank_size> id_registers_{};
};

} // namespace vlcr::sim
