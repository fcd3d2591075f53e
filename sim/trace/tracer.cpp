// Turning the stand-in's events into trace lines.
#include "tracer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "result_names.h"
#include "trace_format.h"

namespace vlcr::sim {
namespace {

std::string open_flags(int flags) {
    std::string words;
    switch (flags & O_ACCMODE) {
    case O_RDONLY: words = "O_RDONLY"; break;
    case O_WRONLY: words = "O_WRONLY"; break;
    default: words = "O_RDWR"; break;
    }
    if (flags & O_CREAT) words += "|O_CREAT";
    if (flags & O_NONBLOCK) words += "|O_NONBLOCK";
    if (flags & O_CLOEXEC) words += "|O_CLOEXEC";
    return words;
}

} // namespace

Tracer::Tracer(std::string destination) : destination_(std::move(destination)) {
    if (destination_.empty() || destination_ == "-" || destination_ == "stderr") return;
    fd_ = standin::real::open(destination_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

Tracer::~Tracer() {
    if (fd_ >= 0) standin::real::close(fd_);
}

std::string Tracer::line_for(const standin::Event& event) {
    std::string line = "[" + std::to_string(::getpid());
    if (event.tid != 0 && event.tid != ::getpid()) line += "/" + std::to_string(event.tid);
    line += "] ";
    std::lock_guard lock(mutex_);
    switch (event.kind) {
    case standin::EventKind::config_open:
        line += "config " + event.path + " (" + std::string(standin::route_name(event.route));
        line += event.mode.empty() ? ", " + open_flags(event.flags) : " \"" + event.mode + "\"";
        line += ") -> " + (event.ret == 0 ? std::string("opened") : errno_words(event.error));
        break;
    case standin::EventKind::node_open:
        line += "open " + event.path + " (" + std::string(standin::route_name(event.route)) + ", " +
                open_flags(event.flags) + ") -> ";
        line += event.fd >= 0 ? "fd " + std::to_string(event.fd) : errno_words(event.error);
        if (event.fd >= 0) nodes_[event.fd] = event.path;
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
        line += "close fd " + std::to_string(event.fd);
        if (node != nodes_.end()) {
            line += " (" + node->second + ")";
            nodes_.erase(node);
        }
        break;
    }
    }
    return line;
}

void Tracer::after(const standin::Event& event) { write_line(line_for(event) + '\n'); }

void Tracer::write_line(const std::string& line) {
    // One write per line, so that the lines of threads and processes that
    // share the destination never interleave.
    [[maybe_unused]] const auto written = ::write(fd_ >= 0 ? fd_ : STDERR_FILENO, line.data(), line.size());
}

bool trace_from_environment() {
    const char* destination = std::getenv("VLCR_TRACE");
    if (destination == nullptr) return false;
    standin::set_observer(std::make_shared<Tracer>(destination));
    return true;
}

} // namespace vlcr::sim
