// libvlcr-trace.so, preloaded by vlcr-trace after the stand-in: the real
// configuration file and the real driver behind every FileNode it names,
// each request written in words to VLCR_TRACE (stderr by default).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/limits.h"
#include "standin/standin.h"
#include "tracer.h"

namespace {

__attribute__((constructor)) void start_tracer() {
    using namespace vlcr;
    standin::serve_config_real();
    const std::string text = standin::real::read_file(config::config_path).value_or("");
    auto driver = std::make_shared<standin::PassThroughDriver>();
    for (const auto& node : standin::file_nodes_in(text)) standin::add_node(node, driver);
    const char* destination = std::getenv("VLCR_TRACE");
    standin::set_observer(std::make_shared<sim::Tracer>(destination != nullptr ? destination : "-"));
}

} // namespace
