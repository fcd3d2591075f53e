// The platform stand-in: an interposer for what libvlcr takes from the
// platform (the configuration file at its fixed path, the device nodes and
// their ioctl requests). Tests script it, the board simulator plugs a driver
// into it, the tracer watches requests pass through it. Every call here is
// thread-safe; drivers and observers are called without the stand-in's lock
// held, so they may open files or call back into the stand-in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.h"
#include "wire/protocol.h"

namespace vlcr::standin {

using Bytes = std::vector<std::uint8_t>;

// The C library's own functions behind the stand-in, for drivers that reach
// the real platform (pass-through, tracer) and for the stand-in itself.
namespace real {
int open(const char* path, int flags, mode_t mode = 0) noexcept;
int ioctl(int fd, unsigned long code, void* arg) noexcept;
int close(int fd) noexcept;
std::FILE* fopen(const char* path, const char* mode) noexcept;
// The whole file at `path`, read with the C library's fopen (so never served
// by the stand-in); nothing when it does not open.
std::optional<std::string> read_file(const std::string& path);
} // namespace real

// What a driver answers to one request: ioctl's return value, and the errno
// to set when that is not 0.
struct Reply {
    int ret = 0;
    int error = 0;
};

// A driver behind registered nodes. One driver may serve many nodes and is
// called from any thread.
class Driver {
public:
    virtual ~Driver() = default;
    // Opens the descriptor that stands for node `path`: returns it, or
    // -errno to refuse the open. The default opens /dev/null with the real
    // open, so close, dup and poll behave as on any descriptor.
    virtual int open(const std::string& path, int flags);
    // Answers one request on `fd`. `block` is the caller's block, in place,
    // of the size the wire tables give for `code`; it is empty for a code
    // the tables lack. `arg` is ioctl's raw third argument.
    virtual Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) = 0;
    // Told before the stand-in really closes `fd`.
    virtual void close(int fd);
};

// Answers every request the wire tables know with `result` 0 and the rest
// of the block unchanged, and refuses a code they lack with EINVAL: the
// default driver, so that a node registered without a driver of its own
// accepts everything the library sends.
class AnsweringDriver : public Driver {
public:
    Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) override;
};

// Forwards every request to the real ioctl on a descriptor of the real
// node, which it opens with the real open: the base of the tracer, and of
// benchmarks that want a real system call per request.
class PassThroughDriver : public Driver {
public:
    int open(const std::string& path, int flags) override;
    Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) override;
};

// How the configuration file was reached. `open_2` and friends are the
// C library's checked variants (__open_2, ...).
enum class Route : std::uint8_t {
    none,
    fopen,
    fopen64,
    open,
    open64,
    openat,
    openat64,
    open_2,
    open64_2,
    openat_2,
    openat64_2,
};
std::string_view route_name(Route route) noexcept;

enum class EventKind : std::uint8_t { config_open, node_open, request, close };
std::string_view kind_name(EventKind kind) noexcept;

// One recorded event. Fields that do not apply to the kind stay at their
// defaults.
struct Event {
    std::uint64_t seq = 0; // position in the record, from 0
    EventKind kind = EventKind::request;
    pid_t tid = 0;           // the calling thread
    Route route = Route::none; // config_open, node_open
    std::string path;        // config_open: the path asked for; node_open: the node
    std::string mode;        // config_open through fopen: its mode
    int flags = 0;           // config_open, node_open through open: its flags
    int fd = -1;             // the descriptor opened (-1 if refused), asked for, or closed
    unsigned long code = 0;  // request
    Bytes sent;              // request: the block as the caller passed it
    Bytes answered;          // request: the block as the caller got it back
    int ret = 0;             // request: ioctl's return; opens: 0 or -1
    int error = 0;           // errno given to the caller when the call failed
    std::chrono::nanoseconds duration{0}; // request: time spent in the driver

    // The request's row in the wire tables; null for an unknown code.
    const wire::Request* request() const noexcept;
    std::string_view request_name() const noexcept; // "LCR_IOC_...", or "" if unknown
    // A field of the block as sent or answered, by name (see wire::read_number);
    // throws std::invalid_argument for a field the block lacks.
    std::int64_t sent_field(std::string_view name) const;
    std::int64_t answered_field(std::string_view name) const;
    float sent_float(std::string_view name) const;
    float answered_float(std::string_view name) const;
};

// One line of text for an event (for logs and failure messages).
std::string describe(const Event& event);

// Sees every request before it reaches the driver and every event once it
// is complete (in the calling thread, without the stand-in's lock).
class Observer {
public:
    virtual ~Observer() = default;
    virtual void before_request(int fd, unsigned long code, std::span<const std::uint8_t> sent);
    virtual void after(const Event& event) = 0;
};

// ---- The configuration file ----------------------------------------------
// Opening the fixed path by any route fails with ENOENT, as for a missing
// file. This is the state at start unless VLCR_STANDIN_CONFIG says otherwise.
void serve_config_missing();
// Opening the fixed path opens `path` instead.
void serve_config_file(std::string path);
// Opening the fixed path gives a fresh in-memory file holding `text`.
void serve_config_text(std::string text);
// Opening the fixed path opens the real file (for the tracer).
void serve_config_real();

// ---- Nodes and drivers ----------------------------------------------------
// Registers `path` as a node. Opens of it go to `driver`, or, when that is
// null, to whatever is the default driver at the time of the open.
void add_node(std::string path, std::shared_ptr<Driver> driver = nullptr);
void remove_node(const std::string& path);
std::vector<std::string> node_paths();
// The driver for nodes registered without one. At start (and after reset,
// or when set to null) this is an AnsweringDriver.
void set_default_driver(std::shared_ptr<Driver> driver);
std::shared_ptr<Driver> default_driver();
// The node path behind a descriptor the stand-in handed out, or "" if `fd`
// is none of them.
std::string node_of(int fd);
// The node descriptors handed out and not yet closed, in ascending order.
std::vector<int> open_node_fds();

// ---- The record and the observer -------------------------------------------
std::vector<Event> record();
void clear_record();
// Recording is off at process start (a preloaded stand-in in a long-running
// program must not grow), unless VLCR_STANDIN_RECORD=1; reset() turns it on
// for tests; benchmarks turn it off again. The observer is told either way.
void set_recording(bool on);
void set_observer(std::shared_ptr<Observer> observer);

// The clean state a test starts from: configuration missing, no nodes, the
// answering driver the default again, record empty and on, no observer. Descriptors still open stay open and keep their driver.
void reset();

// The node paths that the blocks of a configuration text name, as the
// library reads their FileNode (cut to its field, a carriage return kept),
// once each in list order: for drivers that serve every device the file
// declares.
std::vector<std::string> file_nodes_in(std::string_view config_text);

} // namespace vlcr::standin

// Optional hook, looked up when the stand-in is first used: a program or a
// preloaded library that defines it can register its nodes and driver there.
// It runs once, in the first thread that reaches the stand-in, after the
// environment has been read.
extern "C" void vlcr_standin_configure(void) __attribute__((weak));
