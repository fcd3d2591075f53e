// Reading and writing command-line values: whole numbers in decimal or 0x
// hexadecimal, floating-point numbers, delays in tenths, frequency names.
#include "values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <vlcr.h>

#include "errors.h"

namespace vlcr::tool {
namespace {

bool has_hex_prefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

template <class Number>
std::optional<Number> read_all(std::string_view text, int base) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
    return value;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct FrequencyName {
    std::string_view name;
    std::uint16_t selector;
    double hertz;
};
// The two selectors whose meaning the library defines; any other is the board's.
constexpr FrequencyName frequency_names[] = {
    {.name = "120Hz", .selector = LCR_FREQUENCY_120HZ, .hertz = 120},
    {.name = "1kHz", .selector = LCR_FREQUENCY_1KHZ, .hertz = 1000},
};

} // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // from_chars would take a leading '-' for the signed types only; an
    // unsigned one refuses it, which is what a count or an address needs.
    const auto value = has_hex_prefix(text) ? read_all<std::uint64_t>(text.substr(2), 16)
                                            : read_all<std::uint64_t>(text, 10);
    if (!value || *value > max) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_code(std::string_view text) {
    if (has_hex_prefix(text)) {
        const auto bits = read_all<std::uint64_t>(text.substr(2), 16);
        if (!bits) return std::nullopt;
        return static_cast<std::int64_t>(*bits);
    }
    return read_all<std::int64_t>(text, 10);
}

std::optional<float> parse_float(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+') return std::nullopt;
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_tenths(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto digits_only = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!digits_only(whole) || !digits_only(fraction)) return std::nullopt;
    std::int64_t tenths = 0;
    if (!whole.empty()) {
        const auto units = read_all<std::int64_t>(whole, 10);
        if (!units || *units > std::numeric_limits<std::int64_t>::max() / 10 - 9) return std::nullopt;
        tenths = *units * 10;
    }
    if (!fraction.empty()) tenths += fraction[0] - '0';
    return negative ? -tenths : tenths;
}

std::optional<std::uint16_t> parse_frequency(std::string_view text) {
    for (const auto& known : frequency_names)
        if (equal_ignoring_case(text, known.name)) return known.selector;
    const auto selector = parse_unsigned(text, 0xFFFF);
    if (!selector) return std::nullopt;
    return static_cast<std::uint16_t>(*selector);
}

std::string frequency_text(std::uint16_t selector) {
    for (const auto& known : frequency_names)
        if (known.selector == selector) return std::string(known.name);
    return fmt::format("{}", selector);
}

std::optional<double> frequency_hertz(std::uint16_t selector) {
    for (const auto& known : frequency_names)
        if (known.selector == selector) return known.hertz;
    return std::nullopt;
}

std::string float_text(float value) { return fmt::format("{}", value); }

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
