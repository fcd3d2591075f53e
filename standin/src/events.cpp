// Names of routes and event kinds, field access on recorded requests, and
// the one-line text of an event.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin/standin.h"

namespace vlcr::standin {

// Turns recorded events into readable text and typed values. The name functions index tables by
// enum value, the Event accessors find a field's place through the request code and read it from
// the stored copy of the block, and describe() joins these into one line. Nothing here changes an
// event, so the functions can be called in any order and repeatedly.
std::string_view route_name(Route route) noexcept {
    static constexpr std::string_view names[] = {"none",   "fopen",    "fopen64",  "open",     "open64",   "openat",
                                                 "openat64", "__open_2", "__open64_2", "__openat_2", "__openat64_2"};
    const auto i = static_cast<std::size_t>(route);
    // The table must keep the order of the enum: Route::open_2 has value 7 and picks "__open_2". A
    // value past the end gives "?" instead of reading beyond the table.
    return i < std::size(names) ? names[i] : "?";
}

std::string_view kind_name(EventKind kind) noexcept {
    static constexpr std::string_view names[] = {"config_open", "node_open", "request", "close"};
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(names) ? names[i] : "?";
}

const wire::Request* Event::request() const noexcept { return wire::request_for_code(code); }

std::string_view Event::request_name() const noexcept {
    const wire::Request* r = request();
    return r == nullptr ? std::string_view() : r->name;
}

// The offset comes from the event's code, so a code the tables lack throws here even if bytes were
// recorded.
std::int64_t Event::sent_field(std::string_view name) const { return wire::read_number(sent, wire::field_of(code, name)); }
std::int64_t Event::answered_field(std::string_view name) const { return wire::read_number(answered, wire::field_of(code, name)); }
float Event::sent_float(std::string_view name) const { return wire::read_float(sent, wire::field_of(code, name)); }
float Event::answered_float(std::string_view name) const { return wire::read_float(answered, wire::field_of(code, name)); }

namespace {
std::string hex(const Bytes& bytes) {
    std::string text;
    // Two digits and the terminating NUL. The bytes 05 ff become "05ff", and an empty block
    // becomes "-", so the value after "sent=" is not blank.
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text.empty() ? "-" : text;
}
} // namespace

std::string describe(const Event& e) {
    char head[160];
    // The name is copied into a std::string because %s needs a terminating NUL, which a
    // string_view does not promise.
    std::snprintf(head, sizeof head, "#%llu tid=%d %s", static_cast<unsigned long long>(e.seq), static_cast<int>(e.tid),
                  std::string(kind_name(e.kind)).c_str());
    std::string text = head;
    char buf[256];
    switch (e.kind) {
    case EventKind::config_open:
    case EventKind::node_open:
        std::snprintf(buf, sizeof buf, " %s path=%s mode=%s flags=0x%x fd=%d", std::string(route_name(e.route)).c_str(),
                      e.path.c_str(), e.mode.empty() ? "-" : e.mode.c_str(), static_cast<unsigned>(e.flags), e.fd);
        text += buf;
        break;
    case EventKind::request:
        std::snprintf(buf, sizeof buf, " fd=%d code=0x%lx %s ret=%d ns=%lld", e.fd, e.code,
                      e.request_name().empty() ? "unknown" : std::string(e.request_name()).c_str(), e.ret,
                      static_cast<long long>(e.duration.count()));
        text += buf;
        // The dumps are appended directly instead of through buf, since each byte takes two
        // characters: a block of 200 bytes needs 400, more than buf holds.
        text += " sent=" + hex(e.sent) + " answered=" + hex(e.answered);
        break;
    case EventKind::close:
        std::snprintf(buf, sizeof buf, " fd=%d", e.fd);
        text += buf;
        break;
    }
    // strerrorname_np returns null for a number it does not know, and a std::string must not be
    // built from null, hence the "?".
    if (e.error != 0) text += " errno=" + std::string(strerrorname_np(e.error) ? strerrorname_np(e.error) : "?");
    return text;
}

} // namespace vlcr::standin
