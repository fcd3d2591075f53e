// What the tool writes about devices, settings and readings, as JSON objects
// built with nlohmann-json: the one place that names their fields, shared by
// `measure` (its run record and rows), `list`, `info` and `get`. The fields
// of a reading are described by docs/measurement.schema.json.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_meaning.h"
#include "settings.h"

namespace vlcr::tool {

// Objects keep their fields in the order written, so that output reads the
// same every time.
using Json = nlohmann::ordered_json;

// The text of a JSON value, compact or indented by `indent`. Bytes that are
// not UTF-8 (a configuration written in Latin-1, say) are written as U+FFFD
// rather than refused, so that no record is lost to one odd name.
std::string json_text(const Json& value, int indent = -1);

// A single-precision value: the shortest decimal that reads back as the same
// float; null when it is not finite (JSON has no NaN or infinity).
Json json_float(float value);

// ISO 8601 in UTC with microseconds, "2026-12-24T04:44:10.123456Z".
std::string utc_text(std::chrono::system_clock::time_point time);

// The frequency of a selector in hertz: from the board's description, else
// for the two selectors whose meaning the library defines; none otherwise.
std::optional<double> frequency_hz(const BoardMeaning& meaning, std::uint16_t selector);

// A channel's settings under their JSON names (the names of `vlcr set` with
// '_' for '-'), each the value the library returns (a selector, a count, a
// delay in the board's unit), and beside it what the board's description
// gives it, with the unit in the name: frequency_hz, level_v (or level_a),
// speed_s and speed_name, circuit_name, range_name or range_low_ohm and
// range_high_ohm, start_delay_ms (in the description's delay unit). A
// setting that could not be read is null.
Json settings_json(const std::vector<SettingRead>& reads, const BoardMeaning& meaning);

// One channel: {"channel": N, "settings": {...}}, with `corrections` also
// the state of each correction type the driver knows ({"type", "name" where
// the description names it, "enabled"}, asked from type 0 up until the driver
// refuses a type). A setting that could
// not be read is null, and listed under "unread" with its code and message.
struct ChannelRecord {
    Json json;
    bool all_read;
};
ChannelRecord channel_json(std::int16_t id, std::uint16_t channel, const BoardMeaning& meaning, bool corrections);

// The result of reading one correction type's enable (LcrGetCorrectionEnable,
// or the same through a server) and the enable read.
using CorrectionRead = std::function<std::int64_t(std::uint16_t type, std::uint16_t& enable)>;

// The same record from settings and correction states read elsewhere
// (through a server): the corrections are left out when `corrections` is
// null.
ChannelRecord channel_record(std::uint16_t channel, const std::vector<SettingRead>& reads, const BoardMeaning& meaning,
                             const CorrectionRead* corrections);

// What the board says of itself in the device information that its
// description names (`which`: its identity or firmware line): the text
// ("DeviceID 1, BoardID 0x10"), or the code of the failed read; neither where
// no description names it, and then nothing is asked of the board.
struct BoardInformation {
    std::optional<std::string> text;
    std::int64_t code = 0;
};
BoardInformation read_information(std::int16_t id, const std::optional<vlcr::board::Information>& which);

// A device's identity: name, kind, the description that gives its selectors
// a meaning (its file, or null), id, channel count (null when unknown), and
// as identity and firmware what the board answers in the device information
// that the description names (null where none names it; with
// identity_error_code or firmware_error_code when the board refused). A
// device reached through a server has no id here (null), and its identity
// and firmware are not asked.
Json device_json(std::string_view name, std::optional<std::int16_t> id, const BoardMeaning& meaning,
                 std::optional<std::uint16_t> channels);

// The library in use: the file it was loaded from, the version its name
// carries ("1.0" for libvlcr.so.1.0) and the tool's own version.
Json library_json();

// One reading, or one failed reading (error_code non-zero, its values null).
struct Reading {
    std::uint64_t round = 0; // from 1; one reading per measured channel a round
    std::string device;
    std::uint16_t channel = 0;
    std::chrono::system_clock::time_point time; // when the reading returned
    double elapsed_s = 0;                       // since the run began, monotonic
    std::optional<std::uint16_t> frequency_selector; // none when it could not be read
    std::optional<double> frequency_hz;              // none where its meaning is unknown
    float capacitance_f = 0;
    float loss = 0;
    std::int32_t status = 0;
    std::int64_t error_code = 0;
    std::string error_message; // empty for a reading
};

Json reading_json(const Reading& reading);

} // namespace vlcr::tool
