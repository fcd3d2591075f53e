// The one shape shared by every 16-bit channel setting: set it or read it back
// through a channel-value block under the setting's own request code.
#pragma once

#include <cstdint>

#include "device/blocks.h"
#include "device/request.h"

namespace vlcr {

template <unsigned long Code>
std::int64_t set_channel_value(std::int16_t id, std::uint16_t ch_no, std::uint16_t value) noexcept {
    return request<Code, ChannelValueBlock>(
        id, {},
        [&](ChannelValueBlock& block) {
            block.ch_no = ch_no;
            block.value = value;
        },
        no_output);
}

// `value` is required; it is written only when the driver answers 0.
template <unsigned long Code>
std::int64_t get_channel_value(std::int16_t id, std::uint16_t ch_no, std::uint16_t* value) noexcept {
    return request<Code, ChannelValueBlock>(
        id, {value}, [&](ChannelValueBlock& block) { block.ch_no = ch_no; },
        [&](const ChannelValueBlock& block) { *value = block.value; });
}

} // namespace vlcr
