// `vlcr list`: the declared devices, with their kind texts, in file order.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <vlcr.h>

#include "commands.h"
#include "errors.h"

namespace vlcr::tool {

void add_list_command(CLI::App& app, int& /*exit_code*/) {
    auto* command = app.add_subcommand("list", "List the devices that the configuration declares (name and kind)");
    command->callback([] {
        std::vector<std::pair<std::string, std::string>> devices;
        for (std::int16_t index = 0; index < INT16_MAX; ++index) {
            char name[LCR_DEVICE_NAME_SIZE] = {};
            char kind[LCR_DEVICE_KIND_SIZE] = {};
            const std::int64_t code = LcrQueryDeviceName(index, name, kind);
            if (code == LCR_E_NO_DEVICE) break;
            check(code, fmt::format("listing device {}", index));
            devices.emplace_back(name, kind);
        }
        if (devices.empty()) {
            fmt::print(stderr, "vlcr: no devices declared (see `vlcr config check`)\n");
            return;
        }
        std::size_t width = 0;
        for (const auto& device : devices) width = std::max(width, device.first.size());
        for (const auto& [name, kind] : devices) fmt::print("{:<{}}  {}\n", name, width, kind);
    });
}

} // namespace vlcr::tool
