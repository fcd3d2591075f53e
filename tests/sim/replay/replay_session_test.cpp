// Sessions recorded with vlcr-trace --record (under the simulator, and
// through the real driver path on a real character device) and replayed
// with vlcr-sim --replay with no board model: the program sees the same
// answers, and a program that asks otherwise is told where it parted.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <fstream>
#include <set>
#include <sstream>

#include "recording.h"
#include "sim_run.h"

namespace vlcr::sim::test {
namespace {

// Reads in binary, so the bytes compared are those on disk. A file that cannot be opened gives an
// empty string and no error, which is why a caller that goes on to use the last character checks
// for emptiness first.
std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The line of the n-th (from 0) recorded request of this name.
std::size_t line_of(const std::string& recording_path, std::string_view request, int n = 0) {
    // EXPECT rather than ASSERT, because ASSERT returns from the function with no value and this
    // one returns a number. A recording that cannot be read therefore marks the test as failed and
    // yields 0, as does a request that is not found.
    std::string error;
    const auto recording = read_recording_file(recording_path, error);
    EXPECT_TRUE(recording) << error;
    if (!recording) return 0;
    for (const auto& e : recording->events)
        if (const wire::Request* r = e.request(); r != nullptr && r->name == request && n-- == 0) return e.line;
    ADD_FAILURE() << "no " << request << " in " << recording_path;
    return 0;
}

// Joins the two halves of a test: record() runs a program and fills the file at `recording`, while
// replay() only builds the command line that run() then executes. Tests that need a damaged,
// altered or foreign recording write that file, or another in state_dir, themselves between the
// two steps.
class Replay : public SimRun {
protected:
    // The base SetUp comes first because the path is built from the fixture's state_dir.
    void SetUp() override {
        SimRun::SetUp();
        recording = state_dir + "/session.jsonl";
    }
    // Records `program` under the simulator with the test configuration.
    Outcome record(std::vector<std::string> program) const {
        // The tracer goes in front of the program and sim() is given the whole, so the simulator
        // is the outer command and the tracer runs inside it. `program` is a copy, so the caller's
        // list is unchanged.
        program.insert(program.begin(), {VLCR_TRACE_EXE, "--record", recording});
        return run(sim(program));
    }
    // Options have to stand before the program's words, or they would be taken as the program's
    // arguments. For file f, options {--match, strict} and program {p}, the result is the
    // simulator, --replay, f, --match, strict, p.
    static std::vector<std::string> replay(const std::string& file, std::vector<std::string> options,
                                           const std::vector<std::string>& program) {
        options.insert(options.begin(), {VLCR_SIM_EXE, "--replay", file});
        options.insert(options.end(), program.begin(), program.end());
        return options;
    }
    // The probe takes its commands as words, so one argument list can hold a whole session, such
    // as init T0 measure 0.
    std::vector<std::string> probe_argv(std::vector<std::string> words) const {
        words.insert(words.begin(), VLCR_SIM_PROBE);
        return words;
    }
    // Set anew for the test in SetUp, but no file exists there until a recorded run or the test
    // itself writes one.
    std::string recording;
};

// The README's demo session (scripts/demo.sh): the two boards of the shipped
// configuration, a setting, readings, and a value the board refuses.
const std::string demo = R"sh(
show() { printf '\n$ vlcr %s\n' "$*"; "$VLCR" "$@" 2>&1; }
show list
show set SIM0 0 frequency=1kHz
show get SIM0 0
show measure SIM0 0 -n 5
show set SIM0 0 frequency=7 || echo "(exit status $?)"
)sh";

// The output with each reading's time of day (the clock of the machine the
// program runs on, no board's answer) as TIME.
std::string without_clock(const std::string& text) {
    // Static, so the pattern is compiled once. The fraction is optional: 2026-12-24T04:50:01Z and
    // 2026-12-24T04:50:01.25Z both become TIME. Readings and other numbers are left alone, so a
    // difference in them still fails the comparison.
    static const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
    return std::regex_replace(text, utc, "TIME");
}

// VLCR is set in the test's own environment, which the recorded shell and the replayed ones
// inherit. The recorded run names the simulator directly instead of going through sim(), which
// would bring in the test configuration.
TEST_F(Replay, TheDemoSessionReplaysByteForByteWithNoBoardModelInBothModes) {
    ::setenv("VLCR", VLCR_TOOL_EXE, 1);
    // The shipped default configuration, as the demo runs it.
    const Outcome recorded =
        run({VLCR_SIM_EXE, "--state-dir", state_dir, VLCR_TRACE_EXE, "--record", recording, "/bin/sh", "-c", demo});
    // The last command of the demo is refused, yet the script ends with 0 because the echo after
    // || succeeds.
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    // Makes sure the session really holds a refusal, so that the replays below have to reproduce a
    // failed request and not just good answers. The text is looked for in the standard output
    // because show() sends the tool's errors there.
    ASSERT_NE(recorded.out.find("Frequency is out of the settable range"), std::string::npos) << recorded.out;
    for (const char* mode : {"strict", "request"}) {
        SCOPED_TRACE(mode);
        const Outcome replayed = run(replay(recording, {"--match", mode}, {"/bin/sh", "-c", demo}));
        EXPECT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_EQ(without_clock(replayed.out), without_clock(recorded.out));
        // Equal error output also means that the replay added no report of its own.
        EXPECT_EQ(replayed.err, recorded.err);
    }
}

// The mismatch cases below are edits of this list: one command more, one less, one changed or two
// swapped. Changing it changes the lines and values their reports expect.
const std::vector<std::string> session = {"init", "T0", "set-frequency", "0", "1", "get-frequency", "0",
                                          "measure", "1", "exit"};

// The defaults describe a clean replay: no extra options, status 0 and no report. A case whose
// report contains LINE must also set `at`, since that name is handed to line_of() as the request
// to look for.
struct MismatchCase {
    const char* what;
    const char* mode;
    std::vector<std::string> words; // the replayed program's
    std::vector<std::string> options = {};
    // 3 stands for a request that matched nothing, 4 for recorded requests left over at the end,
    // and 0 for a clean replay. With --allow-unused the leftovers no longer give 4, but a mismatch
    // still gives 3.
    int status = 0;
    // Parts of the report, with LINE for the line of `at` in the recording.
    std::vector<std::string> report = {};
    // The recorded request the report should call nearest or unused, which in strict mode need not
    // be the one that came. When get-frequency is left out, the measurement arrives but LINE is
    // that of the recorded LCR_IOC_GET_FREQUENCY.
    const char* at = nullptr;
    int at_index = 0;
};

// One recording serves all the cases, as a replay reads it and does not write to it. The same edit
// is tried in both modes where the mode decides the result: two swapped commands pass by request,
// but in strict mode fail at the first one out of place.
TEST_F(Replay, AProgramThatAsksOtherwiseIsReportedWithTheRequestTheFieldsAndTheLine) {
    ASSERT_EQ(record(probe_argv(session)).status, 0);
    const MismatchCase cases[] = {
        {.what = "one thing more",
         .mode = "request",
         .words = {"init", "T0", "set-frequency", "0", "1", "get-frequency", "0", "get-frequency", "0", "measure", "1",
                   "exit"},
         .status = 3,
         .report = {"vlcr-sim: replay: a request matched nothing in the recording (process ",
                    "vlcr-sim: replay:   came:     /dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=0\n",
                    "vlcr-sim: replay:   nearest:  line LINE (answered already): "
                    "/dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=0 "
                    "-> value=1 result=0 LCR_OK",
                    "vlcr-sim: replay:   differs:  in nothing: it came once more than recorded\n"},
         .at = "LCR_IOC_GET_FREQUENCY"},
        {.what = "one thing less",
         .mode = "request",
         .words = {"init", "T0", "set-frequency", "0", "1", "measure", "1", "exit"},
         .status = 4,
         .report = {"vlcr-sim: replay: 1 recorded request was not asked for:\n",
                    "vlcr-sim: replay:   line LINE: "
                    "/dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=0 -> value=1 result=0 LCR_OK"},
         .at = "LCR_IOC_GET_FREQUENCY"},
        {.what = "a different value",
         .mode = "request",
         .words = {"init", "T0", "set-frequency", "0", "0", "get-frequency", "0", "measure", "1", "exit"},
         .options = {"--allow-unused"},
         .status = 3,
         .report = {"vlcr-sim: replay:   came:     /dev/vlcr-test0 LCR_IOC_SET_FREQUENCY ch_no=0 value=0\n",
                    "vlcr-sim: replay:   nearest:  line LINE: "
                    "/dev/vlcr-test0 LCR_IOC_SET_FREQUENCY ch_no=0 value=1 -> result=0 "
                    "LCR_OK",
                    "vlcr-sim: replay:   differs:  value: 0 came, 1 recorded\n"},
         .at = "LCR_IOC_SET_FREQUENCY"},
        {.what = "one thing less, allowed",
         .mode = "request",
         .words = {"init", "T0", "set-frequency", "0", "1", "measure", "1", "exit"},
         .options = {"--allow-unused"}},
        // In the recorded order, a request left out puts the next one out of place.
        {.what = "one thing less, in order",
         .mode = "strict",
         .words = {"init", "T0", "set-frequency", "0", "1", "measure", "1", "exit"},
         .options = {"--allow-unused"},
         .status = 3,
         .report = {"vlcr-sim: replay:   came:     /dev/vlcr-test0 LCR_IOC_SINGLE_C_MEASURE ch_no=1\n",
                    "vlcr-sim: replay:   nearest:  line LINE: /dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=0 -> value=1",
                    "vlcr-sim: replay:   differs:  request: "
                    "LCR_IOC_SINGLE_C_MEASURE came, LCR_IOC_GET_FREQUENCY recorded\n"},
         .at = "LCR_IOC_GET_FREQUENCY"},
        {.what = "two things swapped, in order",
         .mode = "strict",
         .words = {"init", "T0", "get-frequency", "0", "set-frequency", "0", "1", "measure", "1", "exit"},
         .options = {"--allow-unused"},
         .status = 3,
         .report = {"vlcr-sim: replay:   came:     /dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=0\n",
                    "vlcr-sim: replay:   nearest:  line LINE: /dev/vlcr-test0 LCR_IOC_SET_FREQUENCY ch_no=0 value=1"},
         .at = "LCR_IOC_SET_FREQUENCY"},
        {.what = "two things swapped, in any order",
         .mode = "request",
         .words = {"init", "T0", "get-frequency", "0", "set-frequency", "0", "1", "measure", "1", "exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the case is const and the mode has still to be appended.
        auto options = c.options;
        options.insert(options.end(), {"--match", c.mode});
        const Outcome outcome = run(replay(recording, options, probe_argv(c.words)));
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // Taken by value so that LINE can be replaced without touching the case.
        for (std::string part : c.report) {
            if (const auto at = part.find("LINE"); at != std::string::npos)
                part.replace(at, 4, std::to_string(line_of(recording, c.at, c.at_index)));
            EXPECT_NE(outcome.err.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << outcome.err;
        }
        // Status 0 alone would let a stray message through. With --allow-unused the leftover
        // request must not be mentioned at all.
        if (c.status == 0) {
            EXPECT_EQ(outcome.err, "");
        }
    }
    // The failed request is the driver's failure to the program.
    const Outcome different = run(replay(recording, {"--allow-unused"}, probe_argv({"init", "T0", "set-frequency", "0", "0"})));
    // The init still gets its recorded answer. The mismatch then reaches the program as an error
    // code from the call, and it goes on to print its line instead of being stopped.
    EXPECT_EQ(different.lines(), (std::vector<std::string>{"init 0 10", "set-frequency 10002"}));
}

TEST_F(Replay, TwoProcessesOnTwoDevicesRecordIntoOneFileAndReplay) {
    // The first probe runs in the background and the second in the foreground, and wait holds the
    // shell until both are done. A bare wait returns 0, so the shell's status does not tell
    // whether a probe failed; the comparison of the output lines does that.
    const std::string both = "\"$PROBE\" init T0 measure 0 measure 1 exit & "
                             "\"$PROBE\" init T1 set-level 0 1 set-level 0 2 set-level 0 3 measure 0 exit; wait";
    ::setenv("PROBE", VLCR_SIM_PROBE, 1);
    const Outcome recorded = record({"/bin/sh", "-c", both});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    std::string error;
    const auto file = read_recording_file(recording, error);
    ASSERT_TRUE(file) << error;
    // Sets, because a process sends several requests and just the distinct senders and devices
    // matter. Two pids show that both probes reached the one file, and that the shell between them
    // sent no request.
    std::set<pid_t> pids;
    std::set<std::string> nodes;
    for (const auto& e : file->events)
        if (e.kind == RecordedKind::request) {
            pids.insert(e.pid);
            nodes.insert(e.node);
        }
    EXPECT_EQ(pids.size(), 2u);
    EXPECT_EQ(nodes, (std::set<std::string>{"/dev/vlcr-test0", "/dev/vlcr-test1"}));
    // The order of the two processes' lines is the scheduler's.
    auto sorted = [](std::vector<std::string> lines) {
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // T1's own fault answers every third level setting with a busy device.
    EXPECT_NE(recorded.out.find("set-level 20002"), std::string::npos) << recorded.out;
    for (const char* mode : {"strict", "request"}) {
        SCOPED_TRACE(mode);
        // The probes may interleave differently from the recorded run, and strict mode must pass
        // all the same. Strict order therefore cannot reach across the two processes.
        const Outcome replayed = run(replay(recording, {"--match", mode}, {"/bin/sh", "-c", both}));
        EXPECT_EQ(replayed.status, 0) << replayed.err;
        EXPECT_EQ(sorted(replayed.lines()), sorted(recorded.lines()));
    }
}

TEST_F(Replay, ARealNodesFailuresAreRecordedWithTheirErrnoAndReplayed) {
    // /dev/null is a real character device whose ioctl fails with ENOTTY.
    const std::string config = state_dir + "/null.conf";
    // And a node that is not there at all: its open fails with ENOENT.
    std::ofstream(config) << "{\nDeviceName:String:N0\nDevice:String:NULL\nFileNode:String:/dev/null\nMinor:0\nDeviceType:1\n}\n"
                             "{\nDeviceName:String:M0\nDevice:String:NONE\nFileNode:String:/dev/vlcr-no-such-node\n"
                             "Minor:1\nDeviceType:1\n}\n";
    const std::vector<std::string> words = {"init", "N0", "init", "M0", "devices"};
    // The tracer is started without the simulator, so the opens and ioctls go to the real system.
    // The configuration is passed with -c and ends up in the recording.
    std::vector<std::string> record_argv = {VLCR_TRACE_EXE, "--record", recording, "-c", config, VLCR_SIM_PROBE};
    record_argv.insert(record_argv.end(), words.begin(), words.end());
    const Outcome recorded = run(record_argv);
    // The probe reports a failed init in its output and still ends with 0, so the failures have to
    // be looked for in the recording and in the printed lines.
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::string text = read_text(recording);
    EXPECT_NE(text.find(R"("request":"LCR_IOC_OPEN")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("ret":-1,"duration_ns")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("errno":"ENOTTY")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("path":"/dev/null")"), std::string::npos) << text;
    // The fields are matched as one run of text, so this also fixes their order and shows that a
    // failed open is written with both fd and ret at -1.
    EXPECT_NE(text.find(R"("path":"/dev/vlcr-no-such-node","route":"open","flags":0,"fd":-1,"ret":-1,"errno":"ENOENT")"),
              std::string::npos)
        << text;

    // No -c is given, so the device names N0 and M0 can come only from the configuration kept in
    // the recording.
    const Outcome replayed = run(replay(recording, {}, probe_argv(words)));
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_NE(replayed.out.find("init 10002"), std::string::npos) << replayed.out;

    // The recording's configuration is served, unless -c names another.
    const Outcome other = run(replay(recording, {"-c", VLCR_SIM_TEST_CONFIG, "--allow-unused"}, probe_argv({"devices"})));
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.out, "devices 0 T0 TEST-2CH T1 TEST-1CH\n");
    EXPECT_EQ(other.err, "");
}

TEST_F(Replay, ARunKilledMidwayLeavesARecordingWholeToItsLastLine) {
    // The word hold keeps the probe alive after its measurement, so that it can be killed before
    // it closes anything.
    std::vector<std::string> argv = sim({VLCR_TRACE_EXE, "--record", recording, VLCR_SIM_PROBE, "init", "T0",
                                         "measure", "0", "hold"});
    {
        // Inside this block the name `run` hides the fixture's run(). The block has to end before
        // the fixture's function is called again.
        Background run(argv);
        EXPECT_EQ(run.read_line(), "init 0 10");
        EXPECT_NE(run.read_line(), "");
        // Reading this line before the kill is what makes the test repeatable: by then init and
        // the measurement have been answered.
        EXPECT_EQ(run.read_line(), "holding");
        // A process ended by a signal is reported as 128 plus the signal's number, here 128 + 9 =
        // 137.
        EXPECT_EQ(run.kill(), 128 + SIGKILL);
    }
    const std::string text = read_text(recording);
    // ASSERT, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const Outcome decoded = run({VLCR_TRACE_EXE, "--decode", recording});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");
    const std::vector<std::string> words = {"init", "T0", "measure", "0"};
    // The words stop where the killed run stopped. An exit here would send requests the recording
    // does not have.
    const Outcome whole = run(replay(recording, {"--match", "strict"}, probe_argv(words)));
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.lines().size(), 2u);

    // A line cut in the middle, as a run killed inside a write would leave it:
    // said, left out, and the rest replayed.
    const std::string cut = state_dir + "/cut.jsonl";
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // The added piece has neither a closing brace nor a newline. The stream is a temporary, so the
    // file is flushed and closed at the end of this statement, before the replay opens it.
    std::ofstream(cut) << text << R"({"event":"request","seq":9,"t_ns":12)";
    const Outcome replayed = run(replay(cut, {}, probe_argv(words)));
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, whole.out);
    EXPECT_NE(replayed.err.find(cut + ": line " + std::to_string(lines + 1) + " was cut short"), std::string::npos)
        << replayed.err;
}

TEST_F(Replay, ALineThatCouldNotBeWrittenFailsTheRunWhateverTheProgramsStatus) {
    // The program's own status when every line went in; 2 when a process of
    // the run lost one, through the simulator or straight to the stand-in.
    const std::string full = "/dev/full";
    const struct {
        const char* what;
        std::vector<std::string> argv;
        int status;
    } cases[] = {
        {.what = "recorded",
         .argv = sim({VLCR_TRACE_EXE, "--record", recording, "/bin/sh", "-c", "exit 5"}),
         .status = 5},
        {.what = "disk full",
         .argv = sim({VLCR_TRACE_EXE, "--record", full, VLCR_SIM_PROBE, "init", "T0"}),
         .status = 2},
        {.what = "disk full, program failing",
         .argv = sim({VLCR_TRACE_EXE, "--record", full, "/bin/sh", "-c", "exit 5"}),
         .status = 2},
        {.what = "disk full, with --sim",
         .argv = {VLCR_TRACE_EXE, "--sim", "--record", full, VLCR_SIM_PROBE, "devices"},
         .status = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run(c.argv);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        // Works because no program in the table exits with 2 by itself; a new case that did would
        // need its own flag.
        const bool lost = c.status == 2;
        // Compares presence with expectation, so the message must appear when a line was lost and
        // must be absent when the program merely failed with 5.
        EXPECT_EQ(outcome.err.find("vlcr-trace: the recording /dev/full is incomplete: a process of the run could not "
                                   "write to it\n") != std::string::npos,
                  lost)
            << outcome.err;
    }
}

TEST_F(Replay, DecodeWritesTheTracersWordsAndDiffShowsWhereTwoRunsPart) {
    ASSERT_EQ(record(probe_argv(session)).status, 0);
    const std::string trace = state_dir + "/trace.txt";
    // A second run with the same commands as `session`, this time writing the live text trace. The
    // two lists must stay alike, or the comparison below would be of different sessions.
    ASSERT_EQ(run(sim({VLCR_TRACE_EXE, "-o", trace, VLCR_SIM_PROBE, "init", "T0", "set-frequency", "0", "1",
                       "get-frequency", "0", "measure", "1", "exit"}))
                  .status,
              0);
    // Both without the process, the time and the descriptor, which differ between runs.
    auto words_only = [](const std::string& text, bool decoded) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (decoded && !line.starts_with(" ")) continue; // the header's summary
            // Drops everything up to and including the first "] ", which is where the part that
            // changes from run to run ends.
            line.erase(0, line.find("] ") + 2);
            // The line has to end in " ms)" as well, so brackets that belong to an answer are
            // kept. "result=0 LCR_OK (0.12 ms)" becomes "result=0 LCR_OK".
            if (const auto time = line.rfind(" ("); time != std::string::npos && line.ends_with(" ms)")) line.erase(time);
            if (const auto pid = line.find("pid="); pid != std::string::npos) line.erase(pid);
            lines.push_back(line);
        }
        return lines;
    };
    const Outcome decoded = run({VLCR_TRACE_EXE, "--decode", recording});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(words_only(decoded.out, true), words_only(read_text(trace), false));

    const std::string other = state_dir + "/other.jsonl";
    // Differs from the first recording in the value set, 0 instead of 1, and also leaves out the
    // measurement. The diff must stop at the first of these.
    ASSERT_EQ(run(sim({VLCR_TRACE_EXE, "--record", other, VLCR_SIM_PROBE, "init", "T0", "set-frequency", "0", "0",
                       "get-frequency", "0", "exit"}))
                  .status,
              0);
    const Outcome same = run({VLCR_TRACE_EXE, "--diff", recording, recording});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "the recordings send the same 6 requests and get the same answers\n");
    const Outcome parted = run({VLCR_TRACE_EXE, "--diff", recording, other});
    // As with the usual diff, 0 means alike and 1 means different, so 1 is not a failure of the
    // tool.
    EXPECT_EQ(parted.status, 1) << parted.err;
    const std::string line = std::to_string(line_of(recording, "LCR_IOC_SET_FREQUENCY"));
    // at() throws when the output is shorter than expected, which the test framework reports as a
    // failure instead of reading past the end.
    EXPECT_EQ(parted.lines().at(0), "the recordings part at request 2 (after 1 alike)");
    EXPECT_TRUE(parted.lines().at(1).starts_with("  " + recording + " line " + line +
                                                 ": /dev/vlcr-test0 LCR_IOC_SET_FREQUENCY ch_no=0 value=1 ->"))
        << parted.out;
    EXPECT_EQ(parted.lines().at(3), "  differs:  value: 1 in " + recording + ", 0 in " + other);
}

TEST_F(Replay, WithTimingEachRequestTakesAsLongAsItWasRecordedToTake) {
    ASSERT_EQ(record(probe_argv({"init", "T0", "measure", "0"})).status, 0);
    std::string error;
    auto file = read_recording_file(recording, error);
    ASSERT_TRUE(file) << error;
    // The measurement, as if the board had taken 300 ms over it.
    std::string slow = header_line(file->header);
    for (auto& e : file->events) {
        if (const wire::Request* r = e.request(); r != nullptr && r->name == "LCR_IOC_SINGLE_C_MEASURE")
            e.duration_ns = 300'000'000;
        slow += event_line(e);
    }
    // Opening the stream empties the old file, and the temporary closes it before the replay
    // starts.
    std::ofstream(recording) << slow;
    // A steady clock is not moved by changes to the system time. Starting the process counts
    // towards the time taken, which can only lengthen it and so does not disturb the lower bound.
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run(replay(recording, {"--timing"}, probe_argv({"init", "T0", "measure", "0"})));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // A lower bound only: how much longer it takes is the machine's.
    EXPECT_GE(took, std::chrono::milliseconds(300));
}

TEST_F(Replay, ARecordingOfANewerFormatIsRefusedBeforeTheProgramRuns) {
    // A header alone is enough, because the version is judged before any event is needed.
    std::ofstream(recording) << R"({"format":"vlcr-recording","version":"2.0"})" "\n";
    const Outcome outcome = run(replay(recording, {}, probe_argv({"init", "T0"})));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, ""); // the program did not run
    EXPECT_NE(outcome.err.find("line 1: the recording is of format version 2.0, newer than this tool reads"),
              std::string::npos)
        << outcome.err;
}

} // namespace
} // namespace vlcr::sim::test
