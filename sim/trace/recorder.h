// The recorder: an observer of the stand-in that writes every event as one
// line of a recording, appended with one write per line to a file that
// every process of a run shares, so a run killed at any point leaves a
// recording that reads up to its last whole line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "recording.h"
#include "standin/standin.h"

namespace vlcr::sim {

class Recorder : public standin::Observer {
public:
    // Appends to `path`; the first process to find it empty writes the
    // header, with `config`, the configuration text this process serves.
    Recorder(const std::string& path, const std::optional<std::string>& config);
    ~Recorder() override;

    void after(const standin::Event& event) override;
    // Whether the file opened and every line so far went into it whole.
    bool good() const { return fd_ >= 0 && !failed_; }

private:
    void write_line(const std::string& line);

    std::string path_;
    int fd_ = -1;
    std::int64_t start_ns_ = 0;
    bool failed_ = false;
    std::mutex mutex_;
    std::map<int, std::string> nodes_; // descriptor -> node path, from the opens seen
};

// The header of a run starting now on this host.
RecordingHeader header_for_now(std::optional<std::string> config, std::int64_t start_ns);

// Installs a recorder when VLCR_RECORD is set; true if it did.
bool record_from_environment(const std::optional<std::string>& config);

} // namespace vlcr::sim
