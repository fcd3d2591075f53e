// The interposed C library functions: every route by which a program opens
// a file, and ioctl and close. Calls for the configuration path or a
// registered node are served here; every other call goes to the next
// definition (the C library, or a sanitizer runtime in front of it).
#undef _FORTIFY_SOURCE // the checked inline wrappers would clash with these definitions

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "state.h"

#include "config/limits.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace vlcr::standin {
namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using FopenFn = std::FILE* (*)(const char*, const char*);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

template <class Fn>
Fn next_definition(const char* name, Fn fallback = nullptr) noexcept {
    void* found = ::dlsym(RTLD_NEXT, name);
    return found != nullptr ? reinterpret_cast<Fn>(found) : fallback;
}

OpenFn next_open() noexcept {
    static const auto fn = next_definition<OpenFn>("open");
    return fn;
}
OpenFn next_open64() noexcept {
    static const auto fn = next_definition<OpenFn>("open64", next_open());
    return fn;
}
OpenatFn next_openat() noexcept {
    static const auto fn = next_definition<OpenatFn>("openat");
    return fn;
}
OpenatFn next_openat64() noexcept {
    static const auto fn = next_definition<OpenatFn>("openat64", next_openat());
    return fn;
}
FopenFn next_fopen() noexcept {
    static const auto fn = next_definition<FopenFn>("fopen");
    return fn;
}
FopenFn next_fopen64() noexcept {
    static const auto fn = next_definition<FopenFn>("fopen64", next_fopen());
    return fn;
}
IoctlFn next_ioctl() noexcept {
    static const auto fn = next_definition<IoctlFn>("ioctl");
    return fn;
}
CloseFn next_close() noexcept {
    static const auto fn = next_definition<CloseFn>("close");
    return fn;
}

// Resolved when the stand-in is loaded, while the program has one thread.
// A sanitizer runtime calls open and close while it writes a report; the
// stand-in must not do first-time work (dlsym) there. ThreadSanitizer's
// symbolizer is started here too: on first use it opens and closes the
// program's files, and inside a report, where the runtime records no
// synchronisation, the stand-in's tables would look raced and the report
// would deadlock instead of being printed.
__attribute__((constructor)) void resolve_next_definitions() noexcept {
    next_open64();
    next_openat64();
    next_fopen64();
    next_ioctl();
    next_close();
#if defined(__SANITIZE_THREAD__)
    char symbol[64];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&resolve_next_definitions), "%F", symbol, sizeof symbol);
#endif
}

bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

bool is_config_path(const char* path) {
    return path != nullptr && std::string_view(path) == config::config_path;
}

// The driver behind node `path`, or null if it is not a registered node.
std::shared_ptr<Driver> driver_for_node(const char* path) {
    auto& s = detail::state();
    if (path == nullptr || s.node_count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard lock(s.mutex);
    const auto found = s.nodes.find(std::string_view(path));
    if (found == s.nodes.end()) return nullptr;
    return found->second ? found->second : s.default_driver;
}

// A fresh in-memory file holding `text`, positioned at its start.
int memory_file(const std::string& text, int flags) {
    const int fd = ::memfd_create("veltar_lcr.conf", (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            const int error = errno;
            next_close()(fd);
            errno = error;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

detail::ConfigSource config_source() {
    auto& s = detail::state();
    std::lock_guard lock(s.mutex);
    return s.config;
}

void record_open(EventKind kind, Route route, const char* path, const char* mode, int flags, int fd, int error) {
    Event event;
    event.kind = kind;
    event.route = route;
    event.path = path;
    if (mode != nullptr) event.mode = mode;
    event.flags = flags;
    event.fd = fd;
    event.ret = fd < 0 ? -1 : 0;
    event.error = error;
    detail::publish(std::move(event));
}

// Opening the configuration path by a descriptor route.
int open_config(Route route, const char* path, int flags, mode_t mode) {
    const int caller_errno = errno;
    detail::ensure_configured();
    const auto source = config_source();
    int fd = -1;
    int error = 0;
    switch (source.kind) {
    case detail::ConfigSource::Kind::missing: error = ENOENT; break;
    case detail::ConfigSource::Kind::file: fd = next_open()(source.value.c_str(), flags, mode); break;
    case detail::ConfigSource::Kind::real: fd = next_open()(path, flags, mode); break;
    case detail::ConfigSource::Kind::text: fd = memory_file(source.value, flags); break;
    }
    if (fd < 0 && error == 0) error = errno;
    record_open(EventKind::config_open, route, path, nullptr, flags, fd, error);
    errno = fd < 0 ? error : caller_errno;
    return fd;
}

// Opening the configuration path through fopen.
std::FILE* fopen_config(Route route, const char* path, const char* mode) {
    const int caller_errno = errno;
    detail::ensure_configured();
    const auto source = config_source();
    std::FILE* file = nullptr;
    int error = 0;
    switch (source.kind) {
    case detail::ConfigSource::Kind::missing: error = ENOENT; break;
    case detail::ConfigSource::Kind::file: file = next_fopen()(source.value.c_str(), mode); break;
    case detail::ConfigSource::Kind::real: file = next_fopen()(path, mode); break;
    case detail::ConfigSource::Kind::text:
        if (const int fd = memory_file(source.value, O_CLOEXEC); fd >= 0) {
            file = ::fdopen(fd, mode);
            if (file == nullptr) {
                error = errno;
                next_close()(fd);
            }
        }
        break;
    }
    if (file == nullptr && error == 0) error = errno;
    record_open(EventKind::config_open, route, path, mode, 0, file != nullptr ? ::fileno(file) : -1, error);
    errno = file == nullptr ? error : caller_errno;
    return file;
}

// Opening a registered node: the driver gives the descriptor.
int open_node(Route route, const char* path, int flags, const std::shared_ptr<Driver>& driver) {
    const int caller_errno = errno;
    int fd = driver->open(path, flags);
    int error = 0;
    if (fd < 0) {
        error = -fd;
        fd = -1;
    } else {
        auto& s = detail::state();
        std::lock_guard lock(s.mutex);
        s.open_fds[fd] = {path, driver};
        s.open_fd_count = s.open_fds.size();
    }
    record_open(EventKind::node_open, route, path, nullptr, flags, fd, error);
    errno = fd < 0 ? error : caller_errno;
    return fd;
}

// The shared body of every descriptor route; `forward` makes the real call.
template <class Forward>
int open_route(Route route, const char* path, int flags, mode_t mode, Forward&& forward) {
    if (is_config_path(path)) return open_config(route, path, flags, mode);
    if (auto driver = driver_for_node(path)) return open_node(route, path, flags, driver);
    return forward();
}

mode_t mode_argument(int flags, va_list args) {
    return needs_mode(flags) ? static_cast<mode_t>(va_arg(args, unsigned int)) : 0;
}

struct OpenNodeView {
    std::shared_ptr<Driver> driver;
    std::shared_ptr<Observer> observer;
    bool wants_event = false;
};

bool find_open_node(int fd, OpenNodeView& view) {
    auto& s = detail::state();
    if (s.open_fd_count.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard lock(s.mutex);
    const auto found = s.open_fds.find(fd);
    if (found == s.open_fds.end()) return false;
    view = {found->second.driver, s.observer, s.wants_events()};
    return true;
}

int serve_request(int fd, unsigned long code, void* arg, const OpenNodeView& node) {
    const wire::Request* request = wire::request_for_code(code);
    const std::size_t size = request != nullptr ? request->layout->size : 0;
    std::span<std::uint8_t> block(static_cast<std::uint8_t*>(arg), arg != nullptr ? size : 0);
    Event event;
    if (node.wants_event) {
        event.kind = EventKind::request;
        event.fd = fd;
        event.code = code;
        event.sent.assign(block.begin(), block.end());
    }
    if (node.observer) node.observer->before_request(fd, code, block);
    Reply reply;
    const auto start = std::chrono::steady_clock::now();
    if (size != 0 && arg == nullptr) reply = {-1, EFAULT}; // as the kernel answers a bad address
    else reply = node.driver->ioctl(fd, code, block, arg);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (node.wants_event) {
        event.answered.assign(block.begin(), block.end());
        event.ret = reply.ret;
        event.error = reply.ret != 0 ? reply.error : 0;
        event.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
        detail::publish(std::move(event));
    }
    if (reply.ret != 0) errno = reply.error;
    return reply.ret;
}

} // namespace

namespace real {
int open(const char* path, int flags, mode_t mode) noexcept { return next_open()(path, flags, mode); }
int ioctl(int fd, unsigned long code, void* arg) noexcept { return next_ioctl()(fd, code, arg); }
int close(int fd) noexcept { return next_close()(fd); }
std::FILE* fopen(const char* path, const char* mode) noexcept { return next_fopen()(path, mode); }
std::optional<std::string> read_file(const std::string& path) {
    std::FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}
} // namespace real

} // namespace vlcr::standin

using namespace vlcr::standin;

#define VLCR_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// Each definition carries the exception specification of the C library's
// declaration: open, fopen and close are cancellation points, which a
// thread's cancellation unwinds through, so they are not noexcept there;
// ioctl is.

VLCR_STANDIN_EXPORT std::FILE* fopen(const char* path, const char* mode) {
    if (is_config_path(path)) return fopen_config(Route::fopen, path, mode);
    return next_fopen()(path, mode);
}

VLCR_STANDIN_EXPORT std::FILE* fopen64(const char* path, const char* mode) {
    if (is_config_path(path)) return fopen_config(Route::fopen64, path, mode);
    return next_fopen64()(path, mode);
}

VLCR_STANDIN_EXPORT int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_route(Route::open, path, flags, mode, [&] { return next_open()(path, flags, mode); });
}

VLCR_STANDIN_EXPORT int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_route(Route::open64, path, flags, mode, [&] { return next_open64()(path, flags, mode); });
}

// Relative paths never name the configuration file or a node: both are
// registered as absolute paths, and a relative one is left to the C library.
VLCR_STANDIN_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_route(Route::openat, path, flags, mode, [&] { return next_openat()(dirfd, path, flags, mode); });
}

VLCR_STANDIN_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_route(Route::openat64, path, flags, mode, [&] { return next_openat64()(dirfd, path, flags, mode); });
}

// The checked variants that _FORTIFY_SOURCE builds call; they take no mode.
VLCR_STANDIN_EXPORT int __open_2(const char* path, int flags) {
    return open_route(Route::open_2, path, flags, 0, [&] { return next_open()(path, flags); });
}

VLCR_STANDIN_EXPORT int __open64_2(const char* path, int flags) {
    return open_route(Route::open64_2, path, flags, 0, [&] { return next_open64()(path, flags); });
}

VLCR_STANDIN_EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    return open_route(Route::openat_2, path, flags, 0, [&] { return next_openat()(dirfd, path, flags); });
}

VLCR_STANDIN_EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    return open_route(Route::openat64_2, path, flags, 0, [&] { return next_openat64()(dirfd, path, flags); });
}

VLCR_STANDIN_EXPORT int ioctl(int fd, unsigned long code, ...) noexcept {
    va_list args;
    va_start(args, code);
    void* arg = va_arg(args, void*);
    va_end(args);
    OpenNodeView node;
    if (!find_open_node(fd, node)) return next_ioctl()(fd, code, arg);
    return serve_request(fd, code, arg, node);
}

VLCR_STANDIN_EXPORT int close(int fd) {
    auto& s = detail::state();
    if (s.open_fd_count.load(std::memory_order_relaxed) == 0) return next_close()(fd);
    detail::OpenNode node;
    {
        std::lock_guard lock(s.mutex);
        if (const auto found = s.open_fds.find(fd); found != s.open_fds.end()) {
            node = std::move(found->second);
            s.open_fds.erase(found);
            s.open_fd_count = s.open_fds.size();
        }
    }
    if (!node.driver) return next_close()(fd);
    node.driver->close(fd);
    const int ret = next_close()(fd);
    const int error = ret != 0 ? errno : 0;
    Event event;
    event.kind = EventKind::close;
    event.path = node.path;
    event.fd = fd;
    event.ret = ret;
    event.error = error;
    detail::publish(std::move(event));
    if (ret != 0) errno = error;
    return ret;
}
