// Turning the stand-in's events into the lines of a recording.
#include "recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "recording.h"

#ifndef VLCR_VERSION
#error "VLCR_VERSION: the version of the library these tools belong to"
#endif

namespace vlcr::sim {
namespace {

std::int64_t start_from_environment() {
    const char* text = std::getenv(record_start_variable);
    std::int64_t start = 0;
    if (text != nullptr && std::from_chars(text, text + std::strlen(text), start).ec == std::errc{}) return start;
    // A recording started by hand: this process opens the run.
    start = monotonic_ns();
    ::setenv(record_start_variable, std::to_string(start).c_str(), 1);
    return start;
}

// This process lost a line (or the whole file): the launcher is told.
void mark_lost() {
    if (const char* mark = std::getenv(record_mark_variable); mark != nullptr && *mark != '\0') ::unlink(mark);
}

RecordedKind kind_of(standin::EventKind kind) {
    switch (kind) {
    case standin::EventKind::config_open: return RecordedKind::config_open;
    case standin::EventKind::node_open: return RecordedKind::node_open;
    case standin::EventKind::request: return RecordedKind::request;
    case standin::EventKind::close: return RecordedKind::close;
    }
    return RecordedKind::request;
}

} // namespace

RecordingHeader header_for_now(std::optional<std::string> config, std::int64_t start_ns) {
    RecordingHeader header;
    header.library = VLCR_VERSION;
    utsname host{};
    header.architecture = ::uname(&host) == 0 ? host.machine : "unknown";
    header.word_bits = static_cast<int>(sizeof(void*) * 8);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char started[32] = "";
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc);
    header.started = started;
    header.start_ns = start_ns;
    header.config = std::move(config);
    return header;
}

Recorder::Recorder(const std::string& path, const std::optional<std::string>& config)
    : path_(path), start_ns_(start_from_environment()) {
    fd_ = standin::real::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        std::fprintf(stderr, "vlcr-trace: cannot write the recording %s: %s\n", path.c_str(), std::strerror(errno));
        mark_lost();
        return;
    }
    // The header goes first, once, whichever process of the run comes first.
    if (::flock(fd_, LOCK_EX) != 0) {
        write_line({}); // reports the failure
        return;
    }
    struct stat file {};
    if (::fstat(fd_, &file) == 0 && file.st_size == 0) write_line(header_line(header_for_now(config, start_ns_)));
    ::flock(fd_, LOCK_UN);
}

Recorder::~Recorder() {
    if (fd_ >= 0) standin::real::close(fd_);
}

void Recorder::after(const standin::Event& event) {
    RecordedEvent e;
    e.kind = kind_of(event.kind);
    e.seq = event.seq;
    e.time_ns = monotonic_ns() - event.duration.count() - start_ns_;
    // A process forked from the one that set the recorder up is another process of the run.
    e.pid = ::getpid();
    e.tid = event.tid;
    e.path = event.path;
    if (event.kind == standin::EventKind::config_open || event.kind == standin::EventKind::node_open)
        e.route = standin::route_name(event.route);
    e.mode = event.mode;
    e.flags = event.flags;
    e.fd = event.fd;
    e.code = event.code;
    e.sent = event.sent;
    e.answered = event.answered;
    e.ret = event.ret;
    e.error = event.error;
    e.duration_ns = event.duration.count();
    {
        std::lock_guard lock(mutex_);
        if (event.kind == standin::EventKind::node_open && event.fd >= 0) nodes_[event.fd] = event.path;
        if (event.kind == standin::EventKind::request || event.kind == standin::EventKind::close) {
            if (const auto node = nodes_.find(event.fd); node != nodes_.end()) {
                e.node = node->second;
                if (event.kind == standin::EventKind::close) nodes_.erase(node);
            }
        }
    }
    write_line(event_line(e));
}

void Recorder::write_line(const std::string& line) {
    // One write per line: lines of threads and processes that share the file
    // never interleave, and a run killed between two writes leaves whole lines.
    const auto written = line.empty() ? -1 : ::write(fd_, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size())) return;
    const int error = written < 0 ? errno : ENOSPC;
    std::lock_guard lock(mutex_);
    if (failed_) return;
    failed_ = true;
    mark_lost();
    std::fprintf(stderr, "vlcr-trace: the recording %s is incomplete: a line could not be written (%s)\n",
                 path_.c_str(), std::strerror(error));
}

bool record_from_environment(const std::optional<std::string>& config) {
    const char* path = std::getenv(record_variable);
    if (path == nullptr || *path == '\0') return false;
    standin::set_observer(std::make_shared<Recorder>(path, config));
    return true;
}

} // namespace vlcr::sim
