// Answering requests from a recording.
#include "replay_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "replay_report.h"

namespace vlcr::sim {
ReplayDriver::ReplayDriver(Recording recording, ReplaySetup setup)
    : recording_(std::move(recording)), setup_(std::move(setup)), ledger_(ledger_path(setup_.dir)),
      matcher_(recording_, setup_.mode) {}

std::vector<std::string> ReplayDriver::recorded_nodes() const {
    std::vector<std::string> nodes;
    for (const auto& e : recording_.events) {
        const std::string& node = e.kind == RecordedKind::node_open ? e.path : e.node;
        if ((e.kind == RecordedKind::node_open || e.kind == RecordedKind::request) && !node.empty() &&
            std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    return nodes;
}

int ReplayDriver::open(const std::string& path, int flags) {
    // An open that failed on the recorded run fails again; opens are
    // answered, not matched: what a program does with a node shows in its
    // requests.
    int failure = 0;
    for (const auto& e : recording_.events) {
        if (e.kind != RecordedKind::node_open || e.path != path) continue;
        if (e.fd >= 0) return Driver::open(path, flags);
        if (failure == 0) failure = e.error != 0 ? e.error : EIO;
    }
    return failure != 0 ? -failure : Driver::open(path, flags);
}

standin::Reply ReplayDriver::ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void*) {
    const IncomingRequest request{.pid = ::getpid(), .node = standin::node_of(fd), .code = code, .sent = block};
    MatchOutcome outcome;
    const bool locked = ledger_.update([&](std::span<std::uint8_t> used, std::uint32_t& mismatches) {
        std::lock_guard lock(mutex_);
        if (used.size() == recording_.events.size()) outcome = matcher_.match(request, used);
        if (!outcome.answer) ++mismatches;
    });
    if (!locked) {
        report(request, {});
        return {-1, EPROTO};
    }
    if (!outcome.answer) {
        report(request, outcome);
        return {-1, EPROTO};
    }
    const RecordedEvent& answer = recording_.events[*outcome.answer];
    if (setup_.timing) std::this_thread::sleep_for(std::chrono::nanoseconds(answer.duration_ns));
    answer_block(answer, block);
    return {answer.ret, answer.ret != 0 ? answer.error : 0};
}

void ReplayDriver::report(const IncomingRequest& request, const MatchOutcome& outcome) {
    std::string text = ledger_.good() ? mismatch_report(recording_, request, outcome)
                                      : "the replay's ledger in " + setup_.dir + " cannot be used\n";
    // One write per report, so reports of several processes stay whole.
    const int fd = ::open(reports_path(setup_.dir).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
        text = "vlcr-sim: replay: " + text;
        [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, text.data(), text.size());
    }
}

} // namespace vlcr::sim
