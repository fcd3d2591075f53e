// Finding the recorded answer for a request that comes during a replay:
// requests are compared on their decoded input fields, not their bytes, and
// the fields that differ by nature from run to run (the process id) take no
// part. What was used is kept in flags shared by every process of a replay.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recording.h"

namespace vlcr::sim {

enum class MatchMode : std::uint8_t {
    // Each process's requests to each device in the recorded order, with the
    // recorded fields.
    strict,
    // Each request takes the first unused recorded answer for the same node,
    // request and fields, whatever came before it.
    request,
};
std::optional<MatchMode> match_mode_named(std::string_view name);

// A request as it came during the replay.
struct IncomingRequest {
    pid_t pid = 0;
    std::string node{};
    unsigned long code = 0;
    std::span<const std::uint8_t> sent{};
};

// An input field whose value came other than recorded; for another request
// altogether, the field is "request" and the values are the two names.
struct FieldDifference {
    std::string field{};
    std::string came{};
    std::string recorded{};
};

struct MatchOutcome {
    // The recorded event that answers, as an index into the recording's events.
    std::optional<std::size_t> answer{};
    // When nothing answers: the closest recorded request, and how it differs.
    std::optional<std::size_t> nearest{};
    bool nearest_used = false; // the closest one had answered already
    std::vector<FieldDifference> differences{};
};

class Matcher {
public:
    // `recording` must outlive the matcher.
    Matcher(const Recording& recording, MatchMode mode);

    // Finds the answer for `request` and marks it used in `used` (one flag
    // per event of the recording, shared with the other processes; the
    // caller holds the lock that guards it).
    MatchOutcome match(const IncomingRequest& request, std::span<std::uint8_t> used);

private:
    // Recorded requests in order, as indices into the events; everything
    // before `front` is known to be used.
    struct Queue {
        std::vector<std::size_t> events;
        std::size_t front = 0;
        std::size_t first_unused(std::span<const std::uint8_t> used);
    };

    MatchOutcome match_strict(const IncomingRequest& request, std::span<std::uint8_t> used);
    MatchOutcome match_request(const IncomingRequest& request, std::span<std::uint8_t> used);
    const std::vector<std::size_t>& requests_on(const std::string& node) const;
    MatchOutcome miss(const IncomingRequest& request, const std::vector<std::size_t>& candidates,
                      std::span<const std::uint8_t> used) const;

    const Recording& recording_;
    MatchMode mode_;
    std::map<std::string, std::vector<std::size_t>> on_node_;          // every request to a node
    std::map<std::pair<std::string, unsigned long>, Queue> by_request_; // by node and request code
    std::map<std::pair<pid_t, std::string>, Queue> by_process_;        // by recorded process and node
    std::map<std::string, std::vector<pid_t>> processes_on_;           // recorded processes of a node, first come first
    // strict: (process, node) -> the recorded process whose requests it follows
    std::map<std::pair<pid_t, std::string>, pid_t> claims_;
};

// Every node the recording opened or sent requests to, in the order first seen.
std::vector<std::string> recorded_nodes(const Recording& recording);

// The differences between a request and a recorded one (none: they match):
// the input fields of the request's layout, except those the wire tables
// mark as varying from run to run.
std::vector<FieldDifference> differences(const IncomingRequest& request, const RecordedEvent& recorded);

// The block to answer with: the recorded answer, with the fields that
// differ by nature as the caller sent them.
void answer_block(const RecordedEvent& recorded, std::span<std::uint8_t> block);

} // namespace vlcr::sim
