// libFuzzer target for the recording reader: any bytes are read as a
// recording (bad JSON, wrong hex, huge numbers, newer versions, cut lines),
// and whatever reads must write back to lines that read the same again, so
// the writer and the reader cannot come to disagree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "recording.h"

namespace {

void fail(const std::string& what) {
    std::fprintf(stderr, "recording reader invariant broken: %s\n", what.c_str());
    std::abort();
}

std::string written(const vlcr::sim::Recording& recording) {
    std::string text = vlcr::sim::header_line(recording.header);
    for (const auto& e : recording.events) text += vlcr::sim::event_line(e);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto recording = vlcr::sim::read_recording(text, error);
    if (!recording) {
        if (error.empty()) fail("refused without a reason");
        return 0;
    }
    if (!error.empty()) fail("read, yet with an error: " + error);
    std::size_t line = 1;
    for (const auto& e : recording->events) {
        if (e.line <= line) fail("lines out of order");
        line = e.line;
        const vlcr::wire::Request* request = e.request();
        if (!e.sent.empty() && (request == nullptr || e.sent.size() != request->layout->size))
            fail("a block not of its request's size");
    }
    if (recording->truncated_line != 0 && recording->truncated_line <= line) fail("cut line before a read one");

    const std::string again = written(*recording);
    std::string second_error;
    const auto reread = vlcr::sim::read_recording(again, second_error);
    if (!reread) fail("what was read does not read once written: " + second_error);
    if (reread->truncated_line != 0 || reread->events.size() != recording->events.size())
        fail("written lines read as other lines");
    if (written(*reread) != again) fail("written twice, two texts");
    return 0;
}
