// Opening and closing devices through the stand-in: reference counting, what
// LcrInit leaves in the caller's id after each kind of failure, the pid block,
// closing when the driver complains, the opening limit, and the order of
// checks that every device function runs before it sends a request.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin_fixture.h"
#include "vlcr.h"

namespace {

using vlcr::test::DeviceEntry;
using vlcr::test::Event;
using vlcr::test::EventKind;
using vlcr::test::StandinTest;
using vlcr::test::When;

// A value the library never writes into an id, to see whether it wrote one.
constexpr std::int16_t untouched = 1234;

// Drives the library's entry points against a record of events, so that a test checks both the
// returned code and what reached the driver. A test serves a configuration, opens devices with
// LcrInit, and compares the recorded node openings, requests and closes with what it expects. Two
// parameterised suites build on this fixture and run tables of cases, one for the ways LcrInit
// fails and one for the order of checks in a device call. An id is 10 plus the place of the
// device's block in the configuration, so the literal ids below depend on the order in which
// devices are declared.
class Opening : public StandinTest {
protected:
    // The pid block as the library must send it: the process id, then zero
    // in the reserved bytes and in `result`.
    static void expect_pid_block(const Event& request) {
        // The size is asserted first because the loop below reads bytes 4 to 15. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(request.sent.size(), 16u);
        EXPECT_EQ(request.sent_field("pid"), ::getpid());
        for (std::size_t i = 4; i < 16; ++i) EXPECT_EQ(request.sent[i], 0) << "byte " << i;
    }
    // Uses EXPECT because ASSERT needs a function that returns void. After a failed opening the id
    // still comes back, as 1234 if LcrInit did not write it, so it cannot be mistaken for a real
    // one.
    static std::int16_t open_ok(const char* name) {
        std::int16_t id = untouched;
        EXPECT_EQ(LcrInit(name, &id), LCR_OK) << name;
        return id;
    }
};

TEST_F(Opening, OpeningsAreCountedAndOnlyTheFirstAndLastReachTheDriver) {
    config_with_devices({"DEV0"});
    EXPECT_EQ(open_ok("DEV0"), 10);
    EXPECT_EQ(open_ok("DEV0"), 10);
    // Both calls gave id 10, yet one node opening and one request are on record: the second call
    // only raised the count to 2.
    EXPECT_EQ(count(EventKind::node_open), 1u) << record_text();
    EXPECT_EQ(count_requests(LCR_IOC_OPEN), 1u);

    EXPECT_EQ(LcrExit(10), LCR_OK);
    // The one request on record is still the open request. This LcrExit took the count from 2 to
    // 1.
    EXPECT_EQ(requests().size(), 1u) << "the first LcrExit sends nothing\n" << record_text();
    EXPECT_EQ(count(EventKind::close), 0u);

    EXPECT_EQ(LcrExit(10), LCR_OK);
    EXPECT_EQ(LcrExit(10), LCR_E_INVALID_ID);

    // One descriptor carries the whole life of the device, in this order.
    const auto all = events();
    // The five events are the configuration read, the node opening, the open request, the close
    // request and the close. The size is asserted because the checks below index up to 4.
    ASSERT_EQ(all.size(), 5u) << record_text();
    EXPECT_EQ(all[0].kind, EventKind::config_open);
    const Event& node_open = all[1];
    ASSERT_EQ(node_open.kind, EventKind::node_open);
    EXPECT_EQ(node_open.path, fake_node(0));
    EXPECT_EQ(node_open.flags, O_RDONLY) << "read-only and no other flag";
    ASSERT_GE(node_open.fd, 0);
    // Entries 2 and 3 are the open and the close request. Both must travel on the descriptor that
    // the node opening returned, and both carry the same pid block.
    for (std::size_t i : {2u, 3u}) {
        ASSERT_EQ(all[i].kind, EventKind::request);
        EXPECT_EQ(all[i].fd, node_open.fd);
        expect_pid_block(all[i]);
    }
    EXPECT_EQ(all[2].code, LCR_IOC_OPEN);
    EXPECT_EQ(all[3].code, LCR_IOC_CLOSE);
    EXPECT_EQ(all[4].kind, EventKind::close);
    EXPECT_EQ(all[4].fd, node_open.fd);
}

TEST_F(Opening, ReopeningGivesTheSameIdAndAFreshOpenRequest) {
    config_with_devices({"DEV0", "DEV1"});
    // DEV1 is opened before DEV0 and still gets 11, which shows that ids come from the place in
    // the configuration and not from the order of opening.
    EXPECT_EQ(open_ok("DEV1"), 11);
    EXPECT_EQ(open_ok("DEV0"), 10);
    EXPECT_EQ(LcrExit(11), LCR_OK);
    EXPECT_EQ(open_ok("DEV1"), 11);
    // The three open requests are DEV1, DEV0 and DEV1 again. Only DEV1 was closed in between,
    // hence the single close request.
    EXPECT_EQ(count_requests(LCR_IOC_OPEN), 3u);
    EXPECT_EQ(count_requests(LCR_IOC_CLOSE), 1u);
    const auto opens = events_of(EventKind::node_open);
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].path, fake_node(1));
    EXPECT_EQ(opens[1].path, fake_node(0));
    EXPECT_EQ(opens[2].path, fake_node(1));
    EXPECT_EQ(count(EventKind::config_open), 1u) << "the file is read once per process";
}

// ---- LcrInit's failures ----------------------------------------------------

// Devices for the failure table: one servable device, then one block for
// each way a declared name can still not be opened. Every node is
// registered, so an opening that should not happen would succeed.
void serve_failure_config() {
    // Each block after the first departs from a servable one in a single value, so a refusal can
    // be put down to that value. DEV0 has to stay first, since the test expects id 10 for it.
    StandinTest::config_with({
        {.name = "DEV0", .file_node = StandinTest::fake_node(0), .minor = 0},
        {.name = "TYPE2", .file_node = StandinTest::fake_node(1), .minor = 1, .device_type = 2},
        {.name = "NOTYPE", .file_node = StandinTest::fake_node(2), .minor = 2, .device_type = -1},
        {.name = "NOMINOR", .file_node = StandinTest::fake_node(3), .minor = -1},
        {.name = "NONODE", .file_node = "", .minor = 4},
        {.name = "", .file_node = StandinTest::fake_node(5), .minor = 5},
    });
}

// One row of the failure table. A row names only what differs from a plain LcrInit("DEV0") with a
// valid id pointer. The rows use designated initialisers, which must follow the declaration order,
// so moving a field here means reordering the rows as well.
struct InitFailure {
    const char* label;
    std::function<void()> arrange = nullptr; // after the configuration is served
    const char* name = "DEV0";               // null: a null DeviceName
    bool null_id = false;
    // Needs 64 bits: the row DriverRefusesWideCode expects 0x123456789, which does not fit in 32.
    std::int64_t result;
    bool writes_minus_one = false; // otherwise the id is left as it was
    std::size_t node_opens = 0;    // attempts, failed ones included
    std::size_t open_requests = 0;
    bool retry_opens = true; // a later LcrInit("DEV0") opens the device afresh
};

// GoogleTest prints a failing parameter through this operator; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const InitFailure& c) { return os << c.label; }

class InitFails : public Opening, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(InitFails, LeavesTheIdAndTheDeviceAsDocumented) {
    const InitFailure& c = GetParam();
    serve_failure_config();
    // Runs before the first LcrInit, so an arranged fault meets that call, and a row can also
    // replace the configuration just served, as NoConfigurationFile does.
    if (c.arrange) c.arrange();

    std::int16_t id = untouched;
    EXPECT_EQ(LcrInit(c.name, c.null_id ? nullptr : &id), c.result);
    // The rows that leave the id at 1234 are the null name, the null id pointer and the two device
    // type refusals. In the other rows LcrInit stores -1.
    EXPECT_EQ(id, c.writes_minus_one ? -1 : untouched);
    EXPECT_EQ(count(EventKind::config_open), 1u) << "the table is built whatever the arguments";
    EXPECT_EQ(count(EventKind::node_open), c.node_opens) << record_text();
    EXPECT_EQ(count_requests(LCR_IOC_OPEN), c.open_requests) << record_text();
    // A descriptor that was opened is closed again; nothing else is sent.
    std::size_t opened = 0;
    // A failed node opening is on record too, with a negative fd, and has nothing to close.
    // NodeDoesNotOpen therefore has one opening, `opened` at 0 and no close.
    for (const auto& e : events_of(EventKind::node_open)) opened += e.fd >= 0 ? 1 : 0;
    EXPECT_EQ(count(EventKind::close), opened) << record_text();
    // Open requests are the only ones allowed, so a refused opening gives up its descriptor
    // without sending LCR_IOC_CLOSE.
    EXPECT_EQ(requests().size(), c.open_requests);
    EXPECT_EQ(open_node_count(), 0u);
    EXPECT_EQ(LcrExit(10), LCR_E_INVALID_ID) << "DEV0 stays closed";

    // The table is built once per process. After a missing file DEV0 stays unknown, and a second
    // LcrInit could not succeed.
    if (!c.retry_opens) return;
    // The counts below must cover the retry alone. Nothing disarms the fault here, so the retry
    // also relies on an arranged failure applying to one call only.
    clear_record();
    id = untouched;
    EXPECT_EQ(LcrInit("DEV0", &id), LCR_OK);
    EXPECT_EQ(id, 10);
    EXPECT_EQ(count(EventKind::node_open), 1u) << record_text();
    EXPECT_EQ(count_requests(LCR_IOC_OPEN), 1u);
    EXPECT_EQ(LcrExit(10), LCR_OK);
}

// The `node_opens` and `open_requests` of a row show how far the opening got: 0 and 0 when the
// arguments or the block are refused, 1 and 0 when the node does not open, 1 and 1 when the open
// request fails. An ioctl that returns 1 counts as failed, just like one that returns an error.
const InitFailure init_failures[] = {
    {.label = "NullName", .name = nullptr, .result = LCR_E_UNREGISTERED_NAME},
    {.label = "NullId", .null_id = true, .result = LCR_E_BUFFER_ADDRESS},
    {.label = "UndeclaredName", .name = "DEV9", .result = LCR_E_UNREGISTERED_NAME, .writes_minus_one = true},
    {.label = "NameDiffersInCase", .name = "dev0", .result = LCR_E_UNREGISTERED_NAME, .writes_minus_one = true},
    {.label = "NoConfigurationFile",
     .arrange = [] { StandinTest::config_missing(); },
     .result = LCR_E_UNREGISTERED_NAME,
     .writes_minus_one = true,
     .retry_opens = false},
    {.label = "DeviceTypeNotOne", .name = "TYPE2", .result = LCR_E_RESOURCE},
    {.label = "DeviceTypeMissing", .name = "NOTYPE", .result = LCR_E_RESOURCE},
    // Blocks whose record has id 0: an opening no call could close again.
    {.label = "BlockWithoutMinor", .name = "NOMINOR", .result = LCR_E_UNREGISTERED_NAME, .writes_minus_one = true},
    {.label = "BlockWithoutFileNode", .name = "NONODE", .result = LCR_E_UNREGISTERED_NAME, .writes_minus_one = true},
    {.label = "BlockWithoutName", .name = "", .result = LCR_E_UNREGISTERED_NAME, .writes_minus_one = true},
    {.label = "NodeDoesNotOpen",
     .arrange = [] { StandinTest::fail_node_open(StandinTest::fake_node(0), EACCES); },
     .result = LCR_E_FILE_CREATE,
     .writes_minus_one = true,
     .node_opens = 1},
    {.label = "OpenRequestIoctlFails",
     .arrange = [] { StandinTest::fail_request(LCR_IOC_OPEN, EIO); },
     .result = LCR_E_DRIVER_CALL,
     .writes_minus_one = true,
     .node_opens = 1,
     .open_requests = 1},
    {.label = "OpenRequestIoctlReturnsPositive",
     .arrange = [] { StandinTest::fail_request_with(LCR_IOC_OPEN, 1, EIO); },
     .result = LCR_E_DRIVER_CALL,
     .writes_minus_one = true,
     .node_opens = 1,
     .open_requests = 1},
    {.label = "DriverRefusesOtherProcess",
     .arrange = [] { StandinTest::answer_result(LCR_IOC_OPEN, LCR_E_OTHER_PROCESS); },
     .result = LCR_E_OTHER_PROCESS,
     .writes_minus_one = true,
     .node_opens = 1,
     .open_requests = 1},
    // The driver's code reaches the caller in all its 64 bits.
    {.label = "DriverRefusesWideCode",
     .arrange = [] { StandinTest::answer_result(LCR_IOC_OPEN, 0x123456789LL); },
     .result = 0x123456789LL,
     .writes_minus_one = true,
     .node_opens = 1,
     .open_requests = 1},
};

// The label becomes part of the test's name, so it has to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Opening, InitFails, ::testing::ValuesIn(init_failures),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- LcrExit -----------------------------------------------------------------

TEST_F(Opening, CloseRequestWithADriverCodeStillClosesTheDevice) {
    config_with_devices({"DEV0"});
    open_ok("DEV0");
    // Here the ioctl itself succeeds and only the answer carries a code. LcrExit drops that code,
    // closes the descriptor and returns LCR_OK; the next test covers an ioctl that fails.
    answer_result(LCR_IOC_CLOSE, LCR_E_DEVICE_BUSY);
    EXPECT_EQ(LcrExit(10), LCR_OK);
    EXPECT_EQ(count(EventKind::close), 1u) << record_text();
    EXPECT_EQ(LcrExit(10), LCR_E_INVALID_ID);
    std::uint16_t frequency = 0;
    EXPECT_EQ(LcrGetFrequency(10, 0, &frequency), LCR_E_INVALID_ID);
}

TEST_F(Opening, FailedCloseIoctlKeepsTheDeviceOpenUntilTheNextLcrExit) {
    config_with_devices({"DEV0"});
    open_ok("DEV0");
    open_ok("DEV0");
    // Armed before the first LcrExit, but that call only takes the count from 2 to 1 and sends no
    // close request, so the fault waits for the second one.
    fail_request(LCR_IOC_CLOSE, EIO);
    EXPECT_EQ(LcrExit(10), LCR_OK);
    EXPECT_EQ(count_requests(LCR_IOC_CLOSE), 0u);

    // The failed ioctl must leave the opening in place. If the device were dropped here, its
    // descriptor would stay open with no id left to close it by.
    EXPECT_EQ(LcrExit(10), LCR_E_DRIVER_CALL);
    EXPECT_EQ(count(EventKind::close), 0u) << record_text();
    std::uint16_t frequency = 0;
    EXPECT_EQ(LcrGetFrequency(10, 0, &frequency), LCR_OK) << "the device is still open";

    EXPECT_EQ(LcrExit(10), LCR_OK);
    const auto closes = requests(LCR_IOC_CLOSE);
    // One is the request that failed and the other the retry; both must carry the full pid block.
    ASSERT_EQ(closes.size(), 2u);
    for (const auto& close : closes) expect_pid_block(close);
    EXPECT_EQ(count(EventKind::close), 1u);
    EXPECT_EQ(LcrExit(10), LCR_E_INVALID_ID);
}

TEST_F(Opening, ExitAndResetBeforeAnyTableFindNoDevice) {
    config_with_devices({"DEV0"});
    EXPECT_EQ(LcrExit(10), LCR_E_INVALID_ID);
    EXPECT_EQ(LcrResetDevice(10), LCR_E_INVALID_ID);
    // Looks at all events and not just requests, because an empty record also rules out that the
    // configuration was read.
    EXPECT_EQ(events().size(), 0u) << "neither builds the table\n" << record_text();

    char name[LCR_DEVICE_NAME_SIZE];
    char kind[LCR_DEVICE_KIND_SIZE];
    // This call does build the table. From here on DEV0 has a record but no opening, and the two
    // calls must give the same answer as they did without a table.
    ASSERT_EQ(LcrQueryDeviceName(0, name, kind), LCR_OK);
    EXPECT_EQ(LcrExit(10), LCR_E_INVALID_ID) << "declared but not open";
    EXPECT_EQ(LcrResetDevice(10), LCR_E_INVALID_ID);
    EXPECT_EQ(requests().size(), 0u);
}

TEST_F(Opening, ResetSendsThePidAndPassesTheAnswerOn) {
    config_with_devices({"DEV0"});
    open_ok("DEV0");
    clear_record();
    EXPECT_EQ(LcrResetDevice(10), LCR_OK);
    expect_pid_block(only_request(LCR_IOC_RESET));

    // Unlike LcrExit, LcrResetDevice hands the driver's code to the caller. A failing ioctl is
    // reported as LCR_E_DRIVER_CALL instead.
    answer_result(LCR_IOC_RESET, LCR_E_DEVICE_BUSY);
    EXPECT_EQ(LcrResetDevice(10), LCR_E_DEVICE_BUSY);
    fail_request(LCR_IOC_RESET, EIO);
    EXPECT_EQ(LcrResetDevice(10), LCR_E_DRIVER_CALL);
    // The three are the accepted, the refused and the failed reset: a request is recorded whatever
    // its outcome.
    EXPECT_EQ(count_requests(LCR_IOC_RESET), 3u);
    EXPECT_EQ(count(EventKind::close), 0u) << "a reset leaves the device open";
    EXPECT_EQ(LcrExit(10), LCR_OK);
}

// ---- The opening limit -----------------------------------------------------------

TEST_F(Opening, OpeningPastTheLimitIsRefusedAndChangesNothing) {
    config_with_devices({"DEV0"});
    constexpr int limit = 65535;
    int failures = 0;
    for (int i = 0; i < limit; ++i) {
        std::int16_t id = 0;
        // Failures are counted and checked once after the loop, so a broken opening count gives
        // one message instead of up to 65535.
        if (LcrInit("DEV0", &id) != LCR_OK || id != 10) ++failures;
    }
    ASSERT_EQ(failures, 0);

    std::int16_t id = untouched;
    EXPECT_EQ(LcrInit("DEV0", &id), LCR_E_RESOURCE);
    EXPECT_EQ(id, untouched);
    EXPECT_EQ(requests().size(), 1u) << "only the first opening sent a request";

    // The refusal did not wrap the count: one LcrExit makes room for one more.
    EXPECT_EQ(LcrExit(10), LCR_OK);
    EXPECT_EQ(LcrInit("DEV0", &id), LCR_OK);
    EXPECT_EQ(id, 10);
    // The count went from 65535 to 65534 and back to 65535, so the limit applies again at the same
    // place.
    EXPECT_EQ(LcrInit("DEV0", &id), LCR_E_RESOURCE);

    // Exactly `limit` openings are held: the last LcrExit of them closes.
    for (int i = 0; i < limit - 1; ++i)
        if (LcrExit(10) != LCR_OK) ++failures;
    ASSERT_EQ(failures, 0);
    // After 65534 calls one opening is left, so the driver must not have been told to close yet.
    EXPECT_EQ(count_requests(LCR_IOC_CLOSE), 0u);
    EXPECT_EQ(LcrExit(10), LCR_OK);
    EXPECT_EQ(count_requests(LCR_IOC_CLOSE), 1u);
    EXPECT_EQ(count(EventKind::close), 1u);
    EXPECT_EQ(LcrExit(10), LCR_E_INVALID_ID);
}

// ---- Ids ---------------------------------------------------------------------------

// DEV0, a block complete but for its name, DEV0 again, DEV1: the ids are
// 10, 0, 10 and 13, and 11 and 12 belong to no record.
TEST_F(Opening, IdsResolveToTheFirstRecordOfTheirName) {
    config_with({
        {.name = "DEV0", .file_node = fake_node(0), .minor = 0},
        {.name = "", .file_node = fake_node(1), .minor = 1},
        {.name = "DEV0", .file_node = fake_node(2), .minor = 2},
        {.name = "DEV1", .file_node = fake_node(3), .minor = 3},
    });

    // DEV1 is the fourth block, and the nameless and the repeated block before it each take up a
    // place: 10 + 3 = 13.
    EXPECT_EQ(open_ok("DEV1"), 13);
    EXPECT_EQ(open_ok("DEV0"), 10);
    std::int16_t id = untouched;
    // The empty name must not match the nameless block, although that block has a node and a
    // minor.
    EXPECT_EQ(LcrInit("", &id), LCR_E_UNREGISTERED_NAME);
    EXPECT_EQ(id, -1);
    const auto opens = events_of(EventKind::node_open);
    ASSERT_EQ(opens.size(), 2u) << record_text();
    EXPECT_EQ(opens[0].path, fake_node(3));
    EXPECT_EQ(opens[1].path, fake_node(0)) << "a repeated name takes the first block's node";

    clear_record();
    std::uint16_t frequency = 0;
    // The nameless record holds id 0, 11 and 12 fall inside the table, and 14 lies just past its
    // end. Turning an id into a position without comparing the record's own id would wrongly let
    // 11 and 12 through.
    for (std::int16_t unknown : {0, 11, 12, 14}) EXPECT_EQ(LcrGetFrequency(unknown, 0, &frequency), LCR_E_INVALID_ID) << unknown;
    EXPECT_EQ(requests().size(), 0u);
    EXPECT_EQ(LcrGetFrequency(13, 0, &frequency), LCR_OK);
    EXPECT_EQ(LcrGetFrequency(10, 0, &frequency), LCR_OK);
    const auto sent = requests(LCR_IOC_GET_FREQUENCY);
    ASSERT_EQ(sent.size(), 2u);
    // DEV1 was opened first, so its descriptor is in opens[0], which was taken before the record
    // was cleared.
    EXPECT_EQ(sent[0].fd, opens[0].fd) << "id 13 reaches DEV1";
    EXPECT_EQ(sent[1].fd, opens[1].fd) << "id 10 reaches DEV0";
    EXPECT_EQ(LcrExit(13), LCR_OK);
    EXPECT_EQ(LcrExit(10), LCR_OK);
}

TEST_F(Opening, TheLastOfAFullTableHasId265) {
    std::vector<std::string> names;
    // Names run from DEV0 to DEV255, so the last id is 10 + 255 = 265, which no longer fits in 8
    // bits.
    for (int i = 0; i < 256; ++i) names.push_back("DEV" + std::to_string(i));
    config_with_devices(names);
    EXPECT_EQ(open_ok("DEV255"), 265);
    std::uint16_t frequency = 0;
    EXPECT_EQ(LcrGetFrequency(265, 0, &frequency), LCR_OK);
    EXPECT_EQ(LcrGetFrequency(266, 0, &frequency), LCR_E_INVALID_ID);
    EXPECT_EQ(LcrExit(265), LCR_OK);
    EXPECT_EQ(events_of(EventKind::node_open).at(0).path, fake_node(255));
}

// ---- The request frame's order, on LcrGetFrequency -------------------------------

struct FrameCase {
    const char* label;
    std::function<void()> arrange = nullptr; // after DEV0 (id 10) is opened; DEV1 (11) stays closed
    std::int16_t id = 10;
    bool null_output = false;
    std::int64_t result;
    // Zero means that the library refused the call before anything reached the driver.
    std::size_t requests_sent = 0;
    std::uint16_t output_after = 77; // 77 when it is left alone
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.label; }

class Frame : public Opening, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frame, ChecksInOrderAndWritesOnlyOnSuccess) {
    const FrameCase& c = GetParam();
    config_with_devices({"DEV0", "DEV1"});
    open_ok("DEV0");
    if (c.arrange) c.arrange();
    // Removes the opening's own request, and the close request of DeviceClosedAgain, from the
    // record. Arranged answers have to survive this, since they are meant for the call below.
    clear_record();

    std::uint16_t frequency = 77;
    // Channel 3 must turn up unchanged in the request's ch_no. No row answers with 77, so that
    // value shows that the output was not written.
    EXPECT_EQ(LcrGetFrequency(c.id, 3, c.null_output ? nullptr : &frequency), c.result);
    EXPECT_EQ(frequency, c.output_after);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), c.requests_sent) << record_text();
    if (!sent.empty()) {
        EXPECT_EQ(sent[0].code, LCR_IOC_GET_FREQUENCY);
        EXPECT_EQ(sent[0].sent_field("ch_no"), 3);
        // The field goes out as zero, so a code found there afterwards came from the answer.
        EXPECT_EQ(sent[0].sent_field("result"), 0);
    }
}

// DriverCode and Answered both put 1 in `value`, but only the second comes with LCR_OK. The output
// therefore stays 77 in the first and becomes 1 in the second.
const FrameCase frame_cases[] = {
    {.label = "IdZero", .id = 0, .result = LCR_E_INVALID_ID},
    {.label = "NegativeId", .id = -1, .result = LCR_E_INVALID_ID},
    {.label = "IdBelowTen", .id = 9, .result = LCR_E_INVALID_ID},
    {.label = "IdNoRecordCarries", .id = 12, .result = LCR_E_INVALID_ID},
    {.label = "IdPastAnyTable", .id = 266, .result = LCR_E_INVALID_ID},
    // The open test comes before the pointer test.
    {.label = "ClosedDeviceWithNullOutput", .id = 11, .null_output = true, .result = LCR_E_INVALID_ID},
    {.label = "DeviceClosedAgain", .arrange = [] { LcrExit(10); }, .result = LCR_E_INVALID_ID},
    {.label = "NullOutputOnOpenDevice", .null_output = true, .result = LCR_E_BUFFER_ADDRESS},
    {.label = "IoctlFails",
     .arrange = [] { StandinTest::fail_request(LCR_IOC_GET_FREQUENCY, EIO); },
     .result = LCR_E_DRIVER_CALL,
     .requests_sent = 1},
    {.label = "DriverCode",
     .arrange = [] { StandinTest::answer_fields(LCR_IOC_GET_FREQUENCY, {{"value", 1}}, When::next, LCR_E_FREQUENCY); },
     .result = LCR_E_FREQUENCY,
     .requests_sent = 1},
    {.label = "Answered",
     .arrange = [] { StandinTest::answer_fields(LCR_IOC_GET_FREQUENCY, {{"value", 1}}); },
     .result = LCR_OK,
     .requests_sent = 1,
     .output_after = 1},
};

INSTANTIATE_TEST_SUITE_P(Opening, Frame, ::testing::ValuesIn(frame_cases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
