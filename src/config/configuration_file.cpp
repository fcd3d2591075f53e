// Reading a configuration file for a tool: bounded, refusing what the
// library could not read as a file, and never blocking on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/configuration.h"

namespace vlcr::config {
namespace {

using Refused = ConfigurationFile::Refused;

ConfigurationFile refusal(Refused why, std::string problem) {
    ConfigurationFile file;
    file.refused = why;
    file.problem = std::move(problem);
    return file;
}

ConfigurationFile unreadable(int error) {
    return refusal(Refused::unreadable, std::string("cannot be read (") + std::strerror(error) + ")");
}

// A descriptor closed at the end of its scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

ConfigurationFile read_configuration_file(const std::string& path, const ReadOptions& options) {
    const long limit = options.limit;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    Descriptor in{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) return unreadable(errno);
    struct stat status{};
    if (::fstat(in.fd, &status) != 0) return unreadable(errno);
    if (S_ISDIR(status.st_mode)) return refusal(Refused::directory, "is a directory, not a file");
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        return refusal(Refused::fifo, "is a FIFO or socket, not a file");
    const std::string too_large = " more than any configuration the library can keep (" + std::to_string(limit) +
                                  " bytes)";
    if (S_ISREG(status.st_mode) && status.st_size > limit)
        return refusal(Refused::too_large, "is " + std::to_string(status.st_size) + " bytes long," + too_large);
    if (::fcntl(in.fd, F_SETFL, 0) != 0) return unreadable(errno);
    // Devices have no size: read one byte beyond the limit to tell.
    ConfigurationFile file;
    char buffer[65536];
    while (static_cast<long>(file.bytes.size()) <= limit) {
        const auto wanted = std::min<long>(sizeof buffer, limit + 1 - static_cast<long>(file.bytes.size()));
        const ssize_t got = ::read(in.fd, buffer, static_cast<std::size_t>(wanted));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(errno);
        if (got == 0) break;
        file.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (static_cast<long>(file.bytes.size()) > limit)
        return refusal(Refused::too_large, "holds" + too_large + ", and was not read to its end");
    file.read = true;
    file.value = read_configuration(file.bytes, options);
    return file;
}

} // namespace vlcr::config
