// The recording's lines: what is written reads back the same, and what is
// not a whole, well-formed recording is refused with its line, except a
// cut last line, which is left out and named.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "recording.h"
#include "recording_words.h"
#include "wire/protocol.h"

namespace vlcr::sim {
namespace {

// The size comes from the request's layout, so the block passes the reader's check of length
// against code. A request without a layout must not be passed here.
Bytes block_of(const wire::Request& request, std::uint8_t fill) { return Bytes(request.layout->size, fill); }

std::vector<RecordedEvent> sample_events() {
    const auto& measure = wire::request_named("LCR_IOC_SINGLE_C_MEASURE");
    RecordedEvent config{.kind = RecordedKind::config_open, .seq = 0, .time_ns = 10, .pid = 40, .tid = 40,
                         .path = "/usr/local/etc/veltar_lcr.conf", .route = "fopen", .mode = "r"};
    // The thread differs from the process here (41 and 40), so a reader or writer that mixed the
    // two up would be caught.
    RecordedEvent refused{.kind = RecordedKind::node_open, .seq = 1, .time_ns = 20, .pid = 40, .tid = 41,
                          .path = "/dev/lcr7", .route = "__open_2", .flags = 2, .fd = -1, .ret = -1, .error = ENOENT};
    // The two blocks have different fills, 0 and 0xA5, so exchanging sent and answered would show.
    RecordedEvent request{.kind = RecordedKind::request, .seq = 2, .time_ns = 30, .pid = 40, .tid = 40,
                          .fd = 3, .node = "/dev/null", .code = measure.code(), .sent = block_of(measure, 0),
                          .answered = block_of(measure, 0xA5), .ret = -1, .error = ENOTTY, .duration_ns = 1234};
    // Carries no blocks and leaves the result fields at their defaults, which checks that a
    // request can be written and read back without them.
    RecordedEvent unknown{.kind = RecordedKind::request, .seq = 3, .time_ns = 35, .pid = 40, .tid = 40, .fd = 3,
                          .node = "/dev/null", .code = 0x5401};
    RecordedEvent close{.kind = RecordedKind::close, .seq = 4, .time_ns = 40, .pid = 40, .tid = 40, .fd = 3,
                        .node = "/dev/null"};
    return {config, refused, request, unknown, close};
}

RecordingHeader sample_header(std::optional<std::string> config, std::int64_t start_ns) {
    return {.library = "1.0.0", .architecture = "x86_64", .word_bits = 64, .started = "2026-12-24T04:50:01Z",
            .start_ns = start_ns, .config = std::move(config)};
}

std::string sample_recording() {
    // The configuration contains newlines. They have to be escaped in the header, or the header
    // would spread over several lines and the line numbers of the events would shift.
    std::string text = header_line(sample_header(std::string("{\nDeviceName:String:A\n}\n"), 99));
    for (const auto& e : sample_events()) text += event_line(e);
    return text;
}

TEST(Recording, EveryKindOfEventReadsBackAsWritten) {
    std::string error;
    const auto recording = read_recording(sample_recording(), error);
    ASSERT_TRUE(recording) << error;
    EXPECT_EQ(recording->header.config, "{\nDeviceName:String:A\n}\n");
    EXPECT_EQ(recording->header.start_ns, 99);
    EXPECT_EQ(recording->header.word_bits, 64);
    EXPECT_EQ(recording->header.started, "2026-12-24T04:50:01Z");
    // 0 means that no line was cut, which is unambiguous because lines are counted from 1.
    EXPECT_EQ(recording->truncated_line, 0u);
    const auto expected = sample_events();
    // ASSERT, since the loop indexes both lists by the expected size.
    ASSERT_EQ(recording->events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RecordedEvent& got = recording->events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.line, i + 2);
        // Through the words of the trace, every field that shows is compared at once.
        EXPECT_EQ(event_words(got), event_words(expected[i]));
        EXPECT_EQ(got.pid, expected[i].pid);
        EXPECT_EQ(got.tid, expected[i].tid);
        EXPECT_EQ(got.time_ns, expected[i].time_ns);
        EXPECT_EQ(got.sent, expected[i].sent);
        EXPECT_EQ(got.answered, expected[i].answered);
        EXPECT_EQ(got.error, expected[i].error);
        EXPECT_EQ(got.duration_ns, expected[i].duration_ns);
    }
}

TEST(Recording, ErrnoIsWrittenByNameSoItMeansTheSameOnAnotherArchitecture) {
    const std::string line = event_line(sample_events()[2]);
    EXPECT_NE(line.find(R"("errno":"ENOTTY")"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');
    // The first newline must also be the last character, so there can be no other in between.
    EXPECT_EQ(line.find('\n'), line.size() - 1); // one line, whatever the configuration holds
}

TEST(Recording, ACutLastLineIsLeftOutAndNamed) {
    const std::string whole = sample_recording();
    // Cut in the middle of the last line, as a run killed during its write leaves it.
    const std::string cut = whole.substr(0, whole.size() - 12);
    std::string error;
    const auto recording = read_recording(cut, error);
    ASSERT_TRUE(recording) << error;
    EXPECT_EQ(recording->truncated_line, 6u);
    EXPECT_EQ(recording->events.size(), 4u);
    // A last line that lost only its newline is whole.
    const auto newline_lost = read_recording(whole.substr(0, whole.size() - 1), error);
    ASSERT_TRUE(newline_lost) << error;
    EXPECT_EQ(newline_lost->events.size(), 5u);
    EXPECT_EQ(newline_lost->truncated_line, 0u);
}

struct BadCase {
    const char* what;
    std::string text;
    // Searched for within the message, so text around it may change without breaking the case.
    std::string error; // a part of the message
};

std::string header() { return header_line(sample_header(std::nullopt, 0)); }
// The same hex goes into both blocks, and the errors expected below name "sent". `extra` is placed
// straight after the last field, so it must begin with its own comma.
std::string request_line(const std::string& sent, const std::string& extra = "") {
    return R"({"event":"request","seq":0,"t_ns":1,"pid":2,"tid":2,"fd":3,"code":3221772801,"sent":")" + sent +
           R"(","answered":")" + sent + R"(","ret":0,"duration_ns":5)" + extra + "}\n";
}
// 32 hex digits are 16 bytes, the block size the reader expects for the code used in
// request_line().
const std::string pid_block(32, '0');
// `text` with its first `part` replaced.
std::string with(std::string text, const std::string& part, const std::string& replacement) {
    // `part` must occur in the text. If it does not, find() gives npos and replace() throws, so a
    // change in how lines are written fails the test instead of leaving the text unaltered.
    return text.replace(text.find(part), part.size(), replacement);
}

TEST(Recording, WhatIsNotAWellFormedRecordingIsRefusedWithItsLine) {
    const std::string newer = with(header(), R"("version":"1.0")", R"("version":"2.0")");
    // Most cases break one thing in an otherwise good recording. Thirty zeros and "zz" have the
    // right length, so only the digit check can refuse them. 99999999999 fits 64 bits but not the
    // field and is out of range, while the 23-digit number fits no integer type. The bad JSON line
    // is followed by a good one, so it cannot pass for a cut last line.
    const BadCase cases[] = {
        {"empty", "", "empty"},
        {"no header", request_line(pid_block), "line 1: this is not a recording"},
        {"newer major version", newer, "line 1: the recording is of format version 2.0, newer than this tool reads (1.x)"},
        {"a bad line in the middle", header() + "{\"event\":\n" + request_line(pid_block), "line 2: the line is not JSON"},
        {"odd hex", header() + request_line(pid_block + "0"), "line 2: \"sent\" has an odd number of hex digits"},
        {"not hex", header() + request_line(std::string(30, '0') + "zz"), "line 2: \"sent\" is not hex"},
        {"block of the wrong size", header() + request_line("0000"), "line 2: a block of 2 bytes for a request of 16"},
        {"a number too big for its field", header() + with(request_line(pid_block), "\"fd\":3", "\"fd\":99999999999"),
         "line 2: \"fd\" is out of range"},
        {"a number too big for any integer",
         header() + with(request_line(pid_block), "\"fd\":3", "\"fd\":99999999999999999999999"),
         "line 2: \"fd\" is not an integer"},
        {"negative time", header() + with(request_line(pid_block), "\"duration_ns\":5", "\"duration_ns\":-5"),
         "line 2: \"duration_ns\" is out of range"},
        {"a name that is not the code's", header() + request_line(pid_block, R"(,"request":"LCR_IOC_CLOSE")"),
         "line 2: \"request\" LCR_IOC_CLOSE is not the request of its code"},
        {"unknown errno", header() + request_line(pid_block, R"(,"errno":"EWHATEVER")"),
         "line 2: \"errno\" EWHATEVER is no errno of this system"},
        {"unknown event", header() + R"({"event":"dance","seq":0,"t_ns":1,"pid":2,"tid":2})" "\n",
         "line 2: \"event\" dance is no event"},
        {"a number as text", header() + R"({"event":"close","seq":"0","t_ns":1,"pid":2,"tid":2,"fd":3})" "\n",
         "line 2: \"seq\" is not an integer"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a message left by the one before cannot satisfy the check.
        std::string error;
        EXPECT_FALSE(read_recording(c.text, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Recording, ANewerMinorVersionReadsAndItsNewFieldsAreIgnored) {
    // The minor number goes from 0 to 7 and the request gains a field this reader does not know.
    // Only a higher major number, as in the table above, is grounds for refusal.
    const std::string text = with(header(), R"("version":"1.0")", R"("version":"1.7")") + request_line(pid_block, R"(,"colour":"green")");
    std::string error;
    const auto recording = read_recording(text, error);
    ASSERT_TRUE(recording) << error;
    EXPECT_EQ(recording->header.minor, 7);
    EXPECT_EQ(recording->events.size(), 1u);
}

} // namespace
} // namespace vlcr::sim
