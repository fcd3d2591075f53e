// What every process of one replay shares: which recorded events have
// answered a request (one flag each) and how many requests matched nothing,
// in a small file mapped by each process and changed under an exclusive
// lock; and the file the mismatch reports are appended to. vlcr-sim makes
// both before it starts the program and reads them once it has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

namespace vlcr::sim {

class Ledger {
public:
    // Makes a fresh ledger at `path` for a recording of `events` events;
    // 0, or the errno of the failure.
    static int create(const std::string& path, std::size_t events);

    // Opens the ledger at `path`; good() says whether it could.
    explicit Ledger(const std::string& path);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;
    bool good() const { return map_ != nullptr; }

    // Runs `change` on the flags and the mismatch count under the lock, in
    // this process and in all others; false when the lock cannot be had.
    bool update(const std::function<void(std::span<std::uint8_t> used, std::uint32_t& mismatches)>& change);

private:
    std::mutex mutex_; // flock does not exclude threads sharing the descriptor
    int fd_ = -1;
    void* map_ = nullptr;
    std::size_t size_ = 0;
};

// The environment of a replay, set by vlcr-sim for its preload.
inline constexpr const char* replay_variable = "VLCR_REPLAY";           // the recording
inline constexpr const char* replay_match_variable = "VLCR_REPLAY_MATCH"; // strict | request
inline constexpr const char* replay_dir_variable = "VLCR_REPLAY_DIR";
inline constexpr const char* replay_timing_variable = "VLCR_REPLAY_TIMING"; // 1: recorded delays
inline constexpr const char* replay_config_variable = "VLCR_REPLAY_CONFIG"; // served instead of the recorded one
inline constexpr const char* replay_nodes_variable = "VLCR_REPLAY_NODES";   // the recorded nodes, a line each

// The files of a replay in its directory.
std::string ledger_path(const std::string& dir);  // "DIR/ledger"
std::string reports_path(const std::string& dir); // "DIR/reports"

} // namespace vlcr::sim
