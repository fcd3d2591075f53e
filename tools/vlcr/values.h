// Reading the numbers and names of the command line, and writing values back
// in the same notation, so that what `get` prints `set` accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlcr::tool {

// A whole number in decimal, or in hexadecimal behind 0x, from 0 to `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// A signed decimal number, or 0x and up to 16 hexadecimal digits taken as
// the 64-bit pattern of a result code.
std::optional<std::int64_t> parse_code(std::string_view text);

// A finite or infinite single-precision number in decimal or scientific
// notation ("nan" and "inf" included); the text must be used up.
std::optional<float> parse_float(std::string_view text);

// 120Hz or 1kHz in any letter case, or any selector number.
std::optional<std::uint16_t> parse_frequency(std::string_view text);
std::string frequency_text(std::uint16_t selector);
// The frequency in hertz of a selector whose meaning the library defines.
std::optional<double> frequency_hertz(std::uint16_t selector);

// The shortest text that reads back as the same single-precision number.
std::string float_text(float value);

// The same readers for command-line arguments: a value that does not read
// raises UsageError naming `what` and the range it must lie in.
std::uint16_t u16_argument(std::string_view what, std::string_view text);
std::uint32_t u32_argument(std::string_view what, std::string_view text);
float float_argument(std::string_view what, std::string_view text);

} // namespace vlcr::tool
