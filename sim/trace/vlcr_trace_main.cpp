// vlcr-trace: runs a program and writes each of its requests to the boards
// in words. Against the real driver it preloads the stand-in in pass-through
// mode with the tracer; under vlcr-sim (or with --sim) the simulator, which
// carries the same tracer, writes the trace.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launch.h"

namespace {

using namespace vlcr::sim;

constexpr const char* usage = R"(usage: vlcr-trace [OPTIONS] [--] PROGRAM [ARGS...]

Runs PROGRAM and writes every request it sends to a board (and every open
of the configuration file and of a node) as one line: the request's name,
its input fields, the answered fields, the result code and the time taken.

  -o, --output FILE   write the trace to FILE (default: $VLCR_TRACE, else
                      stderr); all processes of the run append to it
      --sim           trace the simulator instead of the real driver (as
                      `vlcr-sim vlcr-trace PROGRAM` does)
  -c, --config FILE   with --sim: the configuration to simulate
  -h, --help          show this text
)";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vlcr-trace: %s\n", message.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::string output = std::getenv("VLCR_TRACE") != nullptr ? std::getenv("VLCR_TRACE") : "-";
    bool output_option = false;
    bool sim = false;
    std::string config;
    OptionReader reader("vlcr-trace", argc, argv);
    while (reader.next()) {
        const std::string_view arg = reader.arg();
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (reader.value("-o", "--output", output)) {
            output_option = true;
        } else if (arg == "--sim") {
            sim = true;
        } else if (!reader.value("-c", "--config", config)) {
            reader.unknown();
        }
    }
    const int i = reader.program();
    if (i >= argc) fail("no program to run (see vlcr-trace --help)");
    if (!config.empty() && !sim) fail("--config goes with --sim");

    const bool to_stderr = output.empty() || output == "stderr" || output == "-";
    ::setenv("VLCR_TRACE", to_stderr ? "-" : prepare_trace("vlcr-trace", output, output_option).c_str(), 1);

    const Installation installation = find_installation();
    if (sim) {
        // vlcr-sim takes VLCR_TRACE as its trace and keeps the file as it is.
        std::string vlcr_sim = sibling_program("vlcr-sim");
        std::string config_option = "--config=" + config;
        std::string separator = "--";
        std::vector<char*> sim_argv{vlcr_sim.data()};
        if (!config.empty()) sim_argv.push_back(config_option.data());
        sim_argv.push_back(separator.data());
        for (int k = i; k < argc; ++k) sim_argv.push_back(argv[k]);
        sim_argv.push_back(nullptr);
        return run_program("vlcr-trace", sim_argv.data());
    }
    // Under vlcr-sim the simulator is preloaded already and traces itself.
    if (!preloaded("libvlcr-sim.so"))
        put_in_front_of_preload({installation.standin_library, installation.trace_library});
    return run_program("vlcr-trace", argv + i);
}
