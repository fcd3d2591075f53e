// What a replay says: a request that matched nothing, in the tracer's
// words, beside the nearest recorded one with the fields that differ and its
// line in the recording.
#pragma once

#include <string>

#include "recording.h"
#include "replay_match.h"

namespace vlcr::sim {

// The text of a mismatch report, several lines, each ending in a newline.
std::string mismatch_report(const Recording& recording, const IncomingRequest& request, const MatchOutcome& outcome);

} // namespace vlcr::sim
