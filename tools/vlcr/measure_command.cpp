// `vlcr measure`: rounds of single measurements over one or more channels of
// one or more devices (or of the board a vlcr-scpi server serves), written
// as they arrive in one of four formats, to stdout or a file, for a count, a
// duration or until stopped.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <vlcr.h>

#include "board_meaning.h"
#include "commands.h"
#include "errors.h"
#include "open_device.h"
#include "output.h"
#include "reading_formats.h"
#include "records.h"
#include "remote.h"
#include "values.h"

namespace vlcr::tool {
namespace {

// Turns the command line into a Plan and a list of Targets, then lets run_rounds take readings
// until a limit, a signal or an error ends the run. A Source hides whether readings come from the
// library or from a server, and a ReadingFormat writes them to an Output. In order, arguments are
// checked, the source opened, the run record built, the output opened and the signals caught.
// Signal handlers only set flags, which the loop reads between readings. A failed reading is
// thrown as an error only after the output is closed.
struct MeasureArguments {
    std::vector<std::string> targets; // DEVICE CHANNELS pairs
    std::string count = "1";
    std::string duration;
    std::string interval = "0";
    std::string format = "table";
    std::string output;
    bool keep_going = false;
    std::string max_errors;
};

// One measured channel, in the order of the command line.
struct Target {
    std::size_t device; // index into the measured devices
    std::string name;   // the device's name, as rows carry it
    std::uint16_t channel;
};

// Bounds that keep every time of a run within the monotonic clock's range.
constexpr double max_interval_s = 86400;           // a day between rounds
constexpr double max_duration_s = 366.0 * 86400;   // a year; -n 0 runs for longer

// Seconds, or a number with s, m, h or d behind it ("90", "10m", "1.5h").
std::optional<double> parse_duration(std::string_view text) {
    struct Unit {
        char letter;
        double seconds;
    };
    constexpr Unit units[] = {
        {.letter = 's', .seconds = 1},
        {.letter = 'm', .seconds = 60},
        {.letter = 'h', .seconds = 3600},
        {.letter = 'd', .seconds = 86400},
    };
    double scale = 1;
    for (const auto& unit : units)
        if (!text.empty() && text.back() == unit.letter) {
            // For "1.5h" the scale becomes 3600 and the text "1.5", which gives 5400 seconds. Text
            // with no known letter keeps the scale of 1.
            scale = unit.seconds;
            text.remove_suffix(1);
            break;
        }
    const auto number = parse_float(text);
    if (!number || !std::isfinite(*number) || *number <= 0) return std::nullopt;
    const double seconds = *number * scale;
    // Tested after scaling, so the unit makes no difference: 366d is exactly the limit and passes,
    // 367d does not.
    if (seconds > max_duration_s) return std::nullopt;
    return seconds;
}

std::vector<std::uint16_t> channel_list(std::string_view text) {
    std::vector<std::uint16_t> channels;
    while (true) {
        const auto comma = text.find(',');
        // An empty piece is passed on like any other: "0," gives 0 and then an empty text to
        // u16_argument. Order and repeats are kept as typed.
        channels.push_back(u16_argument("channel", text.substr(0, comma)));
        if (comma == std::string_view::npos) return channels;
        text.remove_prefix(comma + 1);
    }
}

// ---- signals ---------------------------------------------------------------

volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t reopen_requested = 0;
bool hangup_reopens = false;

void on_stop(int signal) { stop_signal = signal; }
void on_hangup(int signal) {
    if (hangup_reopens) reopen_requested = 1;
    else stop_signal = signal;
}

// Ctrl-C and SIGTERM end a run between readings with its output closed
// properly; SIGHUP reopens a log file (rotation), or ends the run when there
// is none. SA_RESTART keeps a measurement that is waiting in the driver going.
void catch_signals(bool reopen) {
    // Set before the handlers are installed, so that an early SIGHUP already finds the right
    // choice.
    hangup_reopens = reopen;
    struct sigaction action {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_hangup;
    sigaction(SIGHUP, &action, nullptr);
}

// Sleeps until `until` in short steps, so that a signal ends the wait.
void wait_until(std::chrono::steady_clock::time_point until) {
    while (!stop_signal && !reopen_requested) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        // sleep_for may go on sleeping after a signal was handled, so no step is longer than 50 ms
        // and a flag is seen about that soon.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
    }
}

class Progress {
public:
    // Shown only when stderr is a terminal, and not for a single round written to stdout, where
    // the rows themselves show the progress.
    Progress(std::uint64_t total, bool to_file)
        : total_(total), shown_((total != 1 || to_file) && isatty(STDERR_FILENO)) {}
    void show(std::uint64_t done) const {
        if (!shown_) return;
        // Rows still in the buffer go out first, so that the counter appears below them.
        std::fflush(stdout);
        if (total_ == 0) fmt::print(stderr, "\rmeasuring: {}", done);
        else fmt::print(stderr, "\rmeasuring: {}/{}", done, total_);
        std::fflush(stderr);
    }
    // Before anything else is written, so that a terminal shows no remnant.
    void clear() const {
        if (!shown_) return;
        fmt::print(stderr, "\r\033[K");
        std::fflush(stderr);
    }

private:
    std::uint64_t total_;
    bool shown_;
};

// ---- the run record ----------------------------------------------------------

struct Plan {
    std::uint64_t rounds; // 0: until stopped
    std::optional<double> duration_s;
    float interval_s;
    bool keep_going;
    std::uint64_t max_errors; // 0: no limit
};

// A limit that is not set is written as null: a plan with 0 rounds and no duration gives null for
// both, not 0.
Json plan_json(const Plan& plan, std::string_view format) {
    return {{"format", format},
            {"rounds", plan.rounds == 0 ? Json() : Json(plan.rounds)},
            {"duration_s", plan.duration_s ? Json(*plan.duration_s) : Json()},
            {"interval_s", json_float(plan.interval_s)},
            {"keep_going", plan.keep_going},
            {"max_errors", plan.max_errors == 0 ? Json() : Json(plan.max_errors)}};
}

// started is the caller's, so the record keeps the time of the run's start even when it is written
// again after a reopen.
Json run_json(Json library, Json devices, const Plan& plan, std::string_view format,
              std::chrono::system_clock::time_point started) {
    Json run = Json::object();
    run["type"] = "run";
    run["started_utc"] = utc_text(started);
    run["library"] = std::move(library);
    run["plan"] = plan_json(plan, format);
    run["devices"] = std::move(devices);
    return run;
}

// ---- where readings come from --------------------------------------------------

// The library's devices, or the board of a vlcr-scpi server: what the run record says of them,
// one reading of a target, and the error that a failed reading ends the run with.
class Source {
public:
    virtual ~Source() = default;
    // The run record's "library" and "devices".
    virtual Json library() = 0;
    virtual Json devices(const std::vector<Target>& targets) = 0;
    // A reading with its time, frequency and values or error; the run fills in the rest.
    virtual Reading take(const Target& target) = 0;
    [[noreturn]] virtual void fail(const Reading& reading, std::string what) = 0;
    virtual void close() {}
};

// devices_ and meanings_ run in parallel, and Target::device is the index into both, so they must
// be filled together and in the order of the names.
class LibrarySource final : public Source {
public:
    // Every device opened before the first reading.
    explicit LibrarySource(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            devices_.push_back(std::make_unique<OpenDevice>(name));
            meanings_.push_back(board_meaning(devices_.back()->name()));
        }
    }
    Json library() override { return library_json(); }
    Json devices(const std::vector<Target>& targets) override {
        Json list = Json::array();
        for (std::size_t d = 0; d < devices_.size(); ++d) {
            const auto& device = *devices_[d];
            std::uint16_t channels = 0;
            const bool counted = LcrGetMaxChannels(device.id(), &channels) == LCR_OK;
            Json entry = device_json(device.name(), device.id(), meanings_[d],
                                     counted ? std::optional(channels) : std::nullopt);
            Json measured = Json::array();
            for (const auto& target : targets)
                if (target.device == d)
                    measured.push_back(channel_json(device.id(), target.channel, meanings_[d], true).json);
            entry["channel_settings"] = measured;
            list.push_back(entry);
        }
        return list;
    }
    Reading take(const Target& target) override {
        const OpenDevice& device = *devices_[target.device];
        Reading reading;
        std::uint16_t selector = 0;
        // The frequency is read again for each reading, so a row tells what was set at that time.
        // If this fails, no measurement is made and its code becomes the reading's error.
        std::int64_t code = LcrGetFrequency(device.id(), target.channel, &selector);
        if (code == LCR_OK) {
            reading.frequency_selector = selector;
            reading.frequency_hz = frequency_hz(meanings_[target.device], selector);
            code = LcrSingleCMeasure(device.id(), target.channel, &reading.capacitance_f, &reading.loss,
                                     &reading.status);
        }
        // Taken after the driver has answered, so it marks the end of the measurement and is set
        // for a failed one too.
        reading.time = std::chrono::system_clock::now();
        reading.error_code = code;
        if (code != LCR_OK) reading.error_message = library_message(code);
        return reading;
    }
    [[noreturn]] void fail(const Reading& reading, std::string what) override {
        throw LibraryError(reading.error_code, std::move(what));
    }
    void close() override {
        for (auto& device : devices_) device->close();
    }

private:
    std::vector<std::unique_ptr<OpenDevice>> devices_;
    std::vector<BoardMeaning> meanings_;
};

// The one board a vlcr-scpi server serves; the run record names the server in place of the
// library, and a failed reading carries the server's SCPI error.
class RemoteSource final : public Source {
public:
    RemoteSource(const std::string& address, std::string name)
        : remote_(address), name_(std::move(name)), meaning_(board_meaning_of_kind(remote_.kind())) {}
    Json library() override { return {{"server", remote_.address()}, {"tool_version", VLCR_TOOL_VERSION}}; }
    Json devices(const std::vector<Target>& targets) override {
        // All channels are checked first, so a wrong one is found before the server is asked for
        // any settings.
        for (const auto& target : targets) remote_.check_channel(target.channel);
        Json entry = device_json(name_, std::nullopt, meaning_, remote_.channel_count());  // its id is the server's
        Json measured = Json::array();
        for (const auto& target : targets) {
            const CorrectionRead corrections = [&](std::uint16_t type, std::uint16_t& enable) {
                return remote_.correction_enabled(target.channel, type, enable);
            };
            measured.push_back(
                channel_record(target.channel, remote_.read_settings(target.channel), meaning_, &corrections).json);
        }
        entry["channel_settings"] = measured;
        return Json::array({entry});
    }
    // The server gives only the selector; the frequency in Hz is worked out here from meaning_,
    // and is not filled in without a selector. A RemoteError thrown on the way passes to
    // run_rounds.
    Reading take(const Target& target) override {
        Reading reading = remote_.read(target.channel);
        if (reading.frequency_selector) reading.frequency_hz = frequency_hz(meaning_, *reading.frequency_selector);
        return reading;
    }
    [[noreturn]] void fail(const Reading& reading, std::string what) override {
        throw RemoteError(fmt::format("{}: {}", what, reading.error_message));
    }

private:
    // Declared before meaning_, because members are initialised in this order and meaning_ needs
    // remote_.kind().
    Remote remote_;
    std::string name_;
    BoardMeaning meaning_;
};

// Accepts 0, which the plan reads as no limit; the callback refuses it for max-errors itself.
std::uint64_t count_argument(std::string_view what, std::string_view text) {
    const auto value = parse_unsigned(text, UINT64_MAX);
    if (!value)
        throw UsageError(fmt::format("bad {} '{}': expected a whole number from 0 to {}", what, text, UINT64_MAX));
    return *value;
}

// The rounds of a plan, written as they arrive; the output is closed properly however the
// run ends (count, duration, a signal, a failed reading, a lost server).
void run_rounds(Source& source, const std::vector<Target>& targets, const Plan& plan,
                const MeasureArguments& arguments, ReadingFormat& format, int& exit_code) {
    const bool to_file = !arguments.output.empty();
    const auto started = std::chrono::system_clock::now();
    // The steady clock times the intervals, the deadline and the elapsed seconds, so a change of
    // the system's time does not shift them.
    const auto start = std::chrono::steady_clock::now();
    // Built before the output is opened, so an error in asking the source leaves an existing file
    // untouched.
    const Json run = run_json(source.library(), source.devices(targets), plan, arguments.format, started);
    std::unique_ptr<Output> out =
        to_file ? std::make_unique<Output>(arguments.output,
                                           format.one_document() ? Output::Mode::replace : Output::Mode::append)
                : std::make_unique<Output>();
    // Only a file that is appended to can be reopened in mid-run. For stdout or a single document,
    // SIGHUP stops the run like SIGTERM.
    catch_signals(to_file && !format.one_document());
    const Progress progress(plan.rounds, to_file);
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(plan.interval_s));
    // No duration: a deadline that never comes.
    const auto deadline =
        plan.duration_s ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(*plan.duration_s))
                        : std::chrono::steady_clock::time_point::max();

    format.begin(*out, run, !to_file || out->fresh());
    out->flush();
    std::uint64_t rounds = 0;
    std::uint64_t readings = 0;
    std::uint64_t failed = 0;
    std::string reason;
    std::optional<Reading> stopped_by;
    std::string stopped_what;
    std::exception_ptr lost; // the source itself failed (a server gone): no row, the run ends
    const auto past_deadline = [&] { return std::chrono::steady_clock::now() >= deadline; };
    const auto serve_reopen = [&] {
        if (!reopen_requested) return;
        // Cleared before the work, so that a SIGHUP arriving during the reopen asks for another
        // one.
        reopen_requested = 0;
        out->reopen();
        // A reopened file gets the opening again only if it is fresh, as after a rotation; the
        // readings then have their run record in the same file.
        if (out->fresh()) format.begin(*out, run, true);
        out->flush();
    };
    while (true) {
        if (plan.rounds != 0 && rounds == plan.rounds) {
            reason = "count";
            break;
        }
        // Counted from the start and not from the last round, so delays do not add up: with an
        // interval of 10 s the fourth round is due at 30 s, and at once if the third ran past
        // that. The deadline caps it, so no wait outlasts the duration.
        const auto next = std::min(start + step * static_cast<std::int64_t>(rounds), deadline);
        // wait_until also returns for a reopen, which is served before the rest of the wait goes
        // on. This way a log can be rotated during a long interval.
        do {
            serve_reopen();
            wait_until(next);
        } while (reopen_requested);
        if (stop_signal) reason = "stopped";
        else if (past_deadline()) reason = "duration";
        if (!reason.empty()) break;
        ++rounds;
        for (const auto& target : targets) {
            if (stop_signal) break;
            Reading reading;
            try {
                reading = source.take(target);
            } catch (const RemoteError&) {
                // No row is written for this. The exception is kept so that the end record can be
                // written and the output closed before it is thrown again.
                reason = "error";
                lost = std::current_exception();
                break;
            }
            reading.elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            reading.round = rounds;
            reading.device = target.name;
            reading.channel = target.channel;
            ++readings;
            progress.clear();
            format.reading(*out, reading);
            // A reading that cannot be written ends the run at once.
            out->flush();
            if (reading.error_code == LCR_OK) continue;
            ++failed;
            const auto what = fmt::format("measuring {} channel {} (round {})", target.name, target.channel, rounds);
            // The failed row is already written at this point, so the output shows the reading
            // that ended the run.
            if (!plan.keep_going) {
                reason = "error";
                stopped_by = reading;
                stopped_what = what;
                break;
            }
            // The reading that reaches the limit ends the run: with max_errors 3, two failures go
            // by and the third stops it.
            if (plan.max_errors != 0 && failed >= plan.max_errors) {
                reason = "max-errors";
                stopped_by = reading;
                stopped_what = fmt::format("{}: the {} failed reading", what, failed);
                break;
            }
        }
        // The breaks above leave only the loop over targets; this one ends the rounds.
        if (!reason.empty()) break;
        progress.show(rounds);
    }
    progress.clear();
    const auto now = std::chrono::system_clock::now();
    // Written for every reason that leaves the loop by a break. The elapsed time is rounded to
    // microseconds, so 1.23456789 is written as 1.234568.
    format.end(*out, {{"type", "end"},
                      {"time_utc", utc_text(now)},
                      {"elapsed_s",
                       std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6) /
                           1e6},
                      {"reason", reason},
                      {"rounds", rounds},
                      {"readings", readings},
                      {"failed", failed}});
    // Closed before a kept error is thrown, so the output is complete when the error is reported.
    out->close();
    if (lost) std::rethrow_exception(lost);
    if (stopped_by) source.fail(*stopped_by, stopped_what);
    source.close();
    // Reached with failures only when keep_going is set. They decide the exit code even if a
    // signal stopped the run, since the test for that comes second.
    if (failed > 0) {
        fmt::print(stderr, "vlcr: {} of {} readings failed\n", failed, readings);
        exit_code = exit_library;
    } else if (reason == "stopped" && (plan.rounds != 0 || plan.duration_s)) {
        // A run with neither count nor duration is meant to be stopped, so it ends with 0 and
        // without this message; one with a limit was cut short.
        fmt::print(stderr, "vlcr: stopped after {} rounds\n", rounds);
        exit_code = exit_interrupted;
    }
}

} // namespace

void add_measure_command(CLI::App& app, int& exit_code) {
    auto arguments = std::make_shared<MeasureArguments>();
    auto* command = app.add_subcommand(
        "measure", "Take rounds of single capacitance measurements on channels of devices: capacitance (F), loss "
                   "and status, each with its time");
    command->add_option("DEVICE CHANNELS", arguments->targets,
                        "a device name as `vlcr list` shows it, then its channels (0 or 0,1,3); more pairs "
                        "measure more devices")
        ->required();
    auto* count = command->add_option(
        "-n,--count", arguments->count, "rounds to take, one reading per channel each; 0 until stopped (default 1)");
    command->add_option("--duration", arguments->duration,
                        "stop after this long: seconds, or a number with s, m, h or d (10m); without -n, no count");
    command->add_option("--interval", arguments->interval,
                        "seconds from the start of one round to the start of the next (default 0)");
    std::string formats;
    for (const auto name : reading_format_names()) formats += fmt::format("{}{}", formats.empty() ? "" : ", ", name);
    command->add_option("--format", arguments->format, fmt::format("output format: {} (default table)", formats))
        ->check(CLI::IsMember(std::vector<std::string>(reading_format_names().begin(), reading_format_names().end())));
    command->add_option("-o,--output", arguments->output,
                        "write to FILE: csv, jsonl and table are appended to and flushed per reading (SIGHUP "
                        "reopens it); json replaces it whole at the end");
    command->add_flag("--keep-going", arguments->keep_going,
                      "record a failed reading as a row with its code and message and go on");
    command->add_option("--max-errors", arguments->max_errors,
                        "with --keep-going (implied), stop after this many failed readings, 1 or more");

    command->callback([arguments, count, &exit_code] {
        // Pairs need an even number of words: SIM0 0,1 SIM1 has three, and the last is named as
        // the one without channels.
        if (arguments->targets.size() % 2 != 0)
            throw UsageError(fmt::format("'{}' has no channels: expected DEVICE CHANNELS pairs, as in "
                                         "`vlcr measure SIM0 0,1 SIM1 0`",
                                         arguments->targets.back()));
        Plan plan{};
        // The text of the count is "1" by default, so only the option itself can tell whether -n
        // was given.
        const bool count_given = count->count() > 0;
        plan.rounds = count_argument("count", arguments->count);
        if (!arguments->duration.empty()) {
            plan.duration_s = parse_duration(arguments->duration);
            if (!plan.duration_s)
                throw UsageError(fmt::format("bad duration '{}': expected more than 0 and up to 366d, in seconds "
                                             "or with s, m, h or d behind the number (10m)",
                                             arguments->duration));
            // --duration 10m alone runs for 600 s with no count; with -n 5 beside it, whichever
            // limit comes first ends the run.
            if (!count_given) plan.rounds = 0;
        }
        const auto interval = parse_float(arguments->interval);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (!interval || !(*interval >= 0 && *interval <= max_interval_s))
            throw UsageError(fmt::format("bad interval '{}': expected seconds from 0 to {}", arguments->interval,
                                         max_interval_s));
        plan.interval_s = *interval;
        plan.keep_going = arguments->keep_going || !arguments->max_errors.empty();
        if (!arguments->max_errors.empty()) {
            plan.max_errors = count_argument("max-errors", arguments->max_errors);
            // In a Plan 0 means no limit, so it cannot stand for a limit that was asked for.
            if (plan.max_errors == 0)
                throw UsageError(fmt::format("bad max-errors '0': expected a whole number from 1 to {}", UINT64_MAX));
        }
        auto format = make_reading_format(arguments->format);

        // Every device opened (or the server reached) and every channel read before the first reading.
        std::vector<Target> targets;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < arguments->targets.size(); i += 2) {
            names.push_back(arguments->targets[i]);
            // The index is the pair's position: SIM0 0,1 SIM1 0 gives device 0 with channels 0 and
            // 1, then device 1 with channel 0.
            for (const auto channel : channel_list(arguments->targets[i + 1]))
                targets.push_back({.device = names.size() - 1, .name = names.back(), .channel = channel});
        }
        std::unique_ptr<Source> source;
        if (const std::string* address = connect_address()) {
            if (names.size() != 1)
                throw UsageError("a vlcr-scpi server serves one board: measure through --connect takes one "
                                 "DEVICE CHANNELS pair (channels as 0,1)");
            source = std::make_unique<RemoteSource>(*address, names.front());
        } else {
            source = std::make_unique<LibrarySource>(names);
        }
        run_rounds(*source, targets, plan, *arguments, *format, exit_code);
    });
}

} // namespace vlcr::tool
