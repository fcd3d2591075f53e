// vlcr-sim: runs a program against simulated boards. It checks the
// configuration and the fault rules, sets the environment that names them
// and the runtime directory, preloads the stand-in with the board model,
// and executes the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "device_config.h"
#include "faults.h"
#include "launch.h"
#include "replay_run.h"
#include "shared_state.h"

namespace {

using namespace vlcr::sim;

constexpr const char* usage = R"(usage: vlcr-sim [OPTIONS] [--] PROGRAM [ARGS...]
       vlcr-sim [OPTIONS] --check | --reset
       vlcr-sim --replay FILE [REPLAY OPTIONS] [--] PROGRAM [ARGS...]

Runs PROGRAM with the boards of a configuration file simulated: the library
reads that file as its configuration, and every FileNode in it is a board.

  -c, --config FILE      the configuration (default: $VLCR_SIM_CONFIG, else
                         the shipped default.conf)
  -s, --state-dir DIR    where the boards keep their state between programs
                         (default: $VLCR_SIM_STATE_DIR, else
                         $XDG_RUNTIME_DIR/vlcr-sim, else /tmp/vlcr-sim-$UID)
  -f, --fault RULE       inject a fault, e.g. "SET_LEVEL result=20102 call=2"
                         (repeatable; added to $VLCR_SIM_FAULTS)
  -t, --trace[=FILE]     write every request in words to FILE (default: stderr)
      --reset            put every board back to its defaults first
      --check            check the configuration and the faults, list the
                         simulated boards, and exit
  -h, --help             show this text
  -V, --version          show the version (and the library's)

Replay: no board model; every request is answered from a recording made
with `vlcr-trace --record` (see docs/recording.md).
      --replay FILE      answer from the recording FILE; its configuration
                         is served unless -c names another
      --match MODE       strict: each process's requests to each device in
                         the recorded order; request (the default): each
                         request takes the next unused answer recorded for
                         the same node, request and fields
      --allow-unused     accept recorded requests that nothing asked for
      --timing           take as long as each recorded request took
A request that matches nothing fails (ioctl -1, EPROTO) and is reported.
Exit status: the program's; 3 when a request matched nothing; 4 when
recorded requests were left unused (without --allow-unused).
)";

// Filled by parse_options and completed by main, which replaces an empty config or state_dir with
// a default and makes both absolute.
struct Options {
    std::string config;
    std::string state_dir;
    std::vector<std::string> faults;
    // Unset means VLCR_TRACE is left alone. A value, even an empty one, goes through prepare_trace
    // before it reaches the environment.
    std::optional<std::string> trace;
    bool trace_option = false; // --trace given: a fresh trace for this run
    bool reset = false;
    bool check = false;
    std::optional<ReplayOptions> replay;
    int program = 0; // index of PROGRAM in argv; 0 for none
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vlcr-sim: %s\n", message.c_str());
    std::exit(2);
}

// The environment is read first, so an option on the command line overrides it. Conflicts between
// options are judged only after the loop, when the whole set is known.
Options parse_options(int argc, char** argv) {
    Options options;
    if (const char* env = std::getenv("VLCR_SIM_CONFIG"); env != nullptr) options.config = env;
    if (const char* env = std::getenv("VLCR_TRACE"); env != nullptr) options.trace = env;
    OptionReader reader("vlcr-sim", argc, argv);
    // Collects the replay options even before --replay is seen. Only --replay itself engages
    // options.replay, so a stray --timing can be told apart after the loop.
    ReplayOptions replay;
    bool config_option = false;
    while (reader.next()) {
        const std::string_view arg = reader.arg();
        std::string value;
        if (arg == "-V" || arg == "--version") print_version("vlcr-sim");
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (reader.value("-c", "--config", value)) {
            options.config = value;
            config_option = true;
        } else if (reader.value("-s", "--state-dir", value)) {
            options.state_dir = value;
        } else if (reader.value("-f", "--fault", value)) {
            options.faults.push_back(value);
        } else if (arg == "-t" || arg == "--trace") {
            // A destination can only be attached with "=". In "-t out.txt prog" the word out.txt
            // has no leading dash, so the reader stops there and takes it as PROGRAM.
            options.trace = "-";
            options.trace_option = true;
        } else if (arg.starts_with("--trace=")) {
            options.trace = std::string(arg.substr(8));
            options.trace_option = true;
        } else if (arg == "--reset") {
            options.reset = true;
        } else if (arg == "--check") {
            options.check = true;
        } else if (reader.value("--replay", "--replay", value)) {
            replay.recording = value;
            options.replay = replay;
        } else if (reader.value("--match", "--match", value)) {
            const auto mode = match_mode_named(value);
            if (!mode) fail("--match is strict or request, not " + value);
            replay.mode = *mode;
        } else if (arg == "--allow-unused") {
            replay.allow_unused = true;
        } else if (arg == "--timing") {
            replay.timing = true;
        } else {
            reader.unknown();
        }
    }
    // An index equal to argc means that the words ran out, which leaves program at 0. As argv[0]
    // is the tool's own name, 0 cannot be a real PROGRAM.
    if (reader.program() < argc) options.program = reader.program();
    if (options.replay) {
        // The options of a replay may come in any order around --replay.
        replay.recording = options.replay->recording;
        // Only -c counts here. A configuration from VLCR_SIM_CONFIG also sits in options.config,
        // but it must not displace the one that belongs to the recording.
        if (config_option) replay.config = options.config;
        options.replay = replay;
        if (options.check || options.reset || !options.faults.empty())
            fail("--replay answers from the recording: no --check, --reset or --fault");
        if (options.program == 0) fail("no program to replay (see vlcr-sim --help)");
    } else if (replay.mode != MatchMode::request || replay.allow_unused || replay.timing) {
        fail("--match, --allow-unused and --timing go with --replay");
    }
    if (options.program == 0 && !options.check && !options.reset) fail("no program to run (see vlcr-sim --help)");
    return options;
}

// The configuration as the library will read it, refused when the library
// could not read it as a file.
vlcr::config::Configuration read_configuration(const std::string& path) {
    auto file = vlcr::config::read_configuration_file(path);
    // The problem text continues the sentence after "it", and the value is moved out only once
    // read has proved true.
    if (!file.read) fail("cannot read the configuration " + path + ": it " + file.problem);
    return std::move(file.value);
}

} // namespace

// A replay leaves early, before any state directory, board or fault rule is looked at. Otherwise
// the order is: resolve the paths, validate everything, list for --check, clear for --reset, set
// the environment, start the program. The environment has to be complete before run_program,
// because a successful exec does not come back here.
int main(int argc, char** argv) {
    const Installation installation = find_installation();
    Options options = parse_options(argc, argv);
    if (options.replay) {
        if (options.trace)
            ::setenv("VLCR_TRACE", prepare_trace("vlcr-sim", *options.trace, options.trace_option).c_str(), 1);
        return run_replay(*options.replay, installation.standin_library, installation.replay_library,
                          argv + options.program);
    }
    if (options.config.empty()) options.config = installation.default_config;
    // The program inherits both paths through the environment and may change its working
    // directory, so a relative path could name different files in different processes.
    options.config = absolute_path(options.config);
    if (options.state_dir.empty()) options.state_dir = state_dir();
    options.state_dir = absolute_path(options.state_dir);

    // Everything that is wrong is said now, not by each program later.
    std::vector<std::string> problems;
    const auto devices = simulated_devices(read_configuration(options.config), problems);
    // Each fault rule is judged where it was written, so that a problem names it.
    std::vector<std::string> fault_problems;
    // Copied into a string because the -f rules are appended to it and the setenv below may
    // replace the variable's storage.
    std::string faults = std::getenv("VLCR_SIM_FAULTS") != nullptr ? std::getenv("VLCR_SIM_FAULTS") : "";
    auto env_rules = parse_faults(faults, fault_problems, "VLCR_SIM_FAULTS");
    for (const auto& rule : options.faults) {
        for (auto& parsed : parse_faults(rule, fault_problems, "-f")) env_rules.push_back(std::move(parsed));
        // Keeps the text in step with env_rules: with VLCR_SIM_FAULTS=A and "-f B -f C" it becomes
        // A;B;C, and with the variable unset it is B;C.
        faults += (faults.empty() ? "" : ";") + rule;
    }
    // The configuration's own rules join this list only to be checked against the devices. They
    // stay out of the faults text, since each simulated device adds its own rules and would
    // otherwise have them twice.
    auto rules = device_faults(devices, fault_problems, options.config);
    rules.insert(rules.end(), env_rules.begin(), env_rules.end());
    check_fault_devices(rules, devices, fault_problems);
    for (const auto& problem : problems) std::fprintf(stderr, "vlcr-sim: %s: %s\n", options.config.c_str(), problem.c_str());
    for (const auto& problem : fault_problems) std::fprintf(stderr, "vlcr-sim: %s\n", problem.c_str());
    // By now each problem found has been printed, not just the first. Returning before --reset
    // means that a faulty configuration clears no board's state.
    if (!problems.empty() || !fault_problems.empty()) return 2;
    if (devices.empty()) std::fprintf(stderr, "vlcr-sim: %s declares no device\n", options.config.c_str());

    if (options.check) {
        std::printf("configuration %s\nstate in %s\n", options.config.c_str(), options.state_dir.c_str());
        for (const auto& device : devices) {
            std::printf("%-12s %-24s %2u channels  %s\n", device.name.c_str(), device.node.c_str(),
                        unsigned{device.channels}, device.kind.c_str());
            for (const auto& fault : device.faults) std::printf("    fault: %s\n", fault.rule.c_str());
        }
        // These are the rules of VLCR_SIM_FAULTS followed by those of -f; the configuration's
        // rules were listed under their devices.
        for (const auto& rule : env_rules) std::printf("fault: %s\n", rule.text.c_str());
    }
    if (options.reset) {
        // The state files live in this directory, so it is prepared before the loop touches the
        // first of them.
        if (const int error = prepare_state_dir(options.state_dir); error != 0)
            fail("cannot use " + options.state_dir + ": " + std::strerror(error));
        for (const auto& device : devices) {
            StateFile state(state_file(options.state_dir, device.node));
            // A zeroed record fits no board, so the next request starts from the defaults.
            if (const int error = state.update([](BoardState& s) { std::memset(static_cast<void*>(&s), 0, sizeof s); });
                error != 0)
                fail("cannot reset " + state.path() + ": " + std::strerror(error));
        }
    }
    // With --check or --reset alone the work ends here. When a PROGRAM is given, --reset has
    // cleared the boards and the run goes on with them.
    if (options.program == 0) return 0;

    ::setenv("VLCR_SIM_CONFIG", options.config.c_str(), 1);
    ::setenv("VLCR_SIM_STATE_DIR", options.state_dir.c_str(), 1);
    // Unset rather than set to an empty string, so the variable exists only when there are rules.
    if (faults.empty()) ::unsetenv("VLCR_SIM_FAULTS");
    else ::setenv("VLCR_SIM_FAULTS", faults.c_str(), 1);
    // One trace per run. A trace named by VLCR_TRACE may be a run's already: kept.
    if (options.trace)
        ::setenv("VLCR_TRACE", prepare_trace("vlcr-sim", *options.trace, options.trace_option).c_str(), 1);
    // Under another vlcr-sim the library is already in the inherited LD_PRELOAD, and adding the
    // pair again would list it twice.
    if (!preloaded("libvlcr-sim.so")) put_in_front_of_preload({installation.standin_library, installation.sim_library});
    // The tail of argv still ends in argv's null pointer, as exec needs. A successful start
    // replaces this process, so the program's exit status is the one the caller sees; a value
    // returned here means that it did not start.
    return run_program("vlcr-sim", argv + options.program);
}
