// sim_raw_node: a program that talks to a simulated node without libvlcr,
// by every descriptor route of the C library (open, open64, openat,
// __open_2), as a user's own driver code might. For each route it prints
// the result of a request sent before the open request, of the open
// request, of a channel count request and of an unknown code.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wire/protocol.h"

extern "C" int __open_2(const char* path, int flags);

namespace {

using namespace vlcr;

// Sends request `name` with a zero block; the result, or -errno when ioctl fails.
std::int64_t send(int fd, std::string_view name, std::uint64_t* first_field = nullptr) {
    const wire::Request& request = wire::request_named(name);
    std::array<std::uint8_t, 32> block{};
    if (::ioctl(fd, request.code(), block.data()) != 0) return -errno;
    std::int64_t result = 0;
    std::memcpy(&result, block.data() + request.layout->size - 8, sizeof result);
    if (first_field != nullptr) {
        *first_field = 0;
        std::memcpy(first_field, block.data(), wire::width(request.layout->fields[0].type));
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const char* node = argv[1];
    struct Route {
        const char* name;
        int fd;
    };
    const Route routes[] = {
        {"open", ::open(node, O_RDONLY)},
        {"open64", ::open64(node, O_RDONLY)},
        {"openat", ::openat(AT_FDCWD, node, O_RDONLY)},
        {"__open_2", ::__open_2(node, O_RDONLY)},
    };
    for (const auto& route : routes) {
        if (route.fd < 0) {
            std::printf("%s: %s\n", route.name, std::strerror(errno));
            continue;
        }
        const auto before = send(route.fd, "LCR_IOC_GET_MAX_CHANNELS");
        const auto opened = send(route.fd, "LCR_IOC_OPEN");
        std::uint64_t channels = 0;
        const auto counted = send(route.fd, "LCR_IOC_GET_MAX_CHANNELS", &channels);
        std::array<std::uint8_t, 16> block{};
        const int unknown = ::ioctl(route.fd, 0xC0085A7FUL, block.data());
        const int unknown_errno = errno;
        const auto closed = send(route.fd, "LCR_IOC_CLOSE");
        ::close(route.fd);
        std::printf("%s: before-open %lld open %lld channels %lld %llu unknown %d %s close %lld\n", route.name,
                    static_cast<long long>(before), static_cast<long long>(opened), static_cast<long long>(counted),
                    static_cast<unsigned long long>(channels), unknown, unknown != 0 ? std::strerror(unknown_errno) : "",
                    static_cast<long long>(closed));
    }
    return 0;
}
