// The configuration store: the configuration file parsed into device blocks
// of sections and typed entries, the device list with the three identifying
// keys of each block, and lookups by block, section and key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/limits.h"

namespace vlcr::config {

struct ComItem {
    char key[key_size];
    std::int16_t is_string;
    char string_value[string_value_size];
    std::int64_t number_value;
};

struct ComSection {
    char name[section_name_size];
    std::int32_t item_count;
    ComItem items[max_items];
};

struct ComFileData {
    std::int16_t section_count;
    ComSection sections[max_sections];
};

struct DeviceListEntry {
    std::int32_t minor;
    char name[list_name_size];
    char file_node[list_file_node_size];
    std::int16_t id;
    ComFileData* block;
};

struct DeviceList {
    std::int32_t entry_count;
    DeviceListEntry entries[max_blocks];
};

// The list that Vcomsl_read_file fills; read-only for everyone else.
extern DeviceList device_list;

// The first entry of `list` with this name; null when there is none or the
// name is null. Names compare byte for byte.
const DeviceListEntry* first_named(const DeviceList& list, const char* name);

} // namespace vlcr::config

// Number parsing. Malformed text reads as 0.
std::int64_t Vcom_str_to_hex(const char* text);
std::int64_t Vcom_str_to_dec(const char* text);

namespace vlcr::config {
// The number a value text stands for: hexadecimal behind "0x" or "0X",
// otherwise decimal (see number_text.cpp).
inline std::int64_t number_of(const char* value) {
    if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) return Vcom_str_to_hex(value + 2);
    return Vcom_str_to_dec(value);
}
} // namespace vlcr::config

// Reads the file at `path` into the device list with the one reader
// (config/reader.h): 0 when read (also when reading stopped early for want
// of memory), -1 for a null path, -4 when the file does not open (the list
// then stays as it was).
std::int64_t Vcomsl_read_file(const char* path);

// Looks `key` up in the sections of `block` named `section`: 0 when found,
// with the entry's type (1 text, 0 number) in *type and the value in `value`
// (the text with its NUL, or the number as 8 little-endian bytes; the buffer
// must hold 52 bytes); -1 for a null argument; -2 when a section of that name
// exists but lacks the key; -3 when no section has that name.
std::int64_t Vcomsl_read_value(const vlcr::config::ComFileData* block, const char* section, const char* key,
                               std::int32_t* type, void* value);

// The block, and the id, of the first list entry with this name; null and -1
// when there is none or the name is null.
vlcr::config::ComFileData* Vcomsl_get_file_ptr(const char* name);
std::int16_t Vcomsl_get_id(const char* name);

namespace vlcr::config {

// A key of a block's unnamed section, read into a cleared buffer: a text
// field takes the buffer's bytes up to the first zero, cut to the field; a
// number its first bytes, little-endian. A missing key leaves a text field
// as it was and reads as the number 0.
struct Lookup {
    const ComFileData* block;
    char buffer[value_buffer_size];

    bool find(const char* key) {
        std::memset(buffer, 0, sizeof buffer);
        std::int32_t type = 0;
        return Vcomsl_read_value(block, "", key, &type, buffer) == 0;
    }
    template <std::size_t N>
    bool text(const char* key, char (&field)[N]) {
        if (!find(key)) return false;
        std::size_t length = strnlen(buffer, sizeof buffer);
        if (length > N - 1) length = N - 1;
        std::memcpy(field, buffer, length);
        field[length] = '\0';
        return true;
    }
    std::uint64_t low_bytes(int count) const {
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(buffer[i]);
        return value;
    }
    std::uint64_t number(const char* key, int bytes) { return find(key) ? low_bytes(bytes) : 0; }
};

} // namespace vlcr::config
