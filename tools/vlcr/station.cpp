// Reading the station's configuration for the tool, and explaining a device
// that would not open.
#include "station.h"

#include <fmt/format.h>
#include <vlcr.h>

#include "node_check.h"
#include "names/result_names.h"

namespace vlcr::tool {

// Builds the station's device list from the configuration file and uses it to explain a failed
// open. Lookup is a linear scan by exact name; the pointer it returns points into `devices`, so it
// holds only while that vector is left unchanged. The failure path reads the configuration afresh
// and, depending on the code, tries the node or asks who holds it.
const config::Device* Station::find(const std::string& name) const {
    for (const auto& device : devices)
        if (device.name == name) return &device;
    return nullptr;
}

Station read_station() {
    Station station;
    station.path = config::config_path;
    station.file = config::read_configuration_file(station.path);
    if (!station.file.read) return station;
    // Asking the list built so far keeps the first block of a repeated name and drops later ones.
    for (auto& device : station.file.value.devices())
        if (!device.name.empty() && station.find(device.name) == nullptr) station.devices.push_back(std::move(device));
    return station;
}

std::string open_failure_reason(const std::string& name, std::int64_t code) {
    if (code != LCR_E_FILE_CREATE && code != LCR_E_OTHER_PROCESS) return {};
    const Station station = read_station();
    const config::Device* device = station.find(name);
    if (device == nullptr) return {};
    if (code == LCR_E_FILE_CREATE) {
        const int error = try_open(device->node);
        // An error of 0 leaves nothing to explain.
        if (error == 0) return {};
        return fmt::format(" (node {}: {})", device->node, vlcr::names::errno_words(error));
    }
    const Holders holders = holders_of(device->node);
    std::string held;
    for (const auto& holder : holders.found) held += fmt::format("{}{}", held.empty() ? "" : ", ", holder_words(holder));
    return held.empty() ? std::string() : fmt::format(" (held by {})", held);
}

} // namespace vlcr::tool
