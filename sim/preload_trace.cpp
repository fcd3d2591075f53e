// libvlcr-trace.so, preloaded by vlcr-trace after the stand-in: the real
// configuration file and the real driver behind every FileNode it names,
// each request written in words to VLCR_TRACE (stderr by default).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin/standin.h"
#include "tracer.h"

namespace {

__attribute__((constructor)) void start_tracer() {
    using namespace vlcr;
    standin::serve_config_real();
    std::string text;
    if (std::FILE* file = standin::real::fopen(std::string(standin::config_path).c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
    }
    auto driver = std::make_shared<standin::PassThroughDriver>();
    for (const auto& node : standin::file_nodes_in(text)) standin::add_node(node, driver);
    const char* destination = std::getenv("VLCR_TRACE");
    standin::set_observer(std::make_shared<sim::Tracer>(destination != nullptr ? destination : "-"));
}

} // namespace
