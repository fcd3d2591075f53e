// What the system can tell about a device node, without the library: whether
// it is on disk and a character device, whether this user can open it (and
// the errno when not), and which other processes have it open.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vlcr::tool {

struct NodeFile {
    int stat_error = 0; // errno of stat, 0 when it is on disk
    mode_t mode = 0;
    unsigned major = 0, minor = 0; // of a character or block device
    uid_t owner = 0;
    gid_t group = 0;

    bool on_disk() const { return stat_error == 0; }
    bool character_device() const;
    // "a character device", "a regular file", "a FIFO", ...
    std::string type_words() const;
    // "crw-rw---- root:vlcr"
    std::string permission_words() const;
};

NodeFile inspect_node(const std::string& path);

// Opens the node for reading as the library does, but without waiting (a
// FIFO), and closes it again: 0, or the errno.
int try_open(const std::string& path);

// The errno of an open in words, with what it usually means for a node:
// "EACCES (Permission denied): this user may not read it".
std::string open_error_words(int error);

struct Holder {
    pid_t pid;
    std::string command; // its comm
    uid_t user;
};
struct Holders {
    std::vector<Holder> found; // other processes with the path open
    bool hidden = false;       // some processes' descriptors could not be read
};
// Other processes with a descriptor on `path` (compared after resolving it),
// found through /proc/PID/fd.
Holders holders_of(const std::string& path);
std::string holder_words(const Holder& holder); // "pid 4711 (measure) of user bob"

// The user's name, or its number.
std::string user_name(uid_t user);
std::string group_name(gid_t group);

} // namespace vlcr::tool
