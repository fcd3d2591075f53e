// libvlcr-sim.so, preloaded by vlcr-sim after the stand-in: at load it
// reads the configuration named by VLCR_SIM_CONFIG, serves it as the
// library's configuration file, puts a simulated board behind every
// FileNode, and records when VLCR_RECORD is set, else traces when
// VLCR_TRACE is.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "device_config.h"
#include "faults.h"
#include "shared_state.h"
#include "sim_driver.h"
#include "standin/standin.h"
#include "recorder.h"
#include "tracer.h"

#ifndef VLCR_SIM_DEFAULT_CONFIG
#error "VLCR_SIM_DEFAULT_CONFIG names the installed default configuration"
#endif

namespace {

__attribute__((constructor)) void start_simulator() {
    using namespace vlcr;
    const char* config_env = std::getenv("VLCR_SIM_CONFIG");
    const std::string config_path = config_env != nullptr && *config_env != '\0' ? config_env : VLCR_SIM_DEFAULT_CONFIG;
    const std::optional<std::string> file = standin::real::read_file(config_path);
    const bool found = file.has_value();
    const std::string text = file.value_or("");
    std::vector<std::string> problems;
    if (!found) problems.push_back("cannot read the configuration " + config_path);
    auto devices = sim::simulated_devices(text, problems);
    const char* faults_env = std::getenv("VLCR_SIM_FAULTS");
    auto faults = sim::parse_faults(faults_env != nullptr ? faults_env : "", problems, "VLCR_SIM_FAULTS");
    auto rules = sim::device_faults(devices, problems, config_path);
    rules.insert(rules.end(), faults.begin(), faults.end());
    sim::check_fault_devices(rules, devices, problems);
    // vlcr-sim refuses to start on these; a hand-made preload hears of them.
    for (const auto& problem : problems) std::fprintf(stderr, "vlcr-sim: %s\n", problem.c_str());

    if (found) standin::serve_config_file(config_path);
    auto driver = std::make_shared<sim::SimDriver>(std::move(devices), std::move(faults), sim::state_dir());
    for (const auto& node : driver->nodes()) standin::add_node(node, driver);
    if (!sim::record_from_environment(file)) sim::trace_from_environment();
}

} // namespace
