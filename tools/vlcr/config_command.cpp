// `vlcr config check`: reads a configuration file with the library's own
// reader, reports line by line what a person would not expect, and shows the
// device list that the library will see.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands.h"
#include "config/configuration.h"
#include "errors.h"

namespace vlcr::tool {
namespace {

namespace config = vlcr::config;

// The records of the device table, as the library builds them.
void print_devices(const config::Configuration& value) {
    // Every cell is kept as text so that its width can be measured before anything is printed. The
    // headings go in as the first row, so they count towards the widths too.
    struct Row {
        std::string id, name, node, type, kind;
    };
    std::vector<Row> rows{{"id", "name", "node", "type", "kind"}};
    for (const auto& device : value.devices())
        rows.push_back({fmt::format("{}", device.id),
                        device.name.empty() ? "(none: not listed)" : config::visible(device.name),
                        config::visible(device.node), fmt::format("{}", device.device_type),
                        config::visible(device.kind)});
    // Four widths serve five columns: kind comes last on the line and needs no padding.
    std::array<std::size_t, 4> width{};
    for (const auto& row : rows) {
        width[0] = std::max(width[0], row.id.size());
        width[1] = std::max(width[1], row.name.size());
        width[2] = std::max(width[2], row.node.size());
        width[3] = std::max(width[3], row.type.size());
    }
    fmt::print("devices the library will see:\n");
    // Each width follows its own text in the argument list, because the nested braces take the
    // next argument. The id is aligned right, the other padded columns left.
    for (const auto& row : rows)
        fmt::print("  {:>{}}  {:<{}}  {:<{}}  {:<{}}  {}\n", row.id, width[0], row.name, width[1], row.node, width[2],
                   row.type, width[3], row.kind);
}

} // namespace

void add_config_command(CLI::App& app, int& exit_code) {
    auto* config_group = app.add_subcommand("config", "Check a configuration file");
    config_group->require_subcommand(1);
    // Shared with the callback, which runs during parsing, after this function has returned. It
    // starts as the default path and keeps it when FILE is not given. exit_code is captured by
    // reference, so the caller's variable must outlive the parse.
    auto path = std::make_shared<std::string>(config::config_path);
    auto* command = config_group->add_subcommand(
        "check", "Read a configuration file as the library does, report what it makes of surprising lines "
                 "(FILE:LINE: message), and show the devices it will see. Exit 3 when anything was reported");
    command->add_option("FILE", *path, fmt::format("configuration file (default {})", config::config_path));
    command->callback([path, &exit_code] {
        const auto file = config::read_configuration_file(*path, {.surprises = true, .look_at_nodes = true});
        if (!file.read) {
            using Refused = config::ConfigurationFile::Refused;
            // What the refusal means for a program using the library: a fifo blocks it, an
            // oversized file is left unjudged, and any other reason leaves it without devices.
            const char* consequence = file.refused == Refused::fifo ? "the library would wait at its first call "
                                                                      "until something writes to it"
                                      : file.refused == Refused::too_large ? "not checked"
                                                                           : "the library then sees no devices";
            fmt::print("{}: {}: {}\n", *path, file.problem, consequence);
            exit_code = exit_findings;
            return;
        }
        for (const auto& surprise : file.value.surprises()) {
            if (surprise.line > 0)
                fmt::print("{}:{}: {}\n", *path, surprise.line, surprise.message);
            else
                fmt::print("{}: {}\n", *path, surprise.message);
        }
        // Without a block the table is left out altogether, headings included.
        if (file.value.block_count() > 0) print_devices(file.value);
        // Set only when something was reported; otherwise the caller's value stays.
        if (!file.value.surprises().empty()) exit_code = exit_findings;
    });
}

} // namespace vlcr::tool
