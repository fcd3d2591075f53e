// libvlcr-trace.so, preloaded by vlcr-trace after the stand-in: the real
// configuration file (or the one VLCR_TRACE_CONFIG names) and the real
// driver behind every FileNode it names, each request written in words to
// VLCR_TRACE (stderr by default), or recorded in VLCR_RECORD.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/limits.h"
#include "recorder.h"
#include "standin/standin.h"
#include "tracer.h"

namespace {

__attribute__((constructor)) void start_tracer() {
    using namespace vlcr;
    const char* other = std::getenv("VLCR_TRACE_CONFIG");
    std::optional<std::string> text;
    if (other != nullptr && *other != '\0') {
        text = standin::real::read_file(other);
        if (text) standin::serve_config_file(other);
        else std::fprintf(stderr, "vlcr-trace: cannot read the configuration %s\n", other);
    } else {
        standin::serve_config_real();
        text = standin::real::read_file(config::config_path);
    }
    auto driver = std::make_shared<standin::PassThroughDriver>();
    for (const auto& node : standin::file_nodes_in(text.value_or(""))) standin::add_node(node, driver);
    if (sim::record_from_environment(text)) return;
    const char* destination = std::getenv("VLCR_TRACE");
    standin::set_observer(std::make_shared<sim::Tracer>(destination != nullptr ? destination : "-"));
}

} // namespace
