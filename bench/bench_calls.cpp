// Per-call cost of the library: against a bare ioctl on a real character
// device (/dev/null), against calling the stand-in driver directly, for the
// first and the 256th declared device, on many threads, and for messages.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "device/blocks.h"
#include "paired.h"
#include "wire/protocol.h"
#include "standin/standin.h"
#include "vlcr.h"

namespace standin = vlcr::standin;

namespace {

// Which ioctl the program's requests reach. On the real node only the open
// and close requests are answered here; every other request is a real
// system call on /dev/null, which refuses it, so the library runs its whole
// frame and returns LCR_E_DRIVER_CALL.
enum class Route { real_node, standin_driver };
std::atomic<Route> route{Route::real_node};

using IoctlFn = int (*)(int, unsigned long, void*);
IoctlFn standin_ioctl() {
    static const auto fn = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    return fn;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long code, ...) noexcept {
    va_list args;
    va_start(args, code);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (route.load(std::memory_order_relaxed) == Route::standin_driver) return standin_ioctl()(fd, code, arg);
    if (code == LCR_IOC_OPEN || code == LCR_IOC_CLOSE) {
        static_cast<vlcr::PidBlock*>(arg)->result = 0;
        return 0;
    }
    return standin::real::ioctl(fd, code, arg);
}

namespace {

// 256 declared devices, the most the library keeps: DEV0 first, SIM0 (the
// stand-in driver's) second, then DEV1 to DEV254, so the last one is the
// 256th block of the file.
constexpr int real_device_count = 255;
std::vector<std::int16_t> real_ids; // DEV0..DEV254 on /dev/null
std::int16_t standin_id = -1;       // SIM0 on the stand-in's scripted driver
int null_fd = -1;                   // for the bare system call

std::string block(const std::string& name, const std::string& node, int minor) {
    return "{\nDeviceName:String:" + name + "\nDevice:String:BENCH\nFileNode:String:" + node +
           "\nMinor:" + std::to_string(minor) + "\nDeviceType:1\n}\n";
}

std::string configuration() {
    std::string text = block("DEV0", "/dev/null", 0) + block("SIM0", "/dev/fake-bench", 0);
    for (int i = 1; i < real_device_count; ++i) text += block("DEV" + std::to_string(i), "/dev/null", i);
    return text;
}

void open_devices() {
    standin::set_recording(false);
    standin::serve_config_text(configuration());
    standin::add_node("/dev/fake-bench");
    route = Route::real_node;
    for (int i = 0; i < real_device_count; ++i) {
        std::int16_t id = -1;
        const std::string name = "DEV" + std::to_string(i);
        if (const auto rc = LcrInit(name.c_str(), &id); rc != LCR_OK) {
            std::fprintf(stderr, "LcrInit(%s) gives %lld\n", name.c_str(), static_cast<long long>(rc));
            std::exit(1);
        }
        real_ids.push_back(id);
    }
    route = Route::standin_driver;
    if (const auto rc = LcrInit("SIM0", &standin_id); rc != LCR_OK) {
        std::fprintf(stderr, "LcrInit(SIM0) gives %lld\n", static_cast<long long>(rc));
        std::exit(1);
    }
    route = Route::real_node;
    null_fd = standin::real::open("/dev/null", O_RDONLY);
}

// ---- Per call: on the real node, on the stand-in, first and last device ------

using vlcr::bench::paired;

void bare16() {
    vlcr::ChannelValueBlock block{};
    benchmark::DoNotOptimize(ioctl(null_fd, LCR_IOC_GET_FREQUENCY, &block));
}
void bare32() {
    vlcr::MeasureBlock block{};
    benchmark::DoNotOptimize(ioctl(null_fd, LCR_IOC_SINGLE_C_MEASURE, &block));
}

// 1. The library on the real node against the bare system call.
void BM_pair_get_frequency(benchmark::State& state) {
    route = Route::real_node;
    std::uint16_t frequency = 0;
    paired(state, [&] { benchmark::DoNotOptimize(LcrGetFrequency(real_ids.front(), 0, &frequency)); }, bare16);
}
BENCHMARK(BM_pair_get_frequency);

void BM_pair_set_speed(benchmark::State& state) {
    route = Route::real_node;
    paired(state, [] { benchmark::DoNotOptimize(LcrSetSpeed(real_ids.front(), 0, 1, 16)); }, bare16);
}
BENCHMARK(BM_pair_set_speed);

void BM_pair_single_measure(benchmark::State& state) {
    route = Route::real_node;
    float c = 0, d = 0;
    std::int32_t status = 0;
    paired(state, [&] { benchmark::DoNotOptimize(LcrSingleCMeasure(real_ids.front(), 0, &c, &d, &status)); },
           bare32);
}
BENCHMARK(BM_pair_single_measure);

// 3. The 256th declared device against the first.
void BM_pair_last_device(benchmark::State& state) {
    route = Route::real_node;
    std::uint16_t frequency = 0;
    paired(state, [&] { benchmark::DoNotOptimize(LcrGetFrequency(real_ids.back(), 0, &frequency)); },
           [&] { benchmark::DoNotOptimize(LcrGetFrequency(real_ids.front(), 0, &frequency)); });
}
BENCHMARK(BM_pair_last_device);

// 2. The library's own cost over calling the stand-in driver directly.
void BM_pair_standin(benchmark::State& state) {
    route = Route::standin_driver;
    const int fd = standin::open_node_fds().front();
    std::uint16_t frequency = 0;
    paired(state, [&] { benchmark::DoNotOptimize(LcrGetFrequency(standin_id, 0, &frequency)); },
           [&] {
               vlcr::ChannelValueBlock block{};
               benchmark::DoNotOptimize(ioctl(fd, LCR_IOC_GET_FREQUENCY, &block));
           });
    route = Route::real_node;
}
BENCHMARK(BM_pair_standin);


// ---- 4. Threads on one shared device and on one device each ----------------

void BM_threads_shared_device(benchmark::State& state) {
    std::uint16_t frequency = 0;
    for (auto _ : state) benchmark::DoNotOptimize(LcrGetFrequency(real_ids.front(), 0, &frequency));
    state.SetItemsProcessed(state.iterations());
}

void BM_threads_own_device(benchmark::State& state) {
    const std::int16_t id = real_ids[static_cast<std::size_t>(state.thread_index())];
    std::uint16_t frequency = 0;
    for (auto _ : state) benchmark::DoNotOptimize(LcrGetFrequency(id, 0, &frequency));
    state.SetItemsProcessed(state.iterations());
}

// The floors: the same system call on one descriptor shared by all threads
// (the kernel then counts references on one open file from every core), and
// on a descriptor of each thread's own.
void BM_threads_bare_shared(benchmark::State& state) {
    for (auto _ : state) {
        vlcr::ChannelValueBlock block{};
        benchmark::DoNotOptimize(ioctl(null_fd, LCR_IOC_GET_FREQUENCY, &block));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_threads_bare_own(benchmark::State& state) {
    const int fd = standin::real::open("/dev/null", O_RDONLY);
    for (auto _ : state) {
        vlcr::ChannelValueBlock block{};
        benchmark::DoNotOptimize(ioctl(fd, LCR_IOC_GET_FREQUENCY, &block));
    }
    standin::real::close(fd);
    state.SetItemsProcessed(state.iterations());
}

void register_thread_benchmarks() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (auto* bm : {benchmark::RegisterBenchmark("BM_threads_shared_device", BM_threads_shared_device),
                     benchmark::RegisterBenchmark("BM_threads_own_device", BM_threads_own_device),
                     benchmark::RegisterBenchmark("BM_threads_bare_shared", BM_threads_bare_shared),
                     benchmark::RegisterBenchmark("BM_threads_bare_own", BM_threads_bare_own)}) {
        bm->UseRealTime();
        for (int t = 1; t <= cores; t *= 2) bm->Threads(t);
        if ((cores & (cores - 1)) != 0) bm->Threads(cores);
    }
}

// ---- 6. Messages -------------------------------------------------------------

void BM_error_string(benchmark::State& state, const char* lang) {
    setenv("LANG", lang, 1);
    char text[LCR_ERROR_STRING_SIZE];
    std::int64_t code = 0;
    const std::int64_t codes[] = {LCR_OK, LCR_E_INVALID_ID, LCR_E_CONTACT_CHECK_ENABLED, 12345};
    for (auto _ : state) {
        benchmark::DoNotOptimize(LcrGetErrorString(codes[code++ & 3], text));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_error_string, english, "C.UTF-8");
BENCHMARK_CAPTURE(BM_error_string, japanese, "ja_JP.UTF-8");

} // namespace

int main(int argc, char** argv) {
    open_devices();
    register_thread_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
