// Exit codes of the vlcr tool and the two kinds of failure its commands raise.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlcr::tool {

// What a script may rely on: 0 done, 1 the library or the driver refused,
// 2 the command line was wrong (nothing was sent), 3 `config check` found
// something to report or `doctor` a device that is not usable, 4 the output could not all be written, 130 a
// measurement run was interrupted.
enum ExitCode : int {
    exit_ok = 0,
    exit_library = 1,
    exit_usage = 2,
    exit_findings = 3,
    exit_output = 4,
    exit_interrupted = 130,
};

// Bad input on the command line, found before anything reaches a device.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A non-zero result code of a library call; `context` says what was being done.
struct LibraryError : std::runtime_error {
    LibraryError(std::int64_t code, std::string context, std::string hint = {});
    std::int64_t code;
    std::string hint; // what to try instead, when the tool knows better than the code alone
};

// The library's message for a code, in the language LANG selects.
std::string library_message(std::int64_t code);

// Throws LibraryError unless `code` is LCR_OK.
void check(std::int64_t code, std::string_view context);

} // namespace vlcr::tool
