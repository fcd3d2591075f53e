// The JSON objects of devices, settings and readings.
#include "records.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <dlfcn.h>

#include <fmt/format.h>
#include <vlcr.h>

#include "values.h"

namespace vlcr::tool {

Json json_float(float value) {
    if (!std::isfinite(value)) return nullptr;
    // Through its shortest text, so that 2.2e-09f is written 2.2e-09, not
    // as the digits of the double it widens to.
    return std::strtod(float_text(value).c_str(), nullptr);
}

std::string utc_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto micros = duration_cast<microseconds>(time - seconds).count();
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

Json settings_json(const std::vector<SettingRead>& reads) {
    Json object = Json::object();
    for (const auto& read : reads) {
        std::string name(read.setting->name);
        for (char& c : name)
            if (c == '-') c = '_';
        const bool ok = read.code == LCR_OK;
        if (read.setting->name == "frequency") {
            const auto selector = static_cast<std::uint16_t>(read.value.number);
            object["frequency_selector"] = ok ? Json(selector) : Json();
            const auto hertz = ok ? frequency_hertz(selector) : std::nullopt;
            object["frequency_hz"] = hertz ? Json(*hertz) : Json();
        } else if (!ok) {
            object[name] = nullptr;
        } else if (read.setting->name.ends_with("delay")) {
            object[name] = json_float(read.value.time);
        } else {
            object[name] = read.value.number;
        }
    }
    return object;
}

Json library_json() {
    Json library = Json::object();
    Dl_info info{};
    std::string file;
    if (dladdr(reinterpret_cast<void*>(&LcrInit), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code error;
        const auto real = std::filesystem::canonical(info.dli_fname, error);
        file = error ? std::string(info.dli_fname) : real.string();
    }
    const auto name = std::filesystem::path(file).filename().string();
    const auto so = name.find(".so.");
    library["file"] = file.empty() ? Json() : Json(file);
    library["version"] = so == std::string::npos ? Json() : Json(name.substr(so + 4));
    library["tool_version"] = VLCR_TOOL_VERSION;
    return library;
}

Json reading_json(const Reading& reading) {
    const bool ok = reading.error_code == 0;
    Json row = Json::object();
    row["type"] = "reading";
    row["time_utc"] = utc_text(reading.time);
    row["elapsed_s"] = std::round(reading.elapsed_s * 1e6) / 1e6;
    row["round"] = reading.round;
    row["device"] = reading.device;
    row["channel"] = reading.channel;
    row["frequency_hz"] = reading.frequency_hz ? Json(*reading.frequency_hz) : Json();
    row["frequency_selector"] = reading.frequency_selector ? Json(*reading.frequency_selector) : Json();
    row["capacitance_f"] = ok ? json_float(reading.capacitance_f) : Json();
    row["loss"] = ok ? json_float(reading.loss) : Json();
    row["status"] = ok ? Json(reading.status) : Json();
    row["error_code"] = reading.error_code;
    row["error_message"] = ok ? Json() : Json(reading.error_message);
    return row;
}

} // namespace vlcr::tool
