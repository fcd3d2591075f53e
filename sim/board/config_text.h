// Reads the device configuration format (blocks in braces, [Section] lines,
// Key:Type:Value entries) into plain blocks, with the same line handling as
// the library's own reader, so that the simulator sees the devices exactly
// as the library does and finds its own keys in the sections the library
// leaves alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlcr::sim {

struct Entry {
    std::string key;
    std::string type;  // the word between the two ':' ("String", ...), may be empty
    std::string value; // the text after the type word, exactly as written
};

struct Section {
    std::string name; // empty for the unnamed section of a block
    std::vector<Entry> entries;
};

// One device block. Section 0 is the unnamed one; the others follow in file
// order.
struct ConfigBlock {
    std::vector<Section> sections;

    // The first entry with `key` in the sections called `section`, searched in
    // order; null when there is none.
    const Entry* find(std::string_view section, std::string_view key) const;
    // Every entry with `key` in the sections called `section`, in file order.
    std::vector<const Entry*> find_all(std::string_view section, std::string_view key) const;
    // The value read as the library reads numbers: 0x... in hexadecimal (at
    // most 8 digits), otherwise decimal digits only; anything else is 0.
    // `fallback` when the key is missing.
    std::int64_t number(std::string_view key, std::int64_t fallback = 0) const;
    // A text of the unnamed section as the library reads it (a number entry
    // gives its little-endian bytes); empty when missing.
    std::string text(std::string_view key) const;
};

// Parses the text of a configuration file into its closed blocks.
std::vector<ConfigBlock> parse_config(std::string_view text);

// The library's number rule, for one value text.
std::int64_t library_number(std::string_view text);

} // namespace vlcr::sim
