// The replay's shared flags, in a mapped file under a flock lock.
#include "replay_ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vlcr::sim {
namespace {

// What precedes the flags.
struct Head {
    // These bytes go to the file as they stand and the flags follow directly, at offset
    // sizeof(Head): 8 + 4 + 4 = 16. Changing a field moves the flags for every process that maps
    // the file.
    char magic[8];
    std::uint32_t mismatches;
    std::uint32_t reserved;
};
constexpr char magic[8] = {'v', 'l', 'c', 'r', 'r', 'p', 'l', '1'};

} // namespace

std::string ledger_path(const std::string& dir) { return dir + "/ledger"; }
std::string reports_path(const std::string& dir) { return dir + "/reports"; }

int Ledger::create(const std::string& path, std::size_t events) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    Head head{};
    std::memcpy(head.magic, magic, sizeof magic);
    int error = 0;
    // ftruncate fills the added length with zeros, so each event starts unused. A recording of 300
    // events makes a file of 16 + 300 = 316 bytes.
    if (::write(fd, &head, sizeof head) != static_cast<ssize_t>(sizeof head) ||
        ::ftruncate(fd, static_cast<off_t>(sizeof head + events)) != 0)
        error = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

Ledger::Ledger(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat file {};
    // Each early return leaves map_ null, which is how good() and update() see the failure; the
    // destructor still closes the descriptor.
    if (fd_ < 0 || ::fstat(fd_, &file) != 0 || file.st_size < static_cast<off_t>(sizeof(Head))) return;
    size_ = static_cast<std::size_t>(file.st_size);
    void* map = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED || std::memcmp(map, magic, sizeof magic) != 0) {
        if (map != MAP_FAILED) ::munmap(map, size_);
        return;
    }
    map_ = map;
}

Ledger::~Ledger() {
    if (map_ != nullptr) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
}

bool Ledger::update(const std::function<void(std::span<std::uint8_t>, std::uint32_t&)>& change) {
    if (map_ == nullptr) return false;
    // Threads queue on the mutex before flock, since they share one descriptor and flock would let
    // them all through.
    std::lock_guard lock(mutex_);
    // A signal can interrupt the wait, so EINTR tries again; other errors give up before `change`
    // has run.
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    auto* bytes = static_cast<std::uint8_t*>(map_);
    // The head is copied out and written back around `change`, whereas the flags are changed in
    // place in the mapping.
    Head head;
    std::memcpy(&head, bytes, sizeof head);
    change(std::span<std::uint8_t>(bytes + sizeof head, size_ - sizeof head), head.mismatches);
    std::memcpy(bytes, &head, sizeof head);
    ::flock(fd_, LOCK_UN);
    return true;
}

} // namespace vlcr::sim
