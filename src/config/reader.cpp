// The configuration format's line rules: 255-byte reads, the last byte of
// each dropped, '[' a section, '{' only rewinding the positions, '}' keeping
// the block, '#' a comment, anything else an entry; key:type:value entries,
// texts cut to their fields.
#include "config/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace vlcr::config {
namespace {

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

void fill_entry(int position, DeviceListEntry& entry) {
    Lookup values{entry.block, {}};
    if (!values.text("DeviceName", entry.name)) return;
    if (!values.text("FileNode", entry.file_node)) return;
    if (!values.find("Minor")) return;
    entry.minor = static_cast<std::int32_t>(values.low_bytes(4));
    entry.id = static_cast<std::int16_t>(position + first_id);
}

} // namespace

void release(DeviceList& list) {
    for (int i = 0; i < list.entry_count; ++i) delete list.entries[i].block;
    std::memset(&list, 0, sizeof list);
}

Reader::Reader(Storage storage, Observer* observer) : storage_(storage), observer_(observer) {
    release(*storage_.list);
    reset_working_block();
}

// The working block is kept between blocks: text between them lands in it
// too and is kept, since '{' only rewinds the positions.
void Reader::reset_working_block() {
    std::memset(storage_.working, 0, sizeof *storage_.working);
    storage_.working->section_count = 1;
    section_ = 0;
    item_ = 0;
}

bool Reader::read(char* line) {
    // Drop the last character read, normally the newline. A read that
    // begins with a NUL byte has no characters and is an empty line.
    std::size_t length = std::strlen(line);
    if (length > 0) line[--length] = '\0';
    if (observer_) observer_->read({line, length});

    switch (line[0]) {
    case '[': section_line(line); break;
    case '{':
        section_ = 0;
        item_ = 0;
        if (observer_) observer_->open();
        break;
    case '}': return block_end();
    case '#': break;
    default: entry_line(line); break;
    }
    return true;
}

void Reader::section_line(const char* line) {
    ComFileData& block = *storage_.working;
    if (block.section_count >= max_sections) {
        if (observer_) observer_->section(block, section_, false);
        return;
    }
    const char* name = line + 1;
    const char* end = std::strchr(name, ']');
    const std::size_t length = end ? static_cast<std::size_t>(end - name) : std::strlen(name);
    section_ += 1;
    block.section_count += 1;
    item_ = 0;
    copy_text(block.sections[section_].name, name, length);
    if (observer_) observer_->section(block, section_, true);
}

void Reader::entry_line(const char* line) {
    if (item_ >= max_items) {
        if (observer_) observer_->entry(*storage_.working, section_, item_, false);
        return;
    }
    ComSection& section = storage_.working->sections[section_];
    split_entry(line, section.items[item_]);
    if (observer_) observer_->entry(*storage_.working, section_, item_, true);
    item_ += 1;
    if (section.item_count < max_items) section.item_count += 1;
}

bool Reader::block_end() {
    DeviceList& list = *storage_.list;
    const bool kept = list.entry_count < max_blocks;
    if (kept) {
        auto* copy = new (std::nothrow) ComFileData;
        if (copy == nullptr) return false;
        std::memcpy(copy, storage_.working, sizeof *copy);
        list.entries[list.entry_count].block = copy;
        list.entry_count += 1;
    }
    // A block beyond the list's capacity is dropped, and reading goes on.
    if (observer_) observer_->close(kept);
    reset_working_block();
    return true;
}

// Whatever follows the last '}' is dropped.
void Reader::finish() {
    DeviceList& list = *storage_.list;
    for (int i = 0; i < list.entry_count; ++i) fill_entry(i, list.entries[i]);
}

std::int64_t read_file(const char* path, Storage storage) {
    if (path == nullptr) return -1;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return -4;
    Reader reader(storage);
    // At most 255 bytes a read: a longer line arrives in pieces, each handled
    // as a line of its own.
    char line[line_buffer_size];
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (!reader.read(line)) break;
    reader.finish();
    std::fclose(file);
    return 0;
}

// The reads that fgets would make of the same bytes: up to and with the
// next newline, at most line_buffer_size - 1 bytes each.
void read_text(std::string_view text, Storage storage, Observer* observer) {
    constexpr std::size_t read_size = line_buffer_size - 1;
    Reader reader(storage, observer);
    char line[line_buffer_size];
    bool reading = true;
    for (int number = 1; reading && !text.empty(); ++number) {
        const std::size_t newline = text.find('\n');
        const bool has_newline = newline != std::string_view::npos;
        const std::size_t with_newline = has_newline ? newline + 1 : text.size();
        if (observer) observer->line(number, text.substr(0, has_newline ? newline : text.size()), has_newline);
        for (std::size_t piece = 0; reading && piece < with_newline; piece += read_size) {
            const std::size_t size = std::min(read_size, with_newline - piece);
            std::memcpy(line, text.data() + piece, size);
            line[size] = '\0';
            reading = reader.read(line);
        }
        text.remove_prefix(with_newline);
    }
    reader.finish();
}

} // namespace vlcr::config
