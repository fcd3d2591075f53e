// The tracer: an observer of the stand-in that writes every configuration
// open, node open, request and close as one line of words, to stderr or to
// a file shared by all processes of a run (appended, one write per line).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "standin/standin.h"

namespace vlcr::sim {

class Tracer : public standin::Observer {
public:
    // `destination`: a file path, or "-" (also "" and "stderr") for stderr.
    explicit Tracer(std::string destination);
    ~Tracer() override;

    void after(const standin::Event& event) override;
    // The line for an event, without its newline.
    std::string line_for(const standin::Event& event);

private:
    void write_line(const std::string& line);

    std::string destination_;
    int fd_ = -1;
    bool unopened_ = false; // the file did not open (said once, at the start)
    bool failed_ = false;   // a line was lost, and that was said
    std::mutex mutex_;
    std::map<int, std::string> nodes_; // descriptor -> node path, from the opens seen
};

// Installs a tracer when VLCR_TRACE is set; true if it did.
bool trace_from_environment();

} // namespace vlcr::sim
