// The subcommands of vlcr. Each adds itself to the command tree and runs from
// its callback; it throws UsageError or LibraryError, or sets `exit_code`
// when it finishes with something other than success.
#pragma once

#include <CLI/CLI.hpp>

namespace vlcr::tool {

void add_list_command(CLI::App& app, int& exit_code);
void add_setting_commands(CLI::App& app, int& exit_code); // info, get, set
void add_measure_command(CLI::App& app, int& exit_code);
void add_correct_command(CLI::App& app, int& exit_code);
void add_register_command(CLI::App& app, int& exit_code);
void add_error_command(CLI::App& app, int& exit_code);
void add_config_command(CLI::App& app, int& exit_code);

} // namespace vlcr::tool
