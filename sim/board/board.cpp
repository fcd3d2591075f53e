// The board's answers, request by request. Plain settings are rows of a
// table (request pair, member, largest value, result code); the rest are
// small handlers. Checks go channel first, then each value in block order,
// then the frequency, then the contact check.
#include "board.h"

#include <algorithm>
#include <cstring>
#include <numbers>
#include <string_view>

#include "measurement.h"
#include "vlcr.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

using std::string_view;

// A 16-bit channel setting carried in the channel-value block.
struct ValueSetting {
    // These are the request names that dispatch compares; whichever of the two matches decides
    // between writing and reading.
    string_view set;
    string_view get;
    // A pointer to member lets one handler serve a different field of ChannelState for each row.
    std::uint16_t ChannelState::*member;
    // The limit is inclusive, which is why the rows for table indexes give size() - 1: a table of
    // 10 entries allows 0 to 9.
    std::uint16_t max;
    std::int64_t out_of_range;
    // The values that cannot be set while the contact check is on.
    bool (*blocked_by_contact_check)(std::uint16_t value);
};

// Rows without a restriction point here, so the handler can call the function without testing for
// null.
constexpr bool never(std::uint16_t) { return false; }
// A fixed range would keep the board from finding an open contact.
constexpr bool fixed_range(std::uint16_t value) { return value != range_auto; }

constexpr ValueSetting value_settings[] = {
    {"LCR_IOC_SET_FREQUENCY", "LCR_IOC_GET_FREQUENCY", &ChannelState::frequency, frequency_hz.size() - 1,
     LCR_E_FREQUENCY, never},
    {"LCR_IOC_SET_LEVEL", "LCR_IOC_GET_LEVEL", &ChannelState::level, level_volts.size() - 1, LCR_E_LEVEL, never},
    {"LCR_IOC_SET_CIRCUIT", "LCR_IOC_GET_CIRCUIT", &ChannelState::circuit, max_circuit, LCR_E_CIRCUIT, never},
    {"LCR_IOC_SET_RANGE", "LCR_IOC_GET_RANGE", &ChannelState::range, max_range, LCR_E_RANGE, fixed_range},
    {"LCR_IOC_SET_TRIGGER_SYNC_ENABLE", "LCR_IOC_GET_TRIGGER_SYNC_ENABLE", &ChannelState::trigger_sync, 1,
     LCR_E_ENABLE, never},
    {"LCR_IOC_SET_CONTACT_CHECK", "LCR_IOC_GET_CONTACT_CHECK", &ChannelState::contact_check, 1,
     LCR_E_CONTACT_CHECK, never},
};

// A delay carried in the delay block, in tenths of a millisecond.
struct DelaySetting {
    string_view set;
    string_view get;
    std::uint32_t ChannelState::*member;
};
// Both delays share the limit max_delay_tenths, tested in serve_delay, so a row carries no maximum
// or result code of its own.
constexpr DelaySetting delay_settings[] = {
    {"LCR_IOC_SET_START_DELAY", "LCR_IOC_GET_START_DELAY", &ChannelState::start_delay},
    {"LCR_IOC_SET_SIGNAL_OUTPUT_DELAY", "LCR_IOC_GET_SIGNAL_OUTPUT_DELAY", &ChannelState::signal_output_delay},
};

// Widths of the register operations, by operation code.
constexpr std::uint32_t port_widths[] = {1, 2, 4, 1, 2, 4};

// What a handler needs for one request. When serve builds it, state and block refer to working
// copies, so a handler may change them freely before it fails. The members are references and must
// not outlive that call.
struct Context {
    const Board& board;
    const DeviceConfig& config;
    BoardState& state;
    wire::Block& block;
    Served& served;
};

// The channel named by the block's `ch_no`, or null for one the board lacks.
ChannelState* channel_of(Context& c) {
    const auto ch = c.block.get("ch_no");
    // Channels count from zero: with 4 channels, 0 to 3 are accepted and 4 gives null.
    return ch < c.config.channels ? &c.state.channel[ch] : nullptr;
}

std::int64_t serve_value_setting(Context& c, const ValueSetting& setting, bool is_set) {
    ChannelState* channel = channel_of(c);
    if (channel == nullptr) return LCR_E_CHANNEL;
    if (!is_set) {
        c.block.set("value", channel->*setting.member);
        return LCR_OK;
    }
    const auto value = static_cast<std::uint16_t>(c.block.get("value"));
    if (value > setting.max) return setting.out_of_range;
    // The test looks at the new value, not the stored one, so going back to range_auto is still
    // allowed while the contact check is on. It follows the limit test, so a value that is too
    // large gets its own code.
    if (channel->contact_check != 0 && setting.blocked_by_contact_check(value)) return LCR_E_CONTACT_CHECK_ENABLED;
    channel->*setting.member = value;
    return LCR_OK;
}

std::int64_t serve_delay(Context& c, const DelaySetting& setting, bool is_set) {
    ChannelState* channel = channel_of(c);
    if (channel == nullptr) return LCR_E_CHANNEL;
    if (!is_set) {
        c.block.set("time", channel->*setting.member);
        return LCR_OK;
    }
    // Read as an unsigned 32-bit number, -1 is 4294967295, so one upper bound covers both ends.
    const auto tenths = static_cast<std::uint32_t>(c.block.get("time"));
    if (tenths > max_delay_tenths) return LCR_E_TIME; // negative delays arrive as huge counts
    channel->*setting.member = tenths;
    return LCR_OK;
}

// Speed and average count travel in one request and are both tested before either is stored. If
// both are bad, the caller gets LCR_E_SPEED.
std::int64_t serve_speed(Context& c, bool is_set) {
    ChannelState* channel = channel_of(c);
    if (channel == nullptr) return LCR_E_CHANNEL;
    if (!is_set) {
        c.block.set("speed", channel->speed);
        c.block.set("average_count", channel->average_count);
        return LCR_OK;
    }
    const auto speed = c.block.get("speed");
    const auto average = c.block.get("average_count");
    if (speed >= speeds.size()) return LCR_E_SPEED;
    // At least one reading must be averaged, since serve_measure multiplies the reading time by
    // this count.
    if (average < 1 || average > max_average_count) return LCR_E_AVERAGE_COUNT;
    channel->speed = static_cast<std::uint16_t>(speed);
    channel->average_count = static_cast<std::uint32_t>(average);
    return LCR_OK;
}

// Checks shared by the correction requests; the channel on success.
std::int64_t correction_target(Context& c, ChannelState*& channel) {
    // The channel is filled in before the type is tested, so it can be non-null on failure;
    // callers go by the result code. On success the type is a valid index into corrections and
    // correction_enable.
    channel = channel_of(c);
    if (channel == nullptr) return LCR_E_CHANNEL;
    if (c.block.get("type") >= correction_types) return LCR_E_TYPE;
    return LCR_OK;
}

// Simulates taking a correction: computes what the fixture would show at the channel's present
// frequency and stores it in the slot for that type and frequency. Other frequencies keep their
// data.
std::int64_t serve_correction_run(Context& c) {
    ChannelState* channel = nullptr;
    if (const auto rc = correction_target(c, channel); rc != LCR_OK) return rc;
    // The frequency is the second index into corrections, which has slots for the first
    // correction_frequencies entries, so a later frequency has to be refused here.
    if (channel->frequency >= correction_frequencies) return LCR_E_FREQUENCY;
    // Open and short corrections need open or shorted terminals, which the
    // contact check would take for a missing part.
    if (channel->contact_check != 0) return LCR_E_CONTACT_CHECK_ENABLED;
    const auto type = static_cast<std::uint16_t>(c.block.get("type"));
    const auto ch = c.block.get("ch_no");
    const Part& part = c.config.parts[ch];
    const double hz = frequency_hz[channel->frequency];
    // Angular frequency in radians per second: 1000 Hz gives about 6283.
    const double w = 2.0 * std::numbers::pi * hz;
    CorrectionData& data = channel->corrections[type][channel->frequency];
    switch (type) {
    case correction_open: // what the fixture shows with nothing in it
        // An empty fixture is a pure capacitance, whose admittance is w * C: 10 pF at 1000 Hz
        // gives about 6.28e-8 siemens. The helper takes an impedance, hence the reciprocal, but
        // the result is kept as an admittance.
        data = correction_from_impedance(reciprocal({0.0, w * part.open_capacitance}), format_admittance);
        break;
    case correction_short: // what it shows with its terminals shorted
        // Resistance in series with w * L: 1 microhenry at 1000 Hz adds about 6.28 milliohms of
        // reactance.
        data = correction_from_impedance({part.short_resistance, w * part.short_inductance}, format_impedance);
        break;
    default: // the load standard: the part on the terminals, as measured
        data = correction_from_impedance(reciprocal(terminal_admittance(part, hz)), format_impedance);
        break;
    }
    // Taking a correction also switches it on. The switch belongs to the type, not to one
    // frequency, so it covers the type's other slots too.
    channel->correction_enable[type] = 1;
    return LCR_OK;
}

std::int64_t serve_correction_enable(Context& c, bool is_set) {
    ChannelState* channel = nullptr;
    if (const auto rc = correction_target(c, channel); rc != LCR_OK) return rc;
    const auto type = c.block.get("type");
    if (!is_set) {
        c.block.set("enable", channel->correction_enable[type]);
        return LCR_OK;
    }
    const auto enable = c.block.get("enable");
    if (enable > 1) return LCR_E_ENABLE;
    channel->correction_enable[type] = static_cast<std::uint16_t>(enable);
    return LCR_OK;
}

// Reads or writes the slot for the channel's present frequency, so a caller who wants another slot
// sets the frequency first. Writing data leaves the enable switch as it was.
std::int64_t serve_correction_value(Context& c, bool is_set) {
    ChannelState* channel = nullptr;
    if (const auto rc = correction_target(c, channel); rc != LCR_OK) return rc;
    const auto format = static_cast<std::uint16_t>(c.block.get("format"));
    if (format > max_format) return LCR_E_FORMAT;
    if (channel->frequency >= correction_frequencies) return LCR_E_FREQUENCY;
    CorrectionData& data = channel->corrections[c.block.get("type")][channel->frequency];
    if (is_set) {
        // The format is stored beside the two raw values, so that a later read can convert them.
        data = {static_cast<std::uint32_t>(c.block.get("value1")), static_cast<std::uint32_t>(c.block.get("value2")),
                format, 0};
        return LCR_OK;
    }
    // A read may ask for another format than the stored one; the conversion gives a copy and the
    // slot keeps its own format.
    const CorrectionData shown = correction_in_format(data, format);
    c.block.set("value1", shown.value1);
    c.block.set("value2", shown.value2);
    return LCR_OK;
}

std::int64_t serve_measure(Context& c) {
    ChannelState* channel = channel_of(c);
    if (channel == nullptr) return LCR_E_CHANNEL;
    const auto ch = static_cast<std::uint16_t>(c.block.get("ch_no"));
    // The reading is given the count from before this measurement, and the count then goes up, so
    // successive readings of a channel are made with successive numbers.
    const Reading reading = measure(c.config.parts[ch], *channel, c.config.seed, ch, channel->measurements);
    ++channel->measurements;
    c.block.set_float("capacitance", reading.capacitance);
    c.block.set_float("loss", reading.loss);
    c.block.set("status", static_cast<std::uint32_t>(reading.status));
    c.block.set("range", reading.range);
    // The delay is in tenths of a millisecond. With a delay of 15, 2 ms per reading and 4 readings
    // this is 1.5 + 8 = 9.5 ms, reported as 9500 microseconds.
    const double ms =
        channel->start_delay / 10.0 + speeds[channel->speed].reading_ms * static_cast<double>(channel->average_count);
    c.served.busy = std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000.0));
    return LCR_OK;
}

// Reads or writes 1, 2 or 4 bytes of a register bank. The operation is tested before it is used as
// an index into the widths; codes from port_out_b upwards are writes.
std::int64_t serve_port_io(Context& c) {
    const auto operation = c.block.get("operation");
    if (operation >= std::size(port_widths)) return LCR_E_MODE;
    const std::uint32_t width = port_widths[operation];
    const bool is_write = operation >= wire::port_out_b;
    const auto bank = c.block.get("address1");
    const auto offset = c.block.get("address2");
    // The whole access must lie inside the bank, so a 4-byte one has to start at least 4 bytes
    // before the end.
    if (bank > register_bank_user || offset + width > register_bank_size) return LCR_E_UNSUPPORTED;
    if (is_write && bank == register_bank_id) return LCR_E_UNSUPPORTED; // read-only
    // Starting from zero clears the bytes a narrow read does not fill: a one-byte read of 0xAB
    // returns 0x000000AB.
    std::uint32_t value = 0;
    if (is_write) {
        // A narrow write takes the low bytes: 0x1234 with width 1 stores 0x34.
        value = static_cast<std::uint32_t>(c.block.get("value"));
        std::memcpy(c.state.user_registers.data() + offset, &value, width); // little-endian, as the bus
    } else {
        const std::uint8_t* registers =
            bank == register_bank_user ? c.state.user_registers.data() : c.board.id_registers().data();
        std::memcpy(&value, registers + offset, width);
        c.block.set("value", value);
    }
    return LCR_OK;
}

std::int64_t serve_device_info(Context& c) {
    // Outputs that an information type does not fill are returned as zero.
    std::uint32_t params[3] = {};
    switch (c.block.get("info_type")) {
    case info_identity:
        params[0] = c.config.device_id;
        params[1] = c.config.board_id;
        params[2] = c.config.channels;
        break;
    case info_firmware:
        params[0] = firmware_version;
        params[1] = 1;
        break;
    case info_channel: {
        // For this type param1 is an input as well as an output, so it is read here before the
        // results overwrite it.
        const auto ch = c.block.get("param1");
        if (ch >= c.config.channels) return LCR_E_CHANNEL;
        const ChannelState& channel = c.state.channel[ch];
        params[0] = static_cast<std::uint32_t>(ch);
        params[1] = static_cast<std::uint32_t>(frequency_hz[channel.frequency]);
        // Volts become whole millivolts. Adding 0.5 before the cast rounds to nearest, so a
        // product of 499.9999 gives 500 and not 499.
        params[2] = static_cast<std::uint32_t>(level_volts[channel.level] * 1000.0 + 0.5);
        break;
    }
    case info_usage:
        params[0] = static_cast<std::uint32_t>(c.state.holder_pid);
        // The usage count is the sum over the configured channels.
        for (std::uint16_t ch = 0; ch < c.config.channels; ++ch) params[1] += c.state.channel[ch].measurements;
        break;
    default:
        return LCR_E_INFO_TYPE;
    }
    c.block.set("param1", params[0]);
    c.block.set("param2", params[1]);
    c.block.set("param3", params[2]);
    return LCR_OK;
}

// Finds the handler by request name, trying the two tables first and then the single names. A name
// found nowhere is answered with LCR_E_UNSUPPORTED.
std::int64_t dispatch(Context& c, string_view name) {
    for (const auto& s : value_settings)
        if (name == s.set || name == s.get) return serve_value_setting(c, s, name == s.set);
    for (const auto& s : delay_settings)
        if (name == s.set || name == s.get) return serve_delay(c, s, name == s.set);
    if (name == "LCR_IOC_OPEN") {
        c.state.holder_pid = static_cast<std::int32_t>(c.block.get("pid"));
        return LCR_OK;
    }
    if (name == "LCR_IOC_CLOSE") {
        c.state.holder_pid = 0;
        return LCR_OK;
    }
    if (name == "LCR_IOC_RESET") {
        // A reset replaces the whole state, including corrections, measurement counts and user
        // registers. The holder is set aside first, because the process that opened the device
        // still has it open.
        const auto holder = c.state.holder_pid;
        c.state = c.board.defaults();
        c.state.holder_pid = holder;
        return LCR_OK;
    }
    if (name == "LCR_IOC_GET_MAX_CHANNELS") {
        c.block.set("max_channels", c.config.channels);
        return LCR_OK;
    }
    if (name == "LCR_IOC_SET_SPEED" || name == "LCR_IOC_GET_SPEED") return serve_speed(c, name == "LCR_IOC_SET_SPEED");
    if (name == "LCR_IOC_CORRECTION") return serve_correction_run(c);
    if (name == "LCR_IOC_SET_CORRECTION_ENABLE" || name == "LCR_IOC_GET_CORRECTION_ENABLE")
        return serve_correction_enable(c, name == "LCR_IOC_SET_CORRECTION_ENABLE");
    if (name == "LCR_IOC_SET_CORRECTION_VALUE" || name == "LCR_IOC_GET_CORRECTION_VALUE")
        return serve_correction_value(c, name == "LCR_IOC_SET_CORRECTION_VALUE");
    if (name == "LCR_IOC_SINGLE_C_MEASURE") return serve_measure(c);
    if (name == "LCR_IOC_PORT_IO") return serve_port_io(c);
    if (name == "LCR_IOC_GET_CURRENT_DEVICE_INFO") return serve_device_info(c);
    return LCR_E_UNSUPPORTED;
}

} // namespace

Board::Board(DeviceConfig config) : config_(std::move(config)) {
    // Handlers index parts by channel number, so there must be at least one part per channel;
    // missing ones are default-made.
    if (config_.parts.size() < config_.channels) config_.parts.resize(config_.channels);
    const std::uint16_t channels = config_.channels;
    // Layout of the read-only bank by byte offset: device id at 0, channel count at 2, board id at
    // 4, firmware version at 8. A two-byte port read at offset 2 therefore returns the channel
    // count.
    std::memcpy(id_registers_.data() + 0, &config_.device_id, 2);
    std::memcpy(id_registers_.data() + 2, &channels, 2);
    std::memcpy(id_registers_.data() + 4, &config_.board_id, 4);
    std::memcpy(id_registers_.data() + 8, &firmware_version, 4);
}

BoardState Board::defaults() const {
    BoardState state;
    state.channels = config_.channels;
    // No correction data: each type holds zero in its own quantity, so an
    // enabled correction without data takes nothing off.
    for (auto& channel : state.channel)
        for (auto& data : channel.corrections[correction_open]) data.format = format_admittance;
    return state;
}

// The working copy of a block below holds the largest one.
constexpr std::size_t largest_block = 32;
// serve copies a block's full layout size into the scratch array, so a larger request must fail to
// compile until largest_block is raised.
static_assert(std::ranges::all_of(wire::requests, [](const wire::Request& r) { return r.layout->size <= largest_block; }));

// Answers one request. The bytes must hold at least the layout's size, as that much is copied in
// and, on success, back out.
Served Board::serve(const wire::Request& request, std::span<std::uint8_t> bytes, BoardState& state) const {
    // A state that does not fit this board's channel count is replaced by the defaults. This
    // happens before the working copy is made, so it stays even if the request is then refused.
    if (!state.fits(config_.channels)) state = defaults();
    wire::Block block(*request.layout, bytes);
    Served served;
    // Work on a copy, so that a refused request leaves the state and the
    // block's outputs as they were.
    BoardState working = state;
    std::array<std::uint8_t, largest_block> scratch{};
    std::memcpy(scratch.data(), bytes.data(), request.layout->size);
    wire::Block scratch_block(*request.layout, std::span(scratch.data(), request.layout->size));
    Context c{*this, config_, working, scratch_block, served};
    served.result = dispatch(c, request.name);
    if (served.result == LCR_OK) {
        state = working;
        // The outputs are copied back before set_result below; the other way round, the scratch
        // copy would overwrite the result.
        std::memcpy(bytes.data(), scratch.data(), request.layout->size);
    } else {
        // A refused request takes no measuring time, whatever a handler had put there.
        served.busy = {};
    }
    block.set_result(served.result);
    return served;
}

} // namespace vlcr::sim
