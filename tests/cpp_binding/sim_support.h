// What the binding tests ask of the simulator beyond the library: whether another process can open
// a device now (the simulated board is held by one process at a time), and the requests the trace
// shows for this process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// The trace lines of process `pid` (this one by default) that name `request` (e.g. "LCR_IOC_OPEN").
inline std::vector<std::string> traced_lines(const std::string& request, pid_t pid = getpid()) {
  std::vector<std::string> lines;
  const char* path = std::getenv("VLCR_TRACE");
  if (path == nullptr) return lines;
  std::ifstream trace(path);
  const std::string mine = "[" + std::to_string(pid) + "] ";
  const std::string word = " " + request + " ";
  for (std::string line; std::getline(trace, line);)
    if (line.rfind(mine, 0) == 0 && line.find(word) != std::string::npos) lines.push_back(line);
  return lines;
}

// How many trace lines of this process name `request`; -1 when there is no trace.
inline int traced_requests(const std::string& request) {
  if (std::getenv("VLCR_TRACE") == nullptr) return -1;
  return static_cast<int>(traced_lines(request).size());
}

// The number after " FIELD=" in the last traced `request` of this process, if one was sent.
inline std::optional<long long> last_traced_field(const std::string& request, const std::string& field) {
  const std::vector<std::string> lines = traced_lines(request);
  if (lines.empty()) return std::nullopt;
  const std::string key = " " + field + "=";
  const std::size_t at = lines.back().find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(lines.back().substr(at + key.size()));
}

}  // namespace cpp_binding
