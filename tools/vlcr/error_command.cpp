// `vlcr error`: the library's message for a result code.
#include <memory>
#include <string>

#include <fmt/format.h>

#include "commands.h"
#include "errors.h"
#include "values.h"

namespace vlcr::tool {

// Registers a subcommand whose callback parses one number and prints the text that library_message
// gets from the library for it; no device is opened, and exit_code stays untouched.
void add_error_command(CLI::App& app, int& /*exit_code*/) {
    // Shared with the callback, which runs during parsing, after this function has returned.
    auto code_text = std::make_shared<std::string>();
    auto* command = app.add_subcommand(
        "error", "Print the library's message for a result code (Japanese when LANG begins with ja_JP.)");
    command->add_option("CODE", *code_text, "result code, in decimal (negative ones after --) or 0x hexadecimal")
        ->required();
    command->callback([code_text] {
        const auto code = parse_code(*code_text);
        if (!code) throw UsageError(fmt::format("bad code '{}': expected a whole number", *code_text));
        fmt::print("{}\n", library_message(*code));
    });
}

} // namespace vlcr::tool
