// The stand-in's shared state: what the configuration path serves, the
// registered nodes, the descriptors handed out for them, the record. One
// mutex guards it all; it is never held while a driver or observer runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/standin.h"

namespace vlcr::standin::detail {

struct ConfigSource {
    enum class Kind : std::uint8_t { missing, file, text, real };
    Kind kind = Kind::missing;
    std::string value; // file: the path served; text: the contents
};

struct OpenNode {
    std::string path;
    std::shared_ptr<Driver> driver;
};

struct State {
    State(); // reads the environment

    std::mutex mutex;
    ConfigSource config;
    std::map<std::string, std::shared_ptr<Driver>, std::less<>> nodes; // null: the default driver
    std::unordered_map<int, OpenNode> open_fds;
    // Lets open, ioctl and close skip the lock while nothing is registered.
    std::atomic<std::size_t> node_count{0};
    std::atomic<std::size_t> open_fd_count{0};
    std::shared_ptr<Driver> answering = std::make_shared<AnsweringDriver>();
    std::shared_ptr<Driver> default_driver = answering;
    std::shared_ptr<Observer> observer;
    bool recording = false;
    std::vector<Event> events;
    std::uint64_t next_seq = 0;
    std::string log_path; // VLCR_STANDIN_LOG: one line per event
    int log_fd = -1;

    // Whether an event must be built at all.
    bool wants_events() const { return recording || observer || !log_path.empty(); }
};

// The one state, built at first use and never destroyed (descriptors are
// closed until the very end of the process, after static destructors).
State& state();

// Runs the vlcr_standin_configure hook once; calls made from inside the
// hook do not wait for it.
void ensure_configured() noexcept;

// Numbers, records, logs and shows an event to the observer.
void publish(Event event);

} // namespace vlcr::standin::detail
