// The line-level half of `vlcr config check`: reads the file in the pieces
// the library reads, keeps the library reader's positions (section, entry
// place, counts) alongside, and notes every line whose effect differs from
// what its text suggests.
#include "config_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "config/config_file.h"

namespace vlcr::tool {
namespace {

namespace limits = vlcr::config;
// One byte of the library's line buffer is not available for text. The limits below likewise leave
// out one byte of each size.
constexpr std::size_t read_size = limits::line_buffer_size - 1; // what one read takes at most
constexpr std::size_t key_chars = limits::key_size - 1;
constexpr std::size_t value_chars = limits::string_value_size - 1;
constexpr std::size_t section_chars = limits::section_name_size - 1;
constexpr std::size_t name_chars = limits::list_name_size - 1;
// Index 0 belongs to the unnamed section, so one place fewer is left for named ones.
constexpr int named_sections = limits::max_sections - 1;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Unlike is_blank, this also strips carriage returns, so a line holding just '\r' counts as blank.
// The result points into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which bytes above 127 would give where char is signed.
std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The keys the library reads, with what it makes of them.
struct KnownKey {
    // Spelled as the library compares it; case and blanks count.
    std::string_view key;
    bool text;      // read as a text; otherwise as a number of `bits` bits
    // Zero for text keys, so narrowed() must not be called with one of them.
    int bits;
    bool is_signed; // how the device table holds the number
};
constexpr KnownKey known_keys[] = {
    {"DeviceName", true, 0, false}, {"FileNode", true, 0, false},  {"Device", true, 0, false},
    {"Minor", false, 32, true},     {"DeviceID", false, 16, true}, {"BoardID", false, 32, true},
    {"DeviceType", false, 32, false},
};

// Returns a pointer into the constant table, or null when the key is not there exactly as written.
const KnownKey* known_key(std::string_view key) {
    for (const auto& known : known_keys)
        if (known.key == key) return &known;
    return nullptr;
}

// What the library's number reader makes of a value text.
std::int64_t library_number(const std::string& value) {
    // The prefix is skipped here and chooses the hexadecimal reader. The value comes as a
    // std::string because both readers are given a C string, which a string_view does not
    // guarantee to end in a NUL.
    if (value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        return Vcom_str_to_hex(value.c_str() + 2);
    return Vcom_str_to_dec(value.c_str());
}

// What a person most likely meant by a value text: a signed decimal or
// hexadecimal whole number with blanks around it. Saturates far beyond 64
// bits, which is enough to tell that such a number does not fit.
struct MeantNumber {
    // The flags and the digit count do not change the value. They are kept so that check_number
    // can say why the library reads something else.
    __int128 value;
    bool blanks, sign, hex;
    std::size_t digits;
};

// Peels off blanks, then the sign, then the 0x prefix, and requires digits to the end. ' -0x1F'
// gives -31 with blanks, sign and hex set and two digits; '', '-', '0x' and '12a' give nothing.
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
    if (text.empty()) return std::nullopt;
    // Clamping after each digit keeps the sum within __int128: the largest step, 2^100 * 16 + 15,
    // is still far below 2^127.
    constexpr __int128 ceiling = static_cast<__int128>(1) << 100;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0) return std::nullopt;
        meant.value = std::min(meant.value * base + digit, ceiling);
        // Counts leading zeros too and goes on after the value has reached the ceiling, so it is
        // the written length of the number.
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
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// Carriage returns and tabs are spelled out, since in a message they would be invisible or disturb
// the line.
std::string quoted(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\r') result += "\\r";
        else if (c == '\t') result += "\\t";
        else result += c;
    }
    return result + "'";
}

// The text that the library hands over for a number entry read as a text:
// the number's little-endian bytes up to the first zero byte.
std::string number_as_text(std::int64_t number) {
    std::string text;
    auto bits = static_cast<std::uint64_t>(number);
    for (int i = 0; i < 8 && (bits & 0xFF) != 0; ++i, bits >>= 8) text += static_cast<char>(bits & 0xFF);
    return text;
}

// The number that the library hands over for a text entry read as a
// number: its first bytes, little-endian.
std::uint64_t text_as_number(std::string_view text, int bits) {
    std::uint64_t number = 0;
    for (int i = bits / 8 - 1; i >= 0; --i)
        number = (number << 8) | (static_cast<std::size_t>(i) < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return number;
}

// The low `bits` bits of a number, as the device table holds it.
std::int64_t narrowed(std::int64_t number, const KnownKey& key) {
    const auto low = static_cast<std::uint64_t>(number) & ((std::uint64_t{1} << key.bits) - 1);
    if (key.is_signed && (low >> (key.bits - 1)) != 0) return static_cast<std::int64_t>(low - (std::uint64_t{1} << key.bits));
    return static_cast<std::int64_t>(low);
}

std::string int128_text(__int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string digits;
    // The sign is dropped in unsigned arithmetic, where negating even the smallest __int128 is
    // well defined. Remainders come out lowest digit first, hence the insertion at the front.
    for (unsigned __int128 v = negative ? -static_cast<unsigned __int128>(value) : value; v != 0; v /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return negative ? "-" + digits : digits;
}

// Follows the library through a file. scan_configuration feeds it one read at a time through
// line(), which hands each to the handler for its first character; finish() is called once, last.
// The handlers share the position fields, so a line's meaning depends on those before it. Findings
// are collected in the order they are noticed, which is not always line order: text outside a
// block is reported once the next '{' is met.
class Scanner {
public:
    ConfigScan finish();
    void line(std::string_view text, int number);
    void note(int line, std::string message) { scan_.findings.push_back({line, std::move(message)}); }

private:
    void section_line(std::string_view text, int number);
    void block_start(std::string_view text, int number);
    void block_end(std::string_view text, int number);
    void entry_line(std::string_view text, int number);
    void check_entry(std::string_view text, int number);
    void check_number(const std::string& key, const std::string& value, const KnownKey* known, int number);
    void reset_block();
    std::string section_label() const {
        return section_ == 0 ? "the unnamed section" : fmt::format("section [{}]", section_names_[section_]);
    }

    // The library reader's positions.
    int section_count_ = 1;
    // Index of the section that entries now go into. It never exceeds section_count_ - 1, which
    // keeps it within the arrays below.
    int section_ = 0;
    // Place of the next entry in the current section.
    int position_ = 0;
    std::array<int, limits::max_sections> item_count_{};
    std::array<std::string, limits::max_sections> section_names_{};
    // What the scan adds to them.
    std::array<int, limits::max_sections> blank_lines_{};
    // The block being gathered; it moves to scan_.blocks at its '}'.
    BlockLines current_;
    // True from a '{' to the next '}'. Entries are placed even while it is false, as text outside
    // braces still goes into a block.
    bool inside_ = false;
    std::vector<int> outside_lines_; // text since the last '}' and before any '{'
    ConfigScan scan_;
};

// Brings the positions back to the start of a block. The section count restarts here and not at
// '{', so a second '{' in an open block goes on using up the same sections.
void Scanner::reset_block() {
    section_count_ = 1;
    section_ = 0;
    position_ = 0;
    item_count_ = {};
    section_names_ = {};
    blank_lines_ = {};
    current_ = {};
    inside_ = false;
}

void Scanner::line(std::string_view text, int number) {
    const char first = text.empty() ? '\0' : text[0];
    // A comment line takes no entry place and cannot become the first line of a block.
    if (first == '#') return;
    // Comes before the dispatch so that text ahead of '{' counts as the start of the block. Zero
    // means that no line has been seen yet.
    if (current_.first == 0) current_.first = number;
    // An indented line is only reported here. It still falls through to the switch, where its
    // leading blank sends it to entry_line and it takes up an entry place.
    if (is_blank(first)) {
        const std::string_view rest = trim(text);
        if (!rest.empty() && std::string_view("[{}#").find(rest[0]) != std::string_view::npos)
            note(number, fmt::format("'{}' line begins with a blank: the library takes it as an entry line; "
                                     "the '{}' must be the line's first character",
                                     rest[0], rest[0]));
        else if (!rest.empty())
            note(number, fmt::format("line begins with a blank: the key {} includes it and matches nothing the "
                                     "library looks up",
                                     quoted(text.substr(0, text.find(':')))));
    }
    switch (first) {
    case '[': section_line(text, number); break;
    case '{': block_start(text, number); break;
    case '}': block_end(text, number); break;
    // An empty line lands here as well, since its first character was set to NUL.
    default: entry_line(text, number); break;
    }
}

void Scanner::section_line(std::string_view text, int number) {
    if (!inside_) outside_lines_.push_back(number);
    // Returns before any position changes, so the entries that follow continue in the section
    // already current.
    if (section_count_ >= limits::max_sections) {
        note(number, fmt::format("section line ignored: a block holds at most {} named sections; the entries "
                                 "below go on into {}",
                                 named_sections, section_label()));
        return;
    }
    std::string_view name = text.substr(1);
    // Without a ']' the find gives npos, and the rest of the line becomes the name.
    name = name.substr(0, name.find(']'));
    if (name.size() > section_chars)
        note(number, fmt::format("section name longer than {} characters: the library cuts it to {}", section_chars,
                                 quoted(name.substr(0, section_chars))));
    if (name.empty() && inside_)
        note(number, "section '[]' has the empty name: the library searches it for DeviceName, FileNode and the "
                     "other keys after the unnamed section");
    // Steps on from the current section, not from the count. After a second '{' has set section_
    // back to 0, the next section line therefore reuses index 1 and replaces the name stored
    // there.
    section_ += 1;
    section_count_ += 1;
    position_ = 0;
    section_names_[section_] = std::string(name.substr(0, section_chars));
}

void Scanner::block_start(std::string_view text, int number) {
    if (inside_)
        note(number, fmt::format("'{{' while the block opened at line {} is still open (no '}}' between): the "
                                 "library runs the two together, and this block's entries overwrite that one's",
                                 current_.open));
    // These lines could not be judged when they were read: a '{' joins them to its block, while
    // the end of the file would leave them ignored.
    for (int outside : outside_lines_)
        note(outside, fmt::format("text outside any block: the library adds it to the block that follows (line {})",
                                  number));
    // Cleared so that the closing '}' does not report the same lines again.
    outside_lines_.clear();
    if (!trim(text.substr(1)).empty()) note(number, "text after '{' on its line is ignored");
    inside_ = true;
    current_.open = number;
    // Back to the first place of the unnamed section, with nothing erased. Entries after this line
    // overwrite the recorded line numbers place by place, and later places keep theirs.
    section_ = 0;
    position_ = 0;
}

void Scanner::block_end(std::string_view text, int number) {
    // A '{' empties outside_lines_, so anything left here reached the '}' without one. Such a
    // block is still recorded, with its open line at 0.
    if (!inside_ && !outside_lines_.empty())
        note(number, fmt::format("'}}' without '{{': the lines from line {} on make up this block", outside_lines_.front()));
    outside_lines_.clear();
    if (!trim(text.substr(1)).empty()) note(number, "text after '}' on its line is ignored");
    current_.close = number;
    // Blocks are stored in closing order until the limit, so an index here matches the library's
    // device list. A block beyond the limit gets a finding but no record.
    if (scan_.blocks.size() < static_cast<std::size_t>(limits::max_blocks))
        scan_.blocks.push_back(current_);
    else
        note(number, fmt::format("more than {} blocks: the library drops this one", limits::max_blocks));
    // Must follow the push above, because it wipes current_.
    reset_block();
}

void Scanner::entry_line(std::string_view text, int number) {
    const bool blank = trim(text).empty();
    // Blank lines outside a block are not remembered, as a gap between blocks surprises nobody.
    // They do take up entry places below.
    if (!inside_ && !blank) outside_lines_.push_back(number);
    // A full section keeps its entries and the line is dropped without being checked. Blank lines
    // get a finding only inside the braces.
    if (position_ >= limits::max_items) {
        if (inside_ || !blank)
            note(number, fmt::format("entry ignored: {} already holds {} entries{}", section_label(),
                                     limits::max_items,
                                     blank_lines_[section_] ? fmt::format(" ({} of them blank lines, which count)",
                                                                          blank_lines_[section_])
                                                            : ""));
        return;
    }
    if (inside_ && blank) blank_lines_[section_] += 1;
    if (!blank) check_entry(text, number);
    // BlockLines fixes this array at 10 sections of 30 entries, so limits::max_sections and
    // limits::max_items must not grow beyond that without changing it too.
    current_.entry_line[section_][position_] = number;
    position_ += 1;
    if (item_count_[section_] < limits::max_items) item_count_[section_] += 1;
}

// An entry line as the library splits it: key:type:value, key:value or value.
void Scanner::check_entry(std::string_view raw, int number) {
    // entry_line passes only lines that are not blank, so there is a first character to look at.
    if (is_blank(raw[0])) return; // reported as an indented line
    std::string_view text = raw;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1); // reported once for the file
    std::string_view key;
    std::string_view value = text;
    std::optional<std::string_view> type_word;
    // Only the first two colons split the line; later ones belong to the value.
    // 'FileNode:String:/dev/a:b' gives the value '/dev/a:b', and 'Minor:5' has no type word.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        key = text.substr(0, colon);
        value = text.substr(colon + 1);
        if (const auto second = value.find(':'); second != std::string_view::npos) {
            type_word = value.substr(0, second);
            value = value.substr(second + 1);
        }
    } else {
        note(number, fmt::format("line has no ':': the library stores it as a value with an empty key"));
        return;
    }
    // Without a type word, or with any other, the value is treated as a number.
    const bool is_text = type_word && (*type_word == "String" || *type_word == "string");

    if (key.size() > key_chars)
        note(number, fmt::format("key longer than {} characters: the library cuts it to {}", key_chars,
                                 quoted(key.substr(0, key_chars))));
    if (!key.empty() && is_blank(key.back()))
        note(number, fmt::format("key {} ends in a blank, which is part of the key", quoted(key)));
    // Catches near misses such as 'STRING' or 'String ', which look right but select the number
    // reader.
    if (type_word && !is_text && lower(trim(*type_word)) == "string")
        note(number, fmt::format("type word {} is not exactly String or string: the value is stored as a number",
                                 quoted(*type_word)));
    // A DeviceName marked as text is left out because its own limit, name_chars, is checked
    // further down.
    if (value.size() > value_chars && !(key == "DeviceName" && is_text))
        note(number, fmt::format("value longer than {} characters: the library cuts it to {}", value_chars,
                                 quoted(value.substr(0, value_chars))));

    // True for the unnamed section and for one written '[]', since both have an empty name. Known
    // keys in other sections are not looked up.
    const bool looked_up = section_names_[section_].empty();
    const KnownKey* known = looked_up ? known_key(key) : nullptr;
    // Compares again without case and outer blanks, so 'devicename' or 'Minor ' gets a hint at the
    // key that was probably meant. Quite different keys pass in silence.
    if (looked_up && known == nullptr) {
        for (const auto& candidate : known_keys)
            if (lower(trim(key)) == lower(candidate.key))
                note(number, fmt::format("key {} is not {}: the library compares keys exactly", quoted(key),
                                         candidate.key));
    }
    const std::string value_text(value);
    if (known && known->text) {
        // Replays both conversions: the text is read as a number, then that number's bytes are
        // taken as text. A value that reads as 0 comes out empty.
        if (!is_text) {
            const std::string as_text = number_as_text(library_number(value_text));
            note(number, fmt::format("{} is not marked String (write {}:String:...): the library reads it as a "
                                     "number, so the text it gets is {}",
                                     key, key, as_text.empty() ? "empty" : quoted(as_text)));
        } else {
            if (trim(value).size() != value.size() && !value.empty())
                note(number, fmt::format("{} {} has blanks at its ends, which are part of it", key, quoted(value)));
            if (key == "DeviceName" && value.size() > name_chars)
                note(number, fmt::format("DeviceName longer than {} characters: the library cuts it to {}",
                                         name_chars, quoted(value.substr(0, name_chars))));
        }
        // Text keys end here, so no number rule is applied to a name or path.
        return;
    }
    if (known && is_text) {
        note(number, fmt::format("{} is marked String: the library takes the first {} bytes of the text as the "
                                 "number, {}",
                                 key, known->bits / 8, text_as_number(value, known->bits)));
        return;
    }
    // Numbers elsewhere are for other readers of the file, which may write them their own way.
    if (!is_text && looked_up) check_number(std::string(key), value_text, known, number);
}

void Scanner::check_number(const std::string& key, const std::string& value, const KnownKey* known, int number) {
    // An empty value has no digits to compare, so it passes without a finding.
    if (value.empty()) return;
    const std::int64_t read = library_number(value);
    const auto meant = meant_number(value);
    if (!meant) {
        // A word under an unknown key may be meant as one and passes. Under a known number key, or
        // when it starts like a number, it is reported.
        if (known || looks_numeric(value))
            note(number, fmt::format("{} {} is not a whole number in decimal or 0x hexadecimal: the library reads 0",
                                     key.empty() ? "value" : key, quoted(value)));
        return;
    }
    // Compares the intended number with the library's result, so a number written unusually but
    // read correctly causes no finding here.
    if (meant->value != read) {
        std::string why;
        // Only the first matching reason is given, so ' -5' is put down to its blanks, not its
        // sign. The size tests rely on this order: '0x1FFFFFFFF' has nine digits and is explained
        // by the digit limit before 2^64 is considered.
        if (meant->blanks) why = "blanks are not allowed in a number";
        else if (meant->sign) why = "the library reads no sign (write a negative 32-bit value in hexadecimal, -1 as 0xFFFFFFFF)";
        else if (meant->hex && meant->digits > 8) why = "only the first 8 hexadecimal digits are read";
        else if (meant->value >= (static_cast<__int128>(1) << 64)) why = "the number wraps around at 2^64";
        else why = "the number is beyond the signed 64-bit range";
        note(number, fmt::format("{} {} reads as {}: {}", key.empty() ? "value" : key, quoted(value), read, why));
        return;
    }
    // Here the number was read as meant, and what remains is the width of the table field:
    // DeviceID 40000 is read correctly but held as -25536 in 16 signed bits.
    if (known && narrowed(read, *known) != read)
        note(number, fmt::format("{} {} is stored as {}: the library keeps its low {} bits", key, int128_text(meant->value),
                                 narrowed(read, *known), known->bits));
}

ConfigScan Scanner::finish() {
    // At most one of the two reports below can apply: a '{' empties outside_lines_, and lines
    // inside a block are not added to it.
    if (inside_)
        note(current_.open, "block is never closed: no '}' line follows, so the library drops it");
    for (int outside : outside_lines_)
        note(outside, "text outside any block: no '}' follows, so the library ignores it");
    // Moves the result out, so the scanner must not be used afterwards.
    return std::move(scan_);
}

} // namespace

// Walks the physical lines, notes what the library's way of reading does to them, then passes the
// resulting pieces to the scanner. Empty content gives no findings and no blocks.
ConfigScan scan_configuration(std::string_view content) {
    Scanner scanner;
    int number = 1;
    int carriage_returns = 0;
    int first_carriage_return = 0;
    std::size_t at = 0;
    while (at < content.size()) {
        const std::size_t newline = content.find('\n', at);
        const std::size_t line_end = newline == std::string_view::npos ? content.size() : newline;
        const std::string_view physical = content.substr(at, line_end - at);
        const bool has_newline = newline != std::string_view::npos;

        // Counted here and reported once after the loop; a file with Windows line ends would
        // otherwise give a finding for each line. Comment lines are left out because their text
        // has no effect.
        if (!physical.empty() && physical.back() == '\r' && physical.front() != '#') {
            if (carriage_returns++ == 0) first_carriage_return = number;
        }
        if (physical.find('\0') != std::string_view::npos)
            scanner.note(number, "line holds a NUL byte: the library reads the line only up to it, and drops the "
                                 "character before it");
        // Counts the newline, which takes room in a read as well. It is at least 1 here, so the
        // loop moves on even over an empty line.
        const std::size_t with_newline = physical.size() + (has_newline ? 1 : 0);
        // A line of 300 characters is 301 bytes with its newline. Reads of at most 255 bytes split
        // it into 255 and 46, and the rounded-up division gives 2.
        if (physical.size() > read_size - 1)
            scanner.note(number, fmt::format("line is {} characters long: the library reads at most {} "
                                             "characters and the newline at once, so it reads this line as {} "
                                             "lines, each losing its last character",
                                             physical.size(), read_size - 1,
                                             (with_newline + read_size - 1) / read_size));
        // The library removes the last character of a read whether or not it is a newline. On an
        // unterminated last line that is real text, and for a lone '}' it is the whole line.
        if (!has_newline && !physical.empty()) {
            if (trim(physical) == "}")
                scanner.note(number, "last line '}' has no newline: the library drops the line's last character, "
                                     "the '}', so the block stays open and is lost");
            else if (physical.front() != '#')
                scanner.note(number, fmt::format("last line has no newline: the library drops its last character "
                                                 "{}",
                                                 quoted(physical.substr(physical.size() - 1))));
        }

        // The library's reads of this line: pieces of at most 255 bytes, each
        // taken up to its first NUL and without its last character.
        for (std::size_t piece = 0; piece < with_newline; piece += read_size) {
            std::string_view read = content.substr(at + piece, std::min(read_size, with_newline - piece));
            // The cut at the NUL must come before the last character is removed; that order is why
            // the character before a NUL is lost.
            read = read.substr(0, read.find('\0'));
            if (!read.empty()) read.remove_suffix(1);
            // Later pieces of a long line are passed on as lines of their own under the same
            // number, so one that happens to begin with '#' or '[' is treated accordingly.
            scanner.line(read, number);
        }
        at += with_newline;
        ++number;
    }
    if (carriage_returns > 0)
        scanner.note(first_carriage_return,
                     fmt::format("line ends in a carriage return ({} such lines): the library keeps it at the end of "
                                 "every value, so names match nothing, node paths do not open, and decimal numbers "
                                 "read as 0",
                                 carriage_returns));
    // Comes last because an unclosed block can be told only once all lines have been passed in.
    return scanner.finish();
}

} // namespace vlcr::tool
