// What the binding tests ask of the simulator beyond the library: whether another process can open
// a device now (the simulated board is held by one process at a time), and the requests the trace
// shows for this process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace cpp_binding {

// LcrInit's result code in a fresh process: 0 when the device is free, LCR_E_OTHER_PROCESS when
// this process still holds it.
inline std::int64_t open_in_other_process(const std::string& name) {
  const std::string command = std::string(VLCR_OPEN_PROBE) + " " + name;
  FILE* probe = popen(command.c_str(), "r");
  if (probe == nullptr) return -1000;
  long long code = -1000;
  if (std::fscanf(probe, "%lld", &code) != 1) code = -1000;
  pclose(probe);
  return code;
}

// How many trace lines of this process name `request` (e.g. "LCR_IOC_OPEN").
inline int traced_requests(const std::string& request) {
  const char* path = std::getenv("VLCR_TRACE");
  if (path == nullptr) return -1;
  std::ifstream trace(path);
  const std::string mine = "[" + std::to_string(getpid()) + "] ";
  const std::string word = " " + request + " ";
  int count = 0;
  for (std::string line; std::getline(trace, line);)
    if (line.rfind(mine, 0) == 0 && line.find(word) != std::string::npos) ++count;
  return count;
}

}  // namespace cpp_binding
