// The driver base's defaults, the pass-through driver and the observer's
// default.
#include <fcntl.h>

#include <cerrno>

#include "standin/standin.h"

namespace vlcr::standin {

// Supplies the behaviour a driver has when it overrides nothing: a placeholder descriptor on open,
// and no action on close. AnsweringDriver works on the block alone, while PassThroughDriver needs
// a descriptor of the real node and so replaces open as well as ioctl.
int Driver::open(const std::string&, int flags) {
    // Of the caller's flags only O_CLOEXEC is kept, because it belongs to the descriptor rather
    // than to the node.
    const int fd = real::open("/dev/null", O_RDONLY | (flags & O_CLOEXEC));
    return fd >= 0 ? fd : -errno;
}

void Driver::close(int) {}

Reply AnsweringDriver::ioctl(int, unsigned long code, std::span<std::uint8_t> block, void*) {
    const wire::Request* request = wire::request_for_code(code);
    if (request == nullptr) return {-1, EINVAL};
    wire::Block(*request->layout, block).set_result(0);
    return {};
}

int PassThroughDriver::open(const std::string& path, int flags) {
    const int fd = real::open(path.c_str(), flags);
    return fd >= 0 ? fd : -errno;
}

// The block is ignored because `arg` already leads to the caller's memory, where the real ioctl
// works in place.
Reply PassThroughDriver::ioctl(int fd, unsigned long code, std::span<std::uint8_t>, void* arg) {
    const int ret = real::ioctl(fd, code, arg);
    return {ret, ret != 0 ? errno : 0};
}

void Observer::before_request(int, unsigned long, std::span<const std::uint8_t>) {}

} // namespace vlcr::standin
