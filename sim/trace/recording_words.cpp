// Recorded events through the tracer's words.
#include "recording_words.h"

#include "trace_format.h"

namespace vlcr::sim {

// Puts recorded events and a recording's header into words by filling the structs that the live
// tracer also fills and handing them to describe_open, describe_request and describe_close, so
// both kinds of output share one formatter. The event's kind decides which fields are read, and a
// kind outside the four handled gives an empty string. No state is kept between calls: an event's
// words depend on that event alone.
std::string event_words(const RecordedEvent& e) {
    switch (e.kind) {
    case RecordedKind::config_open:
    case RecordedKind::node_open:
        return describe_open({.config = e.kind == RecordedKind::config_open,
                              .path = e.path,
                              .route = e.route,
                              .mode = e.mode,
                              .flags = e.flags,
                              .fd = e.fd,
                              .ret = e.ret,
                              .error = e.error});
    case RecordedKind::request:
        // With no node recorded, the descriptor takes its place, so a request on descriptor 3
        // starts with "fd 3".
        return describe_request({.code = e.code,
                                 .node = e.node.empty() ? "fd " + std::to_string(e.fd) : e.node,
                                 .sent = e.sent,
                                 .answered = e.answered,
                                 .ret = e.ret,
                                 .error = e.error,
                                 .duration = std::chrono::nanoseconds(e.duration_ns)});
    case RecordedKind::close: return describe_close(e.fd, e.node);
    }
    return {};
}

std::string process_words(const RecordedEvent& e) {
    // Appended piece by piece, as in the tracer (GCC 12's -Wrestrict at -O3).
    std::string words = "[";
    words += std::to_string(e.pid);
    // A tid of 0 adds nothing, just like the process's first thread, whose tid equals the pid.
    if (e.tid != 0 && e.tid != e.pid) {
        words += '/';
        words += std::to_string(e.tid);
    }
    return words + "]";
}

std::string header_words(const RecordingHeader& h) {
    std::string words = "recording format " + std::to_string(h.major) + "." + std::to_string(h.minor) + ", libvlcr " +
                        h.library + ", " + h.architecture + " (" + std::to_string(h.word_bits) + "-bit), started " +
                        h.started + "\n";
    // An absent configuration is told apart from an empty one, which reports "0 lines served".
    if (!h.config) return words + "configuration: none served (the file was missing)\n";
    std::size_t lines = 0;
    for (const char c : *h.config) lines += c == '\n';
    return words + "configuration: " + std::to_string(lines) + " lines served\n";
}

} // namespace vlcr::sim
