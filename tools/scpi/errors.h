// SCPI error numbers: their standard texts, the standard event register bit each sets, and the
// exception that a command throws to queue one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlcr::scpi {

// Standard event status register bits.
namespace esr {
inline constexpr std::uint8_t operation_complete = 1;
inline constexpr std::uint8_t query_error = 4;
inline constexpr std::uint8_t device_error = 8;
inline constexpr std::uint8_t execution_error = 16;
inline constexpr std::uint8_t command_error = 32;
inline constexpr std::uint8_t power_on = 128;
}  // namespace esr

// The standard text of an error number ("Data out of range" for -222); "Error" for one not
// in the table.
std::string_view error_text(int code);

// The event register bit an error sets: command errors (-100s) 32, execution errors (-200s)
// 16, device-dependent errors (-300s and the positive, device-specific ones) 8, query errors
// (-400s) 4; none for 0.
std::uint8_t error_bit(int code);

// Thrown by a command to queue `code` with `detail` after its standard text, and to stop.
class CommandError : public std::runtime_error {
public:
    CommandError(int code, std::string detail = {})
        : std::runtime_error(std::move(detail)), code_(code) {}
    int code() const noexcept { return code_; }
    std::string detail() const { return what(); }

private:
    int code_;
};

}  // namespace vlcr::scpi
