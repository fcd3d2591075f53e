// Turning the stand-in's events into trace lines.
#include "tracer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "names/result_names.h"
#include "trace_format.h"

namespace vlcr::sim {

// Writes one line per observed event: after() has line_for build the text, then passes it to
// write_line. Building a line also updates nodes_, the map from descriptor to path that opens
// fill, requests read and closes empty, so events must arrive in order for paths to be right. The
// mutex guards that map and the once-only failure message, not the write itself. An fd_ of -1
// means stderr unless unopened_ is set, which silences the tracer.
Tracer::Tracer(std::string destination) : destination_(std::move(destination)) {
    if (destination_.empty() || destination_ == "-" || destination_ == "stderr") return;
    fd_ = standin::real::open(destination_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ >= 0) return;
    // Said once; the lines are not poured into the program's stderr instead.
    unopened_ = true;
    std::fprintf(stderr, "vlcr-trace: cannot write the trace %s: %s\n", destination_.c_str(), std::strerror(errno));
}

Tracer::~Tracer() {
    // Stderr is never held in fd_, so it is not closed here.
    if (fd_ >= 0) standin::real::close(fd_);
}

std::string Tracer::line_for(const standin::Event& event) {
    // Appended piece by piece: GCC 12 at -O3 takes "[" + std::string for an
    // overlapping copy (-Wrestrict) that is not there.
    std::string line = "[";
    line += std::to_string(::getpid());
    if (event.tid != 0 && event.tid != ::getpid()) {
        line += '/';
        line += std::to_string(event.tid);
    }
    line += "] ";
    // Held until return, and so released before write_line, which may lock the same non-recursive
    // mutex.
    std::lock_guard lock(mutex_);
    switch (event.kind) {
    case standin::EventKind::config_open:
    case standin::EventKind::node_open:
        line += describe_open({.config = event.kind == standin::EventKind::config_open,
                               .path = event.path,
                               .route = standin::route_name(event.route),
                               .mode = event.mode,
                               .flags = event.flags,
                               .fd = event.fd,
                               .ret = event.ret,
                               .error = event.error});
        // Refused opens are not remembered. A descriptor number seen again takes the newer path.
        if (event.kind == standin::EventKind::node_open && event.fd >= 0) nodes_[event.fd] = event.path;
        break;
    case standin::EventKind::request: {
        const auto node = nodes_.find(event.fd);
        TracedRequest request{event.code,     node == nodes_.end() ? "fd " + std::to_string(event.fd) : node->second,
                              event.sent,     event.answered,
                              event.ret,      event.error,
                              event.duration};
        line += describe_request(request);
        break;
    }
    case standin::EventKind::close: {
        const auto node = nodes_.find(event.fd);
        line += describe_close(event.fd, node != nodes_.end() ? node->second : std::string());
        // Erased only after the path went into the line; a later use of the number must not show
        // the old path.
        if (node != nodes_.end()) nodes_.erase(node);
        break;
    }
    }
    return line;
}

void Tracer::after(const standin::Event& event) { write_line(line_for(event) + '\n'); }

void Tracer::write_line(const std::string& line) {
    // One write per line, so that the lines of threads and processes that
    // share the destination never interleave.
    if (unopened_) return;
    const auto written = ::write(fd_ >= 0 ? fd_ : STDERR_FILENO, line.data(), line.size());
    // A short write counts as a lost line. Sending the rest would take a second write, which
    // another process's line could come before.
    if (written == static_cast<ssize_t>(line.size())) return;
    // A short write sets no errno, so ENOSPC is reported for it. The value is taken before later
    // calls can change errno.
    const int error = written < 0 ? errno : ENOSPC;
    std::lock_guard lock(mutex_);
    // Only the message is limited to once; later lines are still attempted.
    if (failed_) return;
    failed_ = true;
    std::fprintf(stderr, "vlcr-trace: the trace %s is incomplete: a line could not be written (%s)\n",
                 fd_ >= 0 ? destination_.c_str() : "on stderr", std::strerror(error));
}

bool trace_from_environment() {
    const char* destination = std::getenv("VLCR_TRACE");
    // Only an unset variable means no tracer; an empty one installs a tracer on stderr.
    if (destination == nullptr) return false;
    standin::set_observer(std::make_shared<Tracer>(destination));
    return true;
}

} // namespace vlcr::sim
