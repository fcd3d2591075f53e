// Turning library result codes into the tool's error reports.
#include "errors.h"

#include <vlcr.h>

namespace vlcr::tool {

LibraryError::LibraryError(std::int64_t result, std::string context, std::string what_to_try)
    : std::runtime_error(std::move(context)), code(result), hint(std::move(what_to_try)) {}

std::string library_message(std::int64_t code) {
    char text[LCR_ERROR_STRING_SIZE] = {};
    LcrGetErrorString(code, text);
    return text;
}

void check(std::int64_t code, std::string_view context) {
    if (code != LCR_OK) throw LibraryError(code, std::string(context));
}

} // namespace vlcr::tool
