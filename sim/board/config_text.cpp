// The configuration reader of the simulator: the library's line rules
// (255-byte reads, the last character of each read dropped, at most nine
// named sections and thirty entries a section, '{' only rewinding the
// working block) applied to a text held in memory.
#include "config_text.h"

#include <array>

namespace vlcr::sim {
namespace {

// Reads a configuration text in capped pieces and sorts them by their first character into one
// working block, which a '}' line copies out as a ConfigBlock before it is cleared. A block that
// never meets its '}' is not returned. The lookup methods then search the finished blocks, and
// number() and text() both convert values through library_number().
constexpr std::size_t max_sections = 10; // the unnamed one and nine named
constexpr std::size_t max_entries = 30;
constexpr std::size_t read_size = 255; // what one read of the library takes

struct WorkingBlock {
    struct Slot {
        std::string name;
        std::size_t count = 0;
        std::array<Entry, max_entries> entries{};
    };
    std::size_t section_count = 1;
    std::array<Slot, max_sections> sections{};

    ConfigBlock close() const {
        ConfigBlock block;
        for (std::size_t s = 0; s < section_count; ++s) {
            Section section{sections[s].name, {}};
            section.entries.assign(sections[s].entries.begin(), sections[s].entries.begin() + sections[s].count);
            block.sections.push_back(std::move(section));
        }
        return block;
    }
};

// Nothing is trimmed, and colons after the second stay in the value: "A:String:x:y" gives key A,
// type String and value "x:y", while "A:5" leaves the type empty. A line without a colon becomes a
// value with an empty key.
Entry split_entry(std::string_view line) {
    Entry entry;
    const auto first = line.find(':');
    if (first == std::string_view::npos) {
        entry.value = line;
        return entry;
    }
    entry.key = line.substr(0, first);
    line.remove_prefix(first + 1);
    if (const auto second = line.find(':'); second != std::string_view::npos) {
        entry.type = line.substr(0, second);
        line.remove_prefix(second + 1);
    }
    entry.value = line;
    return entry;
}

} // namespace

std::int64_t library_number(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t value = 0;
        // Digits past the eighth are ignored, so "0x1234567890" gives 0x12345678, but a bad
        // character among the first eight turns the whole number into 0.
        for (const char c : text.substr(2, 8)) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return 0;
            value = value * 16 + static_cast<std::uint64_t>(digit);
        }
        return static_cast<std::int64_t>(value);
    }
    std::uint64_t value = 0; // wraps modulo 2^64, as the library's does
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return static_cast<std::int64_t>(value);
}

std::vector<ConfigBlock> parse_config(std::string_view text) {
    std::vector<ConfigBlock> blocks;
    WorkingBlock working;
    std::size_t current = 0;
    std::size_t position = 0;
    while (!text.empty()) {
        std::size_t length = std::min(text.size(), read_size);
        if (const auto newline = text.substr(0, length).find('\n'); newline != std::string_view::npos)
            length = newline + 1;
        std::string_view line = text.substr(0, length);
        text.remove_prefix(length);
        // A last line without a newline loses its last character too, so a final "}" becomes an
        // empty line and does not close its block. In a line of 300 characters the 255th is lost,
        // and the remaining 45 are judged as a line of their own.
        line.remove_suffix(1); // the newline, or a real character of a cut read

        const char first = line.empty() ? '\0' : line.front();
        if (first == '[') {
            // The heading is dropped but the entries below it are not: they go on filling the
            // current section.
            if (working.section_count >= max_sections) continue;
            auto name = line.substr(1);
            name = name.substr(0, name.find(']'));
            ++current;
            ++working.section_count;
            position = 0;
            working.sections[current].name = name;
        } else if (first == '{') {
            // Nothing is cleared here, so entries read before the brace stay in the working block
            // until later lines overwrite them.
            current = 0;
            position = 0;
        } else if (first == '}') {
            blocks.push_back(working.close());
            working = WorkingBlock{};
            current = 0;
            position = 0;
        } else if (first == '#') {
            continue;
        } else {
            // Blank lines reach this branch as well and use up one of the thirty places.
            if (position >= max_entries) continue;
            auto& slot = working.sections[current];
            slot.entries[position++] = split_entry(line);
            if (slot.count < max_entries) ++slot.count;
        }
    }
    return blocks;
}

// The pointer leads into this block's own entries, so it must not outlive the block or a change to
// its sections.
const Entry* ConfigBlock::find(std::string_view section, std::string_view key) const {
    for (const auto& s : sections) {
        if (s.name != section) continue;
        for (const auto& e : s.entries)
            if (e.key == key) return &e;
    }
    return nullptr;
}

std::vector<const Entry*> ConfigBlock::find_all(std::string_view section, std::string_view key) const {
    std::vector<const Entry*> found;
    for (const auto& s : sections) {
        if (s.name != section) continue;
        for (const auto& e : s.entries)
            if (e.key == key) found.push_back(&e);
    }
    return found;
}

std::int64_t ConfigBlock::number(std::string_view key, std::int64_t fallback) const {
    const Entry* e = find("", key);
    return e ? library_number(e->value) : fallback;
}

std::string ConfigBlock::text(std::string_view key) const {
    const Entry* e = find("", key);
    if (e == nullptr) return {};
    if (e->type == "String" || e->type == "string") return e->value;
    // A number where a text is expected: the library takes the number's
    // little-endian bytes up to the first zero byte.
    auto bits = static_cast<std::uint64_t>(library_number(e->value));
    std::string bytes;
    // The lowest byte comes first: 0x4142 gives "BA", and 0x410042 gives just "B" because the zero
    // byte ends the text.
    for (; bits != 0 && (bits & 0xFF) != 0; bits >>= 8) bytes.push_back(static_cast<char>(bits & 0xFF));
    return bytes;
}

} // namespace vlcr::sim
