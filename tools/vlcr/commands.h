// The subcommands of vlcr. Each adds itself to the command tree and runs from
// its callback; it throws UsageError or LibraryError, or sets `exit_code`
// when it finishes with something other than success.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vlcr::tool {

void add_list_command(CLI::App& app, int& exit_code);
void add_setting_commands(CLI::App& app, int& exit_code); // info, get, set
void add_measure_command(CLI::App& app, int& exit_code);
void add_correct_command(CLI::App& app, int& exit_code);
void add_register_command(CLI::App& app, int& exit_code);
void add_error_command(CLI::App& app, int& exit_code);
void add_config_command(CLI::App& app, int& exit_code);
void add_doctor_command(CLI::App& app, int& exit_code);
// Added last: it reads the tree that the others made.
void add_complete_command(CLI::App& app);

// --format text|json of the commands that show what they read (list, info,
// get); json is one document, written with the tool's JSON records.
inline CLI::Option* add_text_or_json_option(CLI::App* command, std::string& format) {
    return command->add_option("--format", format, "text (default) or json")->check(CLI::IsMember({"text", "json"}));
}

} // namespace vlcr::tool
