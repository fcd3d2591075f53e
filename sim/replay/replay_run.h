// vlcr-sim --replay: checks the recording, makes the replay's directory,
// runs the program under the stand-in with the recording behind it, waits
// for it, and says what the replay saw: the mismatch reports and the
// recorded requests nothing asked for.
#pragma once

#include <string>

#include "replay_match.h"

namespace vlcr::sim {

// The exit status of a replay that saw a request match nothing, and of one
// that left recorded requests unused (without --allow-unused). Otherwise a
// replay exits with the program's status.
inline constexpr int replay_mismatch_status = 3;
inline constexpr int replay_unused_status = 4;

struct ReplayOptions {
    std::string recording;
    MatchMode mode = MatchMode::request;
    std::string config; // served in place of the recorded configuration
    bool allow_unused = false;
    bool timing = false;
};

// Runs `program` (argv, null-terminated) under the replay; gives the exit
// status for vlcr-sim.
int run_replay(const ReplayOptions& options, const std::string& standin_library, const std::string& replay_library,
               char** program);

} // namespace vlcr::sim
