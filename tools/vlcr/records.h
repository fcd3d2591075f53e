// What the tool writes about devices, settings and readings, as JSON objects
// built with nlohmann-json: the one place that names their fields, shared by
// `measure` (its run record and rows), `list`, `info` and `get`. The fields
// of a reading are described by docs/measurement.schema.json.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings.h"

namespace vlcr::tool {

// Objects keep their fields in the order written, so that output reads the
// same every time.
using Json = nlohmann::ordered_json;

// A single-precision value: the shortest decimal that reads back as the same
// float; null when it is not finite (JSON has no NaN or infinity).
Json json_float(float value);

// ISO 8601 in UTC with microseconds, "2026-12-24T04:44:10.123456Z".
std::string utc_text(std::chrono::system_clock::time_point time);

// A channel's settings under their JSON names (the names of `vlcr set` with
// '_' for '-'); the frequency as its selector and, where its meaning is
// known, in hertz. A setting that could not be read is null.
Json settings_json(const std::vector<SettingRead>& reads);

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
