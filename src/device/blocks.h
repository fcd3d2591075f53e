// The request blocks as the library fills them: plain structs whose size and
// field offsets are checked at compile time against the wire tables. Every
// byte is named (reserved bytes included), so a value-initialised block is
// all zero bytes. Single-precision values are held as their raw bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "wire/protocol.h"

namespace vlcr {

// Checks that a struct matches its wire layout: same size, no padding, and
// each named member at the layout's offset with the layout's width.
#define VLCR_CHECK_BLOCK(Block, layout)                                                                    \
    static_assert(sizeof(Block) == (layout).size, #Block " size");                                        \
    static_assert(std::has_unique_object_representations_v<Block>, #Block " has padding");                \
    static_assert(offsetof(Block, result) == (layout).size - 8, #Block " result offset")
#define VLCR_CHECK_FIELD(Block, layout, member)                                                            \
    static_assert(offsetof(Block, member) == (layout).field(#member).offset, #Block "." #member " offset"); \
    static_assert(sizeof(Block::member) == ::vlcr::wire::width((layout).field(#member).type),              \
                  #Block "." #member " width")

// Open (0x01), close (0x02) and reset (0x03).
struct PidBlock {
    std::int32_t pid;
    std::uint8_t reserved[4];
    std::int64_t result;
};
VLCR_CHECK_BLOCK(PidBlock, wire::pid_block);
VLCR_CHECK_FIELD(PidBlock, wire::pid_block, pid);

// Frequency, level, circuit, range, trigger sync and contact check.
struct ChannelValueBlock {
    std::uint16_t ch_no;
    std::uint16_t value;
    std::uint8_t reserved[4];
    std::int64_t result;
};
VLCR_CHECK_BLOCK(ChannelValueBlock, wire::channel_value_block);
VLCR_CHECK_FIELD(ChannelValueBlock, wire::channel_value_block, ch_no);
VLCR_CHECK_FIELD(ChannelValueBlock, wire::channel_value_block, value);

struct SpeedBlock {
    std::uint16_t ch_no;
    std::uint16_t speed;
    std::uint32_t average_count;
    std::int64_t result;
};
VLCR_CHECK_BLOCK(SpeedBlock, wire::speed_block);
VLCR_CHECK_FIELD(SpeedBlock, wire::speed_block, ch_no);
VLCR_CHECK_FIELD(SpeedBlock, wire::speed_block, speed);
VLCR_CHECK_FIELD(SpeedBlock, wire::speed_block, average_count);

struct ChannelCountBlock {
    std::uint16_t max_channels;
    std::uint8_t reserved[6];
    std::int64_t result;
};
VLCR_CHECK_BLOCK(ChannelCountBlock, wire::channel_count_block);
VLCR_CHECK_FIELD(ChannelCountBlock, wire::channel_count_block, max_channels);

// Run a correction (0x0F; `enable` stays zero), set and get its enable state.
struct CorrectionBlock {
    std::uint16_t ch_no;
    std::uint16_t type;
    std::uint16_t enable;
    std::uint8_t reserved[2];
    std::int64_t result;
};
VLCR_CHECK_BLOCK(CorrectionBlock, wire::correction_block);
VLCR_CHECK_FIELD(CorrectionBlock, wire::correction_block, ch_no);
VLCR_CHECK_FIELD(CorrectionBlock, wire::correction_block, type);
VLCR_CHECK_FIELD(CorrectionBlock, wire::correction_block, enable);

struct CorrectionValueBlock {
    std::uint16_t ch_no;
    std::uint16_t type;
    std::uint32_t value1; // bits of a float
    std::uint32_t value2; // bits of a float
    std::uint16_t format;
    std::uint8_t reserved[2];
    std::int64_t result;
};
VLCR_CHECK_BLOCK(CorrectionValueBlock, wire::correction_value_block);
VLCR_CHECK_FIELD(CorrectionValueBlock, wire::correction_value_block, ch_no);
VLCR_CHECK_FIELD(CorrectionValueBlock, wire::correction_value_block, type);
VLCR_CHECK_FIELD(CorrectionValueBlock, wire::correction_value_block, value1);
VLCR_CHECK_FIELD(CorrectionValueBlock, wire::correction_value_block, value2);
VLCR_CHECK_FIELD(CorrectionValueBlock, wire::correction_value_block, format);

// Start and signal-output delays, in tenths.
struct DelayBlock {
    std::uint16_t ch_no;
    std::uint8_t reserved[2];
    std::uint32_t time;
    std::int64_t result;
};
VLCR_CHECK_BLOCK(DelayBlock, wire::delay_block);
VLCR_CHECK_FIELD(DelayBlock, wire::delay_block, ch_no);
VLCR_CHECK_FIELD(DelayBlock, wire::delay_block, time);

struct MeasureBlock {
    std::uint16_t ch_no;
    std::uint8_t reserved1[2];
    std::uint32_t capacitance; // bits of a float
    std::uint32_t loss;        // bits of a float
    std::int32_t status;
    std::uint8_t reserved2[4];
    std::uint16_t range;
    std::uint8_t reserved3[2];
    std::int64_t result;
};
VLCR_CHECK_BLOCK(MeasureBlock, wire::measure_block);
VLCR_CHECK_FIELD(MeasureBlock, wire::measure_block, ch_no);
VLCR_CHECK_FIELD(MeasureBlock, wire::measure_block, capacitance);
VLCR_CHECK_FIELD(MeasureBlock, wire::measure_block, loss);
VLCR_CHECK_FIELD(MeasureBlock, wire::measure_block, status);
VLCR_CHECK_FIELD(MeasureBlock, wire::measure_block, range);

struct PortIoBlock {
    std::uint16_t operation;
    std::uint16_t address1;
    std::uint32_t address2;
    std::uint32_t value;
    std::uint8_t reserved[4];
    std::int64_t result;
};
VLCR_CHECK_BLOCK(PortIoBlock, wire::port_io_block);
VLCR_CHECK_FIELD(PortIoBlock, wire::port_io_block, operation);
VLCR_CHECK_FIELD(PortIoBlock, wire::port_io_block, address1);
VLCR_CHECK_FIELD(PortIoBlock, wire::port_io_block, address2);
VLCR_CHECK_FIELD(PortIoBlock, wire::port_io_block, value);

struct DeviceInfoBlock {
    std::uint16_t info_type;
    std::uint8_t reserved[2];
    std::uint32_t param1;
    std::uint32_t param2;
    std::uint32_t param3;
    std::int64_t result;
};
VLCR_CHECK_BLOCK(DeviceInfoBlock, wire::device_info_block);
VLCR_CHECK_FIELD(DeviceInfoBlock, wire::device_info_block, info_type);
VLCR_CHECK_FIELD(DeviceInfoBlock, wire::device_info_block, param1);
VLCR_CHECK_FIELD(DeviceInfoBlock, wire::device_info_block, param2);
VLCR_CHECK_FIELD(DeviceInfoBlock, wire::device_info_block, param3);

#undef VLCR_CHECK_BLOCK
#undef VLCR_CHECK_FIELD

} // namespace vlcr
