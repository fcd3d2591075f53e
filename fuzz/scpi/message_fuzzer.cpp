// libFuzzer target for the SCPI message parser: any bytes as one message. Besides not
// crashing, what it returns must be what the server relies on: mnemonics of header characters
// only, finite numbers, and a syntax error number from the command-error range.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "message.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "SCPI parser invariant broken: %s\n", what);
    std::abort();
}

bool header_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vlcr::scpi::Message message = vlcr::scpi::parse_message(text);
    for (const auto& unit : message.units) {
        check(!unit.path.empty(), "a unit without a header");
        check(!unit.common || unit.path.size() == 1, "a common command with a path");
        for (const auto& node : unit.path) {
            std::string_view name = node;
            if (unit.common) {
                check(name.starts_with('*'), "a common command without its '*'");
                name.remove_prefix(1);
            }
            check(!name.empty() && name[0] >= 'A' && name[0] <= 'Z', "a mnemonic that does not begin with a letter");
            for (char c : name) check(header_character(c), "a mnemonic with a character outside headers");
        }
        for (const auto& p : unit.parameters) {
            if (p.kind == vlcr::scpi::Parameter::Kind::Number) check(std::isfinite(p.number), "a number that is not finite");
            check(p.text.size() <= size, "a parameter longer than its message");
        }
    }
    if (message.error) check(message.error->code <= -100 && message.error->code > -200, "a syntax error outside -100..-199");
    // Nothing is read beyond the message: the same bytes give the same result.
    const vlcr::scpi::Message again = vlcr::scpi::parse_message(text);
    check(again.units.size() == message.units.size() && again.error.has_value() == message.error.has_value(),
          "two parses of one message differ");
    return 0;
}
