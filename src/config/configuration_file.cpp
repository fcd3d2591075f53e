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

std::string failure(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; }

// A descriptor closed at the end of its scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

ConfigurationFile read_configuration_file(const std::string& path, long limit) {
    ConfigurationFile file;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    Descriptor in{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) {
        file.problem = failure("cannot be read", errno);
        return file;
    }
    struct stat status{};
    if (::fstat(in.fd, &status) != 0) {
        file.problem = failure("cannot be read", errno);
        return file;
    }
    if (S_ISDIR(status.st_mode)) {
        file.problem = "is a directory, not a file";
        return file;
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        file.problem = "is a FIFO or socket, not a file: the library would wait at its first call for a writer";
        return file;
    }
    if (S_ISREG(status.st_mode) && status.st_size > limit) {
        file.problem = "is " + std::to_string(status.st_size) + " bytes long, more than any configuration the "
                       "library can keep (" + std::to_string(limit) + " bytes)";
        return file;
    }
    if (::fcntl(in.fd, F_SETFL, 0) != 0) {
        file.problem = failure("cannot be read", errno);
        return file;
    }
    // Devices have no size: read one byte beyond the limit to tell.
    char buffer[65536];
    while (static_cast<long>(file.bytes.size()) <= limit) {
        const auto wanted = std::min<long>(sizeof buffer, limit + 1 - static_cast<long>(file.bytes.size()));
        const ssize_t got = ::read(in.fd, buffer, static_cast<std::size_t>(wanted));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            file.problem = failure("cannot be read", errno);
            file.bytes.clear();
            return file;
        }
        if (got == 0) break;
        file.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (static_cast<long>(file.bytes.size()) > limit) {
        file.problem = "holds more than " + std::to_string(limit) + " bytes, more than any configuration the "
                       "library can keep: not read to its end";
        file.bytes.clear();
        return file;
    }
    file.read = true;
    file.value = read_configuration(file.bytes);
    return file;
}

} // namespace vlcr::config
