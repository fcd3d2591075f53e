// Where two recordings part: their requests side by side, in order, until
// the first that differs in its node, its request, an input field (the
// fields that differ by nature aside, as a replay matches them) or its
// answer. The tool to see what changed between a program's old and new
// behaviour.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recording.h"
#include "replay_match.h"

namespace vlcr::sim {

struct RecordingDiff {
    std::size_t same = 0; // requests alike before they part
    // The first requests that differ; one is missing when its recording ended.
    const RecordedEvent* a = nullptr;
    const RecordedEvent* b = nullptr;
    std::vector<FieldDifference> differences; // A's value as `came`, B's as `recorded`
    bool parted() const { return a != nullptr || b != nullptr; }
};

// The diff points into `a` and `b`, which must outlive it.
RecordingDiff diff_recordings(const Recording& a, const Recording& b);

// The diff in words, a line each, each ending in a newline.
std::string diff_words(const RecordingDiff& diff, const std::string& name_a, const std::string& name_b);

} // namespace vlcr::sim
