// The JSON objects of devices, settings and readings.
#include "records.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <dlfcn.h>

#include <fmt/format.h>
#include <vlcr.h>

#include "errors.h"
#include "values.h"

namespace vlcr::tool {

std::string json_text(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json json_float(float value) {
    if (!std::isfinite(value)) return nullptr;
    // Through its shortest text, so that 2.2e-09f is written 2.2e-09, not
    // as the digits of the double it widens to.
    return std::strtod(float_text(value).c_str(), nullptr);
}

std::string utc_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor, not duration_cast, so that a time before 1970 also leaves a remainder from 0 to
    // 999999: -0.25 s becomes -1 s and 750000 microseconds, where rounding towards zero would
    // leave a negative count.
    const auto seconds = floor<std::chrono::seconds>(time);
    // Anything finer than a microsecond is cut off, not rounded, so the fraction cannot reach a
    // full second.
    const auto micros = duration_cast<microseconds>(time - seconds).count();
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm utc{};
    // The _r form fills the caller's struct instead of one shared by the whole process.
    gmtime_r(&whole, &utc);
    // tm counts years from 1900 and months from 0, so 126 and 11 are written as 2026-12.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

std::optional<double> frequency_hz(const BoardMeaning& meaning, std::uint16_t selector) {
    // An entry that has no quantity counts as no answer too, and the library's own meaning of the
    // selector is tried next.
    if (const auto* entry = meaning.entry("frequency", selector); entry != nullptr && entry->quantity)
        return entry->quantity->value;
    return frequency_hertz(selector);
}

namespace {

std::string lowered(std::string_view text) {
    std::string low(text);
    // tolower is defined only for unsigned char values and EOF, so a negative char, such as a byte
    // of a UTF-8 sequence, has to be converted first.
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low;
}

// The physical values that the description gives a selector, beside it.
void add_meaning(Json& object, const std::string& name, const board::Entry& entry) {
    // The unit becomes part of the key: "level" with base unit "V" is written as level_v.
    if (entry.quantity) object[name + "_" + lowered(entry.quantity->base_unit)] = entry.quantity->value;
    if (!entry.name.empty()) object[name + "_name"] = entry.name;
    // One known bound is enough to write both keys, the other then being null, so that a reader
    // finds the two together or not at all.
    if (entry.setting == board::Setting::range && (entry.low || entry.high)) {
        object["range_low_ohm"] = entry.low ? Json(entry.low->value) : Json();
        object["range_high_ohm"] = entry.high ? Json(entry.high->value) : Json();
    }
}

} // namespace

Json settings_json(const std::vector<SettingRead>& reads, const BoardMeaning& meaning) {
    Json object = Json::object();
    for (const auto& read : reads) {
        std::string name(read.setting->name);
        for (char& c : name)
            if (c == '-') c = '_';
        const bool ok = read.code == LCR_OK;
        const bool delay = read.setting->name.ends_with("delay");
        // Frequency does not go through the general path: it has no plain "frequency" key, and
        // both of its keys are written even when the read failed, as null.
        if (read.setting->name == "frequency") {
            const auto selector = static_cast<std::uint16_t>(read.value.number);
            object["frequency_selector"] = ok ? Json(selector) : Json();
            // Can be empty after a good read as well, when neither the description nor the library
            // gives the selector a meaning.
            const auto hertz = ok ? frequency_hz(meaning, selector) : std::nullopt;
            object["frequency_hz"] = hertz ? Json(*hertz) : Json();
            continue;
        }
        if (!ok) {
            object[name] = nullptr;
        } else if (delay) {
            object[name] = json_float(read.value.time);
            // The value is already in the description's unit: say which.
            if (meaning.description && !meaning.description->delay_unit.empty())
                object[name + "_" + lowered(meaning.description->delay_unit)] = json_float(read.value.time);
        } else {
            object[name] = read.value.number;
            // Without an entry for this value the raw number stands alone.
            if (const auto* entry = meaning.entry(read.setting->name, read.value.number)) add_meaning(object, name, *entry);
        }
    }
    return object;
}

namespace {

Json corrections_json(const CorrectionRead& read, const BoardMeaning& meaning) {
    Json list = Json::array();
    // The driver's refusal normally ends the list; the bound of 16 ends it for a driver that
    // accepts any type. If type 3 is refused, types 0 to 2 are listed.
    for (std::uint16_t type = 0; type < 16; ++type) {
        std::uint16_t enable = 0;
        const std::int64_t code = read(type, enable);
        // This code means that there are no more types, so it leaves no trace in the list. Any
        // other failure below is recorded as the last entry, and the types after it are not asked.
        if (code == LCR_E_TYPE) break;
        Json correction = {{"type", type}};
        if (const auto* entry = meaning.entry("correction", type)) correction["name"] = entry->name;
        if (code != LCR_OK) {
            correction["enabled"] = nullptr;
            correction["error_code"] = code;
            list.push_back(correction);
            break;
        }
        correction["enabled"] = enable;
        list.push_back(correction);
    }
    return list;
}

} // namespace

ChannelRecord channel_record(std::uint16_t channel, const std::vector<SettingRead>& reads, const BoardMeaning& meaning,
                             const CorrectionRead* corrections) {
    // all_read starts out true and is cleared below if a setting carries an error code. A failed
    // correction does not clear it.
    ChannelRecord record{{{"channel", channel}, {"settings", settings_json(reads, meaning)}}, true};
    Json unread = Json::array();
    for (const auto& read : reads)
        if (read.code != LCR_OK)
            unread.push_back({{"setting", read.setting->name},
                              {"error_code", read.code},
                              {"error_message", read.message.empty() ? library_message(read.code) : read.message}});
    // "unread" is present only when something failed, and always together with all_read false.
    if (!unread.empty()) {
        record.json["unread"] = unread;
        record.all_read = false;
    }
    // A null pointer leaves the key out, whereas an empty array says that the driver was asked and
    // knows no type.
    if (corrections) record.json["corrections"] = corrections_json(*corrections, meaning);
    return record;
}

ChannelRecord channel_json(std::int16_t id, std::uint16_t channel, const BoardMeaning& meaning, bool corrections) {
    // Held in a local variable because channel_record takes a pointer: the function object has to
    // live until that call has returned.
    const CorrectionRead library = [id, channel](std::uint16_t type, std::uint16_t& enable) {
        return LcrGetCorrectionEnable(id, channel, type, &enable);
    };
    return channel_record(channel, read_settings(id, channel), meaning, corrections ? &library : nullptr);
}

BoardInformation read_information(std::int16_t id, const std::optional<board::Information>& which) {
    // No text and code 0 together mean that nothing was asked, which device_json writes as null
    // without an error code.
    if (!which) return {};
    // The call both sends and returns these three values; zeros are sent, and the description's
    // text() is made from what comes back.
    std::array<std::uint32_t, 3> params{};
    const std::int64_t code = LcrGetCurrentDeviceInfo(id, which->type, &params[0], &params[1], &params[2]);
    if (code != LCR_OK) return {.text = std::nullopt, .code = code};
    return {.text = which->text(params), .code = LCR_OK};
}

Json device_json(std::string_view name, std::optional<std::int16_t> id, const BoardMeaning& meaning,
                 std::optional<std::uint16_t> channels) {
    Json device = {{"name", name},
                   {"kind", meaning.kind},
                   {"board", meaning.description ? Json(meaning.description->path) : Json()},
                   {"id", id ? Json(*id) : Json()},
                   {"channels", channels ? Json(*channels) : Json()}};
    const auto add = [&](const char* key, const std::optional<board::Information>& which) {
        // Without an id there is no open device to ask, so the field stays null, the same as when
        // the description names no such information.
        const BoardInformation read = id ? read_information(*id, which) : BoardInformation{};
        device[key] = read.text ? Json(*read.text) : Json();
        if (read.code != LCR_OK) device[std::string(key) + "_error_code"] = read.code;
    };
    add("identity", meaning.description ? meaning.description->identity : std::nullopt);
    add("firmware", meaning.description ? meaning.description->firmware : std::nullopt);
    return device;
}

Json library_json() {
    Json library = Json::object();
    Dl_info info{};
    std::string file;
    // dladdr finds the loaded object that holds LcrInit, so the file reported is the one really in
    // use, not the one a search path suggests. It returns 0 on failure, and the file is then null.
    if (dladdr(reinterpret_cast<void*>(&LcrInit), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code error;
        // Symbolic links are resolved because the full version is often only in the real file's
        // name. The error_code overload does not throw for a path that cannot be resolved; the
        // loader's name is then used as it is.
        const auto real = std::filesystem::canonical(info.dli_fname, error);
        file = error ? std::string(info.dli_fname) : real.string();
    }
    const auto name = std::filesystem::path(file).filename().string();
    // In "libvlcr.so.1.0" the match is at 7, and the text from 7 + 4 = 11 is "1.0". A name that
    // just ends in ".so" has no match and gives a null version.
    const auto so = name.find(".so.");
    library["file"] = file.empty() ? Json() : Json(file);
    library["version"] = so == std::string::npos ? Json() : Json(name.substr(so + 4));
    library["tool_version"] = VLCR_TOOL_VERSION;
    return library;
}

Json reading_json(const Reading& reading) {
    const bool ok = reading.error_code == 0;
    // The order of these assignments is the order of the csv columns, and each key is set on every
    // path because columns() takes the names from a single sample.
    Json row = Json::object();
    row["type"] = "reading";
    row["time_utc"] = utc_text(reading.time);
    // Rounded to whole microseconds, the precision of time_utc: 1.23456789 becomes 1.234568.
    row["elapsed_s"] = std::round(reading.elapsed_s * 1e6) / 1e6;
    row["round"] = reading.round;
    row["device"] = reading.device;
    row["channel"] = reading.channel;
    row["frequency_hz"] = reading.frequency_hz ? Json(*reading.frequency_hz) : Json();
    row["frequency_selector"] = reading.frequency_selector ? Json(*reading.frequency_selector) : Json();
    // Null has two causes: a failed reading, or a value that is not finite. error_code tells
    // which, being 0 in the second case.
    row["capacitance_f"] = ok ? json_float(reading.capacitance_f) : Json();
    row["loss"] = ok ? json_float(reading.loss) : Json();
    row["status"] = ok ? Json(reading.status) : Json();
    row["error_code"] = reading.error_code;
    row["error_message"] = ok ? Json() : Json(reading.error_message);
    return row;
}

} // namespace vlcr::tool
