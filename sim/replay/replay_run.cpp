// Starting a replay and reading what it saw.
#include "replay_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "launch.h"
#include "recording.h"
#include "recording_words.h"
#include "replay_report.h"
#include "replay_ledger.h"

namespace vlcr::sim {
namespace {

// How many unused requests are named before the rest are counted.
constexpr std::size_t unused_shown = 10;

// A file that is missing or cannot be read gives empty text, which run_replay takes as no reports.
std::string read_all(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// Everything that can fail on the replay's side is settled before the program starts, and gives 2.
// After that the status comes from the ledger and the reports, and from the program itself only
// when both leave nothing to say.
int run_replay(const ReplayOptions& options, const std::string& standin_library, const std::string& replay_library,
               char** program) {
    std::string error;
    const auto recording = read_recording_file(options.recording, error);
    if (!recording) {
        std::fprintf(stderr, "vlcr-sim: %s\n", error.c_str());
        return 2;
    }
    if (recording->truncated_line != 0)
        std::fprintf(stderr, "vlcr-sim: %s: line %zu was cut short (the recorded run ended in the middle of it); "
                     "replaying the %zu lines before it\n", options.recording.c_str(), recording->truncated_line,
                     recording->truncated_line - 1);
    if (preloaded("libvlcr-sim.so")) {
        std::fprintf(stderr, "vlcr-sim: a replay does not run under the simulator's board model\n");
        return 2;
    }

    // mkdtemp writes the name it chose over the X's, so the string must be writable and holds the
    // real path afterwards.
    std::string dir = (std::filesystem::temp_directory_path() / "vlcr-replay-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::fprintf(stderr, "vlcr-sim: cannot make a directory for the replay: %s\n", std::strerror(errno));
        return 2;
    }
    // One slot for every event, not just for requests, so that a slot's index is also the event's
    // index when the ledger is read back.
    if (const int failure = Ledger::create(ledger_path(dir), recording->events.size()); failure != 0) {
        std::fprintf(stderr, "vlcr-sim: cannot make the replay's ledger in %s: %s\n", dir.c_str(), std::strerror(failure));
        std::error_code ignored;
        // The error_code overload does not throw on a failed removal, so the status is still
        // returned.
        std::filesystem::remove_all(dir, ignored);
        return 2;
    }
    ::setenv(replay_variable, absolute_path(options.recording).c_str(), 1);
    ::setenv(replay_match_variable, options.mode == MatchMode::strict ? "strict" : "request", 1);
    ::setenv(replay_dir_variable, dir.c_str(), 1);
    ::setenv(replay_timing_variable, options.timing ? "1" : "0", 1);
    // One node per line, each ended by a newline.
    std::string nodes;
    for (const auto& node : recorded_nodes(*recording)) nodes += node + "\n";
    ::setenv(replay_nodes_variable, nodes.c_str(), 1);
    if (options.config.empty()) ::unsetenv(replay_config_variable);
    else ::setenv(replay_config_variable, absolute_path(options.config).c_str(), 1);
    // Like the variables above, this has to be in the environment before the child starts, because
    // the child inherits it.
    put_in_front_of_preload({standin_library, replay_library});

    // The program runs as a child, so that the replay can be judged once it ends.
    const int status = run_as_child("vlcr-sim", program);

    std::uint32_t mismatches = 0;
    std::vector<std::size_t> unused;
    {
        // Opened only after the child has ended, and closed at the end of this block, before the
        // directory is removed.
        Ledger ledger(ledger_path(dir));
        ledger.update([&](std::span<std::uint8_t> used, std::uint32_t& count) {
            mismatches = count;
            // Opens and closes that went unused are passed over; only requests count as not asked
            // for.
            for (std::size_t i = 0; i < used.size() && i < recording->events.size(); ++i)
                if (used[i] == 0 && recording->events[i].kind == RecordedKind::request) unused.push_back(i);
        });
    }
    // Must be read before the directory goes.
    const std::string reports = read_all(reports_path(dir));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    // Every line goes out prefixed, so the reports stand out of the program's output.
    std::istringstream lines(reports);
    for (std::string line; std::getline(lines, line);) std::fprintf(stderr, "vlcr-sim: replay: %s\n", line.c_str());
    if (!unused.empty() && !options.allow_unused) {
        std::fprintf(stderr, "vlcr-sim: replay: %zu recorded request%s not asked for:\n", unused.size(),
                     unused.size() == 1 ? " was" : "s were");
        // With 13 unused requests, ten are named and the line after them says 3 more.
        for (std::size_t k = 0; k < unused.size() && k < unused_shown; ++k) {
            const RecordedEvent& e = recording->events[unused[k]];
            std::fprintf(stderr, "vlcr-sim: replay:   line %zu: %s\n", e.line, event_words(e).c_str());
        }
        if (unused.size() > unused_shown) std::fprintf(stderr, "vlcr-sim: replay:   and %zu more\n", unused.size() - unused_shown);
    }
    // A report that could not be written out must not end in a status that suggests it was shown.
    if (std::fflush(stderr) != 0) return 2;
    // A mismatch outranks unused requests, which outrank the program's own status: one mismatch
    // with two unused gives 3. Report text alone is enough, even if the count stayed at zero.
    if (mismatches != 0 || !reports.empty()) return replay_mismatch_status;
    if (!unused.empty() && !options.allow_unused) return replay_unused_status;
    return status;
}

} // namespace vlcr::sim
