// Lookups in the parsed configuration: a value by block, section and key; a
// block or an id by device name. Names compare byte for byte.
#include <cstring>

#include "config/config_file.h"

using vlcr::config::ComFileData;
using vlcr::config::device_list;

// Searches the parsed configuration linearly, without changing it: a value by section and key
// within one block, or a block or id by device name through first_named. Vcomsl_read_value returns
// 0 when found, -1 for a null argument, -2 when the section exists without the key and -3 when no
// section matches; type and value are written only on 0.
std::int64_t Vcomsl_read_value(const ComFileData* block, const char* section, const char* key, std::int32_t* type,
                               void* value) {
    if (block == nullptr || section == nullptr || key == nullptr || type == nullptr || value == nullptr) return -1;
    std::int64_t result = -3;
    for (int s = 0; s < block->section_count && s < vlcr::config::max_sections; ++s) {
        const auto& sec = block->sections[s];
        if (std::strcmp(sec.name, section) != 0) continue;
        // From here a miss means the key. The search goes on, so a later section of the same name
        // can still supply it.
        result = -2;
        for (int i = 0; i < sec.item_count && i < vlcr::config::max_items; ++i) {
            const auto& item = sec.items[i];
            if (std::strcmp(item.key, key) != 0) continue;
            *type = item.is_string;
            auto* out = static_cast<unsigned char*>(value);
            if (item.is_string) {
                // The terminator is copied too, and no size is checked: the caller's buffer must
                // hold the whole string.
                std::memcpy(out, item.string_value, std::strlen(item.string_value) + 1);
            } else {
                // Little-endian whatever the host, as the readers expect.
                auto bits = static_cast<std::uint64_t>(item.number_value);
                // Always fills eight bytes; 258 becomes 2, 1, then six zeros.
                for (int b = 0; b < 8; ++b, bits >>= 8) out[b] = static_cast<unsigned char>(bits & 0xFF);
            }
            return 0;
        }
    }
    return result;
}

namespace vlcr::config {
// Of entries sharing a name, the first in the list wins.
const DeviceListEntry* first_named(const DeviceList& list, const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < list.entry_count; ++i)
        if (std::strcmp(list.entries[i].name, name) == 0) return &list.entries[i];
    return nullptr;
}
} // namespace vlcr::config

ComFileData* Vcomsl_get_file_ptr(const char* name) {
    const auto* entry = vlcr::config::first_named(device_list, name);
    return entry ? entry->block : nullptr;
}

std::int16_t Vcomsl_get_id(const char* name) {
    const auto* entry = vlcr::config::first_named(device_list, name);
    return entry ? entry->id : static_cast<std::int16_t>(-1);
}
