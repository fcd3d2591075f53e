// The channel settings that `info`, `get` and `set` know, as one table: each
// row names a setting, the library calls that read and write it, and how its
// value is read from the command line and printed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlcr::tool {

// One value as it travels to and from the library: a whole number for the
// selectors and the count, a single-precision number for the delays.
struct SettingValue {
    std::uint32_t number = 0;
    float time = 0;
};

// The values that one getter/setter pair carries: one, or two for
// LcrGetSpeed/LcrSetSpeed (speed and averaging count).
using CallValues = std::array<SettingValue, 2>;

struct SettingCall {
    std::int64_t (*get)(std::int16_t id, std::uint16_t channel, CallValues& values);
    std::int64_t (*set)(std::int16_t id, std::uint16_t channel, const CallValues& values);
    int value_count;
};

struct SettingKind {
    std::string_view expected; // what a valid value looks like, for messages
    std::optional<SettingValue> (*parse)(std::string_view text);
    std::string (*print)(const SettingValue& value);
};

struct Setting {
    std::string_view name;
    std::string_view description;
    const SettingKind* kind;
    const SettingCall* call;
    int slot; // which of the call's values is this setting's
};

// In the order `info` and `get` print them.
std::span<const Setting> settings();
const Setting* find_setting(std::string_view name);

// One setting of a channel as read from the device: its value, or the
// library's code when the read failed (and then `value` means nothing).
struct SettingRead {
    const Setting* setting;
    std::int64_t code;
    SettingValue value;
    // Why the read failed where the library's message for `code` does not say
    // it (a server's SCPI error); empty otherwise.
    std::string message = {};
};

// Every setting of one channel, in table order, each library call made once
// (speed and average share one).
std::vector<SettingRead> read_settings(std::int16_t id, std::uint16_t channel);

} // namespace vlcr::tool
