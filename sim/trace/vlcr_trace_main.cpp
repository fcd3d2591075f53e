// vlcr-trace: runs a program and writes each of its requests to the boards
// in words, or records them in a recording a replay can answer from. Against
// the real driver it preloads the stand-in in pass-through mode with the
// tracer; under vlcr-sim (or with --sim) the simulator, which carries the
// same tracer and recorder, writes them. It also reads recordings back:
// --decode in words, --diff of two.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launch.h"
#include "recording.h"
#include "recording_diff.h"
#include "recording_words.h"

namespace {

using namespace vlcr::sim;

constexpr const char* usage = R"(usage: vlcr-trace [OPTIONS] [--] PROGRAM [ARGS...]
       vlcr-trace --decode FILE
       vlcr-trace --diff A B

Runs PROGRAM and writes every request it sends to a board (and every open
of the configuration file and of a node) as one line: the request's name,
its input fields, the answered fields, the result code and the time taken.

  -o, --output FILE   write the trace to FILE (default: $VLCR_TRACE, else
                      stderr); all processes of the run append to it
  -r, --record FILE   record the run in FILE instead (JSON Lines, for
                      `vlcr-sim --replay`; see docs/recording.md)
      --sim           trace the simulator instead of the real driver (as
                      `vlcr-sim vlcr-trace PROGRAM` does)
  -c, --config FILE   the configuration the library reads: with --sim, the
                      one to simulate; else served in place of the
                      system's, with the real driver behind its nodes
      --decode FILE   write the recording FILE in the words of the trace
      --diff A B      show where the recordings A and B part: the first
                      request that differs, field by field (exit status 1
                      when they part, 0 when they do not)
  -h, --help          show this text
  -V, --version       show the version (and the library's)
)";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vlcr-trace: %s\n", message.c_str());
    std::exit(2);
}

Recording read_or_fail(const std::string& path) {
    std::string error;
    auto recording = read_recording_file(path, error);
    if (!recording) fail(error);
    if (recording->truncated_line != 0)
        std::fprintf(stderr, "vlcr-trace: %s: line %zu was cut short (the recorded run ended in the middle of it)\n",
                     path.c_str(), recording->truncated_line);
    return std::move(*recording);
}

// The recording's mark (see record_mark_variable): made before the run, in
// the temporary directory.
std::string make_mark() {
    std::string mark = (std::filesystem::temp_directory_path() / "vlcr-record-XXXXXX").string();
    const int fd = ::mkstemp(mark.data());
    if (fd < 0)
        fail("cannot make the recording's mark in " + mark.substr(0, mark.rfind('/')) + ": " + std::strerror(errno));
    ::close(fd);
    return mark;
}

// Runs the program to its end when recording, so that a line any process of
// the run failed to write fails the run; otherwise hands over to it.
int run(char** argv, const std::string& record) {
    if (record.empty()) return run_program("vlcr-trace", argv);
    const std::string mark = make_mark();
    ::setenv(record_mark_variable, mark.c_str(), 1);
    const int status = run_as_child("vlcr-trace", argv);
    const bool whole = ::access(mark.c_str(), F_OK) == 0;
    ::unlink(mark.c_str());
    if (whole) return status;
    std::fprintf(stderr, "vlcr-trace: the recording %s is incomplete: a process of the run could not write to it\n",
                 record.c_str());
    return 2;
}

int finish_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("cannot write the output");
    return 0;
}

int decode(const std::string& path) {
    const Recording recording = read_or_fail(path);
    std::fputs(header_words(recording.header).c_str(), stdout);
    for (const auto& e : recording.events)
        std::printf("%5zu %s %s\n", e.line, process_words(e).c_str(), event_words(e).c_str());
    return finish_output();
}

int diff(const std::string& a, const std::string& b) {
    const Recording first = read_or_fail(a), second = read_or_fail(b);
    const RecordingDiff parted = diff_recordings(first, second);
    std::fputs(diff_words(parted, a, b).c_str(), stdout);
    finish_output();
    return parted.parted() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string output = std::getenv("VLCR_TRACE") != nullptr ? std::getenv("VLCR_TRACE") : "-";
    bool output_option = false;
    bool sim = false;
    std::string config, record, decode_file;
    OptionReader reader("vlcr-trace", argc, argv);
    while (reader.next()) {
        const std::string_view arg = reader.arg();
        if (arg == "-V" || arg == "--version") print_version("vlcr-trace");
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (reader.value("-o", "--output", output)) {
            output_option = true;
        } else if (arg == "--sim") {
            sim = true;
        } else if (reader.value("--decode", "--decode", decode_file)) {
            return decode(decode_file);
        } else if (arg == "--diff") {
            if (reader.program() + 2 >= argc) fail("--diff needs two recordings");
            return diff(argv[reader.program() + 1], argv[reader.program() + 2]);
        } else if (!reader.value("-r", "--record", record) && !reader.value("-c", "--config", config)) {
            reader.unknown();
        }
    }
    const int i = reader.program();
    if (i >= argc) fail("no program to run (see vlcr-trace --help)");
    if (!record.empty() && output_option) fail("--record and --output: one or the other");

    if (!record.empty()) {
        // One recording per run, started now; every process of the run appends to it.
        ::setenv(record_variable, prepare_trace("vlcr-trace", record, true).c_str(), 1);
        ::setenv(record_start_variable, std::to_string(monotonic_ns()).c_str(), 1);
    } else {
        const bool to_stderr = output.empty() || output == "stderr" || output == "-";
        ::setenv("VLCR_TRACE", to_stderr ? "-" : prepare_trace("vlcr-trace", output, output_option).c_str(), 1);
    }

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
        return run(sim_argv.data(), record);
    }
    // Under vlcr-sim the simulator is preloaded already and traces itself.
    if (!preloaded("libvlcr-sim.so")) {
        if (!config.empty()) ::setenv("VLCR_TRACE_CONFIG", absolute_path(config).c_str(), 1);
        put_in_front_of_preload({installation.standin_library, installation.trace_library});
    } else if (!config.empty()) {
        fail("under vlcr-sim the configuration is vlcr-sim's (vlcr-sim --config)");
    }
    return run(argv + i, record);
}
