// Where a simulated board lives between processes: its state record in a
// file of the runtime directory, read and written under an exclusive lock
// for every request, and the holder lock that keeps a board open in one
// process at a time. Both locks are flock locks, so a process that dies
// lets go of them.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "board_state.h"

namespace vlcr::sim {

// The runtime directory: $VLCR_SIM_STATE_DIR, else $XDG_RUNTIME_DIR/vlcr-sim,
// else /tmp/vlcr-sim-$UID.
std::string state_dir();
// Creates the directory and its missing parents (mode 0700) and checks that
// it is a directory of this user; 0, or the errno that makes it unusable.
int prepare_state_dir(const std::string& dir);
// The file name stem for a node: its path with every character other than
// letters, digits, '.', '-' and '_' turned into '_' ("/dev/lcr0" -> "dev_lcr0").
std::string node_stem(const std::string& node);
// The files in `dir` of the board behind `node`, for every program of a
// session to find: its state record and its holder lock.
std::string state_file(const std::string& dir, const std::string& node); // "DIR/dev_lcr0.state"
std::string lock_file(const std::string& dir, const std::string& node);  // "DIR/dev_lcr0.lock"

class StateFile {
public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // Runs `change` on the record under the lock (in this process and in
    // all others), with the record as last written, or all zero for a new
    // file; writes it back if it changed. 0, or the errno of a failure.
    int update(const std::function<void(BoardState&)>& change);
    const std::string& path() const { return path_; }

private:
    std::mutex mutex_; // flock does not exclude threads sharing the descriptor
    std::string path_;
    int fd_ = -1;
};

class HolderLock {
public:
    explicit HolderLock(std::string path) : path_(std::move(path)) {}
    ~HolderLock();
    HolderLock(const HolderLock&) = delete;
    HolderLock& operator=(const HolderLock&) = delete;

    // Takes the lock without waiting, or counts one more hold if this
    // process has it already. False when another process holds it (or the
    // file cannot be opened: `error` then says why).
    bool acquire(int& error);
    // Gives one hold back; the last one lets go of the lock.
    void release();

private:
    std::mutex mutex_;
    std::string path_;
    int fd_ = -1;
    unsigned holds_ = 0;
};

} // namespace vlcr::sim
