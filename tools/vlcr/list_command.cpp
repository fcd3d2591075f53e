// `vlcr list`: the declared devices, with their kind texts, in file order.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <vlcr.h>

#include "commands.h"
#include "errors.h"
#include "open_device.h"
#include "records.h"

namespace vlcr::tool {

// Prints the devices that declared_devices returns, as JSON or as two aligned columns. The format
// choice is shared with the callback, which runs after this function has returned, and exit_code
// is left alone.
void add_list_command(CLI::App& app, int& /*exit_code*/) {
    auto* command = app.add_subcommand("list", "List the devices that the configuration declares (name and kind)");
    auto format = std::make_shared<std::string>("text");
    add_text_or_json_option(command, *format);
    command->callback([format] {
        const auto devices = declared_devices();
        if (*format == "json") {
            Json list = Json::array();
            for (const auto& device : devices) list.push_back({{"name", device.name}, {"kind", device.kind}});
            fmt::print("{}\n", json_text(Json{{"devices", list}}, 2));
            return;
        }
        // Goes to stderr, so a script reading stdout sees no lines; the JSON form prints an empty
        // list instead.
        if (devices.empty()) {
            fmt::print(stderr, "vlcr: no devices declared (see `vlcr config check`)\n");
            return;
        }
        // Names of 4 and 7 bytes give a width of 7.
        std::size_t width = 0;
        for (const auto& device : devices) width = std::max(width, device.name.size());
        for (const auto& [name, kind] : devices) fmt::print("{:<{}}  {}\n", name, width, kind);
    });
}

} // namespace vlcr::tool
