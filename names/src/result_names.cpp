// Name tables for result codes and errno values, built from the public
// header's constants so that a number is written in one place only.
#include "names/result_names.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <span>

#include "vlcr.h"

namespace vlcr::names {
namespace {

// Both directions of the translation share one pair of linear searches, name_of and value_of,
// which take the table as a span. The public functions choose the table, and the errno ones add
// their own wording or limits on top. The tables are constant and nothing else is kept between
// calls, so the functions need no set-up and can be called in any order.
struct Named {
    std::int64_t value;
    std::string_view name;
};

// The # operator takes the argument as written, before expansion, so EIO gives the text "EIO"
// although it is itself a macro, while the parenthesised copy expands to the number. Passing a
// constant through a second macro first would turn the name into digits.
#define VLCR_NAMED(constant) Named{(constant), #constant}
constexpr Named result_names[] = {
    VLCR_NAMED(LCR_OK),
    VLCR_NAMED(LCR_E_RESOURCE),
    VLCR_NAMED(LCR_E_INTERRUPT_REGISTER),
    VLCR_NAMED(LCR_E_MEMORY_ALLOCATE),
    VLCR_NAMED(LCR_E_SETTING_FILE),
    VLCR_NAMED(LCR_E_BOARD_ID_DUPLICATE),
    VLCR_NAMED(LCR_E_UNREGISTERED_NAME),
    VLCR_NAMED(LCR_E_INVALID_ID),
    VLCR_NAMED(LCR_E_DRIVER_CALL),
    VLCR_NAMED(LCR_E_FILE_CREATE),
    VLCR_NAMED(LCR_E_FILE_CLOSE),
    VLCR_NAMED(LCR_E_THREAD_CREATE),
    VLCR_NAMED(LCR_E_NAME_NOT_FOUND),
    VLCR_NAMED(LCR_E_NO_DEVICE),
    VLCR_NAMED(LCR_E_INFO_TYPE),
    VLCR_NAMED(LCR_E_INFO_NOT_FOUND),
    VLCR_NAMED(LCR_E_BUFFER_ADDRESS),
    VLCR_NAMED(LCR_E_MEMORY),
    VLCR_NAMED(LCR_E_UNSUPPORTED),
    VLCR_NAMED(LCR_E_DEVICE_BUSY),
    VLCR_NAMED(LCR_E_OTHER_PROCESS),
    VLCR_NAMED(LCR_E_NO_PROCESS_INFO),
    VLCR_NAMED(LCR_E_CHANNEL),
    VLCR_NAMED(LCR_E_FREQUENCY),
    VLCR_NAMED(LCR_E_LEVEL),
    VLCR_NAMED(LCR_E_SPEED),
    VLCR_NAMED(LCR_E_AVERAGE_COUNT),
    VLCR_NAMED(LCR_E_CIRCUIT),
    VLCR_NAMED(LCR_E_RANGE),
    VLCR_NAMED(LCR_E_TRIGGER),
    VLCR_NAMED(LCR_E_TYPE),
    VLCR_NAMED(LCR_E_ENABLE),
    VLCR_NAMED(LCR_E_MODE),
    VLCR_NAMED(LCR_E_BIN_NO),
    VLCR_NAMED(LCR_E_TIME),
    VLCR_NAMED(LCR_E_FORMAT),
    VLCR_NAMED(LCR_E_TIMEOUT),
    VLCR_NAMED(LCR_E_CONTACT_CHECK),
    VLCR_NAMED(LCR_E_MEASURE_STOPPED),
    VLCR_NAMED(LCR_E_MEASURE_TIMEOUT),
    VLCR_NAMED(LCR_E_CONTACT_CHECK_ENABLED),
    VLCR_NAMED(LCR_E_FREQUENCY_SELECTOR),
};
// Where two constants share a number, name_of reports the row listed first; the later one can
// still be looked up by name.
constexpr Named errno_names[] = {
    VLCR_NAMED(EIO),    VLCR_NAMED(ENOENT), VLCR_NAMED(ENODEV), VLCR_NAMED(ENXIO),     VLCR_NAMED(ENOTTY), VLCR_NAMED(EINVAL),
    VLCR_NAMED(EFAULT), VLCR_NAMED(EBUSY),  VLCR_NAMED(ETIMEDOUT), VLCR_NAMED(EINTR),  VLCR_NAMED(EAGAIN),
    VLCR_NAMED(EPERM),  VLCR_NAMED(EACCES), VLCR_NAMED(ENOMEM),    VLCR_NAMED(EBADF),
};
#undef VLCR_NAMED

std::string_view name_of(std::span<const Named> table, std::int64_t value) {
    for (const auto& n : table)
        if (n.value == value) return n.name;
    // The names are views of string literals, so a result stays valid for the whole run; no match
    // gives an empty view.
    return {};
}

// Names must match exactly, including case. Text that matches no row is read as a decimal number,
// which need not be in the table.
std::optional<std::int64_t> value_of(std::span<const Named> table, std::string_view text) {
    for (const auto& n : table)
        if (n.name == text) return n.value;
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text has to be used up: "12" passes, "12x" stops early and is refused, and a
    // number too large for 64 bits sets ec.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

} // namespace

std::string_view result_name(std::int64_t code) { return name_of(result_names, code); }
std::optional<std::int64_t> result_code(std::string_view text) { return value_of(result_names, text); }

std::string_view errno_name(int error) { return name_of(errno_names, error); }

std::string errno_words(int error) {
    const auto name = errno_name(error);
    return (name.empty() ? "errno " + std::to_string(error) : std::string(name)) + " (" + std::strerror(error) + ")";
}
std::optional<int> errno_value(std::string_view text) {
    const auto value = value_of(errno_names, text);
    // Zero is no error, so "0" is refused along with "-5" and "4096". The bounds also keep the
    // cast to int lossless.
    if (!value || *value <= 0 || *value > 4095) return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace vlcr::names
