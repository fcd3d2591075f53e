// The declared devices of this station, as the library reads the one
// configuration file, and the reason a device did not open that the system
// can add to the library's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/configuration.h"

namespace vlcr::tool {

struct Station {
    std::string path;
    config::ConfigurationFile file;
    std::vector<config::Device> devices; // listed names, the first block of each, as LcrInit takes it

    const config::Device* find(const std::string& name) const;
};

// Reads the configuration the library reads.
Station read_station();

// For a failed LcrInit of `name`: what the system shows about its node, as
// " (/dev/lcr0: EACCES (Permission denied): ...)" for 10003 (the node does
// not open) or " (held by pid 4711 (app) of user bob)" for 20003; empty when
// it tells nothing more.
std::string open_failure_reason(const std::string& name, std::int64_t code);

} // namespace vlcr::tool
