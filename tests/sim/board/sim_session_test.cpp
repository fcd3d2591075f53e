// The simulator as users meet it: programs linked against libvlcr.so only,
// run under vlcr-sim. Settings are judged with the driver's codes, persist
// from one program to the next until a reset, one process at a time holds a
// board, and injected faults reach the caller as their codes.
#include <chrono>
#include <cstdio>

#include "sim_run.h"

namespace vlcr::sim::test {
namespace {

// One probe command and the line it must print. Many of them are joined into a single command
// line, so a row is matched to its output by position alone.
struct Call {
    std::vector<std::string> words;
    std::string expected; // the probe's line
};

// Through the library, each refused value comes back as the board's code,
// and the setting keeps its value.
const Call validation[] = {
    {{"set-frequency", "0", "3"}, "set-frequency 0"},
    {{"set-frequency", "0", "4"}, "set-frequency 20101"},
    {{"get-frequency", "0"}, "get-frequency 0 3"},
    {{"set-frequency", "2", "0"}, "set-frequency 20100"},
    {{"set-level", "1", "3"}, "set-level 20102"},
    {{"set-speed", "0", "3", "1"}, "set-speed 20103"},
    {{"set-speed", "0", "1", "65536"}, "set-speed 20104"},
    {{"get-speed", "0"}, "get-speed 0 1 1"},
    {{"set-circuit", "0", "2"}, "set-circuit 20105"},
    {{"set-range", "0", "9"}, "set-range 20106"},
    {{"correction", "0", "3"}, "correction 20108"},
    {{"set-correction-enable", "0", "0", "2"}, "set-correction-enable 20109"},
    {{"set-trigger-sync", "0", "2"}, "set-trigger-sync 20109"},
    {{"set-start-delay", "0", "1000.2"}, "set-start-delay 20112"},
    {{"set-signal-output-delay", "0", "-1.5"}, "set-signal-output-delay 20112"},
    // At 100 kHz the library refuses by itself; the board has no data there either.
    {{"set-correction-value", "0", "0", "1", "2", "0"}, "set-correction-value -1"},
    {{"set-frequency", "0", "1"}, "set-frequency 0"},
    {{"set-correction-value", "0", "0", "1", "2", "2"}, "set-correction-value 20113"},
    {{"set-contact-check", "0", "2"}, "set-contact-check 20115"},
    {{"set-contact-check", "0", "1"}, "set-contact-check 0"},
    {{"set-range", "0", "4"}, "set-range 20118"},
    {{"correction", "0", "0"}, "correction 20118"},
    {{"get-range", "0"}, "get-range 0 0"},
    {{"info", "9", "0"}, "info 10052"},
    {{"in-d", "2", "0"}, "in-d 20001"},
};

// The whole table runs in one process on one board, so its order matters. The frequency read back
// after the refused 4 is the 3 set before it, and a fixed range and an open correction are refused
// with 20118 only because the contact check was switched on just above them. A row moved or
// inserted can change the answers of those after it.
TEST_F(SimRun, SettingsAreJudgedWithTheDriversCodes) {
    std::vector<std::string> words{"init", "T0"};
    for (const auto& call : validation) words.insert(words.end(), call.words.begin(), call.words.end());
    const auto lines = probe_lines(run(probe(words)));
    // One line for the init and one for each call. This must stop the test on a mismatch, because
    // the loop below indexes the lines by the table.
    ASSERT_EQ(lines.size(), std::size(validation) + 1);
    EXPECT_EQ(lines[0], "init 0 10");
    for (std::size_t i = 0; i < std::size(validation); ++i) EXPECT_EQ(lines[i + 1], validation[i].expected);
}

TEST_F(SimRun, SettingsPersistFromOneProgramToTheNextUntilAReset) {
    const auto set = probe_lines(run(probe({"init", "T0", "set-frequency", "0", "0", "set-speed", "1", "2", "64",
                                            "set-start-delay", "0", "2.5", "out-d", "1", "16", "305419896",
                                            "set-correction-value", "0", "1", "3", "4", "0", "exit"})));
    // The setters print their result last, so a line ending in 0 is a success. The init line ends
    // in the device's number, 10, and needs its own condition.
    for (const auto& line : set) EXPECT_TRUE(line.ends_with(" 0") || line.starts_with("init 0")) << line;

    // A second process, so what it reads can only come from the state directory. Channel 1 still
    // has frequency selector 1 although channel 0 was set to 0: the setting belongs to the
    // channel.
    const auto got = probe_lines(run(probe({"init", "T0", "get-frequency", "0", "get-speed", "1", "get-start-delay", "0",
                                            "in-d", "1", "16", "get-correction-value", "0", "1", "0", "get-frequency",
                                            "1"})));
    EXPECT_EQ(got, (std::vector<std::string>{"init 0 10", "get-frequency 0 0", "get-speed 0 2 64",
                                             "get-start-delay 0 2.5", "in-d 0 305419896",
                                             "get-correction-value 0 3 4", "get-frequency 0 1"}));

    // LcrResetDevice in a third program, defaults in a fourth.
    probe_lines(run(probe({"init", "T0", "reset"})));
    // Shows the defaults: frequency selector 1, speed 1 with an average of 1, and outputs at 0.
    // The second program had just read other values for these three, so only the reset can have
    // changed them.
    EXPECT_EQ(probe_lines(run(probe({"init", "T0", "get-frequency", "0", "get-speed", "1", "in-d", "1", "16"}))),
              (std::vector<std::string>{"init 0 10", "get-frequency 0 1", "get-speed 0 1 1", "in-d 0 0"}));
}

// Both boards are first moved away from their defaults, or the final check would pass without a
// reset. Here the launcher does it without running a program, and for both boards at once.
TEST_F(SimRun, ResetOptionForgetsEveryBoard) {
    probe_lines(run(probe({"init", "T0", "set-level", "0", "0", "init", "T1", "set-frequency", "0", "3"})));
    const Outcome reset = run(sim({"--reset"}));
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(probe_lines(run(probe({"init", "T0", "get-level", "0", "init", "T1", "get-frequency", "0"}))),
              (std::vector<std::string>{"init 0 10", "get-level 0 2", "init 0 11", "get-frequency 0 1"}));
}

TEST_F(SimRun, AnotherProcessHoldingTheBoardRefusesTheOpen) {
    Background holder(probe({"init", "T0", "hold"}));
    // The two reads also synchronise the processes: once holding has arrived, the other program
    // surely owns the board. Without waiting, the init below could win the race and succeed.
    ASSERT_EQ(holder.read_line(), "init 0 10");
    ASSERT_EQ(holder.read_line(), "holding");

    // 20003 is LCR_E_OTHER_PROCESS. The refused init does not spoil the process, which goes on to
    // open T1.
    EXPECT_EQ(probe_lines(run(probe({"init", "T0", "init", "T1"}))),
              (std::vector<std::string>{"init 20003", "init 0 11"})); // the other board is free

    EXPECT_EQ(holder.finish(), 0); // LcrExit at its end lets go
    EXPECT_EQ(probe_lines(run(probe({"init", "T0"}))), (std::vector<std::string>{"init 0 10"}));
}

// Here the holder never reaches LcrExit, so the board must become free through the end of the
// process alone. The refused init before the kill proves that it was really held; the one after it
// relies on the holder being gone when kill() returns.
TEST_F(SimRun, AProcessThatDiesLetsGoOfTheBoard) {
    Background holder(probe({"init", "T0", "hold"}));
    ASSERT_EQ(holder.read_line(), "init 0 10");
    ASSERT_EQ(holder.read_line(), "holding");
    EXPECT_EQ(probe_lines(run(probe({"init", "T0"}))), (std::vector<std::string>{"init 20003"}));
    holder.kill();
    EXPECT_EQ(probe_lines(run(probe({"init", "T0"}))), (std::vector<std::string>{"init 0 10"}));
}

TEST_F(SimRun, InjectedFaultsReachTheCallerAsTheirCodes) {
    const auto lines = probe_lines(run(probe(
        // The failing frequency query inside the measurement leaves the loss
        // uncompensated, as the library does.
        {"init", "T0", "set-level", "0", "1", "set-level", "0", "1", "set-level", "0", "1", "get-frequency", "0",
         "measure", "0", "measure", "0"},
        {"--fault", "SET_LEVEL result=LCR_E_DEVICE_BUSY call=2", "--fault", "LCR_IOC_GET_FREQUENCY ioctl",
         "--fault", "0x1C result=20116 from=2"})));
    // The rules count separately: SET_LEVEL fails on its second call only, the frequency query on
    // every call, and 0x1C from its second call on, so the first measurement still delivers its
    // values. These are the floats nearest to 2.2e-9 and 0.001 printed with nine digits.
    EXPECT_EQ(lines, (std::vector<std::string>{"init 0 10", "set-level 0", "set-level 20002", "set-level 0",
                                               "get-frequency 10002", "measure 0 2.19999996e-09 0.00100000005 0",
                                               "measure 20116"}));
}

TEST_F(SimRun, FaultsFromTheEnvironmentAndTheConfigurationFile) {
    // T1's own rule (every third SET_LEVEL) applies to T1 alone; the
    // environment's rule names its device.
    ::setenv("VLCR_SIM_FAULTS", "OPEN@T0 result=LCR_E_OTHER_PROCESS call=1", 1);
    const auto lines = probe_lines(run(probe({"init", "T0", "init", "T0", "set-level", "0", "1", "set-level", "0", "1",
                                              "set-level", "0", "1", "init", "T1", "set-level", "0", "1", "set-level",
                                              "0", "1", "set-level", "0", "1"})));
    // The first init uses up the environment's rule and the second succeeds. The three set-level
    // calls on T0 neither fail nor count for T1's rule, so T1 is refused with 20002 on its own
    // third call.
    EXPECT_EQ(lines, (std::vector<std::string>{"init 20003", "init 0 10", "set-level 0", "set-level 0", "set-level 0",
                                               "init 0 11", "set-level 0", "set-level 0", "set-level 20002"}));
}

TEST_F(SimRun, ATimeoutAnswersAfterItsDelay) {
    // A steady clock, so that a change of the system time cannot spoil the measurement. Only a
    // lower bound is checked, because starting the programs takes an unknown time on top of the
    // 200 ms.
    const auto start = std::chrono::steady_clock::now();
    const auto lines = probe_lines(run(probe({"init", "T0", "measure", "0"}, {"--fault", "SINGLE_C_MEASURE timeout=200"})));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(lines, (std::vector<std::string>{"init 0 10", "measure 20117"}));
}

// The failed init returns 10002, and the channels query then finds no open device. The rule names
// call 1, so the second open request goes through; it would get 20003 if the first attempt still
// held the board.
TEST_F(SimRun, AnOpenRequestFailingInIoctlLeavesTheBoardFree) {
    const auto lines = probe_lines(run(probe({"init", "T0", "channels", "init", "T0", "channels"},
                                             {"--fault", "OPEN ioctl=ENXIO call=1"})));
    EXPECT_EQ(lines, (std::vector<std::string>{"init 10002", "channels 10001", "init 0 10", "channels 0 2"}));
}

TEST_F(SimRun, AProgramOfItsOwnReachesTheBoardByEveryRoute) {
    // Without the library: the board knows a process only after its open
    // request, and answers a code it does not know as a driver would.
    const Outcome outcome = run(sim({VLCR_SIM_RAW_NODE, "/dev/vlcr-test1"}));
    // The same for the four ways a C program can reach open, among them __open_2, which glibc uses
    // for fortified builds. Each route closes its descriptor before the next one begins, so
    // before-open is tested afresh every time.
    const std::string rest = ": before-open 20004 open 0 channels 0 1 unknown -1 Inappropriate ioctl for device close 0";
    EXPECT_EQ(probe_lines(outcome),
              (std::vector<std::string>{"open" + rest, "open64" + rest, "openat" + rest, "__open_2" + rest}));
}

TEST_F(SimRun, ShippedDefaultConfigurationNeedsNoSetUp) {
    // No configuration is named, so the launcher has to find its own default. The state directory
    // is still given, which keeps the test apart from any state the user has.
    const Outcome outcome = run({VLCR_SIM_EXE, "--state-dir", state_dir, VLCR_SIM_PROBE, "devices", "init", "SIM0",
                                 "channels", "measure", "3", "init", "SIM1", "channels"});
    const auto lines = probe_lines(outcome);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "devices 0 SIM0 VLCR-SIM-4CH SIM1 VLCR-SIM-2CH");
    EXPECT_EQ(lines[2], "channels 0 4");
    // Channel 3 is the last of four. Only the leading digits are compared, since a float need not
    // print as exactly 4.7.
    EXPECT_TRUE(lines[3].starts_with("measure 0 4.7")) << lines[3];
    EXPECT_EQ(lines[5], "channels 0 2");
}

TEST_F(SimRun, ProblemsInTheConfigurationOrTheFaultsStopTheLauncher) {
    const Outcome fault = run(sim({"--fault", "SET_LEVEL explode", VLCR_SIM_PROBE}));
    // The launcher ends with 2 for a mistake in what it was given, before it starts the program. A
    // program that cannot be started gives 127 instead, the status shells use for a command not
    // found.
    EXPECT_EQ(fault.status, 2);
    EXPECT_NE(fault.err.find("cannot read 'explode'"), std::string::npos) << fault.err;

    const Outcome missing = run({VLCR_SIM_EXE, "--config", state_dir + "/none.conf", VLCR_SIM_PROBE});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read the configuration"), std::string::npos) << missing.err;

    const Outcome no_program = run(sim({"/no/such/program"}));
    EXPECT_EQ(no_program.status, 127);

    // With --check no program is run; the boards and the fault rules go to standard output,
    // including the rule written in T1's section of the configuration.
    const Outcome check = run(sim({"--check"}));
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("T1"), std::string::npos);
    EXPECT_NE(check.out.find("fault: SET_LEVEL result=LCR_E_DEVICE_BUSY call=3"), std::string::npos) << check.out;
}

TEST_F(SimRun, AFaultRuleThatCannotWorkIsRefusedWhereItWasWritten) {
    // A board whose own rule waits longer than a day, at line 7 of its file.
    const std::string config = state_dir + "/q.conf";
    {
        std::FILE* file = std::fopen(config.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("{\nDeviceName:String:Q1\nFileNode:String:/dev/vlcr-q1\nMinor:0\nDeviceType:1\n[Sim]\n"
                   "Fault:String:SET_LEVEL delay=99999999999\n}\n",
                   file);
        // Closing writes out the buffered text, so it has to happen before the launcher reads the
        // file.
        std::fclose(file);
    }
    // A command line and a piece its error output must contain. A message may stop early, as the
    // first does before the list of devices, so the rest of the wording can change freely.
    struct Case {
        std::vector<std::string> argv;
        std::string message;
    };
    const Case cases[] = {
        {.argv = sim({"--fault", "SET_LEVEL@NOPE ioctl", "--check"}),
         .message = "vlcr-sim: -f: fault rule 'SET_LEVEL@NOPE ioctl': no device NOPE is simulated (the devices: "},
        {.argv = sim({"-f", "OPEN timeout=86400001", "--check"}),
         .message = "vlcr-sim: -f: fault rule 'OPEN timeout=86400001': timeout=86400001 is more than a day"},
        // 2^64 - 1 ms once wrapped around to no delay at all.
        {.argv = [&] {
             auto argv = sim({"--check"});
             // Setting the variable through env in front of the command limits it to this one
             // process. Set in the test itself, the bad rule would also reach the other launches
             // and make them fail.
             argv.insert(argv.begin(), {"/usr/bin/env", "VLCR_SIM_FAULTS=GET_LEVEL delay=18446744073709551615"});
             return argv;
         }(),
         .message = "vlcr-sim: VLCR_SIM_FAULTS: fault rule 'GET_LEVEL delay=18446744073709551615': "
                    "delay=18446744073709551615 is more than a day (at most 86400000 ms)"},
        {.argv = {VLCR_SIM_EXE, "--state-dir", state_dir, "--config", config, "--check"},
         .message = "vlcr-sim: " + config + ":7: fault rule 'SET_LEVEL delay=99999999999' of device Q1: "},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.argv);
        // Rules are judged even under --check, so the mistake shows before any program has been
        // run with it.
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // Named once, by where it was written, not by the configuration of every rule.
        EXPECT_EQ(outcome.err.find("vlcr-sim: vlcr-sim"), std::string::npos) << outcome.err;
    }
    // A day itself is allowed.
    EXPECT_EQ(run(sim({"-f", "SET_LEVEL delay=86400000", "--check"})).status, 0);
}

} // namespace
} // namespace vlcr::sim::test
