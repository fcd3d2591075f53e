// The public constant names of the result codes (LCR_OK, LCR_E_CHANNEL, ...)
// and of the errno values a driver call may fail with, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlcr::names {

// "LCR_E_CHANNEL" for 20100; empty for a code without a constant.
std::string_view result_name(std::int64_t code);
// The code of a constant name, or of a decimal number ("20100", "-1").
std::optional<std::int64_t> result_code(std::string_view text);

// "EIO" for EIO; empty for others.
std::string_view errno_name(int error);
// "EIO (Input/output error)"; "errno 200 (...)" for one without a name.
std::string errno_words(int error);
// The errno of a name ("EIO") or of a decimal number.
std::optional<int> errno_value(std::string_view text);

} // namespace vlcr::names
