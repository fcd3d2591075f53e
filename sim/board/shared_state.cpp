// The runtime directory, the state files and the holder locks. (Under the
// stand-in these opens pass straight through: the files are no nodes.)
#include "shared_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vlcr::sim {

std::string state_dir() {
    if (const char* dir = std::getenv("VLCR_SIM_STATE_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
        return std::string(runtime) + "/vlcr-sim";
    // The user id in the name keeps users who share /tmp in separate directories.
    return "/tmp/vlcr-sim-" + std::to_string(::getuid());
}

// The search starts at 1 to skip the leading slash of an absolute path. Directories that exist
// already are accepted, so repeated calls do no harm.
int prepare_state_dir(const std::string& dir) {
    // Missing parents are made as well (private too), as `mkdir -p` would.
    for (auto slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
        if (::mkdir(dir.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat info {};
    // EEXIST above also covers files and links. lstat does not follow a link, so a link to a
    // directory fails the type check too.
    if (::lstat(dir.c_str(), &info) != 0) return errno;
    // A directory somebody else made (in /tmp, say) must not hold our boards.
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (info.st_uid != ::getuid()) return EACCES;
    return 0;
}

std::string node_stem(const std::string& node) {
    std::string stem;
    for (const char c : node) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        stem.push_back(plain ? c : '_');
    }
    // Drops what the leading slash became: "/dev/lcr0" is "_dev_lcr0" here and "dev_lcr0" after. A
    // path with nothing else left becomes "node".
    const auto first = stem.find_first_not_of('_');
    return first == std::string::npos ? std::string("node") : stem.substr(first);
}

std::string state_file(const std::string& dir, const std::string& node) { return dir + "/" + node_stem(node) + ".state"; }
std::string lock_file(const std::string& dir, const std::string& node) { return dir + "/" + node_stem(node) + ".lock"; }

StateFile::~StateFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The file is opened on first use and kept open. `change` runs with the mutex and the file lock
// held, so it must not call update() on the same object: the mutex is not recursive.
int StateFile::update(const std::function<void(BoardState&)>& change) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return errno;
    }
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) return errno;
    BoardState before{};
    std::memset(static_cast<void*>(&before), 0, sizeof before); // a new file reads as zeros: fits no board
    const auto got = ::pread(fd_, &before, sizeof before, 0);
    // A short read may have filled part of the record, so it is cleared again and `change` sees
    // either a full record or zeros.
    if (got != static_cast<ssize_t>(sizeof before)) std::memset(static_cast<void*>(&before), 0, sizeof before);
    BoardState after = before;
    change(after);
    int error = 0;
    // Comparing bytes with the untouched copy spares requests that only read the board a write.
    if (std::memcmp(&before, &after, sizeof after) != 0 &&
        ::pwrite(fd_, &after, sizeof after, 0) != static_cast<ssize_t>(sizeof after))
        error = errno != 0 ? errno : EIO;
    ::flock(fd_, LOCK_UN);
    return error;
}

HolderLock::~HolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

// False with `error` at 0 means another process has the lock; any other `error` is a failure of
// open or flock.
bool HolderLock::acquire(int& error) {
    std::lock_guard lock(mutex_);
    error = 0;
    // A second flock through a new descriptor would conflict with our own, so further holds are
    // only counted.
    if (holds_ > 0) {
        ++holds_;
        return true;
    }
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return false;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        if (errno != EWOULDBLOCK) error = errno;
        ::close(fd);
        return false;
    }
    // Set only once the lock is had, so fd_ is valid exactly while holds_ is above zero.
    fd_ = fd;
    holds_ = 1;
    return true;
}

void HolderLock::release() {
    std::lock_guard lock(mutex_);
    // A release without a hold does nothing, which also keeps the unsigned count from wrapping.
    if (holds_ == 0 || --holds_ > 0) return;
    ::close(fd_); // lets go of the lock
    fd_ = -1;
}

} // namespace vlcr::sim
