// The matcher on a small recording written as data: which recorded answer a
// request takes in each mode, and what a miss names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay_match.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

struct Row {
    pid_t pid;
    const char* node;
    const char* request;
    std::vector<std::pair<const char*, std::uint64_t>> fields; // as sent, and answered the same
};

// A recording of these requests, one event each, from line 2.
Recording recording_of(const std::vector<Row>& rows) {
    Recording recording;
    for (const Row& row : rows) {
        const wire::Request& request = wire::request_named(row.request);
        RecordedEvent e{.line = recording.events.size() + 2, .pid = row.pid, .node = row.node, .code = request.code()};
        e.sent.assign(request.layout->size, 0);
        for (const auto& [name, value] : row.fields) wire::write_bits(e.sent, request.layout->field(name), value);
        e.answered = e.sent;
        recording.events.push_back(std::move(e));
    }
    return recording;
}

// The request as a process sends it.
struct Sent {
    IncomingRequest request;
    Bytes block;
};
Sent sent(pid_t pid, const char* node, const char* name, std::vector<std::pair<const char*, std::uint64_t>> fields) {
    const wire::Request& request = wire::request_named(name);
    Sent s{.request = {.pid = pid, .node = node, .code = request.code()}, .block = Bytes(request.layout->size, 0)};
    for (const auto& [field, value] : fields) wire::write_bits(s.block, request.layout->field(field), value);
    s.request.sent = s.block;
    return s;
}

// Two processes, each on a device of its own; the first also twice on /dev/a.
const std::vector<Row> two_processes = {
    {100, "/dev/a", "LCR_IOC_OPEN", {{"pid", 100}}},
    {200, "/dev/b", "LCR_IOC_OPEN", {{"pid", 200}}},
    {100, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 0}, {"value", 1}}},
    {200, "/dev/b", "LCR_IOC_SET_LEVEL", {{"ch_no", 1}, {"value", 3}}},
    {100, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 1}}},
};

// Each step: who sends what, and the line that answers (0: none).
struct Step {
    pid_t pid;
    const char* node;
    const char* request;
    std::vector<std::pair<const char*, std::uint64_t>> fields;
    std::size_t answer_line;
};

void run_steps(MatchMode mode, const std::vector<Step>& steps) {
    const Recording recording = recording_of(two_processes);
    Matcher matcher(recording, mode);
    std::vector<std::uint8_t> used(recording.events.size(), 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const Sent s = sent(step.pid, step.node, step.request, step.fields);
        const MatchOutcome outcome = matcher.match(s.request, used);
        const std::size_t line = outcome.answer ? recording.events[*outcome.answer].line : 0;
        EXPECT_EQ(line, step.answer_line) << "step " << i << ": " << step.request;
    }
}

TEST(ReplayMatch, RequestModeTakesAnyUnusedAnswerOfTheSameFieldsWhateverTheOrder) {
    run_steps(MatchMode::request,
              {
                  // The other process first, a new process id, channel 1 before channel 0.
                  {7, "/dev/b", "LCR_IOC_OPEN", {{"pid", 7}}, 3},
                  {8, "/dev/a", "LCR_IOC_OPEN", {{"pid", 8}}, 2},
                  {8, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 1}}, 6},
                  {8, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 0}, {"value", 1}}, 4},
                  // Asked once more than recorded; a value never recorded; the right request to the wrong node.
                  {8, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 0}, {"value", 1}}, 0},
                  {7, "/dev/b", "LCR_IOC_SET_LEVEL", {{"ch_no", 1}, {"value", 4}}, 0},
                  {7, "/dev/a", "LCR_IOC_SET_LEVEL", {{"ch_no", 1}, {"value", 3}}, 0},
                  {7, "/dev/b", "LCR_IOC_SET_LEVEL", {{"ch_no", 1}, {"value", 3}}, 5},
              });
}

TEST(ReplayMatch, StrictModeHoldsEachProcessToTheRecordedOrderOnEachDevice) {
    run_steps(MatchMode::strict,
              {
                  {8, "/dev/a", "LCR_IOC_OPEN", {{"pid", 8}}, 2},
                  // Out of order within the process: refused, and the recorded next stays next.
                  {8, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 1}}, 0},
                  {8, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 0}, {"value", 1}}, 4},
                  // Another process on another device, in between: order between processes is free.
                  {7, "/dev/b", "LCR_IOC_OPEN", {{"pid", 7}}, 3},
                  {8, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 1}}, 6},
                  // A third process finds no recorded process left to follow on /dev/a.
                  {9, "/dev/a", "LCR_IOC_OPEN", {{"pid", 9}}, 0},
                  {7, "/dev/b", "LCR_IOC_SET_LEVEL", {{"ch_no", 1}, {"value", 3}}, 5},
              });
}

TEST(ReplayMatch, AMissNamesTheNearestRecordedRequestAndTheFieldsApart) {
    const Recording recording = recording_of(two_processes);
    std::vector<std::uint8_t> used(recording.events.size(), 0);
    Matcher matcher(recording, MatchMode::request);

    const Sent other_value = sent(1, "/dev/a", "LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 2}});
    MatchOutcome outcome = matcher.match(other_value.request, used);
    ASSERT_TRUE(outcome.nearest);
    EXPECT_EQ(recording.events[*outcome.nearest].line, 6u); // channel 1, not channel 0
    EXPECT_FALSE(outcome.nearest_used);
    ASSERT_EQ(outcome.differences.size(), 1u);
    EXPECT_EQ(outcome.differences[0].field, "value");
    EXPECT_EQ(outcome.differences[0].came, "2");
    EXPECT_EQ(outcome.differences[0].recorded, "1");

    const Sent other_request = sent(1, "/dev/b", "LCR_IOC_GET_LEVEL", {{"ch_no", 1}});
    outcome = matcher.match(other_request.request, used);
    ASSERT_TRUE(outcome.nearest);
    ASSERT_EQ(outcome.differences.size(), 1u);
    EXPECT_EQ(outcome.differences[0].field, "request");
    EXPECT_EQ(outcome.differences[0].came, "LCR_IOC_GET_LEVEL");

    const Sent nowhere = sent(1, "/dev/c", "LCR_IOC_OPEN", {{"pid", 1}});
    EXPECT_FALSE(matcher.match(nowhere.request, used).nearest);
}

TEST(ReplayMatch, TheAnswerIsTheRecordedBlockWithTheCallersProcessId) {
    Recording recording = recording_of({{100, "/dev/a", "LCR_IOC_OPEN", {{"pid", 100}}}});
    const auto& layout = *wire::request_named("LCR_IOC_OPEN").layout;
    wire::write_bits(recording.events[0].answered, layout.field("result"), 20102);
    Sent s = sent(8, "/dev/a", "LCR_IOC_OPEN", {{"pid", 8}});
    answer_block(recording.events[0], s.block);
    EXPECT_EQ(wire::read_number(s.block, layout.field("pid")), 8);
    EXPECT_EQ(wire::read_number(s.block, layout.field("result")), 20102);
}

} // namespace
} // namespace vlcr::sim
