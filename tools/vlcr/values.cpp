// Reading and writing command-line values: whole numbers in decimal or 0x
// hexadecimal, floating-point numbers, frequency names (those by vlcr.hpp's table).
#include "values.h"

#include <charconv>

#include <fmt/format.h>
#include <vlcr.hpp>

#include "errors.h"

namespace vlcr::tool {
namespace {

// Turns whole command-line arguments into numbers and back. The parse functions answer nullopt for
// text that does not read completely or does not fit, and the argument functions at the end turn
// that into a UsageError. Hexadecimal digits are passed on without their prefix, because
// from_chars does not accept 0x itself. A bare "0x" does not count as prefixed and then fails as a
// decimal.
bool has_hex_prefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

template <class Number>
std::optional<Number> read_all(std::string_view text, int base) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // Stopping short of the end refuses trailing text: "12a" reads 12 and stops at the a. A number
    // too large for the type arrives as an error.
    if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // from_chars would take a leading '-' for the signed types only; an
    // unsigned one refuses it, which is what a count or an address needs.
    const auto value = has_hex_prefix(text) ? read_all<std::uint64_t>(text.substr(2), 16)
                                            : read_all<std::uint64_t>(text, 10);
    if (!value || *value > max) return std::nullopt;
    return value;
}

// Hexadecimal is read as unsigned, since 0xFFFFFFFFFFFFFFFF would overflow a signed read; the cast
// then makes it -1. Decimal goes straight to the signed reader, so it may carry a minus sign.
std::optional<std::int64_t> parse_code(std::string_view text) {
    if (has_hex_prefix(text)) {
        const auto bits = read_all<std::uint64_t>(text.substr(2), 16);
        if (!bits) return std::nullopt;
        return static_cast<std::int64_t>(*bits);
    }
    return read_all<std::int64_t>(text, 10);
}

std::optional<float> parse_float(std::string_view text) {
    // from_chars takes no leading plus, so one is removed here and "+1.5" reads as 1.5.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+') return std::nullopt;
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

std::optional<std::uint16_t> parse_frequency(std::string_view text) {
    // Names are tried first; other text must be a number up to 65535, whether or not that selector
    // has a name.
    if (const auto named = vlcr::frequency_from_name(text)) return static_cast<std::uint16_t>(*named);
    const auto selector = parse_unsigned(text, 0xFFFF);
    if (!selector) return std::nullopt;
    return static_cast<std::uint16_t>(*selector);
}

std::string frequency_text(std::uint16_t selector) { return vlcr::to_string(static_cast<vlcr::Frequency>(selector)); }

std::optional<double> frequency_hertz(std::uint16_t selector) {
    return vlcr::frequency_hertz(static_cast<vlcr::Frequency>(selector));
}

// The value must stay a float: widened to double, 0.1f would print as 0.10000000149011612.
std::string float_text(float value) { return fmt::format("{}", value); }

// The limit given to the parser keeps the narrowing cast lossless: 65535 passes, 65536 raises the
// error.
std::uint16_t u16_argument(std::string_view what, std::string_view text) {
    const auto value = parse_unsigned(text, 0xFFFF);
    if (!value) throw UsageError(fmt::format("bad {} '{}': expected a whole number from 0 to 65535", what, text));
    return static_cast<std::uint16_t>(*value);
}

std::uint32_t u32_argument(std::string_view what, std::string_view text) {
    const auto value = parse_unsigned(text, 0xFFFFFFFF);
    if (!value)
        throw UsageError(fmt::format("bad {} '{}': expected a whole number from 0 to 4294967295", what, text));
    return static_cast<std::uint32_t>(*value);
}

float float_argument(std::string_view what, std::string_view text) {
    const auto value = parse_float(text);
    if (!value) throw UsageError(fmt::format("bad {} '{}': expected a number such as 1.5 or 2e-9", what, text));
    return *value;
}

} // namespace vlcr::tool
