// vlcr-trace over the simulator: a short session of a program linked
// against libvlcr only, written as one line per open, request and close.
#include <cctype>
#include <filesystem>
#include <fstream>

#include "sim_run.h"

namespace vlcr::sim::test {
namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Every number that follows `marker` replaced by `word`.
std::string replace_numbers_after(std::string line, std::string_view marker, std::string_view word) {
    for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
        const auto start = at + marker.size();
        auto end = start;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        if (end > start) line.replace(start, end - start, word);
    }
    return line;
}

// The trace's lines without the process id in front and the time behind,
// which differ from run to run.
std::vector<std::string> trace_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const auto close = line.find("] ");
        EXPECT_TRUE(line.starts_with("[") && close != std::string::npos && all_digits(line.substr(1, close - 1)))
            << line;
        line.erase(0, close == std::string::npos ? 0 : close + 2);
        // " (0.012 ms)" at the end of a request line
        if (const auto time = line.rfind(" ("); time != std::string::npos && line.ends_with(" ms)"))
            line.erase(time);
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> session = {
    "init", "T0", "set-frequency", "0", "0", "get-frequency", "7", "set-start-delay", "1", "2.5", "measure", "1",
    "get-correction-value", "0", "0", "1", "exit"};

const std::vector<std::string> expected_trace = {
    R"(config /usr/local/etc/veltar_lcr.conf (fopen "r") -> opened)",
    "open /dev/vlcr-test0 (open, O_RDONLY) -> fd N",
    "/dev/vlcr-test0 LCR_IOC_OPEN pid=PID -> result=0 LCR_OK",
    "/dev/vlcr-test0 LCR_IOC_SET_FREQUENCY ch_no=0 value=0 -> result=0 LCR_OK",
    "/dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=7 -> result=20100 LCR_E_CHANNEL",
    "/dev/vlcr-test0 LCR_IOC_SET_START_DELAY ch_no=1 time=25 -> result=0 LCR_OK",
    "/dev/vlcr-test0 LCR_IOC_SINGLE_C_MEASURE ch_no=1 -> capacitance=4.7e-05 loss=0.01 status=0 range=7 result=0 LCR_OK",
    "/dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=1 -> value=1 result=0 LCR_OK",
    "/dev/vlcr-test0 LCR_IOC_GET_CORRECTION_VALUE ch_no=0 type=0 format=1 -> value1=0 value2=0 result=0 LCR_OK",
    "/dev/vlcr-test0 LCR_IOC_GET_FREQUENCY ch_no=0 -> value=0 result=0 LCR_OK",
    "/dev/vlcr-test0 LCR_IOC_CLOSE pid=PID -> result=0 LCR_OK",
    "close fd N (/dev/vlcr-test0)",
};

// The probe's process id, as the open and close requests carry it, and the
// descriptor numbers, which depend on what the program inherited.
std::vector<std::string> with_pid(std::vector<std::string> lines) {
    for (auto& line : lines) line = replace_numbers_after(replace_numbers_after(line, "pid=", "PID"), "fd ", "N");
    return lines;
}

TEST_F(SimRun, TraceOfAShortSessionUnderTheSimulator) {
    const std::string trace = state_dir + "/trace.txt";
    std::vector<std::string> args{VLCR_TRACE_EXE, "-o", trace, VLCR_SIM_PROBE};
    args.insert(args.end(), session.begin(), session.end());
    const Outcome outcome = run(sim(args));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, ""); // nothing on stderr when tracing to a file
    EXPECT_EQ(with_pid(trace_lines(trace)), expected_trace);
}

TEST_F(SimRun, TraceOptionOfTheSimulatorWritesTheSameLines) {
    const std::string trace = state_dir + "/trace.txt";
    std::vector<std::string> args{"--trace=" + trace, VLCR_SIM_PROBE};
    args.insert(args.end(), session.begin(), session.end());
    const Outcome outcome = run(sim(args));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(with_pid(trace_lines(trace)), expected_trace);

    // A second run starts a fresh trace.
    ASSERT_EQ(run(sim({"--trace=" + trace, VLCR_SIM_PROBE, "init", "T1"})).status, 0);
    // The configuration, the node and the open request; a program that ends
    // without LcrExit sends no close request, and the kernel closes its node.
    EXPECT_EQ(trace_lines(trace).size(), 3u);
}

TEST_F(SimRun, ATraceLineThatCouldNotBeWrittenIsSaidOnceAndTheProgramRunsOn) {
    for (const auto& args : {std::vector<std::string>{VLCR_TRACE_EXE, "-o", "/dev/full", VLCR_SIM_PROBE},
                             std::vector<std::string>{"--trace=/dev/full", VLCR_SIM_PROBE}}) {
        SCOPED_TRACE(args.front());
        auto argv = args;
        argv.insert(argv.end(), {"init", "T0", "channels"});
        const Outcome outcome = run(sim(argv));
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.lines(), (std::vector<std::string>{"init 0 10", "channels 0 2"}));
        EXPECT_EQ(outcome.err, "vlcr-trace: the trace /dev/full is incomplete: a line could not be written (No space "
                               "left on device)\n");
    }
}

TEST_F(SimRun, TraceGoesToStandardErrorByDefault) {
    const Outcome outcome = run(sim({VLCR_TRACE_EXE, VLCR_SIM_PROBE, "init", "T0", "channels"}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.err.find("LCR_IOC_GET_MAX_CHANNELS -> max_channels=2 result=0 LCR_OK"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.lines(), (std::vector<std::string>{"init 0 10", "channels 0 2"}));
}

TEST_F(SimRun, TraceOfTheRealDriverPassesRequestsThrough) {
    if (std::filesystem::exists("/usr/local/etc/veltar_lcr.conf")) GTEST_SKIP() << "this machine has a configuration";
    const std::string trace = state_dir + "/trace.txt";
    const Outcome outcome = run({VLCR_TRACE_EXE, "-o", trace, VLCR_SIM_PROBE, "devices", "init", "T0"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.lines(), (std::vector<std::string>{"devices 0", "init 10000"}));
    EXPECT_EQ(trace_lines(trace), (std::vector<std::string>{
                                      R"(config /usr/local/etc/veltar_lcr.conf (fopen "r") -> ENOENT (No such file or directory))"}));
}

} // namespace
} // namespace vlcr::sim::test
