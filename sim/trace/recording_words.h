// A recording's lines in the tracer's words, for vlcr-trace --decode and the
// replay's reports.
#pragma once

#include <string>

#include "recording.h"

namespace vlcr::sim {

// The event as the tracer writes it, without the process in front:
// "/dev/lcr0 LCR_IOC_SET_FREQUENCY ch_no=0 value=1 -> result=0 LCR_OK (0.004 ms)".
std::string event_words(const RecordedEvent& event);

// "[4242] ..." or "[4242/4243] ..." when another thread than the process's first.
std::string process_words(const RecordedEvent& event);

// The header in a few lines, each ending in a newline.
std::string header_words(const RecordingHeader& header);

} // namespace vlcr::sim
