// Per-request cost of a recording: the recorder against tracing off and
// against the readable trace, both over a driver that answers at once so
// that what is measured is the observer's own work (a line made and written
// to a file); and the replay's answer against the simulator's, on the same
// descriptor. Every ratio is taken within one run, side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "paired.h"
#include "recorder.h"
#include "recording.h"
#include "replay_driver.h"
#include "replay_ledger.h"
#include "sim_driver.h"
#include "standin/standin.h"
#include "tracer.h"
#include "vlcr.h"
#include "wire/codec.h"

namespace standin = vlcr::standin;
namespace sim = vlcr::sim;
namespace wire = vlcr::wire;
using vlcr::bench::paired;
using vlcr::bench::paired_batch;

namespace {

const std::string node = "/dev/vlcr-bench0";
const std::string configuration =
    "{\nDeviceName:String:B0\nDevice:String:BENCH\nFileNode:String:" + node + "\nMinor:0\nDeviceType:1\n}\n";

// Answers every request at once with result 0 (and frequency selector 1).
class Instant : public standin::Driver {
public:
    standin::Reply ioctl(int, unsigned long code, std::span<std::uint8_t> block, void*) override {
        if (code == wire::request_named("LCR_IOC_GET_FREQUENCY").code())
            wire::Block(*wire::request_for_code(code)->layout, block).set("value", 1);
        return {};
    }
};

// The one node's driver, switched between the sides of a benchmark. The
// simulator opens the descriptor, so it knows the session as its own.
class Switch : public standin::Driver {
public:
    int open(const std::string& path, int flags) override { return simulator->open(path, flags); }
    standin::Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) override {
        return current.load(std::memory_order_relaxed)->ioctl(fd, code, block, arg);
    }
    void close(int fd) override { simulator->close(fd); }

    std::shared_ptr<sim::SimDriver> simulator;
    std::atomic<standin::Driver*> current{nullptr};
};

struct Setup {
    std::string dir;
    std::shared_ptr<Switch> driver = std::make_shared<Switch>();
    Instant instant;
    std::int16_t id = -1;
};

Setup& setup() {
    static Setup* s = [] {
        auto* made = new Setup;
        std::string pattern = (std::filesystem::temp_directory_path() / "vlcr-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        made->dir = pattern;
        std::vector<std::string> problems;
        made->driver->simulator = std::make_shared<sim::SimDriver>(sim::simulated_devices(configuration, problems),
                                                                   std::vector<sim::FaultRule>{}, made->dir);
        made->driver->current = made->driver->simulator.get();
        standin::set_recording(false);
        standin::serve_config_text(configuration);
        standin::add_node(node, made->driver);
        if (const auto rc = LcrInit("B0", &made->id); rc != LCR_OK) {
            std::fprintf(stderr, "LcrInit(B0) gives %lld\n", static_cast<long long>(rc));
            std::exit(1);
        }
        return made;
    }();
    return *s;
}

void get_frequency() {
    std::uint16_t frequency = 0;
    benchmark::DoNotOptimize(LcrGetFrequency(setup().id, 0, &frequency));
}

// A file of the benchmark's directory, emptied when the benchmark is done.
struct Scratch {
    explicit Scratch(const std::string& name) : path(setup().dir + "/" + name) {}
    ~Scratch() { std::filesystem::remove(path); }
    std::string path;
};

// ---- The recorder against tracing off and against the readable trace -------

void BM_record_vs_off(benchmark::State& state) {
    Setup& s = setup();
    s.driver->current = &s.instant;
    Scratch file("recording.jsonl");
    auto recorder = std::make_shared<sim::Recorder>(file.path, configuration);
    paired(state, get_frequency, get_frequency, [&] { standin::set_observer(recorder); },
           [] { standin::set_observer(nullptr); });
    standin::set_observer(nullptr);
}
BENCHMARK(BM_record_vs_off);

// The same through to a real node's system call (/dev/null, which refuses
// the request), as a recording through the real driver costs.
void BM_record_vs_off_real_node(benchmark::State& state) {
    Setup& s = setup();
    standin::PassThroughDriver real;
    s.driver->current = &real;
    Scratch file("recording.jsonl");
    auto recorder = std::make_shared<sim::Recorder>(file.path, configuration);
    paired(state, get_frequency, get_frequency, [&] { standin::set_observer(recorder); },
           [] { standin::set_observer(nullptr); });
    standin::set_observer(nullptr);
    s.driver->current = s.driver->simulator.get();
}
BENCHMARK(BM_record_vs_off_real_node);

void BM_record_vs_trace(benchmark::State& state) {
    Setup& s = setup();
    s.driver->current = &s.instant;
    Scratch recording("recording.jsonl"), trace("trace.txt");
    auto recorder = std::make_shared<sim::Recorder>(recording.path, configuration);
    auto tracer = std::make_shared<sim::Tracer>(trace.path);
    paired(state, get_frequency, get_frequency, [&] { standin::set_observer(recorder); },
           [&] { standin::set_observer(tracer); });
    standin::set_observer(nullptr);
}
BENCHMARK(BM_record_vs_trace);

// ---- The replay's answer against the simulator's -----------------------------

// A recording of `count` frequency queries on the node, each answered 1.
sim::Recording queries(std::size_t count) {
    sim::Recording recording;
    const wire::Request& request = wire::request_named("LCR_IOC_GET_FREQUENCY");
    sim::RecordedEvent e{.kind = sim::RecordedKind::request, .pid = 1, .tid = 1, .fd = 3, .node = node,
                         .code = request.code()};
    e.sent.assign(request.layout->size, 0);
    e.answered = e.sent;
    wire::Block(*request.layout, e.answered).set("value", 1);
    for (std::size_t i = 0; i < count; ++i) {
        e.line = i + 2;
        recording.events.push_back(e);
    }
    return recording;
}

constexpr int replay_iterations = 3000;

void BM_replay_vs_sim(benchmark::State& state) {
    Setup& s = setup();
    // Every request takes a recorded answer of its own: enough of them for
    // every iteration, in a fresh replay for each run.
    const std::string dir = s.dir + "/replay";
    std::filesystem::create_directories(dir);
    const auto recording = queries(std::size_t{replay_iterations} * paired_batch + 16);
    if (sim::Ledger::create(sim::ledger_path(dir), recording.events.size()) != 0) std::abort();
    sim::ReplayDriver replay(recording, {.mode = sim::MatchMode::request, .timing = false, .dir = dir});
    paired(state, get_frequency, get_frequency, [&] { s.driver->current = &replay; },
           [&] { s.driver->current = s.driver->simulator.get(); });
    s.driver->current = s.driver->simulator.get();
    if (std::filesystem::exists(sim::reports_path(dir))) state.SkipWithError("a request matched nothing");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_replay_vs_sim)->Iterations(replay_iterations);

} // namespace

BENCHMARK_MAIN();
