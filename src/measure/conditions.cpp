// Measurement conditions of a channel: channel count, frequency, level, speed
// with averaging count, circuit mode and range. Each call is one request; the
// driver holds the settings and judges their values.
#include <vlcr.h>

#include <cstdint>

#include "device/blocks.h"
#include "device/request.h"
#include "export.h"
#include "measure/channel_value.h"

using namespace vlcr;

// Passes a channel's measuring settings to the driver and reads them back, and reads the device's
// channel count. Each function goes through request, directly or by the channel-value templates:
// the id must lead to an open device, required pointers are tested, a zeroed block is filled and
// sent, and outputs are copied last. A failure at one of these steps returns its code and leaves
// the caller's variables as they were.
VLCR_EXPORT std::int64_t LcrGetMaxChannels(std::int16_t Id, std::uint16_t* MaxChannels) noexcept {
    // Nothing is filled in because the count belongs to the device, not to a channel; the block
    // goes out all zero.
    return request<LCR_IOC_GET_MAX_CHANNELS, ChannelCountBlock>(
        Id, {MaxChannels}, [](ChannelCountBlock&) {},
        [&](const ChannelCountBlock& block) { *MaxChannels = block.max_channels; });
}

VLCR_EXPORT std::int64_t LcrSetFrequency(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Frequency) noexcept {
    return set_channel_value<LCR_IOC_SET_FREQUENCY>(Id, ChNo, Frequency);
}

// Also called by the correction value functions and the single measurement,
// through the exported symbol, exactly as an application would call it.
VLCR_EXPORT std::int64_t LcrGetFrequency(std::int16_t Id, std::uint16_t ChNo, std::uint16_t* Frequency) noexcept {
    // An unknown or closed id is reported before a null Frequency, since open_device tests in that
    // order.
    return get_channel_value<LCR_IOC_GET_FREQUENCY>(Id, ChNo, Frequency);
}

VLCR_EXPORT std::int64_t LcrSetLevel(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Level) noexcept {
    return set_channel_value<LCR_IOC_SET_LEVEL>(Id, ChNo, Level);
}

VLCR_EXPORT std::int64_t LcrGetLevel(std::int16_t Id, std::uint16_t ChNo, std::uint16_t* Level) noexcept {
    return get_channel_value<LCR_IOC_GET_LEVEL>(Id, ChNo, Level);
}

VLCR_EXPORT std::int64_t LcrSetSpeed(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Speed,
                                     std::uint32_t AverageCount) noexcept {
    // The averaging count needs 32 bits and a second field, so this pair can't use the 16-bit
    // channel-value block.
    return request<LCR_IOC_SET_SPEED, SpeedBlock>(
        Id, {},
        [&](SpeedBlock& block) {
            block.ch_no = ChNo;
            block.speed = Speed;
            block.average_count = AverageCount; // all 32 bits
        },
        no_output);
}

VLCR_EXPORT std::int64_t LcrGetSpeed(std::int16_t Id, std::uint16_t ChNo, std::uint16_t* Speed,
                                     std::uint32_t* AverageCount) noexcept {
    // Both pointers are required: a caller interested in one value must still supply a variable
    // for the other.
    return request<LCR_IOC_GET_SPEED, SpeedBlock>(
        Id, {Speed, AverageCount}, [&](SpeedBlock& block) { block.ch_no = ChNo; },
        [&](const SpeedBlock& block) {
            *Speed = block.speed;
            *AverageCount = block.average_count;
        });
}

VLCR_EXPORT std::int64_t LcrSetCircuit(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Circuit) noexcept {
    return set_channel_value<LCR_IOC_SET_CIRCUIT>(Id, ChNo, Circuit);
}

VLCR_EXPORT std::int64_t LcrGetCircuit(std::int16_t Id, std::uint16_t ChNo, std::uint16_t* Circuit) noexcept {
    return get_channel_value<LCR_IOC_GET_CIRCUIT>(Id, ChNo, Circuit);
}

VLCR_EXPORT std::int64_t LcrSetRange(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Range) noexcept {
    // The settings that share the channel-value block differ only in request code, and the size
    // check in send can't tell two such codes apart.
    return set_channel_value<LCR_IOC_SET_RANGE>(Id, ChNo, Range);
}

VLCR_EXPORT std::int64_t LcrGetRange(std::int16_t Id, std::uint16_t ChNo, std::uint16_t* Range) noexcept {
    return get_channel_value<LCR_IOC_GET_RANGE>(Id, ChNo, Range);
}
