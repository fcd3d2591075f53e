// What must hold of the parsed configuration whatever the file held: shared
// by the fuzzer and by the test that replays its corpus and regressions.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "config/configuration.h"

namespace vlcr::config::check {

// True when the field holds its terminating NUL.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// The first broken invariant of the device list as text, or "" when all hold.
inline std::string first_violation() {
    const DeviceList& list = device_list;
    if (list.entry_count < 0 || list.entry_count > max_blocks)
        return "entry_count " + std::to_string(list.entry_count);
    for (int e = 0; e < max_blocks; ++e) {
        const DeviceListEntry& entry = list.entries[e];
        // Messages are built only for a broken invariant: this runs once per fuzzer input.
        auto where = [e] { return "entry " + std::to_string(e); };
        if (!terminated(entry.name)) return where() + ": name not terminated";
        if (!terminated(entry.file_node)) return where() + ": file_node not terminated";
        if (e >= list.entry_count) {
            // Nothing is stored beyond the list.
            if (entry.block != nullptr || entry.id != 0 || entry.name[0] != '\0' || entry.file_node[0] != '\0' ||
                entry.minor != 0)
                return where() + ": written beyond entry_count";
            continue;
        }
        if (entry.id != 0 && entry.id != e + first_id) return where() + ": id " + std::to_string(entry.id);
        const ComFileData* block = entry.block;
        if (block == nullptr) return where() + ": no block";
        if (block->section_count < 1 || block->section_count > max_sections)
            return where() + ": section_count " + std::to_string(block->section_count);
        if (block->sections[0].name[0] != '\0') return where() + ": unnamed section has a name";
        for (int s = 0; s < max_sections; ++s) {
            const ComSection& section = block->sections[s];
            auto in = [&] { return where() + " section " + std::to_string(s); };
            if (!terminated(section.name)) return in() + ": name not terminated";
            if (section.item_count < 0 || section.item_count > max_items)
                return in() + ": item_count " + std::to_string(section.item_count);
            for (int i = 0; i < max_items; ++i) {
                const ComItem& item = section.items[i];
                auto at = [&] { return in() + " item " + std::to_string(i); };
                if (!terminated(item.key)) return at() + ": key not terminated";
                if (!terminated(item.string_value)) return at() + ": value not terminated";
                if (item.is_string != 0 && item.is_string != 1)
                    return at() + ": is_string " + std::to_string(item.is_string);
            }
        }
    }
    return {};
}

// Where the library's list (just read from a file) and the value read from
// the same bytes differ, as text; "" when they agree byte for byte.
inline std::string value_disagreement(const Configuration& value) {
    const DeviceList& list = device_list;
    const DeviceList& other = value.list();
    if (list.entry_count != other.entry_count)
        return "entry_count " + std::to_string(list.entry_count) + " and " + std::to_string(other.entry_count);
    for (int e = 0; e < list.entry_count; ++e) {
        const DeviceListEntry& a = list.entries[e];
        const DeviceListEntry& b = other.entries[e];
        const std::string where = "entry " + std::to_string(e);
        if (a.minor != b.minor || a.id != b.id) return where + ": minor or id";
        if (std::memcmp(a.name, b.name, sizeof a.name) != 0) return where + ": name";
        if (std::memcmp(a.file_node, b.file_node, sizeof a.file_node) != 0) return where + ": file_node";
        // The blocks were cleared before they were filled, padding included.
        if (std::memcmp(a.block, b.block, sizeof *a.block) != 0) return where + ": block";
    }
    return {};
}

} // namespace vlcr::config::check
