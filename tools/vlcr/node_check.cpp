// Looking at a device node through the system: stat, a non-blocking open,
// and the descriptors of other processes in /proc.
#include "node_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "names/result_names.h"

namespace vlcr::tool {
namespace {

// realpath allocates its result with malloc, so free is the deleter. When the path cannot be
// resolved, for instance because it does not exist, it comes back as given.
std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, CloseDir>;

// Picks the numbered entries out of a /proc listing: "4711" passes, while "self", "." and ".." do
// not. Empty text is refused, since the loop alone would accept it.
bool all_digits(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

} // namespace

bool NodeFile::character_device() const { return on_disk() && S_ISCHR(mode); }

std::string NodeFile::type_words() const {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file of a known type";
}

std::string NodeFile::permission_words() const {
    const char type = S_ISCHR(mode) ? 'c' : S_ISBLK(mode) ? 'b' : S_ISDIR(mode) ? 'd' : S_ISFIFO(mode) ? 'p'
                    : S_ISSOCK(mode) ? 's' : '-';
    std::string bits(1, type);
    const char letters[] = "rwxrwxrwx";
    // The mask walks from the owner's read bit, 0400, down to the others' execute bit, 0001. Mode
    // 0660 on a character device sets i = 0, 1, 3 and 4, which gives "crw-rw----". Set-user-ID,
    // set-group-ID and sticky bits are not shown.
    for (int i = 0; i < 9; ++i) bits += (mode & (0400u >> i)) ? letters[i] : '-';
    return fmt::format("{} {}:{}", bits, user_name(owner), group_name(group));
}

NodeFile inspect_node(const std::string& path) {
    NodeFile node;
    struct stat st {};
    // stat follows symbolic links, so a link to a node is described by the node's own type,
    // numbers and owner. On failure the other fields keep their defaults and only stat_error tells
    // why.
    if (::stat(path.c_str(), &st) != 0) {
        node.stat_error = errno;
        return node;
    }
    node.mode = st.st_mode;
    // st_rdev is the number the node stands for; st_dev would be that of the file system holding
    // it.
    node.major = ::major(st.st_rdev);
    node.minor = ::minor(st.st_rdev);
    node.owner = st.st_uid;
    node.group = st.st_gid;
    return node;
}

int try_open(const std::string& path) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::string open_error_words(int error) {
    std::string_view meaning;
    switch (error) {
    case EACCES:
    case EPERM: meaning = "this user may not read it (see `vlcr doctor --udev-rule` and docs/station.md)"; break;
    case ENOENT: meaning = "it does not exist (is the driver loaded?)"; break;
    case ENXIO:
    case ENODEV: meaning = "no driver answers for it (is the driver loaded?)"; break;
    case EBUSY: meaning = "the driver says it is busy"; break;
    // Other errors leave the meaning empty, and the result is then the errno's words alone.
    default: break;
    }
    const std::string words = vlcr::names::errno_words(error);
    return meaning.empty() ? words : fmt::format("{}: {}", words, meaning);
}

Holders holders_of(const std::string& path) {
    Holders holders;
    // The links in /proc/PID/fd show the resolved name, so a path given through a symbolic link
    // would match none of them unless resolved first.
    const std::string target = resolved(path);
    const pid_t self = ::getpid();
    Dir proc(::opendir("/proc"));
    if (!proc) {
        holders.hidden = true;
        return holders;
    }
    while (const dirent* process = ::readdir(proc.get())) {
        if (!all_digits(process->d_name)) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(process->d_name));
        // A descriptor this process has open itself must not count as another holder.
        if (pid == self) continue;
        const std::string fd_dir = fmt::format("/proc/{}/fd", pid);
        Dir fds(::opendir(fd_dir.c_str()));
        if (!fds) {
            // Only a refusal marks the answer incomplete. A process that ended after /proc was
            // listed fails with ENOENT and holds nothing any more.
            holders.hidden = holders.hidden || errno == EACCES;
            continue;
        }
        bool holds = false;
        while (const dirent* fd = ::readdir(fds.get())) {
            if (!all_digits(fd->d_name)) continue;
            char link[PATH_MAX];
            const auto n = ::readlink((fd_dir + "/" + fd->d_name).c_str(), link, sizeof link - 1);
            // readlink writes no terminating null, so its returned length bounds the text. Several
            // matching descriptors still give one Holder, because the flag is read after the loop.
            if (n > 0 && std::string_view(link, static_cast<std::size_t>(n)) == target) holds = true;
        }
        if (!holds) continue;
        Holder holder{pid, {}, 0};
        std::ifstream comm(fmt::format("/proc/{}/comm", pid));
        std::getline(comm, holder.command);
        struct stat st {};
        if (::stat(fmt::format("/proc/{}", pid).c_str(), &st) == 0) holder.user = st.st_uid;
        holders.found.push_back(holder);
    }
    return holders;
}

std::string holder_words(const Holder& holder) {
    return fmt::format("pid {} ({}) of user {}", holder.pid, holder.command.empty() ? "?" : holder.command,
                       user_name(holder.user));
}

std::string user_name(uid_t user) {
    // The entry lies in storage that a later lookup may overwrite, so the name is returned as a
    // string of its own.
    if (const passwd* entry = ::getpwuid(user)) return entry->pw_name;
    return fmt::format("{}", user);
}

std::string group_name(gid_t group) {
    if (const struct group* entry = ::getgrgid(group)) return entry->gr_name;
    return fmt::format("{}", group);
}

} // namespace vlcr::tool
