// Matching requests against a recording, and the answer block.
#include "replay_match.h"

#include <algorithm>
#include <cstring>

#include "trace_format.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

// Picks the recorded event that answers an incoming request and builds the answer block. The
// Matcher's constructor sorts the recorded requests into queues of event indices; match() walks
// them in the chosen mode, compares with differences(), and sets the flag of the event it takes,
// or lets miss() find the closest one for the report. The flags are shared between processes
// through the caller, while queue positions and strict claims belong to one Matcher, so the caller
// must hold its lock around each match().
std::string words_of(unsigned long code) {
    if (const wire::Request* request = wire::request_for_code(code)) return std::string(request->name);
    char text[32];
    std::snprintf(text, sizeof text, "ioctl 0x%lX", code);
    return text;
}

MatchOutcome answered_by(std::size_t i) {
    MatchOutcome outcome;
    outcome.answer = i;
    return outcome;
}

} // namespace

std::optional<MatchMode> match_mode_named(std::string_view name) {
    if (name == "strict") return MatchMode::strict;
    if (name == "request") return MatchMode::request;
    return std::nullopt;
}

std::vector<std::string> recorded_nodes(const Recording& recording) {
    std::vector<std::string> nodes;
    for (const auto& e : recording.events) {
        // An open keeps the node in `path`, a request in `node`.
        const std::string& node = e.kind == RecordedKind::node_open ? e.path : e.node;
        if ((e.kind == RecordedKind::node_open || e.kind == RecordedKind::request) && !node.empty() &&
            std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    return nodes;
}

std::vector<FieldDifference> differences(const IncomingRequest& request, const RecordedEvent& recorded) {
    // Blocks of different requests have different meanings, so the comparison ends with the two
    // names.
    if (recorded.code != request.code) return {{"request", words_of(request.code), words_of(recorded.code)}};
    const wire::Request* row = wire::request_for_code(request.code);
    if (row == nullptr) return {}; // no block to compare
    // Past this check and the next, both blocks are present and their fields can be read.
    if (request.sent.empty() != recorded.sent.empty())
        return {{"block", request.sent.empty() ? "none" : "a block", recorded.sent.empty() ? "none" : "a block"}};
    if (request.sent.empty()) return {};
    std::vector<FieldDifference> found;
    const wire::Layout& layout = *row->layout;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const wire::Field& field = layout.fields[i];
        if ((row->inputs & (wire::FieldSet{1} << i)) == 0 || field.varies_by_run) continue;
        if (wire::read_bits(request.sent, field) != wire::read_bits(recorded.sent, field))
            found.push_back({std::string(field.name), format_field(field, request.sent),
                             format_field(field, recorded.sent)});
    }
    return found;
}

void answer_block(const RecordedEvent& recorded, std::span<std::uint8_t> block) {
    // A block of another size is left as the caller sent it; the driver still returns the recorded
    // result and errno.
    if (block.empty() || recorded.answered.size() != block.size()) return;
    const wire::Request* row = wire::request_for_code(recorded.code);
    // The copy must be made before the memcpy overwrites the caller's values. If a varying field
    // holds 4200 in the caller's block and 100 in the recording, the block ends up with 4200.
    Bytes live(block.begin(), block.end());
    std::memcpy(block.data(), recorded.answered.data(), block.size());
    if (row == nullptr) return;
    for (const wire::Field& field : row->layout->fields)
        if (field.varies_by_run) wire::write_bits(block, field, wire::read_bits(live, field));
}

Matcher::Matcher(const Recording& recording, MatchMode mode) : recording_(recording), mode_(mode) {
    for (std::size_t i = 0; i < recording.events.size(); ++i) {
        const RecordedEvent& e = recording.events[i];
        if (e.kind != RecordedKind::request) continue;
        on_node_[e.node].push_back(i);
        by_request_[{e.node, e.code}].events.push_back(i);
        // The lookup creates the queue when the pair is new, and an empty queue marks the
        // process's first request to this node. That lists each process once per node, and no
        // queue stays empty, which match_strict relies on when it calls front().
        Queue& process = by_process_[{e.pid, e.node}];
        if (process.events.empty()) processes_on_[e.node].push_back(e.pid);
        process.events.push_back(i);
    }
}

// Moves `front` past used events and returns a position in `events`, not an event index;
// events.size() means all are used. With events {2, 5, 9} and flags set for 2 and 5, it returns 2,
// which stands for event 9.
std::size_t Matcher::Queue::first_unused(std::span<const std::uint8_t> used) {
    // Flags are only ever set, so what is used before `front` stays used.
    while (front < events.size() && used[events[front]] != 0) ++front;
    return front;
}

const std::vector<std::size_t>& Matcher::requests_on(const std::string& node) const {
    // The shared empty list lets the method return a reference for an unknown node without adding
    // it to the map.
    static const std::vector<std::size_t> none;
    const auto found = on_node_.find(node);
    return found != on_node_.end() ? found->second : none;
}

MatchOutcome Matcher::match(const IncomingRequest& request, std::span<std::uint8_t> used) {
    return mode_ == MatchMode::strict ? match_strict(request, used) : match_request(request, used);
}

MatchOutcome Matcher::match_request(const IncomingRequest& request, std::span<std::uint8_t> used) {
    if (const auto found = by_request_.find({request.node, request.code}); found != by_request_.end()) {
        Queue& queue = found->second;
        for (std::size_t k = queue.first_unused(used); k < queue.events.size(); ++k) {
            const std::size_t i = queue.events[k];
            // Used events can also lie behind the first unused one: if event 5 was passed over
            // because its fields differ, event 9 may already have answered. So each flag is
            // checked again.
            if (used[i] == 0 && differences(request, recording_.events[i]).empty()) {
                used[i] = 1;
                return answered_by(i);
            }
        }
    }
    // The search widens to all requests on the node, so the report can name a different request
    // when this code was never recorded there.
    return miss(request, requests_on(request.node), used);
}

MatchOutcome Matcher::match_strict(const IncomingRequest& request, std::span<std::uint8_t> used) {
    // The key holds the live process id. A forked child inherits a copy of the claims but looks
    // them up under its own id, so it makes a claim of its own.
    const auto key = std::make_pair(request.pid, request.node);
    if (const auto claim = claims_.find(key); claim != claims_.end()) {
        // The next request the recorded process sent to this node.
        Queue& queue = by_process_.at({claim->second, request.node});
        const std::size_t next = queue.first_unused(used);
        // The recorded process has nothing left to send, so the candidates are all its requests to
        // this node and the nearest is one already used.
        if (next == queue.events.size()) return miss(request, queue.events, used);
        const std::size_t i = queue.events[next];
        // A miss sets no flag, so the same recorded request is still expected next: with A then B
        // recorded, an unknown X fails and a following A is still answered.
        if (!differences(request, recording_.events[i]).empty()) return miss(request, {i}, used);
        used[i] = 1;
        return answered_by(i);
    }
    // A process's first request to a node: it follows the first recorded
    // process whose requests to that node none has followed yet and whose
    // first request is this one.
    std::vector<std::size_t> firsts;
    if (const auto processes = processes_on_.find(request.node); processes != processes_on_.end()) {
        for (const pid_t pid : processes->second) {
            const std::size_t i = by_process_.at({pid, request.node}).events.front();
            if (used[i] != 0) continue; // followed by another process
            if (differences(request, recording_.events[i]).empty()) {
                used[i] = 1;
                // From here on this process is answered only from that recorded process's queue
                // for the node, even if another would match better.
                claims_[key] = pid;
                return answered_by(i);
            }
            firsts.push_back(i);
        }
    }
    // With no unfollowed process left, `firsts` is empty and the outcome names no nearest request.
    return miss(request, firsts, used);
}

MatchOutcome Matcher::miss(const IncomingRequest& request, const std::vector<std::size_t>& candidates,
                           std::span<const std::uint8_t> used) const {
    // The closest: the same request with the fewest fields apart, one not
    // used yet before one that answered already; another request only when
    // the same one was never recorded.
    MatchOutcome outcome;
    std::size_t best = 0;
    for (const std::size_t i : candidates) {
        auto found = differences(request, recording_.events[i]);
        const bool same_request = recording_.events[i].code == request.code;
        // Doubling leaves the lowest bit for the used flag, so it only breaks ties. In a recording
        // of 10 events, two fields apart scores 4 when unused and 5 when used, three apart scores
        // 6, and another request scores at least 22.
        const std::size_t score = (same_request ? found.size() : recording_.events.size() + 1) * 2 + (used[i] != 0);
        // The strict comparison keeps the earliest candidate when scores are equal.
        if (!outcome.nearest || score < best) {
            outcome.nearest = i;
            outcome.differences = std::move(found);
            best = score;
        }
    }
    outcome.nearest_used = outcome.nearest && used[*outcome.nearest] != 0;
    return outcome;
}

} // namespace vlcr::sim
