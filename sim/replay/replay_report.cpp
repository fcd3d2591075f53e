// Mismatch reports and recorded requests in words.
#include "replay_report.h"

#include <cstdio>

#include "recording_words.h"
#include "wire/codec.h"
#include "trace_format.h"

namespace vlcr::sim {
namespace {

// Words for the request as the program sent it. The name and the input fields come from the row
// that the code selects; a code without a row has no layout to decode by, so the number itself is
// shown in hex.
std::string came_words(const IncomingRequest& request) {
    std::string words = request.node + " ";
    const wire::Request* row = wire::request_for_code(request.code);
    if (row == nullptr) {
        char code[32];
        std::snprintf(code, sizeof code, "ioctl 0x%lX", request.code);
        return words + code;
    }
    words += row->name;
    // No block means nothing to decode, and a decode that yields no words adds no trailing space.
    if (!request.sent.empty())
        if (const auto inputs = decode_fields(*row->layout, row->inputs, request.sent); !inputs.empty())
            words += " " + inputs;
    return words;
}

} // namespace

std::string mismatch_report(const Recording& recording, const IncomingRequest& request, const MatchOutcome& outcome) {
    std::string text = "a request matched nothing in the recording (process " + std::to_string(request.pid) + ")\n";
    text += "  came:     " + came_words(request) + "\n";
    if (!outcome.nearest) return text + "  nearest:  none: nothing is recorded for " + request.node + "\n";
    // The match outcome carries an index into the events, so it must have been made against this
    // same recording.
    const RecordedEvent& nearest = recording.events[*outcome.nearest];
    text += "  nearest:  line " + std::to_string(nearest.line) + (outcome.nearest_used ? " (answered already): " : ": ") +
            event_words(nearest) + "\n";
    // With no differing field the line number above still tells which recorded request it repeats.
    if (outcome.differences.empty()) return text + "  differs:  in nothing: it came once more than recorded\n";
    for (const auto& d : outcome.differences)
        text += "  differs:  " + d.field + ": " + d.came + " came, " + d.recorded + " recorded\n";
    return text;
}

} // namespace vlcr::sim
