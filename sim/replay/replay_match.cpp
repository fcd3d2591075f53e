// Matching requests against a recording, and the answer block.
#include "replay_match.h"

#include <algorithm>
#include <cstring>

#include "trace_format.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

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

std::vector<FieldDifference> differences(const IncomingRequest& request, const RecordedEvent& recorded) {
    if (recorded.code != request.code) return {{"request", words_of(request.code), words_of(recorded.code)}};
    const wire::Request* row = wire::request_for_code(request.code);
    if (row == nullptr) return {}; // no block to compare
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
    if (block.empty() || recorded.answered.size() != block.size()) return;
    const wire::Request* row = wire::request_for_code(recorded.code);
    Bytes live(block.begin(), block.end());
    std::memcpy(block.data(), recorded.answered.data(), block.size());
    if (row == nullptr) return;
    for (const wire::Field& field : row->layout->fields)
        if (field.varies_by_run) wire::write_bits(block, field, wire::read_bits(live, field));
}

bool Matcher::is_request_on(std::size_t i, const std::string& node) const {
    const RecordedEvent& e = recording_.events[i];
    return e.kind == RecordedKind::request && e.node == node;
}

MatchOutcome Matcher::match(const IncomingRequest& request, std::span<std::uint8_t> used) {
    return mode_ == MatchMode::strict ? match_strict(request, used) : match_request(request, used);
}

MatchOutcome Matcher::match_request(const IncomingRequest& request, std::span<std::uint8_t> used) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < recording_.events.size(); ++i) {
        if (!is_request_on(i, request.node)) continue;
        if (used[i] == 0 && differences(request, recording_.events[i]).empty()) {
            used[i] = 1;
            return answered_by(i);
        }
        candidates.push_back(i);
    }
    return miss(request, candidates, used);
}

MatchOutcome Matcher::match_strict(const IncomingRequest& request, std::span<std::uint8_t> used) {
    const auto key = std::make_pair(request.pid, request.node);
    if (const auto claim = claims_.find(key); claim != claims_.end()) {
        // The next request the recorded process sent to this node.
        for (std::size_t i = 0; i < recording_.events.size(); ++i) {
            if (!is_request_on(i, request.node) || recording_.events[i].pid != claim->second || used[i] != 0) continue;
            if (differences(request, recording_.events[i]).empty()) {
                used[i] = 1;
                return answered_by(i);
            }
            return miss(request, {i}, used);
        }
        std::vector<std::size_t> answered;
        for (std::size_t i = 0; i < recording_.events.size(); ++i)
            if (is_request_on(i, request.node) && recording_.events[i].pid == claim->second) answered.push_back(i);
        return miss(request, answered, used);
    }
    // A process's first request to a node: it follows the first recorded
    // process whose requests to that node none has followed yet and whose
    // first request is this one.
    std::vector<std::size_t> firsts;
    std::vector<pid_t> seen;
    for (std::size_t i = 0; i < recording_.events.size(); ++i) {
        if (!is_request_on(i, request.node)) continue;
        const pid_t pid = recording_.events[i].pid;
        if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
        seen.push_back(pid);
        if (used[i] != 0) continue; // followed by another process
        if (differences(request, recording_.events[i]).empty()) {
            used[i] = 1;
            claims_[key] = pid;
            return answered_by(i);
        }
        firsts.push_back(i);
    }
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
        const std::size_t score = (same_request ? found.size() : recording_.events.size() + 1) * 2 + (used[i] != 0);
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
