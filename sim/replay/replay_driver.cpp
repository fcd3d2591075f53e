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

// Answers a program's opens and ioctls from a recording that is loaded at most once per driver. An
// ioctl claims a matching event while the ledger is locked, then waits if timing is on and fills
// the caller's block after the lock is released; a request without an answer gets EPROTO and a
// report. In Loaded the matcher keeps a reference to the `recording` member, so that member must
// be declared, and so built, before it.
ReplayDriver::Loaded::Loaded(Recording read, const ReplaySetup& setup)
    : recording(std::move(read)), matcher(recording, setup.mode), ledger(ledger_path(setup.dir)) {}

ReplayDriver::ReplayDriver(std::string path, ReplaySetup setup) : path_(std::move(path)), setup_(std::move(setup)) {}

ReplayDriver::ReplayDriver(Recording recording, ReplaySetup setup) : setup_(std::move(setup)) {
    // Spending once_ here keeps loaded() from trying to read path_, which this constructor leaves
    // empty.
    std::call_once(once_, [&] { loaded_ = std::make_unique<Loaded>(std::move(recording), setup_); });
}

ReplayDriver::Loaded* ReplayDriver::loaded() {
    // A failed read spends once_ too: loaded_ stays null, load_error_ keeps the reason, and later
    // calls return null without another attempt.
    std::call_once(once_, [&] {
        if (auto recording = read_recording_file(path_, load_error_))
            loaded_ = std::make_unique<Loaded>(std::move(*recording), setup_);
    });
    return loaded_.get();
}

int ReplayDriver::open(const std::string& path, int flags) {
    // An open that failed on the recorded run fails again; opens are
    // answered, not matched: what a program does with a node shows in its
    // requests.
    int failure = 0;
    if (Loaded* replay = loaded()) {
        for (const auto& e : replay->recording.events) {
            if (e.kind != RecordedKind::node_open || e.path != path) continue;
            // One successful open of the path anywhere in the recording outweighs earlier
            // failures: a node that failed with ENOENT and later opened is opened here at once.
            // Only when each recorded open failed does the first errno count.
            if (e.fd >= 0) return Driver::open(path, flags);
            if (failure == 0) failure = e.error != 0 ? e.error : EIO;
        }
    }
    return failure != 0 ? -failure : Driver::open(path, flags);
}

standin::Reply ReplayDriver::ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void*) {
    const IncomingRequest request{.pid = ::getpid(), .node = standin::node_of(fd), .code = code, .sent = block};
    Loaded* replay = loaded();
    if (replay == nullptr) {
        report("the recording cannot be read: " + load_error_ + "\n");
        return {-1, EPROTO};
    }
    MatchOutcome outcome;
    // The ledger's lock is taken first and mutex_ inside it, so the flags and the matcher's queues
    // and claims change together.
    const bool locked = replay->ledger.update([&](std::span<std::uint8_t> used, std::uint32_t& mismatches) {
        std::lock_guard lock(mutex_);
        // The matcher indexes the flags by event number, so a ledger of another size is not
        // searched; the request then counts as a mismatch.
        if (used.size() == replay->recording.events.size()) outcome = replay->matcher.match(request, used);
        if (!outcome.answer) ++mismatches;
    });
    if (!locked) {
        report("the replay's ledger in " + setup_.dir + " cannot be used\n");
        return {-1, EPROTO};
    }
    if (!outcome.answer) {
        report(mismatch_report(replay->recording, request, outcome));
        return {-1, EPROTO};
    }
    const RecordedEvent& answer = replay->recording.events[*outcome.answer];
    // The wait comes after the ledger is released, so a slow recorded request does not hold up
    // other processes.
    if (setup_.timing) std::this_thread::sleep_for(std::chrono::nanoseconds(answer.duration_ns));
    answer_block(answer, block);
    return {answer.ret, answer.ret != 0 ? answer.error : 0};
}

void ReplayDriver::report(const std::string& text) {
    // One write per report, so reports of several processes stay whole.
    const int fd = ::open(reports_path(setup_.dir).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
        // When the reports file cannot take the whole text, the report goes to stderr instead.
        const std::string line = "vlcr-sim: replay: " + text;
        [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, line.data(), line.size());
    }
}

} // namespace vlcr::sim
