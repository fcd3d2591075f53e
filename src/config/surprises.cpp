// The surprises of a configuration file, noted while the one reader reads it:
// the reader's own positions and decisions arrive as events, and each line
// is compared with what its text suggests.
#include "config/surprises.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace vlcr::config {
namespace {

// Compares what each line appears to say with what the reader made of it, and collects the
// differences as messages tied to line numbers. The reader's events drive it: line() sets number_
// and read() sets text_, and section(), open(), close() and entry() rely on both. State about the
// current block (inside_, open_line_, outside_lines_, blank_lines_) is carried from event to event
// and settled at the braces. finish() runs last, once: it needs the completed Configuration to
// check whole blocks, then sorts the messages by line and removes repeats.
constexpr std::size_t read_size = line_buffer_size - 1; // what one read takes at most
// Each limit is the field width less its NUL: 49 characters for a key or listed name, 51 for a
// value or section name.
constexpr std::size_t key_chars = key_size - 1;
constexpr std::size_t value_chars = string_value_size - 1;
constexpr std::size_t section_chars = section_name_size - 1;
constexpr std::size_t name_chars = list_name_size - 1;
// Section 0 has no name, which leaves 9 of the 10.
constexpr int named_sections = max_sections - 1;

// A message from its parts: texts and whole numbers.
template <typename... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    const auto add = [&out](const auto& part) {
        using Part = std::decay_t<decltype(part)>;
        // char counts as an integral type, so without a branch of its own '}' would be appended as
        // the number 125.
        if constexpr (std::is_integral_v<Part> && !std::is_same_v<Part, char>) out += std::to_string(part);
        else if constexpr (std::is_same_v<Part, char>) out += part;
        else out += std::string_view(part);
    };
    (add(parts), ...);
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Also strips carriage returns, so a line holding only blanks and '\r' counts as blank. The result
// is a view into the caller's text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the unsigned cast.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The keys the library reads, with what it makes of them.
struct KnownKey {
    // Matched exactly, upper and lower case included; check_entry reports near misses.
    std::string_view key;
    bool text;      // read as a text; otherwise as a number of `bits` bits
    // Must be whole bytes and below 64, because text_as_number divides it by 8 and narrowed shifts
    // 1 by it. It is 0 for texts, where it is not used.
    int bits;
    bool is_signed; // how the device table holds the number
};
// The widths decide which low bits of a number survive and how many bytes of a text are taken as a
// number.
constexpr KnownKey known_keys[] = {
    {.key = "DeviceName", .text = true, .bits = 0, .is_signed = false},
    {.key = "FileNode", .text = true, .bits = 0, .is_signed = false},
    {.key = "Device", .text = true, .bits = 0, .is_signed = false},
    {.key = "Minor", .text = false, .bits = 32, .is_signed = true},
    {.key = "DeviceID", .text = false, .bits = 16, .is_signed = true},
    {.key = "BoardID", .text = false, .bits = 32, .is_signed = true},
    {.key = "DeviceType", .text = false, .bits = 32, .is_signed = false},
};

// Null for a key outside the table, which check_entry then treats as having no known type or
// width.
const KnownKey* known_key(std::string_view key) {
    for (const auto& known : known_keys)
        if (known.key == key) return &known;
    return nullptr;
}

// What a person most likely meant by a value text: a signed decimal or
// hexadecimal whole number with blanks around it. Saturates far beyond 64
// bits, which is enough to tell that such a number does not fit.
struct MeantNumber {
    // Wider than the 64-bit number the reader yields, so a value that wrapped there still differs
    // from this one.
    __int128 value;
    bool blanks, sign, hex;
    // Counted after any 0x and with leading zeros: "0x000000001" has 9, and the 8 that the reader
    // takes give 0 instead of 1.
    std::size_t digits;
};

std::optional<MeantNumber> meant_number(std::string_view text) {
    MeantNumber meant{0, false, false, false, 0};
    const std::string_view trimmed = trim(text);
    meant.blanks = trimmed.size() != text.size();
    text = trimmed;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        meant.sign = true;
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        meant.hex = true;
        base = 16;
        text.remove_prefix(2);
    }
    // Nothing left after the sign or the prefix, as in "-" or "0x", is no number.
    if (text.empty()) return std::nullopt;
    constexpr __int128 ceiling = static_cast<__int128>(1) << 100;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0) return std::nullopt;
        // Capping at 2^100 after every digit keeps the next step, at most 2^100 * 16 + 15, inside
        // __int128 however long the text is.
        meant.value = std::min(meant.value * base + digit, ceiling);
        ++meant.digits;
    }
    if (negative) meant.value = -meant.value;
    return meant;
}

// Looks like an attempt at a number (as opposed to a word stored untyped).
bool looks_numeric(std::string_view text) {
    text = trim(text);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    if (!text.empty() && text[0] == '.') text.remove_prefix(1);
    // The first digit decides: "12abc" and "-.5" look numeric, "abc" does not.
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// A text in quotes, every control byte (NUL, carriage return, tab...) shown
// as an escape so that the message stays one line of plain text.
std::string quoted(std::string_view text) { return "'" + visible(text) + "'"; }

// The text that the library hands over for a number entry read as a text:
// the number's little-endian bytes up to the first zero byte.
std::string number_as_text(std::int64_t number) {
    std::string text;
    auto bits = static_cast<std::uint64_t>(number);
    // 16961 is 0x4241 and gives "AB", low byte first; 256 gives an empty text because its lowest
    // byte is already zero.
    for (int i = 0; i < 8 && (bits & 0xFF) != 0; ++i, bits >>= 8) text += static_cast<char>(bits & 0xFF);
    return text;
}

// The number that the library hands over for a text entry read as a
// number: its first bytes, little-endian.
std::uint64_t text_as_number(std::string_view text, int bits) {
    std::uint64_t number = 0;
    // Runs from the highest byte down so that the first character ends up lowest: "12" in 32 bits
    // is 0x3231, or 12849. Positions past the end count as zero, like Lookup's cleared buffer.
    for (int i = bits / 8 - 1; i >= 0; --i)
        number = (number << 8) | (static_cast<std::size_t>(i) < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return number;
}

// The low `bits` bits of a number, as the device table holds it.
std::int64_t narrowed(std::int64_t number, int bits, bool is_signed) {
    const auto low = static_cast<std::uint64_t>(number) & ((std::uint64_t{1} << bits) - 1);
    // With the top bit set, subtracting 2^bits wraps in unsigned arithmetic and the cast gives the
    // negative value: 65535 in 16 bits becomes -1.
    if (is_signed && (low >> (bits - 1)) != 0) return static_cast<std::int64_t>(low - (std::uint64_t{1} << bits));
    return static_cast<std::int64_t>(low);
}

// std::to_string has no __int128 overload, so the digits are taken from the low end and each is
// put in front. The negation is done unsigned, where even the lowest value has a magnitude.
std::string int128_text(__int128 value) {
    // The loop below makes no digits for zero.
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string digits;
    for (unsigned __int128 v = negative ? -static_cast<unsigned __int128>(value) : value; v != 0; v /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return negative ? "-" + digits : digits;
}

// The position of the entry that the library's lookup finds for `key` in a
// block: the unnamed section first, then any later section with the empty name.
std::optional<std::pair<int, int>> find_entry(const ComFileData& block, const char* key) {
    for (int s = 0; s < block.section_count && s < max_sections; ++s) {
        const auto& section = block.sections[s];
        // Named sections are passed over, so a DeviceName inside one does not count as the
        // block's.
        if (section.name[0] != '\0') continue;
        // The first match wins, which is why a later repeat of a key has no effect.
        for (int i = 0; i < section.item_count && i < max_items; ++i)
            if (std::string_view(section.items[i].key) == key) return std::pair{s, i};
    }
    return std::nullopt;
}

// What a node path is, when it is not a character device.
const char* kind_of_file(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "not a device";
}

} // namespace

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. A backslash is not doubled, so
// the result is for display and cannot be turned back reliably.
std::string visible(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // As a signed char, a byte from 0x80 up would be negative and fall under the 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') shown += "\\r";
        else if (c == '\t') shown += "\\t";
        else if (c == '\0') shown += "\\0";
        else if (byte < 0x20 || byte == 0x7F) {
            constexpr char digits[] = "0123456789abcdef";
            // Two digits each time, high half first: byte 0x1b is shown as \x1b.
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

// ---- The physical lines -----------------------------------------------------------------------------------

void SurpriseFinder::line(int number, std::string_view physical, bool has_newline) {
    // Stays in force for every read made from this line, so messages about any piece of a long
    // line carry the same number.
    number_ = number;
    // Only counted here; finish() reports them in one message at the first such line, since a file
    // with CRLF endings would otherwise repeat it line after line.
    if (!physical.empty() && physical.back() == '\r' && physical.front() != '#')
        if (carriage_returns_++ == 0) first_carriage_return_ = number;
    // Looked for in the whole line, because read() gets the text only up to the first NUL.
    if (physical.find('\0') != std::string_view::npos)
        note(number, "line holds a NUL byte: the library reads the line only up to it, and drops the character "
                     "before it");
    // The newline takes up room in a read: 300 characters and a newline are 301 bytes, and (301 +
    // 254) / 255 gives 2 reads.
    const std::size_t with_newline = physical.size() + (has_newline ? 1 : 0);
    if (physical.size() > read_size - 1)
        note(number, cat("line is ", physical.size(), " characters long: the library reads at most ", read_size - 1,
                         " characters and the newline at once, so it reads this line as ",
                         (with_newline + read_size - 1) / read_size, " lines, each losing its last character"));
    // Only the last line of a text can lack its newline; the reader then drops a real character in
    // its place. A comment loses nothing that counts.
    if (!has_newline && !physical.empty()) {
        if (trim(physical) == "}")
            note(number, "last line '}' has no newline: the library drops the line's last character, the '}', so "
                         "the block stays open and is lost");
        else if (physical.front() != '#')
            note(number, cat("last line has no newline: the library drops its last character ",
                             quoted(physical.substr(physical.size() - 1))));
    }
}

// ---- Each read, as the reader handles it ------------------------------------------------------------------------

void SurpriseFinder::read(std::string_view text) {
    // Valid only during this read, since it views the reader's line buffer; the handlers called
    // for the same read use it.
    text_ = text;
    const char first = text.empty() ? '\0' : text[0];
    // Only a space or tab in first place matters here; an empty line is left to entry().
    if (!is_blank(first)) return;
    const std::string_view rest = trim(text);
    // The reader chooses by the first character alone, so an indented brace, bracket or '#' can
    // use up a place in the section.
    if (!rest.empty() && std::string_view("[{}#").find(rest[0]) != std::string_view::npos)
        note(number_, cat("'", rest[0], "' line begins with a blank: the library takes it as an entry line; the '",
                          rest[0], "' must be the line's first character"));
    else if (!rest.empty())
        note(number_, cat("line begins with a blank: the key ", quoted(text.substr(0, text.find(':'))),
                          " includes it and matches nothing the library looks up"));
}

// Uses the name as stored, already cut to its field, and escapes it for the message.
std::string SurpriseFinder::section_label(const ComFileData& block, int section) const {
    return section == 0 ? "the unnamed section" : cat("section [", visible(block.sections[section].name), "]");
}

void SurpriseFinder::section(const ComFileData& block, int section, bool kept) {
    // Held back for open() and close(), since only the next brace tells which block these lines
    // join.
    if (!inside_) outside_lines_.push_back(number_);
    // On a refusal the reader leaves its position alone, so the section passed in is still the one
    // being filled.
    if (!kept) {
        note(number_, cat("section line ignored: a block holds at most ", named_sections,
                          " named sections; the entries below go on into ", section_label(block, section)));
        return;
    }
    // The reader calls this only for a line starting with '[', so there is a character to skip.
    std::string_view name = text_.substr(1);
    // Without a ']' the name runs to the end of the line, as in Reader::section_line.
    name = name.substr(0, name.find(']'));
    if (name.size() > section_chars)
        note(number_, cat("section name longer than ", section_chars, " characters: the library cuts it to ",
                          quoted(block.sections[section].name)));
    if (name.empty() && inside_)
        note(number_, "section '[]' has the empty name: the library searches it for DeviceName, FileNode and the "
                      "other keys after the unnamed section");
}

void SurpriseFinder::open() {
    // Must come before open_line_ is replaced, as the message names the earlier brace.
    if (inside_)
        note(number_, cat("'{' while the block opened at line ", open_line_,
                          " is still open (no '}' between): the library runs the two together, and this block's "
                          "entries overwrite that one's"));
    // Each line gets a message at its own number, pointing forward to this '{'.
    for (int outside : outside_lines_)
        note(outside, cat("text outside any block: the library adds it to the block that follows (line ", number_,
                          ")"));
    // Emptied so that close() and finish() do not report the same lines a second time.
    outside_lines_.clear();
    if (!trim(text_.substr(1)).empty()) note(number_, "text after '{' on its line is ignored");
    inside_ = true;
    open_line_ = number_;
}

void SurpriseFinder::close(bool kept) {
    // Comments and blank lines are not in the list, so a '}' after those alone brings no message
    // here.
    if (!inside_ && !outside_lines_.empty())
        note(number_, cat("'}' without '{': the lines from line ", outside_lines_.front(), " on make up this block"));
    outside_lines_.clear();
    if (!trim(text_.substr(1)).empty()) note(number_, "text after '}' on its line is ignored");
    if (!kept) note(number_, cat("more than ", max_blocks, " blocks: the library drops this one"));
    inside_ = false;
    open_line_ = 0;
    // The reader clears its working block after a '}', so the counts per section start again with
    // it.
    blank_lines_ = {};
}

void SurpriseFinder::entry(const ComFileData& block, int section, int position, bool kept) {
    // Blank lines do reach this handler: the reader stores them as entries with no key, and each
    // one kept uses one of the section's 30 places.
    const bool blank = trim(text_).empty();
    if (!inside_ && !blank) outside_lines_.push_back(number_);
    const auto s = static_cast<std::size_t>(section);
    if (!kept) {
        // A blank line outside the braces that finds no room is passed over silently.
        if (inside_ || !blank)
            note(number_, cat("entry ignored: ", section_label(block, section), " already holds ", max_items,
                              " entries",
                              blank_lines_[s] ? cat(" (", blank_lines_[s], " of them blank lines, which count)")
                                              : std::string()));
        return;
    }
    if (inside_ && blank) blank_lines_[s] += 1;
    // check_entry looks at text_[0], so it may only be given lines with something in them.
    if (!blank) check_entry(block, section, position);
}

// An entry line as the library splits it: key:type:value, key:value or value.
void SurpriseFinder::check_entry(const ComFileData& block, int section, int position) {
    std::string_view text = text_;
    if (is_blank(text[0])) return;                                   // reported as an indented line
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1); // reported once for the file
    // The stored result for this line: the text mark and the cut key come from the reader, the
    // uncut key and value from the line itself.
    const ComItem& item = block.sections[section].items[position];
    std::string_view key;
    std::string_view value = text;
    // Tells "key:value", which has no type word, from "key::value", whose type word is empty.
    std::optional<std::string_view> type_word;
    // Splits at the first two colons only, as split_entry does, so a value may hold further
    // colons.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        key = text.substr(0, colon);
        value = text.substr(colon + 1);
        if (const auto second = value.find(':'); second != std::string_view::npos) {
            type_word = value.substr(0, second);
            value = value.substr(second + 1);
        }
    } else {
        note(number_, "line has no ':': the library stores it as a value with an empty key");
        return;
    }
    const bool is_text = item.is_string != 0;

    if (key.size() > key_chars)
        note(number_, cat("key longer than ", key_chars, " characters: the library cuts it to ", quoted(item.key)));
    if (!key.empty() && is_blank(key.back()))
        note(number_, cat("key ", quoted(key), " ends in a blank, which is part of the key"));
    // Catches "STRING" or " String ", where the intent is plain but the reader's exact comparison
    // of six bytes fails.
    if (type_word && !is_text && lower(trim(*type_word)) == "string")
        note(number_, cat("type word ", quoted(*type_word),
                          " is not exactly String or string: the value is stored as a number"));
    // A DeviceName marked String is left to the tighter limit of 49 further down, so it gets one
    // message about its length instead of two.
    if (value.size() > value_chars && !(key == "DeviceName" && is_text))
        note(number_, cat("value longer than ", value_chars, " characters: the library cuts it to ",
                          quoted(value.substr(0, value_chars))));

    // Section 0 and any '[]' section qualify; keys in named sections are not held against the
    // known ones.
    const bool looked_up = block.sections[section].name[0] == '\0';
    const KnownKey* known = looked_up ? known_key(key) : nullptr;
    if (looked_up && known == nullptr) {
        // Comparing trimmed, lower-case forms finds "devicename" or "DeviceName " as slips for
        // DeviceName. The table's keys differ even in lower case, so at most one matches.
        for (const auto& candidate : known_keys)
            if (lower(trim(key)) == lower(candidate.key))
                note(number_, cat("key ", quoted(key), " is not ", candidate.key,
                                  ": the library compares keys exactly"));
    }
    // number_of needs a NUL-terminated text, and the view may stop short of the line's carriage
    // return.
    const std::string value_text(value);
    if (known && known->text) {
        if (!is_text) {
            // "FileNode:/dev/x" has no type word and is stored as a number; its value is 0, whose
            // first byte is zero, so the text comes out empty.
            const std::string as_text = number_as_text(number_of(value_text.c_str()));
            note(number_, cat(key, " is not marked String (write ", key, ":String:...): the library reads it as a "
                              "number, so the text it gets is ",
                              as_text.empty() ? std::string("empty") : quoted(as_text)));
        } else {
            if (trim(value).size() != value.size() && !value.empty())
                note(number_, cat(key, " ", quoted(value), " has blanks at its ends, which are part of it"));
            // Names of 50 or 51 characters fit the value field but not the listed name.
            if (key == "DeviceName" && value.size() > name_chars)
                note(number_, cat("DeviceName longer than ", name_chars, " characters: the library cuts it to ",
                                  quoted(value.substr(0, name_chars))));
        }
        return;
    }
    // "Minor:String:3" gives 51, the code of the character '3' followed by zero bytes.
    if (known && is_text) {
        note(number_, cat(key, " is marked String: the library takes the first ", known->bits / 8,
                          " bytes of the text as the number, ", text_as_number(value, known->bits)));
        return;
    }
    // Numbers elsewhere are for other readers of the file, which may write them their own way.
    if (!is_text && looked_up)
        check_number(std::string(key), value_text, known != nullptr, known ? known->bits : 0,
                     known ? known->is_signed : false);
}

// The number as the library reads it (a carriage return left aside: it is
// reported once for the file) against what the text most likely means.
void SurpriseFinder::check_number(const std::string& key, std::string_view value, bool known, int bits,
                                  bool is_signed) {
    if (value.empty()) return;
    // Calls the same function as split_entry, so apart from a removed carriage return this is the
    // number the reader stored.
    const std::int64_t read = number_of(std::string(value).c_str());
    const auto meant = meant_number(value);
    const std::string what = key.empty() ? "value" : key;
    if (!meant) {
        // For an unknown key a plain word is taken as intended; only something that starts like a
        // number, such as "3.5", is reported.
        if (known || looks_numeric(value))
            note(number_, cat(what, " ", quoted(value),
                              " is not a whole number in decimal or 0x hexadecimal: the library reads 0"));
        return;
    }
    // Equal results pass even in a form the reader does not accept: "-0" means 0 and reads as 0.
    if (meant->value != read) {
        std::string why;
        // The first cause that applies is given: " -5" has both a blank and a sign, and the blank
        // is named. What remains for the last branch is a decimal from 2^63 to 2^64 - 1, which
        // turns negative.
        if (meant->blanks) why = "blanks are not allowed in a number";
        else if (meant->sign)
            why = "the library reads no sign (write a negative 32-bit value in hexadecimal, -1 as 0xFFFFFFFF)";
        else if (meant->hex && meant->digits > 8) why = "only the first 8 hexadecimal digits are read";
        else if (meant->value >= (static_cast<__int128>(1) << 64)) why = "the number wraps around at 2^64";
        else why = "the number is beyond the signed 64-bit range";
        note(number_, cat(what, " ", quoted(value), " reads as ", read, ": ", why));
        return;
    }
    // Only known keys have a width; for others it is passed as 0. DeviceID 70000 reads correctly
    // but is kept in 16 bits as 70000 - 65536 = 4464.
    if (known && narrowed(read, bits, is_signed) != read)
        note(number_, cat(key, " ", int128_text(meant->value), " is stored as ", narrowed(read, bits, is_signed),
                          ": the library keeps its low ", bits, " bits"));
}

// ---- Whole blocks, once read ------------------------------------------------------------------------------------

void SurpriseFinder::check_blocks(const Configuration& value, bool look_at_nodes) {
    const int count = value.block_count();
    if (count == 0) note(0, "no device block: the library sees no devices");
    // One device per list entry in the same order, so a block's position indexes both.
    const auto devices = value.devices();
    for (int i = 0; i < count; ++i) {
        const DeviceListEntry& entry = value.list().entries[i];
        const BlockLines& lines = value.lines(i);
        const ComFileData& block = value.block(i);
        const auto line_of = [&](const char* key) {
            // Falls back to the block's reference line when the key is missing, so that the
            // message still has a place to point to.
            const auto at = find_entry(block, key);
            const int line = at ? lines.entry_line[static_cast<std::size_t>(at->first)]
                                                  [static_cast<std::size_t>(at->second)]
                                : 0;
            return line ? line : lines.reference();
        };
        const std::string name = visible(entry.name);
        const std::string label = entry.name[0] ? cat("block '", name, "'") : std::string("block");

        // An absent DeviceName and an empty one both leave entry.name empty, so the block itself
        // is asked which it is.
        if (!find_entry(block, "DeviceName")) {
            note(lines.reference(), "block has no DeviceName: the library neither lists nor opens it");
        } else if (entry.name[0] == '\0') {
            note(line_of("DeviceName"), "DeviceName is empty: the library does not list this block");
        }
        // fill_entry gives up at the first of DeviceName, FileNode and Minor that it misses,
        // before it sets the id.
        for (const char* key : {"FileNode", "Minor"})
            if (!find_entry(block, key))
                note(lines.reference(), cat(label, " has no ", key, ": its id is 0, so no function can use the device"));

        // Not null: entry i itself carries this name, so the search ends there at the latest, and
        // the subtraction gives a position in the list.
        const DeviceListEntry* first = first_named(value.list(), entry.name);
        const int first_with_name = static_cast<int>(first - value.list().entries);
        // A repeated name skips the DeviceType and node checks, because opening by name reaches
        // the first block.
        if (first_with_name != i && entry.name[0] != '\0') {
            note(line_of("DeviceName"),
                 cat("DeviceName '", name, "' is already declared by the block at line ",
                     value.lines(first_with_name).reference(),
                     ": the library lists the name twice, but both open that first block's device"));
        } else if (entry.name[0] != '\0') {
            // low_bytes reads the buffer that find has just filled, so find must be called before
            // it in the tests below.
            Lookup type{&block, {}};
            if (!type.find("DeviceType"))
                note(lines.reference(),
                     cat(label, " has no DeviceType: the library takes it as 0 and refuses to open the device (error 1)"));
            else if (type.low_bytes(4) != 1)
                note(line_of("DeviceType"), cat("DeviceType reads as ", type.low_bytes(4),
                                                ", not 1: the library refuses to open '", name, "' (error 1)"));
            // The node that LcrInit opens, as this machine has it now.
            const std::string& node = devices[static_cast<std::size_t>(i)].node;
            struct stat status{};
            // stat looks at the path without opening it, so a FIFO cannot make this wait. A path
            // for which stat fails is not reported.
            if (look_at_nodes && !node.empty() && ::stat(node.c_str(), &status) == 0 && !S_ISCHR(status.st_mode))
                note(line_of("FileNode"),
                     cat("FileNode ", quoted(node), " is ", kind_of_file(status.st_mode),
                         ", not a character device: ",
                         S_ISFIFO(status.st_mode) ? "LcrInit would wait on it forever for a writer"
                                                  : "no driver answers the library's requests there"));
        }

        // A key that the lookups find earlier hides every later one.
        std::vector<std::pair<std::string, int>> seen;
        // Walks sections and entries in the order of find_entry, so the first key met is the one a
        // lookup returns.
        for (int s = 0; s < block.section_count && s < max_sections; ++s) {
            const auto& section = block.sections[s];
            if (section.name[0] != '\0') continue;
            for (int p = 0; p < section.item_count && p < max_items; ++p) {
                const std::string key = section.items[p].key;
                const int line = lines.entry_line[static_cast<std::size_t>(s)][static_cast<std::size_t>(p)];
                if (key.empty() || line == 0) continue;
                const auto earlier =
                    std::find_if(seen.begin(), seen.end(), [&](const auto& k) { return k.first == key; });
                // Only the first sighting is put in the list, so a third copy also points back to
                // the first.
                if (earlier != seen.end())
                    note(line, cat(visible(key), " appears again: the library reads only the one at line ",
                                   earlier->second));
                else
                    seen.emplace_back(key, line);
            }
        }
    }
}

std::vector<Surprise> SurpriseFinder::finish(const Configuration& value, bool look_at_nodes) {
    if (carriage_returns_ > 0)
        note(first_carriage_return_,
             cat("line ends in a carriage return (", carriage_returns_,
                 " such lines): the library keeps it at the end of every value, so names match nothing, node "
                 "paths do not open, and decimal numbers read as 0"));
    // No '}' came to clear inside_. Such a block is not in the value, so check_blocks cannot see
    // it and it has to be reported here.
    if (inside_) note(open_line_, "block is never closed: no '}' line follows, so the library drops it");
    for (int outside : outside_lines_) note(outside, "text outside any block: no '}' follows, so the library ignores it");
    check_blocks(value, look_at_nodes);
    // Stable, so messages for one line keep the order in which they were noted: those from reading
    // first, those from check_blocks after.
    std::stable_sort(surprises_.begin(), surprises_.end(),
                     [](const Surprise& a, const Surprise& b) { return a.line < b.line; });
    // The pieces of an over-long line can each say the same thing.
    surprises_.erase(std::unique(surprises_.begin(), surprises_.end(),
                                 [](const Surprise& a, const Surprise& b) {
                                     // Both must match, since one line can have several different
                                     // messages. unique compares neighbours only, so the sort has
                                     // to come first.
                                     return a.line == b.line && a.message == b.message;
                                 }),
                     surprises_.end());
    // A member is not moved implicitly on return. The move leaves surprises_ in an unspecified
    // state, so finish() is to be called once per finder.
    return std::move(surprises_);
}

} // namespace vlcr::config
