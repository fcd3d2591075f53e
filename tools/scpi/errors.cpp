// The SCPI error texts, one table, sorted by number.
#include "errors.h"

#include <algorithm>
#include <array>

namespace vlcr::scpi {
namespace {

// Turns an error number into its text and into the event register bit for its class. The text
// comes from a binary search of a constant table, the bit from the number's range alone, so a code
// without a row still sets a bit.
struct ErrorRow {
    int code;
    std::string_view text;
};

constexpr std::array error_rows = std::to_array<ErrorRow>({
    {.code = -440, .text = "Query UNTERMINATED after indefinite response"},
    {.code = -350, .text = "Queue overflow"},
    {.code = -300, .text = "Device-specific error"},
    {.code = -240, .text = "Hardware error"},
    {.code = -230, .text = "Data corrupt or stale"},
    {.code = -224, .text = "Illegal parameter value"},
    {.code = -223, .text = "Too much data"},
    {.code = -222, .text = "Data out of range"},
    {.code = -221, .text = "Settings conflict"},
    {.code = -211, .text = "Trigger ignored"},
    {.code = -203, .text = "Command protected"},
    {.code = -200, .text = "Execution error"},
    {.code = -160, .text = "Block data error"},
    {.code = -150, .text = "String data error"},
    {.code = -141, .text = "Invalid character data"},
    {.code = -138, .text = "Suffix not allowed"},
    {.code = -131, .text = "Invalid suffix"},
    {.code = -120, .text = "Numeric data error"},
    {.code = -113, .text = "Undefined header"},
    {.code = -109, .text = "Missing parameter"},
    {.code = -108, .text = "Parameter not allowed"},
    {.code = -104, .text = "Data type error"},
    {.code = -103, .text = "Invalid separator"},
    {.code = -102, .text = "Syntax error"},
    {.code = -101, .text = "Invalid character"},
    {.code = 0, .text = "No error"},
});
// Stops the build if a row is out of place, since the binary search could then miss codes that are
// present.
static_assert(std::ranges::is_sorted(error_rows, {}, &ErrorRow::code));

}  // namespace

std::string_view error_text(int code) {
    // The search gives the first row not below `code`, which may belong to another number: -225
    // lands on -224 and gets "Error", and 5 runs off the end, so the end is tested before the row
    // is read.
    const auto row = std::ranges::lower_bound(error_rows, code, {}, &ErrorRow::code);
    return row != error_rows.end() && row->code == code ? row->text : "Error";
}

std::uint8_t error_bit(int code) {
    if (code == 0) return 0;
    if (code <= -100 && code > -200) return esr::command_error;
    if (code <= -200 && code > -300) return esr::execution_error;
    if (code <= -400 && code > -500) return esr::query_error;
    // Also takes what the ranges above leave over, such as -50 or -500.
    return esr::device_error;
}

}  // namespace vlcr::scpi
