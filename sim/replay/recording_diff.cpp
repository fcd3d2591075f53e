// Comparing two recordings request by request.
#include "recording_diff.h"

#include "recording_words.h"
#include "names/result_names.h"
#include "trace_format.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

// Walks the requests of two recordings in step, stops at the first pair that differs, and puts the
// result into words. diff_recordings drops all other events, hands each pair to compare, and
// stores the number of equal pairs and pointers to the two requests where they part; diff_words
// only reads that result. The pointers lead straight into each recording's events, so adding or
// removing events while a diff is in use can leave them dangling.
std::vector<const RecordedEvent*> requests_of(const Recording& recording) {
    std::vector<const RecordedEvent*> requests;
    for (const auto& e : recording.events)
        if (e.kind == RecordedKind::request) requests.push_back(&e);
    return requests;
}

std::string outcome_words(const RecordedEvent& e) {
    return e.ret == 0 ? std::string("0") : std::to_string(e.ret) + " " + names::errno_words(e.error);
}

// How two recorded requests differ: in what was asked, else in what was answered.
std::vector<FieldDifference> compare(const RecordedEvent& a, const RecordedEvent& b) {
    // The node is checked here because differences() looks at the code and the block but not at
    // the node.
    if (a.node != b.node) return {{"node", a.node, b.node}};
    // Recording A takes the part of the incoming request, so its values land in `came` and B's in
    // `recorded`, the order diff_words prints them in.
    auto found = differences({.pid = a.pid, .node = a.node, .code = a.code, .sent = a.sent}, b);
    if (!found.empty()) return found;
    if (a.ret != b.ret || a.error != b.error) return {{"ioctl", outcome_words(a), outcome_words(b)}};
    const wire::Request* row = a.request();
    // Without a known layout, or with an answer block on one side only, the comparison ends with
    // the result and errno checked above.
    if (row == nullptr || a.answered.empty() || b.answered.empty()) return {};
    const wire::Layout& layout = *row->layout;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const wire::Field& field = layout.fields[i];
        // `outputs` holds one bit per field position: field 3 is tested with 1 << 3 = 8.
        if ((row->outputs & (wire::FieldSet{1} << i)) == 0 || field.varies_by_run) continue;
        if (wire::read_bits(a.answered, field) != wire::read_bits(b.answered, field))
            found.push_back({"answered " + std::string(field.name), format_field(field, a.answered),
                             format_field(field, b.answered)});
    }
    return found;
}

} // namespace

RecordingDiff diff_recordings(const Recording& a, const Recording& b) {
    const auto in_a = requests_of(a), in_b = requests_of(b);
    RecordingDiff diff;
    // `same` is both the index and the count: when requests 0 to 4 agree and 5 differs, it stays
    // at 5.
    for (; diff.same < in_a.size() && diff.same < in_b.size(); ++diff.same) {
        auto found = compare(*in_a[diff.same], *in_b[diff.same]);
        if (!found.empty()) {
            diff.a = in_a[diff.same];
            diff.b = in_b[diff.same];
            diff.differences = std::move(found);
            return diff;
        }
    }
    // Here one list may have run out: with 5 requests in A and 7 in B, `a` stays null and `b` is
    // B's sixth. Equal lengths leave both null, so parted() is false.
    if (diff.same < in_a.size()) diff.a = in_a[diff.same];
    if (diff.same < in_b.size()) diff.b = in_b[diff.same];
    return diff;
}

std::string diff_words(const RecordingDiff& diff, const std::string& name_a, const std::string& name_b) {
    if (!diff.parted())
        return "the recordings send the same " + std::to_string(diff.same) + " requests and get the same answers\n";
    std::string words = "the recordings part at request " + std::to_string(diff.same + 1) + " (after " +
                        std::to_string(diff.same) + " alike)\n";
    for (const auto& [name, e] : {std::pair{&name_a, diff.a}, std::pair{&name_b, diff.b}}) {
        if (e == nullptr) words += "  " + *name + ": ends here\n";
        else words += "  " + *name + " line " + std::to_string(e->line) + ": " + event_words(*e) + "\n";
    }
    for (const auto& d : diff.differences)
        words += "  differs:  " + d.field + ": " + d.came + " in " + name_a + ", " + d.recorded + " in " + name_b + "\n";
    return words;
}

} // namespace vlcr::sim
