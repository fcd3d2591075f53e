// `vlcr config check`: reads a configuration file with the library's own
// reader, reports line by line what a person would not expect, and shows the
// device list that the library will see.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "commands.h"
#include "config/config_file.h"
#include "config_scan.h"
#include "errors.h"

namespace vlcr::tool {
namespace {

namespace config = vlcr::config;
constexpr const char* default_path = config::config_path;

// Read with stdio, as the library reads it.
std::optional<std::string> read_whole_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, got);
    std::fclose(file);
    return content;
}

// The position of the entry that the library's lookup finds for `key` in a
// block: the unnamed section first, then any later section with the empty name.
std::optional<std::pair<int, int>> find_entry(const config::ComFileData& block, const char* key) {
    for (int s = 0; s < block.section_count && s < config::max_sections; ++s) {
        const auto& section = block.sections[s];
        if (section.name[0] != '\0') continue;
        for (int i = 0; i < section.item_count && i < config::max_items; ++i)
            if (std::strcmp(section.items[i].key, key) == 0) return std::pair{s, i};
    }
    return std::nullopt;
}

// A text key of a block's unnamed section, read as the library reads it
// (empty when the key is missing).
std::string text_of(const config::ComFileData* block, const char* key) {
    config::Lookup value{block, {}};
    return value.find(key) ? std::string(value.buffer, strnlen(value.buffer, sizeof value.buffer)) : std::string();
}

// The checks that need whole blocks, on the library's own parse.
void check_blocks(const ConfigScan& scan, std::vector<Finding>& findings) {
    const int count = config::device_list.entry_count;
    if (static_cast<std::size_t>(count) != scan.blocks.size())
        findings.push_back({0, fmt::format("the library kept {} blocks where this check counted {}", count,
                                           scan.blocks.size())});
    if (count == 0) findings.push_back({0, "no device block: the library sees no devices"});
    for (int i = 0; i < count && static_cast<std::size_t>(i) < scan.blocks.size(); ++i) {
        const auto& entry = config::device_list.entries[i];
        const auto& lines = scan.blocks[static_cast<std::size_t>(i)];
        const config::ComFileData& block = *entry.block;
        const auto line_of = [&](const char* key) {
            const auto at = find_entry(block, key);
            const int line = at ? lines.entry_line[at->first][at->second] : 0;
            return line ? line : lines.reference();
        };
        const std::string label = entry.name[0] ? fmt::format("block '{}'", entry.name) : "block";

        if (!find_entry(block, "DeviceName")) {
            findings.push_back({lines.reference(), "block has no DeviceName: the library neither lists nor opens it"});
        } else if (entry.name[0] == '\0') {
            findings.push_back({line_of("DeviceName"), "DeviceName is empty: the library does not list this block"});
        }
        for (const char* key : {"FileNode", "Minor"})
            if (!find_entry(block, key))
                findings.push_back({lines.reference(), fmt::format("{} has no {}: its id is 0, so no function can "
                                                                   "use the device",
                                                                   label, key)});

        int first_with_name = i;
        for (int j = 0; j < i; ++j)
            if (std::strcmp(config::device_list.entries[j].name, entry.name) == 0) first_with_name = std::min(first_with_name, j);
        if (first_with_name != i && entry.name[0] != '\0') {
            findings.push_back({line_of("DeviceName"),
                                fmt::format("DeviceName '{}' is already declared by the block at line {}: the "
                                            "library lists the name twice, but both open that first block's device",
                                            entry.name, scan.blocks[static_cast<std::size_t>(first_with_name)].reference())});
        } else if (entry.name[0] != '\0') {
            config::Lookup type{&block, {}};
            if (!type.find("DeviceType"))
                findings.push_back({lines.reference(), fmt::format("{} has no DeviceType: the library takes it as 0 "
                                                                   "and refuses to open the device (error 1)",
                                                                   label)});
            else if (type.low_bytes(4) != 1)
                findings.push_back({line_of("DeviceType"),
                                    fmt::format("DeviceType reads as {}, not 1: the library refuses to open '{}' "
                                                "(error 1)",
                                                type.low_bytes(4), entry.name)});
        }

        // A key that the lookups find earlier hides every later one.
        std::vector<std::pair<std::string, int>> seen;
        for (int s = 0; s < block.section_count && s < config::max_sections; ++s) {
            const auto& section = block.sections[s];
            if (section.name[0] != '\0') continue;
            for (int p = 0; p < section.item_count && p < config::max_items; ++p) {
                const std::string key = section.items[p].key;
                const int line = lines.entry_line[s][p];
                if (key.empty() || line == 0) continue;
                const auto earlier = std::find_if(seen.begin(), seen.end(), [&](const auto& k) { return k.first == key; });
                if (earlier != seen.end())
                    findings.push_back({line, fmt::format("{} appears again: the library reads only the one at line {}",
                                                          key, earlier->second)});
                else
                    seen.emplace_back(key, line);
            }
        }
    }
}

// Control characters (a carriage return above all) made visible.
std::string visible(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\r') shown += "\\r";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) shown += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        else shown += c;
    }
    return shown;
}

// The records of the device table, built as the library builds them.
void print_devices() {
    struct Row {
        std::string id, name, node, type, kind;
    };
    std::vector<Row> rows{{"id", "name", "node", "type", "kind"}};
    for (int i = 0; i < config::device_list.entry_count; ++i) {
        const auto& entry = config::device_list.entries[i];
        const config::ComFileData* block = Vcomsl_get_file_ptr(entry.name);
        config::Lookup type{block, {}};
        rows.push_back({fmt::format("{}", Vcomsl_get_id(entry.name)),
                        entry.name[0] ? visible(entry.name) : "(none: not listed)",
                        visible(text_of(block, "FileNode")), fmt::format("{}", type.number("DeviceType", 4)),
                        visible(text_of(block, "Device"))});
    }
    std::array<std::size_t, 4> width{};
    for (const auto& row : rows) {
        width[0] = std::max(width[0], row.id.size());
        width[1] = std::max(width[1], row.name.size());
        width[2] = std::max(width[2], row.node.size());
        width[3] = std::max(width[3], row.type.size());
    }
    fmt::print("devices the library will see:\n");
    for (const auto& row : rows)
        fmt::print("  {:>{}}  {:<{}}  {:<{}}  {:<{}}  {}\n", row.id, width[0], row.name, width[1], row.node, width[2],
                   row.type, width[3], row.kind);
}

} // namespace

std::vector<Finding> configuration_findings(std::string_view content) {
    ConfigScan scan = scan_configuration(content);
    check_blocks(scan, scan.findings);
    std::stable_sort(scan.findings.begin(), scan.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    // The pieces of an over-long line can each say the same thing.
    scan.findings.erase(std::unique(scan.findings.begin(), scan.findings.end(),
                                    [](const Finding& a, const Finding& b) {
                                        return a.line == b.line && a.message == b.message;
                                    }),
                        scan.findings.end());
    return std::move(scan.findings);
}

void add_config_command(CLI::App& app, int& exit_code) {
    auto* config_group = app.add_subcommand("config", "Check a configuration file");
    config_group->require_subcommand(1);
    auto path = std::make_shared<std::string>(default_path);
    auto* command = config_group->add_subcommand(
        "check", "Read a configuration file as the library does, report what it makes of surprising lines "
                 "(FILE:LINE: message), and show the devices it will see. Exit 3 when anything was reported");
    command->add_option("FILE", *path, fmt::format("configuration file (default {})", default_path));
    command->callback([path, &exit_code] {
        const auto content = read_whole_file(*path);
        if (!content || Vcomsl_read_file(path->c_str()) != 0) {
            fmt::print("{}: cannot be read ({}): the library then sees no devices\n", *path, std::strerror(errno));
            exit_code = exit_findings;
            return;
        }
        const std::vector<Finding> findings = configuration_findings(*content);
        for (const auto& finding : findings) {
            if (finding.line > 0)
                fmt::print("{}:{}: {}\n", *path, finding.line, finding.message);
            else
                fmt::print("{}: {}\n", *path, finding.message);
        }
        if (config::device_list.entry_count > 0) print_devices();
        if (!findings.empty()) exit_code = exit_findings;
    });
}

} // namespace vlcr::tool
