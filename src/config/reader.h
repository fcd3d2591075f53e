// The one reader of the configuration format, re-entrant: it fills the
// storage that its caller hands it (the library hands it its own static
// list), line by line, and tells an optional observer what it did with each
// read. Every piece that needs to know what the library makes of a file
// reads it here.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/config_file.h"

namespace vlcr::config {

// Where the reader puts what it keeps: the device list (whose blocks it
// allocates) and the block being read. Both belong to the caller.
struct Storage {
    DeviceList* list;
    ComFileData* working;
};

// Hears what the reader does, for tools that explain a file. Every read
// arrives first as read(), then as at most one of the others.
class Observer {
public:
    virtual ~Observer() = default;
    // One physical line of a text read with read_text, before its reads;
    // numbers start at 1. `text` is without its newline.
    virtual void line(int /*number*/, std::string_view /*text*/, bool /*has_newline*/) {}
    // One read as the reader sees it: up to its first NUL, without the
    // dropped last byte.
    virtual void read(std::string_view /*text*/) {}
    // A section line: `section` is where entries go from now on in `block`
    // (the block being read); not kept when the block holds its named
    // sections already.
    virtual void section(const ComFileData& /*block*/, int /*section*/, bool /*kept*/) {}
    virtual void open() {}
    // A '}' line: `kept` is false when the list is full and the block is dropped.
    virtual void close(bool /*kept*/) {}
    // An entry line stored at [section][position] of `block`, or not kept
    // when the section is full.
    virtual void entry(const ComFileData& /*block*/, int /*section*/, int /*position*/, bool /*kept*/) {}
};

// Releases the blocks of a list and clears it.
void release(DeviceList& list);

class Reader {
public:
    // Releases what `storage` held and starts an empty list.
    explicit Reader(Storage storage, Observer* observer = nullptr);
    // Handles one read of the file: at most line_buffer_size - 1 bytes,
    // NUL-terminated, as fgets gives it; its last byte is dropped here.
    // False when no memory is left for a block: reading stops there.
    bool read(char* line);
    // Fills every listed entry's name, node, minor and id from its block.
    void finish();

private:
    void section_line(const char* line);
    void entry_line(const char* line);
    bool block_end();
    void reset_working_block();

    Storage storage_;
    Observer* observer_;
    int section_ = 0;
    int item_ = 0;
};

// Reads the file at `path` with stdio into `storage`: 0 when read (also
// when reading stopped early for want of memory), -1 for a null path, -4
// when the file does not open (the storage then stays as it was).
std::int64_t read_file(const char* path, Storage storage);

// Reads `text` exactly as read_file reads a file holding the same bytes.
void read_text(std::string_view text, Storage storage, Observer* observer = nullptr);

} // namespace vlcr::config
