// A recording answered back: the stand-in's driver during a replay. Each
// request takes its answer from the recording through the matcher; one that
// matches nothing fails as a driver failure would (-1, EPROTO) and a report
// of it is appended to the replay's reports.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recording.h"
#include "replay_ledger.h"
#include "replay_match.h"
#include "replay_report.h"
#include "standin/standin.h"

namespace vlcr::sim {

struct ReplaySetup {
    MatchMode mode = MatchMode::request;
    bool timing = false; // take as long as each recorded request took
    std::string dir;     // the replay's directory (ledger and reports)
};

class ReplayDriver : public standin::Driver {
public:
    // The recording at `path` is read at the first open or request, so that
    // the many processes of a run that never reach a node (a shell, a test
    // runner) do not each read it.
    ReplayDriver(std::string path, ReplaySetup setup);
    // A recording already read (benchmarks).
    ReplayDriver(Recording recording, ReplaySetup setup);

    int open(const std::string& path, int flags) override;
    standin::Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) override;

private:
    struct Loaded {
        Loaded(Recording read, const ReplaySetup& setup);
        Recording recording;
        Matcher matcher; // over `recording`, so Loaded stays where it was made
        Ledger ledger;
    };
    Loaded* loaded(); // null when the recording cannot be read
    void report(const std::string& text);

    std::string path_;
    ReplaySetup setup_;
    std::once_flag once_;
    std::unique_ptr<Loaded> loaded_;
    std::string load_error_;
    std::mutex mutex_; // guards the matcher's claims
};

} // namespace vlcr::sim
