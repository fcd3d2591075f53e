// A recording answered back: the stand-in's driver during a replay. Each
// request takes its answer from the recording through the matcher; one that
// matches nothing fails as a driver failure would (-1, EPROTO) and a report
// of it is appended to the replay's reports.
#pragma once

#include <memory>
#include <mutex>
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
    ReplayDriver(Recording recording, ReplaySetup setup);

    // Every node the recording opened or sent requests to.
    std::vector<std::string> recorded_nodes() const;

    int open(const std::string& path, int flags) override;
    standin::Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) override;

private:
    void report(const IncomingRequest& request, const MatchOutcome& outcome);

    Recording recording_;
    ReplaySetup setup_;
    Ledger ledger_;
    std::mutex mutex_; // guards the matcher's claims
    Matcher matcher_;
};

} // namespace vlcr::sim
