// The configuration format's constants and limits, for every piece that
// reads or restates them (library, simulator, tools, stand-in, tests): where
// the file lives, how many blocks, sections and entries are kept, how wide
// each stored text is, and the id that the first block gets.
#pragma once

namespace vlcr::config {

// The one file the library reads its devices from.
inline constexpr const char* config_path = "/usr/local/etc/veltar_lcr.conf";

// A listed block's id is first_id plus its position in the list.
inline constexpr int first_id = 10;

inline constexpr int max_blocks = 256;
inline constexpr int max_sections = 10; // the unnamed section 0 and 9 named ones
inline constexpr int max_items = 30;    // entries a section keeps

// Field widths in bytes, the terminating NUL included: a text keeps one
// byte less than its field.
inline constexpr int key_size = 50;
inline constexpr int section_name_size = 52;
inline constexpr int string_value_size = 52;
inline constexpr int list_name_size = 50;       // a device's name as listed
inline constexpr int list_file_node_size = 256; // the list's FileNode field (the value inside it is shorter)
inline constexpr int device_kind_size = 256;    // the device table's Device field
inline constexpr int value_buffer_size = 52;    // what one lookup of a value may write

// One read of the file takes at most line_buffer_size - 1 bytes, and the
// reader drops the last byte of each read (normally the newline).
inline constexpr int line_buffer_size = 256;

// The largest file whose every line the library could keep: every block
// with its two brace lines, its named sections and all their entries, each a
// full read. A checking tool reads no more than this.
inline constexpr long max_kept_file_size =
    long{max_blocks} * (2 + (max_sections - 1) + max_sections * max_items) * (line_buffer_size - 1);

} // namespace vlcr::config
