// `vlcr measure`: single measurements of one channel, printed as a table,
// CSV or JSON as they arrive, with a progress line on a terminal.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <vlcr.h>

#include "commands.h"
#include "errors.h"
#include "open_device.h"
#include "output.h"
#include "values.h"

namespace vlcr::tool {
namespace {

struct MeasureArguments {
    std::string device;
    std::string channel;
    std::string count = "1";
    std::string interval = "0";
    std::string format = "table";
};

struct Reading {
    std::uint32_t number;
    float capacitance;
    float loss;
    std::int32_t status;
};

// One output format: what comes before the first reading, each reading, and
// what closes the output (also after an error, so that it stays readable).
struct Format {
    std::string_view name;
    void (*begin)();
    void (*reading)(const Reading& reading);
    void (*end)(std::uint32_t readings);
};

std::string json_number(float value) { return std::isfinite(value) ? float_text(value) : "null"; }

constexpr Format formats[] = {
    {"table", [] { fmt::print("{:>6}  {:>14}  {:>14}  {:>8}\n", "n", "capacitance/F", "loss", "status"); },
     [](const Reading& r) {
         fmt::print("{:>6}  {:>14.6e}  {:>14.6e}  {:>8}\n", r.number, r.capacitance, r.loss, r.status);
     },
     [](std::uint32_t) {}},
    // Shortest round-trip texts, so that nothing of a reading is lost.
    {"csv", [] { fmt::print("n,capacitance,loss,status\n"); },
     [](const Reading& r) {
         fmt::print("{},{},{},{}\n", r.number, float_text(r.capacitance), float_text(r.loss), r.status);
     },
     [](std::uint32_t) {}},
    // JSON has no NaN or infinity: such a value is written as null.
    {"json", [] { fmt::print("["); },
     [](const Reading& r) {
         fmt::print("{}\n  {{\"n\": {}, \"capacitance\": {}, \"loss\": {}, \"status\": {}}}", r.number == 1 ? "" : ",",
                    r.number, json_number(r.capacitance), json_number(r.loss), r.status);
     },
     [](std::uint32_t readings) { fmt::print("{}]\n", readings == 0 ? "" : "\n"); }},
};

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

// Ctrl-C ends a run between readings, with the output closed properly.
// SA_RESTART keeps a measurement that is waiting in the driver going.
void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Sleeps until `until` in short steps, so that an interrupt ends the wait.
void wait_until(std::chrono::steady_clock::time_point until) {
    while (!interrupted) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now,
                                                                                  std::chrono::milliseconds(50)));
    }
}

class Progress {
public:
    explicit Progress(std::uint32_t total) : total_(total), shown_(total > 1 && isatty(STDERR_FILENO)) {}
    void show(std::uint32_t done) const {
        if (!shown_) return;
        std::fflush(stdout);
        fmt::print(stderr, "\rmeasuring: {}/{}", done, total_);
        std::fflush(stderr);
    }
    // Before anything else is written, so that a terminal shows no remnant.
    void clear() const {
        if (!shown_) return;
        fmt::print(stderr, "\r\033[K");
        std::fflush(stderr);
    }

private:
    std::uint32_t total_;
    bool shown_;
};

} // namespace

void add_measure_command(CLI::App& app, int& exit_code) {
    auto arguments = std::make_shared<MeasureArguments>();
    auto* command = app.add_subcommand(
        "measure", "Take single capacitance measurements of one channel: capacitance (F), loss and status");
    command->add_option("DEVICE", arguments->device, "device name, as `vlcr list` shows it")->required();
    command->add_option("CHANNEL", arguments->channel, "channel number, from 0")->required();
    command->add_option("-n,--count", arguments->count, "number of readings, 1 or more (default 1)");
    command->add_option("--interval", arguments->interval,
                        "seconds from the start of one reading to the start of the next (default 0)");
    command->add_option("--format", arguments->format, "output format (default table)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    command->callback([arguments, &exit_code] {
        const std::uint16_t channel = u16_argument("channel", arguments->channel);
        const std::uint32_t count = u32_argument("count", arguments->count);
        if (count == 0) throw UsageError("bad count '0': at least one reading");
        const auto interval = parse_float(arguments->interval);
        if (!interval || !std::isfinite(*interval) || *interval < 0)
            throw UsageError(fmt::format("bad interval '{}': expected seconds, 0 or more", arguments->interval));
        const Format* format = &formats[0];
        for (const auto& f : formats)
            if (f.name == arguments->format) format = &f;

        OpenDevice device(arguments->device);
        catch_interrupts();
        const Progress progress(count);
        const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(*interval));
        const auto start = std::chrono::steady_clock::now();
        Output out;
        format->begin();
        std::uint32_t done = 0;
        try {
            for (; done < count && !interrupted; ++done) {
                if (done > 0) wait_until(start + step * done);
                if (interrupted) break;
                Reading reading{done + 1, 0, 0, 0};
                check(LcrSingleCMeasure(device.id(), channel, &reading.capacitance, &reading.loss, &reading.status),
                      fmt::format("measuring {} channel {} (reading {})", device.name(), channel, done + 1));
                progress.clear();
                format->reading(reading);
                // A reading that cannot be written ends the run at once.
                out.flush();
                progress.show(done + 1);
            }
        } catch (const LibraryError&) {
            progress.clear();
            format->end(done);
            std::fflush(stdout);
            throw;
        }
        progress.clear();
        format->end(done);
        device.close();
        if (interrupted) {
            fmt::print(stderr, "vlcr: interrupted after {} of {} readings\n", done, count);
            exit_code = exit_interrupted;
        }
    });
}

} // namespace vlcr::tool
