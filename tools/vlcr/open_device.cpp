// Opening and closing a device for the length of one command.
#include "open_device.h"

#include <fmt/format.h>
#include <vlcr.h>

#include "errors.h"
#include "station.h"
#include "suggest.h"

namespace vlcr::tool {

OpenDevice::OpenDevice(std::string name) : name_(std::move(name)) {
    const std::int64_t code = LcrInit(name_.c_str(), &id_);
    if (code == LCR_E_UNREGISTERED_NAME) {
        // Names are compared exactly; a near one is most likely what was meant.
        std::vector<std::string> names;
        for (const auto& device : declared_devices()) names.push_back(device.name);
        const std::string guess = did_you_mean(name_, names, true);
        if (!guess.empty())
            throw LibraryError(code, fmt::format("opening {}", name_),
                               fmt::format("'{}' is not declared{}", name_, guess));
    }
    // The library's code alone does not tell a missing node from a forbidden one.
    if (code != LCR_OK) throw LibraryError(code, fmt::format("opening {}{}", name_, open_failure_reason(name_, code)));
    open_ = true;
}

OpenDevice::~OpenDevice() {
    if (open_) LcrExit(id_);
}

void OpenDevice::close() {
    if (!open_) return;
    const std::int64_t code = LcrExit(id_);
    open_ = code != LCR_OK && code != LCR_E_INVALID_ID;
    check(code, fmt::format("closing {}", name_));
}

std::vector<DeclaredDevice> declared_devices() {
    std::vector<DeclaredDevice> devices;
    for (std::int16_t index = 0; index < INT16_MAX; ++index) {
        char name[LCR_DEVICE_NAME_SIZE] = {};
        char kind[LCR_DEVICE_KIND_SIZE] = {};
        const std::int64_t code = LcrQueryDeviceName(index, name, kind);
        if (code == LCR_E_NO_DEVICE) break;
        check(code, fmt::format("listing device {}", index));
        devices.push_back({name, kind});
    }
    return devices;
}

} // namespace vlcr::tool
