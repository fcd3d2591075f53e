// The SCPI message parser: program units, headers and the path rules, parameters and suffixes.
#include "message.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vlcr::scpi {
namespace {

// Units a suffix may end in. A suffix that is a unit itself is never read as a multiplier, so
// F is farads (not femto) and A amperes (not atto).
constexpr std::array<std::string_view, 8> units = {"HZ", "V", "S", "A", "F", "OHM", "PCT", "DEG"};

// A prefix counts only when a listed unit follows it: KHZ splits into K, 1e3, and HZ.
struct Multiplier {
    std::string_view prefix;
    double value;
};
// Longest first, so that MA (mega) wins over M (milli).
constexpr std::array<Multiplier, 12> multipliers = {{
    {.prefix = "EX", .value = 1e18}, {.prefix = "PE", .value = 1e15}, {.prefix = "MA", .value = 1e6},
    {.prefix = "T", .value = 1e12},  {.prefix = "G", .value = 1e9},   {.prefix = "K", .value = 1e3},
    {.prefix = "M", .value = 1e-3},  {.prefix = "U", .value = 1e-6},  {.prefix = "N", .value = 1e-9},
    {.prefix = "P", .value = 1e-12}, {.prefix = "F", .value = 1e-15}, {.prefix = "A", .value = 1e-18},
}};

// The table's own view of a unit, so that a Suffix outlives the text it was read from.
std::optional<std::string_view> find_unit(std::string_view text) {
    for (auto unit : units)
        if (unit == text) return unit;
    return std::nullopt;
}

// The carriage return counts as space so that a line ended by CR LF parses like one ended by LF.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// Explicit ASCII ranges do not depend on the locale and are well defined for negative char values,
// which the <cctype> functions are not.
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A single pass over the text: each parsing method starts at pos_ and leaves it after what it
// read. Those that return bool give false only after fail() has filled error_, so callers just
// pass the false up.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Message run() {
        Message message;
        // The path that the next unit starts from. After SOUR:FREQ 1 it holds SOUR, so a following
        // ;VOLT 2 resolves to SOUR:VOLT.
        std::vector<std::string> base;
        while (true) {
            skip_space();
            if (at_end()) break;
            if (peek() == ';') {  // an empty unit, as after a trailing ';'
                ++pos_;
                continue;
            }
            ProgramUnit unit;
            if (!header(unit, base) || !parameters(unit)) {
                // The unit being read is dropped, since it may be half filled; those already
                // pushed stay in the message for execution.
                message.error = error_;
                break;
            }
            message.units.push_back(std::move(unit));
            skip_space();
            if (at_end()) break;
            if (peek() != ';') {
                fail(-103, "expected ';' or the end of the message");
                message.error = error_;
                break;
            }
            ++pos_;
        }
        return message;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void skip_space() {
        while (!at_end() && is_space(peek())) ++pos_;
    }
    // Returns false in every case, so a caller can record the error and leave in one statement.
    bool fail(int code, std::string detail) {
        error_ = SyntaxError{.code = code, .detail = std::move(detail)};
        return false;
    }
    // Needs a character at pos_, so callers check at_end() first. Control and non-ASCII bytes are
    // reported by number, because they may not print; the unsigned cast keeps that number from 0
    // to 255.
    bool bad_character() {
        const auto c = static_cast<unsigned char>(peek());
        if (c < 0x20 || c >= 0x7f) return fail(-101, "character " + std::to_string(c));
        return fail(-102, std::string("unexpected '") + static_cast<char>(c) + "'");
    }

    // Appends to out in upper case, which lets later comparisons ignore case. A letter must come
    // first, then letters, digits and underscores: sour1 gives SOUR1, while 1sour is refused.
    bool mnemonic(std::string& out) {
        if (at_end() || !is_alpha(peek())) return at_end() ? fail(-102, "header expected") : bad_character();
        while (!at_end() && (is_alpha(peek()) || is_digit(peek()) || peek() == '_')) out += upper(text_[pos_++]);
        return true;
    }

    // A common command neither uses nor changes base, so in SOUR:FREQ 1;*OPC?;VOLT 2 the last unit
    // still resolves to SOUR:VOLT.
    bool header(ProgramUnit& unit, std::vector<std::string>& base) {
        if (peek() == '*') {
            ++pos_;
            unit.common = true;
            std::string name;
            if (!mnemonic(name)) return false;
            unit.path.push_back("*" + name);
        } else {
            // A leading colon goes back to the root, dropping what the earlier units left in base.
            if (peek() == ':') {
                ++pos_;
                base.clear();
            }
            unit.path = base;
            while (true) {
                std::string name;
                if (!mnemonic(name)) return false;
                unit.path.push_back(std::move(name));
                if (at_end() || peek() != ':') break;
                ++pos_;
            }
            // Keeps all but the last mnemonic: SOUR:FREQ:CW leaves SOUR:FREQ. The loop above
            // pushed at least one, so end() - 1 is valid.
            base.assign(unit.path.begin(), unit.path.end() - 1);
        }
        if (!at_end() && peek() == '?') {
            unit.query = true;
            ++pos_;
        }
        // The header must be set off from its parameters by space: FREQ"x" fails here instead of
        // being read as FREQ with a string.
        if (!at_end() && !is_space(peek()) && peek() != ';') return bad_character();
        return true;
    }

    // On success pos_ is at the end or on the ';', which run() consumes.
    bool parameters(ProgramUnit& unit) {
        skip_space();
        if (at_end() || peek() == ';') return true;
        while (true) {
            Parameter parameter;
            // The this-> is needed because the local variable hides the method of the same name.
            if (!this->parameter(parameter)) return false;
            unit.parameters.push_back(std::move(parameter));
            skip_space();
            if (at_end() || peek() == ';') return true;
            if (peek() != ',') return fail(-103, "expected ',' between parameters");
            ++pos_;
            skip_space();
            // Catches both 1, and 1,,2 here, so parameter() can rely on a character being present.
            if (at_end() || peek() == ';' || peek() == ',') return fail(-102, "a parameter is missing");
        }
    }

    // The first character alone decides the kind. Words go through mnemonic(), so they come out in
    // upper case.
    bool parameter(Parameter& out) {
        const char c = peek();
        if (c == '"' || c == '\'') return string(out);
        if (c == '#') return hash(out);
        if (is_digit(c) || c == '+' || c == '-' || c == '.') return decimal(out);
        if (is_alpha(c)) {
            out.kind = Parameter::Kind::Word;
            return mnemonic(out.text);
        }
        return bad_character();
    }

    // Separators inside the quotes are plain text, because they are consumed here: 'a;b' is one
    // parameter. With doubled quotes, 'it''s' gives it's.
    bool string(Parameter& out) {
        const char quote = text_[pos_++];
        out.kind = Parameter::Kind::String;
        while (!at_end()) {
            const char c = text_[pos_++];
            if (c != quote) {
                out.text += c;
                continue;
            }
            if (!at_end() && peek() == quote) {  // a doubled quote stands for one
                out.text += quote;
                ++pos_;
                continue;
            }
            return true;
        }
        return fail(-150, "string without its closing quote");
    }

    // Reads either a number in another base or a block of raw bytes: #HFF is 255, #B101 is 5, and
    // #15HELLO is a block holding HELLO.
    bool hash(Parameter& out) {
        ++pos_;
        if (at_end()) return fail(-160, "'#' ends the message");
        const char kind = upper(peek());
        if (kind == 'H' || kind == 'Q' || kind == 'B') {
            ++pos_;
            const int base = kind == 'H' ? 16 : kind == 'Q' ? 8 : 2;
            // The run takes in every letter and digit, even those foreign to the base, so that
            // from_chars must use all of it: #B102 stops at the 2 and gives -120 rather than the
            // value 2.
            const std::size_t start = pos_;
            while (!at_end() && (is_alpha(peek()) || is_digit(peek()))) ++pos_;
            std::uint64_t value = 0;
            const char* first = text_.data() + start;
            const char* last = text_.data() + pos_;
            const auto [end, ec] = std::from_chars(first, last, value, base);
            if (first == last || ec != std::errc() || end != last) return fail(-120, "bad non-decimal number");
            out.kind = Parameter::Kind::Number;
            // A double holds integers exactly up to 2^53; larger values are rounded.
            out.number = static_cast<double>(value);
            return true;
        }
        if (kind == '0') {  // indefinite length: the rest of the message
            ++pos_;
            out.kind = Parameter::Kind::Block;
            out.text = std::string(text_.substr(pos_));
            pos_ = text_.size();
            return true;
        }
        if (!is_digit(kind)) return fail(-160, "bad block header");
        // The first digit says how many length digits follow. There are at most nine, so the
        // length stays below 1,000,000,000 and the sum cannot overflow.
        const std::size_t digits = static_cast<std::size_t>(kind - '0');
        ++pos_;
        if (text_.size() - pos_ < digits) return fail(-160, "block length cut short");
        std::size_t length = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const char d = text_[pos_++];
            if (!is_digit(d)) return fail(-160, "bad block length");
            length = length * 10 + static_cast<std::size_t>(d - '0');
        }
        // Compared as a remainder, not as pos_ + length; pos_ never passes the end here, so the
        // subtraction cannot wrap. The bytes are then copied unread, separators included.
        if (text_.size() - pos_ < length) return fail(-160, "block shorter than its length");
        out.kind = Parameter::Kind::Block;
        out.text = std::string(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    // Reads sign, digits, exponent and suffix, and stores the value in base units: 1.5KHZ becomes
    // 1500 with unit HZ.
    bool decimal(Parameter& out) {
        const std::size_t start = pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        std::size_t mantissa_digits = 0;
        while (!at_end() && is_digit(peek())) ++pos_, ++mantissa_digits;
        if (!at_end() && peek() == '.') {
            ++pos_;
            while (!at_end() && is_digit(peek())) ++pos_, ++mantissa_digits;
        }
        // Digits are counted on both sides of the point, so 5. and .5 pass while a lone sign or
        // point fails.
        if (mantissa_digits == 0) return fail(-120, "a number without digits");
        // An exponent only where digits follow the E; otherwise the E begins a suffix (1EX).
        if (!at_end() && upper(peek()) == 'E') {
            std::size_t look = pos_ + 1;
            if (look < text_.size() && (text_[look] == '+' || text_[look] == '-')) ++look;
            if (look < text_.size() && is_digit(text_[look])) {
                pos_ = look;
                while (!at_end() && is_digit(peek())) ++pos_;
            }
        }
        std::string_view number = text_.substr(start, pos_ - start);
        // std::from_chars accepts a leading minus but not a plus, so the plus is removed first.
        if (number.front() == '+') number.remove_prefix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // An exponent beyond a double's range, as in 1e999, is refused here instead of becoming
        // infinity.
        if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
            return fail(-120, "number out of reach");
        out.kind = Parameter::Kind::Number;
        out.number = value;
        // Space may stand between number and suffix, so 1 KHZ equals 1KHZ.
        skip_space();
        if (at_end() || !is_alpha(peek())) return true;
        std::string suffix;
        while (!at_end() && is_alpha(peek())) suffix += upper(text_[pos_++]);
        const auto parsed = parse_suffix(suffix);
        if (!parsed) return fail(-131, "suffix " + suffix);
        out.number = value * parsed->multiplier;
        out.unit = std::string(parsed->unit);
        // Checked again because the multiplier can overflow a finite number: 1e300EXHZ would be
        // 1e318.
        if (!std::isfinite(out.number)) return fail(-120, "number out of reach");
        return true;
    }

    // Only a view: the caller's text must live until run() returns. The message copies what it
    // keeps.
    std::string_view text_;
    std::size_t pos_ = 0;
    SyntaxError error_{.code = 0, .detail = {}};
};

}  // namespace

// Expects upper case. Whole units are tried before prefixes, so PCT is never split after P.
std::optional<Suffix> parse_suffix(std::string_view upper) {
    // Mega, not milli, in the two suffixes that SCPI reads so by convention.
    if (upper == "MHZ") return Suffix{.multiplier = 1e6, .unit = "HZ"};
    if (upper == "MOHM") return Suffix{.multiplier = 1e6, .unit = "OHM"};
    if (const auto unit = find_unit(upper)) return Suffix{.multiplier = 1, .unit = *unit};
    for (const auto& m : multipliers) {
        if (!upper.starts_with(m.prefix)) continue;
        // When the rest is no unit, the search goes on to shorter prefixes: MA first matches mega
        // with nothing left, then M with A, giving milliamperes.
        if (const auto unit = find_unit(upper.substr(m.prefix.size())))
            return Suffix{.multiplier = m.value, .unit = *unit};
    }
    return std::nullopt;
}

Message parse_message(std::string_view text) { return Reader(text).run(); }

}  // namespace vlcr::scpi
