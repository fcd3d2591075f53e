// What vlcr-sim and vlcr-trace share: finding their libraries and the
// default configuration next to the running executable (build tree or
// installed tree), reading their options, making the trace file ready,
// putting libraries in front of LD_PRELOAD, and handing over to the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlcr::sim {

struct Installation {
    std::string standin_library; // libvlcr-standin.so
    std::string sim_library;     // libvlcr-sim.so
    std::string trace_library;   // libvlcr-trace.so
    std::string replay_library;  // libvlcr-replay.so
    std::string default_config;  // default.conf
};

// The files that belong to this executable.
Installation find_installation();

// The path of another program installed beside this one.
std::string sibling_program(const std::string& name);

// An absolute form of `path` (relative to the working directory).
std::string absolute_path(const std::string& path);

// The options in front of PROGRAM, one at a time, up to "--" or the first
// word that is not an option. A wrong one makes the tool say so and exit
// with status 2.
class OptionReader {
public:
    OptionReader(const char* tool, int argc, char** argv) : tool_(tool), argc_(argc), argv_(argv) {}

    // Moves to the next option; false once the options are over.
    bool next();
    std::string_view arg() const { return arg_; }
    // Whether the option is `shorthand` or `name` ("-c FILE", "--config FILE",
    // "--config=FILE"); if so its value is in `value`.
    bool value(std::string_view shorthand, std::string_view name, std::string& value);
    [[noreturn]] void unknown() const;
    // The index of PROGRAM in argv once the options are over; argc for none.
    int program() const { return i_; }

private:
    const char* tool_;
    int argc_;
    char** argv_;
    int i_ = 0;
    std::string_view arg_;
};

// -V and --version: "TOOL VERSION (libvlcr VERSION)" on stdout, then exit 0
// (1 with "write error: ..." when it cannot be written).
[[noreturn]] void print_version(const char* tool);

// A trace file made ready for the processes of a run, which append to it:
// created, and emptied when `fresh`; returned as an absolute path. "", "-"
// and "stderr" (stderr) are returned as they are. When the file cannot be
// written the tool says so and exits with status 2.
std::string prepare_trace(const char* tool, const std::string& destination, bool fresh);

// LD_PRELOAD with `libraries` first, in this order, and whatever it held
// before after them.
void put_in_front_of_preload(const std::vector<std::string>& libraries);

// Whether LD_PRELOAD names a library of this file name ("libvlcr-sim.so").
bool preloaded(const std::string& file_name);

// Runs `argv[0]` (searched in PATH) with `argv`; returns only on failure,
// after saying why, with the exit status to use (126 or 127). A program that
// would fail to load libvlcr is not started (see loader_finds_libvlcr).
int run_program(const char* tool, char** argv);

// Runs `argv` as run_program does, but as a child, and returns its exit
// status once it has ended (128 + N when signal N ended it), so that the
// launcher can judge the run afterwards. Meanwhile SIGINT and SIGQUIT (which
// a terminal sends to the child too) are ignored here, SIGTERM and SIGHUP
// are passed on to the child, and the child is killed if the launcher dies.
int run_as_child(const char* tool, char** argv);

// Whether the system's loader finds libvlcr.so.1.0 for `program`, when that
// is a dynamically linked program that needs it; if not, says why and how
// to fix it, on stderr, naming `tool`. Scripts and static programs pass.
bool loader_finds_libvlcr(const char* tool, const char* program);

} // namespace vlcr::sim
