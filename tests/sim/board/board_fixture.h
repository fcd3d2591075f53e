// BoardTest: a simulated board with its state in memory, and requests sent
// to it by name with their input fields by name, as the driver gets them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "board.h"
#include "wire/codec.h"
#include "wire/protocol.h"

namespace vlcr::sim::test {

using Fields = std::initializer_list<std::pair<std::string_view, std::uint64_t>>;

inline const wire::Request& request_by_name(std::string_view name) {
    for (const auto& r : wire::requests)
        if (r.name == name) return r;
    throw std::invalid_argument("no request " + std::string(name));
}

inline std::uint64_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Two channels: a 2.2 nF part on channel 0, a 47 uF part on channel 1.
inline DeviceConfig two_channel_board() {
    DeviceConfig config;
    config.name = "SIM0";
    config.node = "/dev/sim0";
    config.device_id = 7;
    config.board_id = 0x1234;
    config.channels = 2;
    Part small;
    small.capacitance = 2.2e-9;
    small.loss = 0.001;
    Part large;
    large.capacitance = 47e-6;
    large.loss = 0.01;
    config.parts = {small, large};
    return config;
}

class BoardTest : public ::testing::Test {
protected:
    explicit BoardTest(DeviceConfig config = two_channel_board()) : board(std::move(config)) {}

    // Sends `request` with the given input fields (the rest zero); returns
    // the result the board wrote.
    std::int64_t send(std::string_view request, Fields fields = {}) {
        const auto& r = request_by_name(request);
        layout = r.layout;
        block.fill(0);
        wire::Block view(*r.layout, std::span(block.data(), r.layout->size));
        for (const auto& [name, value] : fields) view.set(name, value);
        last = board.serve(r, std::span(block.data(), r.layout->size), state);
        const auto written = static_cast<std::int64_t>(view.get("result"));
        EXPECT_EQ(written, last.result) << "the result field and the returned result differ";
        return written;
    }
    // An answered field of the last request.
    std::uint64_t out(std::string_view field) { return wire::Block(*layout, std::span(block.data(), layout->size)).get(field); }
    float out_float(std::string_view field) { return std::bit_cast<float>(static_cast<std::uint32_t>(out(field))); }

    Board board;
    BoardState state = board.defaults();
    std::array<std::uint8_t, 32> block{};
    const wire::Layout* layout = nullptr;
    Served last;
};

} // namespace vlcr::sim::test
