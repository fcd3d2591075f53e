// Parsing the configuration file into device blocks, and filling the device
// list with each block's DeviceName, FileNode and Minor.
#include <cstdio>
#include <cstring>
#include <new>

#include "config/config_file.h"

namespace vlcr::config {

DeviceList device_list;

namespace {

// The block being read. Static, like everything here: text between blocks
// lands in it too and is kept, since '{' only rewinds the positions.
ComFileData com_file_data;

struct ReadPosition {
    int section = 0;
    int item = 0;
};

// Copies at most size - 1 bytes of `text` (up to `length`) and terminates:
// a text longer than its field is cut to the field.
void copy_text(char* field, std::size_t size, const char* text, std::size_t length) {
    if (length > size - 1) length = size - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

template <std::size_t N>
void copy_text(char (&field)[N], const char* text, std::size_t length) {
    copy_text(field, N, text, length);
}

void reset_working_block(ReadPosition& at) {
    std::memset(&com_file_data, 0, sizeof com_file_data);
    com_file_data.section_count = 1;
    at = ReadPosition{};
}

void release_blocks() {
    for (int i = 0; i < device_list.entry_count; ++i) delete device_list.entries[i].block;
    std::memset(&device_list, 0, sizeof device_list);
}

std::int64_t number_of(const char* value) {
    if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) return Vcom_str_to_hex(value + 2);
    return Vcom_str_to_dec(value);
}

// key:type:value, key:value or value; blanks belong to the parts they touch.
void split_entry(const char* line, ComItem& item) {
    std::memset(&item, 0, sizeof item);
    const char* value = line;
    if (const char* colon = std::strchr(line, ':')) {
        copy_text(item.key, line, static_cast<std::size_t>(colon - line));
        value = colon + 1;
        if (const char* second = std::strchr(value, ':')) {
            const std::size_t type_length = static_cast<std::size_t>(second - value);
            const bool is_text = (type_length == 6) && (std::memcmp(value, "String", 6) == 0 ||
                                                        std::memcmp(value, "string", 6) == 0);
            item.is_string = is_text ? 1 : 0;
            value = second + 1;
        }
    }
    copy_text(item.string_value, value, std::strlen(value));
    item.number_value = number_of(value);
}

void section_line(const char* line, ReadPosition& at) {
    if (com_file_data.section_count >= max_sections) return;
    const char* name = line + 1;
    const char* end = std::strchr(name, ']');
    const std::size_t length = end ? static_cast<std::size_t>(end - name) : std::strlen(name);
    at.section += 1;
    com_file_data.section_count += 1;
    at.item = 0;
    copy_text(com_file_data.sections[at.section].name, name, length);
}

void entry_line(const char* line, ReadPosition& at) {
    if (at.item >= max_items) return;
    ComSection& section = com_file_data.sections[at.section];
    split_entry(line, section.items[at.item]);
    at.item += 1;
    if (section.item_count < max_items) section.item_count += 1;
}

// Returns false when no memory is left for the block: reading stops there.
bool block_end(ReadPosition& at) {
    if (device_list.entry_count < max_blocks) {
        auto* copy = new (std::nothrow) ComFileData;
        if (copy == nullptr) return false;
        std::memcpy(copy, &com_file_data, sizeof *copy);
        device_list.entries[device_list.entry_count].block = copy;
        device_list.entry_count += 1;
    }
    // A block beyond the list's capacity is dropped, and reading goes on.
    reset_working_block(at);
    return true;
}

void fill_entry(int position, DeviceListEntry& entry) {
    Lookup values{entry.block, {}};
    if (!values.text("DeviceName", entry.name)) return;
    if (!values.text("FileNode", entry.file_node)) return;
    if (!values.find("Minor")) return;
    entry.minor = static_cast<std::int32_t>(values.low_bytes(4));
    entry.id = static_cast<std::int16_t>(position + 10);
}

} // namespace
} // namespace vlcr::config

std::int64_t Vcomsl_read_file(const char* path) {
    using namespace vlcr::config;
    if (path == nullptr) return -1;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return -4;
    release_blocks();
    ReadPosition at;
    reset_working_block(at);

    // At most 255 bytes a read: a longer line arrives in pieces, each handled
    // as a line of its own.
    char line[line_buffer_size];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // Drop the last character read, normally the newline. A read that
        // begins with a NUL byte has no characters and is an empty line.
        const std::size_t length = std::strlen(line);
        if (length > 0) line[length - 1] = '\0';

        bool out_of_memory = false;
        switch (line[0]) {
        case '[': section_line(line, at); break;
        case '{': at = ReadPosition{}; break;
        case '}': out_of_memory = !block_end(at); break;
        case '#': break;
        default: entry_line(line, at); break;
        }
        if (out_of_memory) break;
    }
    // Whatever follows the last '}' is dropped.
    for (int i = 0; i < device_list.entry_count; ++i) fill_entry(i, device_list.entries[i]);
    std::fclose(file);
    return 0;
}
