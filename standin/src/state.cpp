// The stand-in's state and its public controls: configuration source, node
// registry, record, observer, and the setup read from the environment.
#include "state.h"

#include "config/configuration.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace vlcr::standin {
namespace detail {
namespace {

// Splits "a:b:c" into its non-empty parts.
std::vector<std::string> split_paths(std::string_view list) {
    std::vector<std::string> parts;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto part = list.substr(0, colon);
        if (!part.empty()) parts.emplace_back(part);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return parts;
}

} // namespace

// The environment configures a preloaded stand-in (see standin/README.md):
//   VLCR_STANDIN_CONFIG  absolute path of the file to serve, or "real"
//   VLCR_STANDIN_NODES   node paths separated by ':', or "@config" for the
//                        FileNode entries of the served file
//   VLCR_STANDIN_DRIVER  "answering" (default) or "passthrough"
//   VLCR_STANDIN_LOG     file that receives one line per event
//   VLCR_STANDIN_RECORD  "1" to keep the record in memory from the start
State::State() {
    if (const char* record_env = std::getenv("VLCR_STANDIN_RECORD"); record_env != nullptr)
        recording = std::string_view(record_env) == "1";
    if (const char* config_env = std::getenv("VLCR_STANDIN_CONFIG"); config_env != nullptr && *config_env != '\0') {
        const std::string_view value = config_env;
        if (value == "real") config.kind = ConfigSource::Kind::real;
        else config = {ConfigSource::Kind::file, std::string(value)};
    }
    if (const char* driver_env = std::getenv("VLCR_STANDIN_DRIVER");
        driver_env != nullptr && std::string_view(driver_env) == "passthrough")
        default_driver = std::make_shared<PassThroughDriver>();
    if (const char* nodes_env = std::getenv("VLCR_STANDIN_NODES"); nodes_env != nullptr) {
        std::vector<std::string> paths;
        if (std::string_view(nodes_env) == "@config") {
            if (config.kind == ConfigSource::Kind::file) paths = file_nodes_in(real::read_file(config.value).value_or(""));
            if (config.kind == ConfigSource::Kind::real) paths = file_nodes_in(real::read_file(std::string(config::config_path)).value_or(""));
        } else {
            paths = split_paths(nodes_env);
        }
        for (auto& path : paths) nodes.emplace(std::move(path), nullptr);
        node_count = nodes.size();
    }
    if (const char* log_env = std::getenv("VLCR_STANDIN_LOG"); log_env != nullptr) log_path = log_env;
}

State& state() {
    static State& the_state = *new State;
    return the_state;
}

void ensure_configured() noexcept {
    static std::once_flag once;
    thread_local bool in_hook = false;
    if (in_hook || vlcr_standin_configure == nullptr) return;
    state(); // the environment first, so the hook can build on it
    std::call_once(once, [] {
        in_hook = true;
        vlcr_standin_configure();
        in_hook = false;
    });
}

void publish(Event event) {
    const int caller_errno = errno; // nothing here may disturb the caller's errno
    auto& s = state();
    event.tid = static_cast<pid_t>(::syscall(SYS_gettid));
    std::shared_ptr<Observer> observer;
    int log_fd;
    {
        std::lock_guard lock(s.mutex);
        event.seq = s.next_seq++;
        if (s.recording) s.events.push_back(event);
        observer = s.observer;
        // Opened at the first event, so that processes that merely inherit
        // the environment create no log.
        if (s.log_fd < 0 && !s.log_path.empty()) {
            s.log_fd = real::open(s.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (s.log_fd < 0) s.log_path.clear();
        }
        log_fd = s.log_fd;
    }
    if (log_fd >= 0) {
        const std::string line = describe(event) + '\n';
        // One write per line, so that lines of threads and processes sharing
        // the file do not interleave; a failed log write is not the caller's.
        [[maybe_unused]] const auto written = ::write(log_fd, line.data(), line.size());
    }
    if (observer) observer->after(event);
    errno = caller_errno;
}

} // namespace detail

using detail::ConfigSource;
using detail::state;

void serve_config_missing() {
    std::lock_guard lock(state().mutex);
    state().config = {};
}
void serve_config_file(std::string path) {
    std::lock_guard lock(state().mutex);
    state().config = {ConfigSource::Kind::file, std::move(path)};
}
void serve_config_text(std::string text) {
    std::lock_guard lock(state().mutex);
    state().config = {ConfigSource::Kind::text, std::move(text)};
}
void serve_config_real() {
    std::lock_guard lock(state().mutex);
    state().config = {ConfigSource::Kind::real, {}};
}

void add_node(std::string path, std::shared_ptr<Driver> driver) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.nodes[std::move(path)] = std::move(driver);
    s.node_count = s.nodes.size();
}

void remove_node(const std::string& path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.nodes.erase(path);
    s.node_count = s.nodes.size();
}

std::vector<std::string> node_paths() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> paths;
    for (const auto& [path, driver] : s.nodes) paths.push_back(path);
    return paths;
}

void set_default_driver(std::shared_ptr<Driver> driver) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.default_driver = driver ? std::move(driver) : s.answering;
}

std::shared_ptr<Driver> default_driver() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.default_driver;
}

std::string node_of(int fd) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.open_fds.find(fd);
    return found == s.open_fds.end() ? std::string() : found->second.path;
}

std::vector<int> open_node_fds() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<int> fds;
    for (const auto& [fd, node] : s.open_fds) fds.push_back(fd);
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::vector<Event> record() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.events;
}

void clear_record() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.events.clear();
}

void set_recording(bool on) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.recording = on;
}

void set_observer(std::shared_ptr<Observer> observer) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.observer = std::move(observer);
}

void reset() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.config = {};
    s.nodes.clear();
    s.node_count = 0;
    s.default_driver = s.answering;
    s.observer.reset();
    s.recording = true;
    s.events.clear();
    s.next_seq = 0;
}

std::vector<std::string> file_nodes_in(std::string_view text) { return config::read_configuration(text).nodes(); }

} // namespace vlcr::standin
