// The table of channel settings, with the library calls behind each one and
// the readers and printers of their values.
#include "settings.h"

#include <algorithm>

#include <fmt/format.h>
#include <vlcr.hpp>

#include "values.h"

namespace vlcr::tool {
namespace {

// ---- the library calls -------------------------------------------------

using Get16 = std::int64_t (*)(std::int16_t, std::uint16_t, std::uint16_t*) noexcept;
using Set16 = std::int64_t (*)(std::int16_t, std::uint16_t, std::uint16_t) noexcept;
using GetTime = std::int64_t (*)(std::int16_t, std::uint16_t, float*) noexcept;
using SetTime = std::int64_t (*)(std::int16_t, std::uint16_t, float) noexcept;

// The library functions are template arguments, so the lambdas capture nothing and can be stored
// as plain function pointers. Each get and set pair yields one constant object, whose address
// identifies the call.
template <Get16 get, Set16 set>
constexpr SettingCall selector_call{
    [](std::int16_t id, std::uint16_t channel, CallValues& values) {
        // The library writes 16 bits while the number field is wider, so a local takes the result.
        // The value is stored whatever the code; callers must test the code before using it.
        std::uint16_t value = 0;
        const std::int64_t code = get(id, channel, &value);
        values[0].number = value;
        return code;
    },
    [](std::int16_t id, std::uint16_t channel, const CallValues& values) {
        // The cast loses nothing for values from selector_kind, whose parser stops at 65535.
        return set(id, channel, static_cast<std::uint16_t>(values[0].number));
    },
    1};

// Delays use the time field; the number field of the slot is left alone.
template <GetTime get, SetTime set>
constexpr SettingCall delay_call{
    [](std::int16_t id, std::uint16_t channel, CallValues& values) { return get(id, channel, &values[0].time); },
    [](std::int16_t id, std::uint16_t channel, const CallValues& values) { return set(id, channel, values[0].time); },
    1};

// Speed is slot 0 and the averaging count slot 1. The setter always sends both, so a caller
// changing one must first fill the other with its current value.
constexpr SettingCall speed_call{
    [](std::int16_t id, std::uint16_t channel, CallValues& values) {
        std::uint16_t speed = 0;
        std::uint32_t average = 0;
        const std::int64_t code = LcrGetSpeed(id, channel, &speed, &average);
        values[0].number = speed;
        values[1].number = average;
        return code;
    },
    [](std::int16_t id, std::uint16_t channel, const CallValues& values) {
        return LcrSetSpeed(id, channel, static_cast<std::uint16_t>(values[0].number), values[1].number);
    },
    2};

// These are references, not copies: settings that share a call are found by its address, and a
// copy would have an address of its own.
constexpr auto& frequency_call = selector_call<LcrGetFrequency, LcrSetFrequency>;
constexpr auto& level_call = selector_call<LcrGetLevel, LcrSetLevel>;
constexpr auto& circuit_call = selector_call<LcrGetCircuit, LcrSetCircuit>;
constexpr auto& range_call = selector_call<LcrGetRange, LcrSetRange>;
constexpr auto& trigger_sync_call = selector_call<LcrGetTriggerSyncEnable, LcrSetTriggerSyncEnable>;
constexpr auto& contact_check_call = selector_call<LcrGetContactCheck, LcrSetContactCheck>;
constexpr auto& start_delay_call = delay_call<LcrGetStartDelay, LcrSetStartDelay>;
constexpr auto& output_delay_call = delay_call<LcrGetSignalOutputDelay, LcrSetSignalOutputDelay>;

// ---- values --------------------------------------------------------------

constexpr SettingKind frequency_kind{
    "120Hz, 1kHz or a selector number from 0 to 65535",
    [](std::string_view text) -> std::optional<SettingValue> {
        // A refused text gives nullopt, which lets the caller try the board's description before
        // reporting an error.
        const auto selector = parse_frequency(text);
        if (!selector) return std::nullopt;
        return SettingValue{*selector, 0};
    },
    [](const SettingValue& value) { return frequency_text(static_cast<std::uint16_t>(value.number)); }};

constexpr SettingKind selector_kind{
    "a whole number from 0 to 65535",
    [](std::string_view text) -> std::optional<SettingValue> {
        // The limit makes the later narrowing to 16 bits exact: 65535 passes, 65536 is refused.
        const auto number = parse_unsigned(text, 0xFFFF);
        if (!number) return std::nullopt;
        return SettingValue{static_cast<std::uint32_t>(*number), 0};
    },
    [](const SettingValue& value) { return fmt::format("{}", value.number); }};

constexpr SettingKind count_kind{
    "a whole number from 0 to 4294967295",
    [](std::string_view text) -> std::optional<SettingValue> {
        // The averaging count is a 32-bit argument of LcrSetSpeed, hence the wider limit than for
        // selectors.
        const auto number = parse_unsigned(text, 0xFFFFFFFF);
        if (!number) return std::nullopt;
        return SettingValue{static_cast<std::uint32_t>(*number), 0};
    },
    [](const SettingValue& value) { return fmt::format("{}", value.number); }};

// Delays mean what they mean in vlcr.hpp and the Python layer: 0.7 is 7 tenths.
constexpr SettingKind delay_kind{
    vlcr::Delay::expected,
    [](std::string_view text) -> std::optional<SettingValue> {
        // Only the time is filled; number stays 0 and has no meaning for a delay. Printing goes
        // back through Delay, so what is read is shown in the same notation.
        const auto delay = vlcr::Delay::from_text(text);
        if (!delay) return std::nullopt;
        return SettingValue{0, delay->time()};
    },
    [](const SettingValue& value) { return vlcr::Delay::from_reading(value.time).text(); }};

// ---- the table -------------------------------------------------------------

constexpr Setting setting_table[] = {
    {"frequency", "measurement frequency (0 = 120Hz, 1 = 1kHz)", &frequency_kind, &frequency_call, 0},
    {"level", "measurement signal level selector", &selector_kind, &level_call, 0},
    {"speed", "measurement speed selector", &selector_kind, &speed_call, 0},
    {"average", "averaging count", &count_kind, &speed_call, 1},
    {"circuit", "equivalent-circuit mode selector", &selector_kind, &circuit_call, 0},
    {"range", "measurement range selector", &selector_kind, &range_call, 0},
    {"start-delay", "start delay, in the board's unit, resolution 0.1", &delay_kind, &start_delay_call, 0},
    {"output-delay", "signal output delay, in the board's unit, resolution 0.1", &delay_kind, &output_delay_call,
     0},
    {"trigger-sync", "trigger synchronisation (0 off, 1 on)", &selector_kind, &trigger_sync_call, 0},
    {"contact-check", "contact check setting", &selector_kind, &contact_check_call, 0},
};

} // namespace

// A view of a constant table that lives as long as the program, so pointers to its entries stay
// valid. Its order is also the order in which settings are printed.
std::span<const Setting> settings() { return setting_table; }

// Returns one entry per setting in table order. The calls already made are remembered by address,
// so ten settings need nine library calls, and speed and average come from the same reading.
std::vector<SettingRead> read_settings(std::int16_t id, std::uint16_t channel) {
    struct Call {
        const SettingCall* call;
        std::int64_t code;
        CallValues values;
    };
    std::vector<Call> calls;
    std::vector<SettingRead> reads;
    for (const auto& setting : setting_table) {
        auto made = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.call == setting.call; });
        if (made == calls.end()) {
            Call fresh{setting.call, 0, {}};
            // A failed call is remembered with its code like any other and is not repeated; each
            // setting it serves then carries that code, and the remaining calls still run.
            fresh.code = setting.call->get(id, channel, fresh.values);
            // Inserting may move the vector's elements, so the iterator is taken from the
            // insertion itself.
            made = calls.insert(calls.end(), fresh);
        }
        reads.push_back({&setting, made->code, made->values[static_cast<std::size_t>(setting.slot)]});
    }
    return reads;
}

// The match is exact, including case. The result points into the table, so equal pointers mean the
// same setting; an unknown name gives nullptr, which the caller must check.
const Setting* find_setting(std::string_view name) {
    for (const auto& setting : setting_table)
        if (setting.name == name) return &setting;
    return nullptr;
}

} // namespace vlcr::tool
