// What vlcr-sim and vlcr-trace share: finding their libraries and the
// default configuration next to the running executable (build tree or
// installed tree), putting libraries in front of LD_PRELOAD, and handing
// over to the program.
#pragma once

#include <string>
#include <vector>

namespace vlcr::sim {

struct Installation {
    std::string standin_library; // libvlcr-standin.so
    std::string sim_library;     // libvlcr-sim.so
    std::string trace_library;   // libvlcr-trace.so
    std::string default_config;  // default.conf
};

// The files that belong to this executable.
Installation find_installation();

// The path of another program installed beside this one.
std::string sibling_program(const std::string& name);

// An absolute form of `path` (relative to the working directory).
std::string absolute_path(const std::string& path);

// LD_PRELOAD with `libraries` first, in this order, and whatever it held
// before after them.
void put_in_front_of_preload(const std::vector<std::string>& libraries);

// Whether LD_PRELOAD names a library of this file name ("libvlcr-sim.so").
bool preloaded(const std::string& file_name);

// Runs `argv[0]` (searched in PATH) with `argv`; returns only on failure,
// after saying why, with the exit status to use (126 or 127).
int run_program(const char* tool, char** argv);

} // namespace vlcr::sim
