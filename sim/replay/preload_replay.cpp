// libvlcr-replay.so, preloaded by vlcr-sim --replay after the stand-in: at
// load it reads the header of the recording named by VLCR_REPLAY, serves the
// recorded configuration (or the one VLCR_REPLAY_CONFIG names), and puts the
// recording behind every node of that configuration and every node the
// recording reached (VLCR_REPLAY_NODES). No board model.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "recorder.h"
#include "recording.h"
#include "replay_driver.h"
#include "standin/standin.h"
#include "tracer.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

__attribute__((constructor)) void start_replay() {
    using namespace vlcr;
    const std::string path = environment(sim::replay_variable);
    // The header only: the events are read when the program first reaches a node.
    std::string error;
    const auto header = sim::read_recording_header(path, error);
    if (!header) {
        // vlcr-sim checked it before it started the program; a hand-made preload hears of it.
        std::fprintf(stderr, "vlcr-sim: %s\n", error.c_str());
        return;
    }
    std::optional<std::string> config = header->config;
    if (const std::string other = environment(sim::replay_config_variable); !other.empty()) {
        config = standin::real::read_file(other);
        if (config) standin::serve_config_file(other);
        else std::fprintf(stderr, "vlcr-sim: cannot read the configuration %s\n", other.c_str());
    } else if (config) {
        standin::serve_config_text(*config);
    } else {
        standin::serve_config_missing();
    }
    const auto mode = sim::match_mode_named(environment(sim::replay_match_variable));
    auto driver = std::make_shared<sim::ReplayDriver>(
        path, sim::ReplaySetup{.mode = mode.value_or(sim::MatchMode::request),
                               .timing = environment(sim::replay_timing_variable) == "1",
                               .dir = environment(sim::replay_dir_variable)});
    // The configuration's nodes, and those vlcr-sim found in the recording.
    std::vector<std::string> nodes = standin::file_nodes_in(config.value_or(""));
    std::istringstream recorded(environment(sim::replay_nodes_variable));
    for (std::string node; std::getline(recorded, node);)
        if (!node.empty() && std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    for (const auto& node : nodes) standin::add_node(node, driver);
    // A replay can itself be recorded or traced.
    if (!sim::record_from_environment(config)) sim::trace_from_environment();
}

} // namespace
