// vlcr: list, configure and measure capacitance/impedance boards through
// libvlcr, from the command line.
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "commands.h"
#include "errors.h"
#include "output.h"

namespace {

// What a code means for someone at the command line, where the library's
// message alone does not say it.
std::string_view hint_for(std::int64_t code) {
    switch (code) {
    case -1: return "the channel's frequency must be 120Hz or 1kHz for correction values";
    case 1: return "the device's DeviceType is not 1; see `vlcr config check`";
    case 10000: return "see `vlcr list` for the declared names";
    case 10003: return "`vlcr doctor` checks the node, its permissions and the driver (docs/station.md)";
    case 20003: return "another process holds the device; `vlcr doctor` names it where the system can tell";
    default: return {};
    }
}

} // namespace

namespace {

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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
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
        if (const auto hint = hint_for(error.code); !hint.empty()) fmt::print(stderr, "vlcr: {}\n", hint);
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
