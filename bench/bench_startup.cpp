// Start-up cost: parsing a configuration file of the largest size the
// library keeps (256 blocks of 10 sections with 30 entries each) and building
// the device table from it, with the heap it holds afterwards.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config_file.h"
#include "device/device_table.h"
#include "standin/standin.h"

namespace {

// Builds the text with every limit reached. At 10 sections of 30 entries, a block has 300 entries
// and the whole file 76,800.
std::string maximal_configuration() {
    std::string text;
    for (int b = 0; b < vlcr::config::max_blocks; ++b) {
        text += "{\n";
        const std::string n = std::to_string(b);
        text += "DeviceName:String:DEV" + n + "\nDevice:String:BOARD-" + n + "\nFileNode:String:/dev/meas" + n +
                "\nMinor:" + n + "\nDeviceID:" + n + "\nBoardID:0x" + n + "\nDeviceType:1\n";
        // Starts at 7 because the seven entries above already count towards the first section's
        // limit.
        for (int i = 7; i < vlcr::config::max_items; ++i) text += "Spare" + std::to_string(i) + ":0x1F\n";
        // Starts at 1 because the entries before any [Section] header form the block's first
        // section.
        for (int s = 1; s < vlcr::config::max_sections; ++s) {
            text += "[Section" + std::to_string(s) + "]\n";
            for (int i = 0; i < vlcr::config::max_items; ++i)
                text += "Key" + std::to_string(i) + ":String:a value of some length " + std::to_string(i) + "\n";
        }
        text += "}\n";
    }
    return text;
}

std::string write_file(const std::string& text) {
    // A writable array, since mkstemp replaces the X's in place. The caller has to unlink the
    // file.
    char path[] = "/tmp/vlcr-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
    return path;
}

void BM_build_device_table(benchmark::State& state) {
    const std::string text = maximal_configuration();
    const std::string path = write_file(text);
    vlcr::standin::serve_config_file(path);
    for (auto _ : state) {
        Vlcrsl_init_g_device_data();
        benchmark::DoNotOptimize(g_device_data_num);
    }
    // Read after the loop, while the last table is still held. uordblks covers the whole process
    // but leaves out large blocks that malloc maps separately.
    const struct mallinfo2 heap = mallinfo2();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.counters["devices"] = g_device_data_num;
    state.counters["heap_bytes"] = static_cast<double>(heap.uordblks);
    // A high-water mark in KiB on Linux: it never falls, and it includes the memory used to build
    // the text.
    state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    unlink(path.c_str());
}
BENCHMARK(BM_build_device_table)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
