// vlcr: list, configure and measure capacitance/impedance boards through
// libvlcr, from the command line.
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands.h"
#include "errors.h"
#include "output.h"
#include "remote.h"
#include "suggest.h"

namespace {

// What a code means for someone at the command line, where the library's
// message alone does not say it.
std::string_view hint_for(std::int64_t code) {
    switch (code) {
    case -1: return "the channel's frequency must be 120Hz or 1kHz for correction values";
    case 1: return "the device's DeviceType is not 1; see `vlcr config check`";
    case 10000: return "see `vlcr list` for the declared names";
    case 10003: return "`vlcr doctor` checks the node, its permissions and the driver (docs/station.md)";
    case 20003: return "another process holds the device; `vlcr doctor` names it where the system can tell; "
                       "if that is vlcr-scpi, `vlcr --connect HOST:PORT get|set|measure` goes through it";
    default: return {};
    }
}

// After a failed parse: the first word that the deepest command reached
// could not take, as "unknown command/option '...' (did you mean ...?)";
// empty when the failure was about something else.
std::string unknown_word(const CLI::App& app) {
    using vlcr::tool::did_you_mean;
    const CLI::App* at = &app;
    std::string path;
    while (!at->get_subcommands().empty()) {
        at = at->get_subcommands().front();
        path += " " + at->get_name();
    }
    const auto remaining = at->remaining();
    if (remaining.empty()) return {};
    const std::string& word = remaining.front();
    std::vector<std::string> known;
    if (word.starts_with("-")) {
        for (const CLI::Option* option : at->get_options()) {
            for (const auto& name : option->get_lnames()) known.push_back("--" + name);
            for (const auto& name : option->get_snames()) known.push_back("-" + name);
        }
        const std::string name = word.substr(0, word.find('='));
        return fmt::format("unknown option '{}' of vlcr{}{}", name, path, did_you_mean(name, known));
    }
    for (const CLI::App* command : at->get_subcommands({}))
        if (!command->get_name().starts_with("__")) known.push_back(command->get_name());
    if (known.empty()) return {};
    const std::string guess = did_you_mean(word, known);
    return fmt::format("unknown command 'vlcr{} {}'{}", path, word,
                       guess.empty() ? fmt::format(" (commands: {})", fmt::join(known, ", ")) : guess);
}

int run(int argc, char** argv) {
    using namespace vlcr::tool;
    CLI::App app{"vlcr - list, configure and measure capacitance/impedance boards through libvlcr.\n"
                 "Exit codes: 0 done, 1 the library or the driver refused, 2 bad command line (nothing sent),\n"
                 "3 `config check` reported something or `doctor` found a device unusable, 4 the output could not all be written, 130 interrupted.",
                 "vlcr"};
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", "vlcr " VLCR_TOOL_VERSION);
    int exit_code = exit_ok;
    add_list_command(app, exit_code);
    add_setting_commands(app, exit_code);
    add_measure_command(app, exit_code);
    add_correct_command(app, exit_code);
    add_register_command(app, exit_code);
    add_error_command(app, exit_code);
    add_config_command(app, exit_code);
    add_doctor_command(app, exit_code);
    add_complete_command(app);
    app.add_option_function<std::string>(
           "--connect", [](const std::string& address) { set_connect_address(address); },
           "HOST:PORT of a running vlcr-scpi: get, set and measure go through it instead of the library "
           "(for a board the server holds)")
        ->trigger_on_parse();
    // Only these three speak to a server; the others would quietly use the library.
    for (auto* command : app.get_subcommands({})) {
        const std::string name = command->get_name();
        if (name == "get" || name == "set" || name == "measure") continue;
        command->preparse_callback([name](std::size_t) {
            if (connect_address()) throw UsageError(fmt::format("{} does not go through --connect", name));
        });
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (const auto message = unknown_word(app); !message.empty()) {
            fmt::print(stderr, "vlcr: {}\nRun with --help for more information.\n", message);
            return exit_usage;
        }
        // --help and --version end here too, with their own code 0.
        errno = 0;
        const int code = app.exit(error) == 0 ? exit_ok : exit_usage;
        // CLI11 writes through std::cout, which keeps no reason for a failure.
        if (std::ferror(stdout) && errno != 0) {
            report_write_error(WriteError(errno, {}).what());
            return exit_output;
        }
        return code;
    } catch (const UsageError& error) {
        std::fflush(stdout);
        fmt::print(stderr, "vlcr: {}\n", error.what());
        return exit_usage;
    } catch (const LibraryError& error) {
        std::fflush(stdout);
        fmt::print(stderr, "vlcr: {}: {} (error {})\n", error.what(), library_message(error.code), error.code);
        if (!error.hint.empty()) fmt::print(stderr, "vlcr: {}\n", error.hint);
        else if (const auto hint = hint_for(error.code); !hint.empty()) fmt::print(stderr, "vlcr: {}\n", hint);
        return exit_library;
    } catch (const RemoteError& error) {
        std::fflush(stdout);
        fmt::print(stderr, "vlcr: {}\n", error.what());
        return exit_library;
    } catch (const WriteError& error) {
        report_write_error(error.what());
        return exit_output;
    } catch (const std::system_error& error) {
        // fmt::print's own check of a write to stdout.
        report_write_error(WriteError(error.code().value(), {}).what());
        return exit_output;
    }
    return exit_code;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vlcr::tool;
    hold_standard_descriptors();
    const int code = run(argc, argv);
    // Whatever was printed, by any command, is only done once it is written.
    return finish_stdout() ? code : exit_output;
}
