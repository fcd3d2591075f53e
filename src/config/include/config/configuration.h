// A configuration as a value: one file or text read by the one reader into
// storage of its own, with what the reader met on the way. The simulator's
// boards, `vlcr config check`, the stand-in's node list and any tool that
// lists the declared devices build on this, so they see exactly what the
// library sees. Not part of the shared library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "config/limits.h"

namespace vlcr::config {

// Where a kept block came from, by line number (1 is the first line; 0
// where there is none).
struct BlockLines {
    int first = 0; // first line that went into the block (it may lie outside the braces)
    int open = 0;  // its '{' line, 0 when it has none
    int close = 0; // its '}' line
    std::array<int, max_sections> section_line{};
    std::array<std::array<int, max_items>, max_sections> entry_line{}; // the line that wrote [section][position]

    // The line to name the block by.
    int reference() const { return open ? open : first ? first : close; }
};

// A declared device as the library's device table holds it.
struct Device {
    int position = 0;             // in the list; its block is block(position)
    std::string name;             // as listed (cut to its field); empty: not listed
    std::string kind;             // Device
    std::string node;             // the FileNode the library opens for this name
    std::int16_t id = 0;          // 0 when the first block of the name lacks DeviceName, FileNode or Minor
    std::int32_t minor = 0;       // Minor of this block
    std::int16_t device_id = 0;   // DeviceID
    std::int32_t board_id = 0;    // BoardID
    std::uint64_t device_type = 0; // DeviceType (the library opens only type 1)
    int line = 0;                 // the line of its block
};

// Something a person writing the file would not expect, at its line (0:
// the file as a whole).
struct Surprise {
    int line;
    std::string message;
};

// What a reading notes beside the blocks.
struct ReadOptions {
    bool surprises = false;     // every surprise, as `vlcr config check` reports them
    bool look_at_nodes = false; // with them, each FileNode looked at on this machine
    long limit = max_kept_file_size; // a file larger than this is not read
};

class Configuration {
public:
    Configuration();
    ~Configuration();
    Configuration(Configuration&&) noexcept;
    Configuration& operator=(Configuration&&) noexcept;

    // The list and its blocks exactly as the library keeps them.
    const DeviceList& list() const;
    int block_count() const { return list().entry_count; }
    const ComFileData& block(int position) const { return *list().entries[position].block; }
    const BlockLines& lines(int position) const;
    // The value text of a kept entry as the file wrote it, before it was cut
    // to its field; empty where no line wrote the entry.
    std::string_view written(int position, int section, int item) const;

    // One per list entry, in list order, as the library's table holds them.
    std::vector<Device> devices() const;
    // The node paths that the listed blocks name (each block's FileNode as
    // the library reads it), once each, in list order.
    std::vector<std::string> nodes() const;
    // In line order; empty unless asked for.
    const std::vector<Surprise>& surprises() const;

    struct Parts;

private:
    friend Configuration read_configuration(std::string_view text, const ReadOptions& options);
    std::unique_ptr<Parts> parts_;
};

// Reads `text` as the library reads a file holding those bytes.
Configuration read_configuration(std::string_view text, const ReadOptions& options = {});

// A text as one line of plain text: control bytes (NUL, carriage return,
// tab...) shown as escapes.
std::string visible(std::string_view text);

// A file read for a tool, never waiting and never reading without end.
struct ConfigurationFile {
    enum class Refused : std::uint8_t { no, unreadable, directory, fifo, too_large };
    bool read = false;   // false: `refused` and `problem` say why, and `value` is empty
    Refused refused = Refused::no;
    std::string problem; // "is a directory, not a file", "cannot be read (No such file or directory)", ...
    std::string bytes;   // what the file held
    Configuration value;
};

// Reads the file at `path` (a regular file, or a device such as /dev/null)
// into a value. Refused: a directory; a FIFO or socket (opening one for the
// library would wait for a writer); anything that does not open or read;
// a file larger than the options' limit, which is not read to its end.
ConfigurationFile read_configuration_file(const std::string& path, const ReadOptions& options = {});

} // namespace vlcr::config
