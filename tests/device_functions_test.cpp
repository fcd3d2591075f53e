// Every device function against the scripted driver: the request it sends and
// its exact block, what it writes to the caller from the driver's answer, and
// that every failure (driver result, ioctl failure, null pointer, closed or
// unknown id) leaves the caller's variables as they were.
#include <vlcr.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pointer_facts.h"
#include "standin_fixture.h"
#include "wire/protocol.h"

namespace {

using vlcr::test::Bytes;
using vlcr::test::FieldValue;
using vlcr::test::StandinTest;

// The caller's variables: every byte compared, so a byte written that
// should not have been shows.
using Outputs = vlcr::test::CallerVariables;

// The value matters beyond the comparison: LcrGetCurrentDeviceInfo sends the caller's variables as
// they stand, so its row spells this byte out twelve times in the expected block. Changing it here
// means changing that row too.
constexpr std::uint8_t sentinel = 0xA5;
// The memset covers the whole object, any padding included, so two fresh objects can be compared
// byte by byte. An untouched u32 then reads 0xA5A5A5A5, which differs from the zero a stray
// clearing write would leave.
Outputs fresh_outputs() {
    Outputs out;
    std::memset(&out, sentinel, sizeof out);
    return out;
}
// Floats are compared here by their representation, with no tolerance, and a mismatch is reported
// as a list of bytes.
Bytes bytes_of(const Outputs& out) {
    Bytes bytes(sizeof out);
    std::memcpy(bytes.data(), &out, sizeof out);
    return bytes;
}

// A block of `size` bytes starting with `head`, zero after it.
Bytes block(std::initializer_list<std::uint8_t> head, std::size_t size) {
    // The size must be at least the length of the head, because resize would otherwise cut the
    // head short. For example, block({0x34, 0x12}, 16) gives 0x34, 0x12 and fourteen zero bytes.
    Bytes bytes(head);
    bytes.resize(size, 0);
    return bytes;
}

using Call = std::function<std::int64_t(std::int16_t id, Outputs& out)>;

// One table entry drives all five parameterised tests below. The rows use designated initialisers,
// so they must name the fields in this order; a field left out takes its default.
struct Row {
    std::string name;
    // Not unique to a row: the six register functions share LCR_IOC_PORT_IO and differ in the
    // first two bytes of their block.
    unsigned long code; // the function's own request
    Call call;
    // Compared over its full length, so the fields that the driver fills in must be sent as zero
    // unless the row says otherwise.
    Bytes sent;                          // the exact block of `code`
    std::vector<FieldValue> answer = {}; // what the driver writes on success
    // Applied to a fresh sentinel object to build the expected state, so it names just the bytes
    // that may change. InpB is answered 0x1FF and may write 0xFF to u8[0]; every other byte must
    // keep the sentinel. The default suits the setters, which must write nothing.
    std::function<void(Outputs&)> written = [](Outputs&) {}; // what success writes to the caller
    // Functions that read the channel's frequency as well: the selector the
    // driver reports, and every request sent on success, in order.
    std::optional<std::uint16_t> frequency = std::nullopt;
    // Left empty, it stands for a single request, the row's own code. The order counts:
    // SetCorrectionValue reads the frequency before it sends its values, while GetCorrectionValue
    // reads it after it has fetched them.
    std::vector<unsigned long> sequence = {};
};

// The calls of the row's function with one of its required pointers null
// (the others given), from the one table of pointer facts.
std::vector<Call> null_calls(const Row& row) {
    // The lookup key is "Lcr" plus the row's name, so a row must be named exactly after its
    // function. A name without facts fails the test and yields no calls.
    const vlcr::test::PointerFacts* facts = vlcr::test::pointer_facts_of("Lcr" + row.name);
    if (facts == nullptr) {
        ADD_FAILURE() << "no pointer facts for Lcr" << row.name;
        return {};
    }
    std::vector<Call> calls;
    // Pointers for which the table gives another result are skipped, since a null there is not
    // refused as a bad buffer address. Each lambda captures n by value because it runs after the
    // loop has ended.
    for (int n = 0; n < facts->pointers; ++n)
        if (facts->when_null(n) == LCR_E_BUFFER_ADDRESS)
            calls.push_back([facts, n](std::int16_t id, Outputs& out) { return facts->call(id, n, out); });
    // The list is empty for a function without required pointers; the tests that loop over it then
    // make no null call for that row.
    return calls;
}

// Test names and failure messages show the row by its function.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Measurement and correction values travel in the block as raw float patterns. 1.5f is 0x3FC00000,
// which appears in a sent block as 00 00 C0 3F, and -2.0f is 0xC0000000.
constexpr std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Blocks are little-endian: channel 0x1234 is sent as 34 12. Delays travel in tenths with the rest
// cut off: 2.57 is sent as 25, and -1.5 as -15, which is F1 FF FF FF. Delays are read back as
// unsigned, so 4294967281 becomes 429496728.1, and the nearest float is 429496736, as neighbouring
// floats are 32 apart there.
const Row rows[] = {
    // ---- Measurement conditions ----
    {.name = "GetMaxChannels",
     .code = LCR_IOC_GET_MAX_CHANNELS,
     .call = [](auto id, auto& o) { return LcrGetMaxChannels(id, &o.u16[0]); },
     .sent = block({}, 16),
     .answer = {{"max_channels", 0x8004}},
     .written = [](auto& o) { o.u16[0] = 0x8004; }},
    {.name = "SetFrequency",
     .code = LCR_IOC_SET_FREQUENCY,
     .call = [](auto id, auto&) { return LcrSetFrequency(id, 0x1234, 7); },
     .sent = block({0x34, 0x12, 0x07, 0x00}, 16)},
    {.name = "GetFrequency",
     .code = LCR_IOC_GET_FREQUENCY,
     .call = [](auto id, auto& o) { return LcrGetFrequency(id, 0x1234, &o.u16[0]); },
     .sent = block({0x34, 0x12}, 16),
     .answer = {{"value", 0x8001}},
     .written = [](auto& o) { o.u16[0] = 0x8001; }},
    {.name = "SetLevel",
     .code = LCR_IOC_SET_LEVEL,
     .call = [](auto id, auto&) { return LcrSetLevel(id, 2, 0xFFFF); },
     .sent = block({0x02, 0x00, 0xFF, 0xFF}, 16)},
    {.name = "GetLevel",
     .code = LCR_IOC_GET_LEVEL,
     .call = [](auto id, auto& o) { return LcrGetLevel(id, 2, &o.u16[0]); },
     .sent = block({0x02, 0x00}, 16),
     .answer = {{"value", 3}},
     .written = [](auto& o) { o.u16[0] = 3; }},
    {.name = "SetSpeed",
     .code = LCR_IOC_SET_SPEED,
     .call = [](auto id, auto&) { return LcrSetSpeed(id, 3, 0x0102, 65536); },
     .sent = block({0x03, 0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00}, 16)},
    {.name = "GetSpeed",
     .code = LCR_IOC_GET_SPEED,
     .call = [](auto id, auto& o) { return LcrGetSpeed(id, 3, &o.u16[0], &o.u32[0]); },
     .sent = block({0x03, 0x00}, 16),
     .answer = {{"speed", 0x0A0B}, {"average_count", 0xDEADBEEFu}},
     .written =
         [](auto& o) {
             // The two outputs differ in width. The count needs all 32 bits, and the speed must
             // fill just its two bytes, leaving the neighbouring u16 values at the sentinel.
             o.u16[0] = 0x0A0B;
             o.u32[0] = 0xDEADBEEFu;
         }},
    {.name = "SetCircuit",
     .code = LCR_IOC_SET_CIRCUIT,
     .call = [](auto id, auto&) { return LcrSetCircuit(id, 0xFFFF, 0x8000); },
     .sent = block({0xFF, 0xFF, 0x00, 0x80}, 16)},
    {.name = "GetCircuit",
     .code = LCR_IOC_GET_CIRCUIT,
     .call = [](auto id, auto& o) { return LcrGetCircuit(id, 0xFFFF, &o.u16[0]); },
     .sent = block({0xFF, 0xFF}, 16),
     .answer = {{"value", 1}},
     .written = [](auto& o) { o.u16[0] = 1; }},
    {.name = "SetRange",
     .code = LCR_IOC_SET_RANGE,
     .call = [](auto id, auto&) { return LcrSetRange(id, 1, 9); },
     .sent = block({0x01, 0x00, 0x09, 0x00}, 16)},
    {.name = "GetRange",
     .code = LCR_IOC_GET_RANGE,
     .call = [](auto id, auto& o) { return LcrGetRange(id, 1, &o.u16[0]); },
     .sent = block({0x01, 0x00}, 16),
     .answer = {{"value", 0xFFFE}},
     .written = [](auto& o) { o.u16[0] = 0xFFFE; }},

    // ---- Correction ----
    {.name = "Correction",
     .code = LCR_IOC_CORRECTION,
     .call = [](auto id, auto&) { return LcrCorrection(id, 5, 0x0109); },
     .sent = block({0x05, 0x00, 0x09, 0x01}, 16)},
    {.name = "SetCorrectionEnable",
     .code = LCR_IOC_SET_CORRECTION_ENABLE,
     .call = [](auto id, auto&) { return LcrSetCorrectionEnable(id, 5, 9, 0x8001); },
     .sent = block({0x05, 0x00, 0x09, 0x00, 0x01, 0x80}, 16)},
    {.name = "GetCorrectionEnable",
     .code = LCR_IOC_GET_CORRECTION_ENABLE,
     .call = [](auto id, auto& o) { return LcrGetCorrectionEnable(id, 5, 9, &o.u16[0]); },
     .sent = block({0x05, 0x00, 0x09, 0x00}, 16),
     .answer = {{"enable", 0x0101}},
     .written = [](auto& o) { o.u16[0] = 0x0101; }},
    {.name = "SetCorrectionValue",
     .code = LCR_IOC_SET_CORRECTION_VALUE,
     .call = [](auto id, auto&) { return LcrSetCorrectionValue(id, 1, 2, 1.5f, -2.0f, 0x0403); },
     .sent = block({0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x04}, 24),
     .frequency = LCR_FREQUENCY_1KHZ,
     .sequence = {LCR_IOC_GET_FREQUENCY, LCR_IOC_SET_CORRECTION_VALUE}},
    {.name = "GetCorrectionValue",
     .code = LCR_IOC_GET_CORRECTION_VALUE,
     .call = [](auto id, auto& o) { return LcrGetCorrectionValue(id, 1, 2, &o.f[0], &o.f[1], 0x0403); },
     .sent = block({0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x04}, 24),
     .answer = {{"value1", bits(1.5f)}, {"value2", bits(-2.0f)}},
     .written =
         [](auto& o) {
             // These are the same numbers that the answer gives as bit patterns; at the scripted
             // 120 Hz both must reach the caller unchanged.
             o.f[0] = 1.5f;
             o.f[1] = -2.0f;
         },
     .frequency = LCR_FREQUENCY_120HZ,
     .sequence = {LCR_IOC_GET_CORRECTION_VALUE, LCR_IOC_GET_FREQUENCY}},

    // ---- Timing, trigger synchronisation, contact check ----
    {.name = "SetStartDelay",
     .code = LCR_IOC_SET_START_DELAY,
     .call = [](auto id, auto&) { return LcrSetStartDelay(id, 4, 2.57f); },
     .sent = block({0x04, 0x00, 0x00, 0x00, 25, 0x00, 0x00, 0x00}, 16)},
    {.name = "GetStartDelay",
     .code = LCR_IOC_GET_START_DELAY,
     .call = [](auto id, auto& o) { return LcrGetStartDelay(id, 4, &o.f[0]); },
     .sent = block({0x04, 0x00}, 16),
     .answer = {{"time", 25}},
     .written = [](auto& o) { o.f[0] = 2.5f; }},
    {.name = "SetSignalOutputDelay",
     .code = LCR_IOC_SET_SIGNAL_OUTPUT_DELAY,
     .call = [](auto id, auto&) { return LcrSetSignalOutputDelay(id, 4, -1.5f); },
     .sent = block({0x04, 0x00, 0x00, 0x00, 0xF1, 0xFF, 0xFF, 0xFF}, 16)},
    {.name = "GetSignalOutputDelay",
     .code = LCR_IOC_GET_SIGNAL_OUTPUT_DELAY,
     .call = [](auto id, auto& o) { return LcrGetSignalOutputDelay(id, 4, &o.f[0]); },
     .sent = block({0x04, 0x00}, 16),
     .answer = {{"time", 4294967281u}},
     .written = [](auto& o) { o.f[0] = 429496736.0f; }},
    {.name = "SetTriggerSyncEnable",
     .code = LCR_IOC_SET_TRIGGER_SYNC_ENABLE,
     .call = [](auto id, auto&) { return LcrSetTriggerSyncEnable(id, 6, 1); },
     .sent = block({0x06, 0x00, 0x01, 0x00}, 16)},
    {.name = "GetTriggerSyncEnable",
     .code = LCR_IOC_GET_TRIGGER_SYNC_ENABLE,
     .call = [](auto id, auto& o) { return LcrGetTriggerSyncEnable(id, 6, &o.u16[0]); },
     .sent = block({0x06, 0x00}, 16),
     .answer = {{"value", 0xC001}},
     .written = [](auto& o) { o.u16[0] = 0xC001; }},
    {.name = "SetContactCheck",
     .code = LCR_IOC_SET_CONTACT_CHECK,
     .call = [](auto id, auto&) { return LcrSetContactCheck(id, 6, 5); },
     .sent = block({0x06, 0x00, 0x05, 0x00}, 16)},
    {.name = "GetContactCheck",
     .code = LCR_IOC_GET_CONTACT_CHECK,
     .call = [](auto id, auto& o) { return LcrGetContactCheck(id, 6, &o.u16[0]); },
     .sent = block({0x06, 0x00}, 16),
     .answer = {{"value", 2}},
     .written = [](auto& o) { o.u16[0] = 2; }},

    // ---- Single measurement (at 120 Hz, so the loss value is not compensated) ----
    {.name = "SingleCMeasure",
     .code = LCR_IOC_SINGLE_C_MEASURE,
     .call = [](auto id, auto& o) { return LcrSingleCMeasure(id, 0x0107, &o.f[0], &o.f[1], &o.i32); },
     .sent = block({0x07, 0x01}, 32),
     .answer = {{"capacitance", bits(2.2e-9f)}, {"loss", bits(0.001f)}, {"status", -5}, {"range", 5}},
     .written =
         [](auto& o) {
             // The status is signed and must arrive as -5. The answer also holds a range of 5, for
             // which the function has no output, so it must not show up in the caller's variables.
             o.f[0] = 2.2e-9f;
             o.f[1] = 0.001f;
             o.i32 = -5;
         },
     .frequency = LCR_FREQUENCY_120HZ,
     .sequence = {LCR_IOC_SINGLE_C_MEASURE, LCR_IOC_GET_FREQUENCY}},

    // ---- Registers: one request, the operation code first; values zero-extended ----
    {.name = "InpB",
     .code = LCR_IOC_PORT_IO,
     .call = [](auto id, auto& o) { return LcrInpB(id, 0x1234, 0x89ABCDEFu, &o.u8[0]); },
     .sent = block({0x00, 0x00, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}, 24),
     .answer = {{"value", 0x1FF}},
     .written = [](auto& o) { o.u8[0] = 0xFF; }},
    {.name = "InpW",
     .code = LCR_IOC_PORT_IO,
     .call = [](auto id, auto& o) { return LcrInpW(id, 0x1234, 0x89ABCDEFu, &o.u16[0]); },
     .sent = block({0x01, 0x00, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}, 24),
     .answer = {{"value", 0x12345}},
     .written = [](auto& o) { o.u16[0] = 0x2345; }},
    {.name = "InpD",
     .code = LCR_IOC_PORT_IO,
     .call = [](auto id, auto& o) { return LcrInpD(id, 0x1234, 0x89ABCDEFu, &o.u32[0]); },
     .sent = block({0x02, 0x00, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}, 24),
     .answer = {{"value", 0xFEDCBA98u}},
     .written = [](auto& o) { o.u32[0] = 0xFEDCBA98u; }},
    {.name = "OutB",
     .code = LCR_IOC_PORT_IO,
     .call = [](auto id, auto&) { return LcrOutB(id, 0xFFFF, 1, 0xFF); },
     .sent = block({0x03, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, 24)},
    {.name = "OutW",
     .code = LCR_IOC_PORT_IO,
     .call = [](auto id, auto&) { return LcrOutW(id, 0xFFFF, 1, 0x8000); },
     .sent = block({0x04, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00}, 24)},
    {.name = "OutD",
     .code = LCR_IOC_PORT_IO,
     .call = [](auto id, auto&) { return LcrOutD(id, 0xFFFF, 1, 0x80000001u); },
     .sent = block({0x05, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80}, 24)},
    // The variables go to the driver as the caller left them (the sentinel).
    {.name = "GetCurrentDeviceInfo",
     .code = LCR_IOC_GET_CURRENT_DEVICE_INFO,
     .call = [](auto id, auto& o) { return LcrGetCurrentDeviceInfo(id, 0x0102, &o.u32[0], &o.u32[1], &o.u32[2]); },
     .sent = block({0x02, 0x01, 0x00, 0x00, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}, 24),
     .answer = {{"param1", 1}, {"param2", 0x80000000u}, {"param3", 3}},
     .written =
         [](auto& o) {
             // Each value is both input and output: the sentinel goes out at offsets 4 to 15 of
             // the block, and the driver's three values then replace it in the same order.
             o.u32[0] = 1;
             o.u32[1] = 0x80000000u;
             o.u32[2] = 3;
         }},
};

// Runs each row with LCR0 open and LCR1 declared but closed, so that a test can compare a usable
// id with one that is merely configured.
class DeviceFunctionTest : public StandinTest, public testing::WithParamInterface<Row> {
protected:
    // The first configured device gets id 10, and SetUp asserts it. The second would get 11, so
    // the order of the names in SetUp matters.
    static constexpr std::int16_t open_id = 10;
    static constexpr std::int16_t closed_id = 11; // declared, never opened

    // The configuration has to be in place before LcrInit looks for the device. Clearing the
    // record afterwards drops what opening left there, so the tests count the requests of the
    // tested function alone. A failed assertion here keeps the test body from running.
    void SetUp() override {
        StandinTest::SetUp();
        config_with_devices({"LCR0", "LCR1"});
        std::int16_t id = 0;
        ASSERT_EQ(LcrInit("LCR0", &id), LCR_OK);
        ASSERT_EQ(id, open_id);
        clear_record();
    }

    // Scripts the frequency query of the functions that make one.
    void script_frequency() {
        // Rows without a frequency script nothing. Call it before the tested function, and again
        // for each further call once the script has been cleared.
        if (GetParam().frequency) answer_fields(LCR_IOC_GET_FREQUENCY, {{"value", *GetParam().frequency}});
    }

    // Calls the function with the given id, expecting `rc` and the caller's
    // variables unchanged.
    void expect_refused(const Call& call, std::int16_t id, std::int64_t rc) {
        // Every call starts from new variables, so a write by one call cannot be hidden by an
        // earlier one. The id is in the message because the same call is repeated for many ids.
        Outputs out = fresh_outputs();
        EXPECT_EQ(call(id, out), rc) << "id " << id;
        EXPECT_EQ(bytes_of(out), bytes_of(fresh_outputs())) << "id " << id;
    }
};

// The success path: script the driver, make the call, then check the order of requests, the bytes
// sent and the bytes written.
TEST_P(DeviceFunctionTest, SendsItsBlockAndWritesTheAnswer) {
    const Row& row = GetParam();
    script_frequency();
    // This never competes with the frequency script for one request: the GetFrequency row, whose
    // own code is that query, leaves its frequency unset.
    answer_fields(row.code, row.answer);
    Outputs out = fresh_outputs();
    ASSERT_EQ(row.call(open_id, out), LCR_OK) << record_text();

    const auto sequence = row.sequence.empty() ? std::vector<unsigned long>{row.code} : row.sequence;
    EXPECT_EQ(request_codes(), sequence) << record_text();
    EXPECT_EQ(only_request(row.code).sent, row.sent);
    // Starting from the sentinel makes the comparison cover the bytes that must stay untouched as
    // well as those written.
    Outputs expected = fresh_outputs();
    row.written(expected);
    EXPECT_EQ(bytes_of(out), bytes_of(expected));
}

TEST_P(DeviceFunctionTest, DriverResultIsReturnedUnchangedAndWritesNothing) {
    // The results are a named error, a negative number and one wider than 32 bits. Cut to 32 bits,
    // 0x7FFFFFFF00000001 would come back as 1, so the whole 64-bit value has to pass through.
    for (const std::int64_t result : {std::int64_t{LCR_E_FREQUENCY}, std::int64_t{-7}, std::int64_t{0x7FFFFFFF00000001}}) {
        script_frequency();
        // The answer fields are filled in even though the result is a failure, so a function that
        // copied them before looking at the result would be caught.
        answer_fields(GetParam().code, GetParam().answer, vlcr::test::When::next, result);
        expect_refused(GetParam().call, open_id, result);
        // A function that stops at its own failed request need not reach the frequency query
        // scripted for it. Clearing keeps such an unused answer out of the next round.
        vlcr::standin::scripted().clear();
    }
}

TEST_P(DeviceFunctionTest, FailingIoctlGivesDriverCallAndWritesNothing) {
    script_frequency();
    fail_request(GetParam().code, EIO);
    expect_refused(GetParam().call, open_id, LCR_E_DRIVER_CALL);
    vlcr::standin::scripted().clear();
    // Any return other than 0 is a failure, also a positive one.
    script_frequency();
    // The ioctl returns 1 with errno 0, so a check for negative returns or for errno alone would
    // miss it.
    fail_request_with(GetParam().code, 1, 0);
    expect_refused(GetParam().call, open_id, LCR_E_DRIVER_CALL);
    // Two calls, two requests: a failed request is not repeated.
    EXPECT_EQ(count_requests(GetParam().code), 2u);
}

TEST_P(DeviceFunctionTest, NullRequiredPointerSendsNothing) {
    for (const auto& call : null_calls(GetParam())) expect_refused(call, open_id, LCR_E_BUFFER_ADDRESS);
    // The count includes the frequency query, so the pointers must be tested before any request
    // goes out.
    EXPECT_EQ(count(vlcr::test::EventKind::request), 0u) << record_text();
}

// The open test comes before the pointer test.
TEST_P(DeviceFunctionTest, ClosedOrUnknownIdIsRefusedFirst) {
    // The id is tried with good pointers and then with each required pointer null. Both must give
    // LCR_E_INVALID_ID; LCR_E_BUFFER_ADDRESS would mean that the pointer was tested first.
    const auto refuse_all = [&](std::int16_t id) {
        expect_refused(GetParam().call, id, LCR_E_INVALID_ID);
        for (const auto& call : null_calls(GetParam())) expect_refused(call, id, LCR_E_INVALID_ID);
    };
    // Covers a declared but closed device, an id past the last device, ids below the first, and
    // both ends of the type, where arithmetic in 16 bits would wrap: INT16_MIN minus 10 does not
    // fit.
    const std::int16_t unusable_ids[] = {closed_id, 12, 0, -1, INT16_MIN, INT16_MAX};
    for (const std::int16_t id : unusable_ids) refuse_all(id);
    ASSERT_EQ(LcrExit(open_id), LCR_OK);
    // From here the record holds just the calls on the id that was open a moment ago, and these
    // must send nothing.
    clear_record();
    refuse_all(open_id);
    EXPECT_EQ(count(vlcr::test::EventKind::request), 0u) << record_text();
}

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllDeviceFunctions, DeviceFunctionTest, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// Each of the three information values is optional on its own: a given one
// is sent and receives the driver's value, a null one is sent as 0.
class DeviceInfoTest : public StandinTest {};

// Takes mask 5 as an example: the first and third pointers are given, so 0x11111111, 0 and
// 0x33333333 are sent, and the variables end as 0xA1, 0x22222222 and 0xC3.
TEST_F(DeviceInfoTest, EveryMixOfGivenAndNullParameters) {
    config_with_devices({"LCR0"});
    std::int16_t id = 0;
    ASSERT_EQ(LcrInit("LCR0", &id), LCR_OK);
    // All six values differ, so swapped parameters or a value taken from the wrong side would
    // show.
    const std::uint32_t given[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    const std::uint32_t answered[3] = {0xA1u, 0xB2u, 0xC3u};
    const char* const field[3] = {"param1", "param2", "param3"};
    for (unsigned mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE(testing::Message() << "given mask " << mask);
        clear_record();
        // The driver answers all three fields in every round, so the function itself has to skip
        // the ones whose pointer is null.
        answer_fields(LCR_IOC_GET_CURRENT_DEVICE_INFO,
                      {{field[0], answered[0]}, {field[1], answered[1]}, {field[2], answered[2]}});
        std::uint32_t vars[3] = {given[0], given[1], given[2]};
        std::uint32_t* ptr[3];
        // The shift binds tighter than the bitwise and, so this tests bit i of the mask.
        for (int i = 0; i < 3; ++i) ptr[i] = (mask >> i & 1u) ? &vars[i] : nullptr;
        ASSERT_EQ(LcrGetCurrentDeviceInfo(id, 7, ptr[0], ptr[1], ptr[2]), LCR_OK);
        const auto request = only_request(LCR_IOC_GET_CURRENT_DEVICE_INFO);
        EXPECT_EQ(request.sent_field("info_type"), 7);
        for (int i = 0; i < 3; ++i) {
            const bool is_given = (mask >> i & 1u) != 0;
            EXPECT_EQ(request.sent_field(field[i]), std::int64_t{is_given ? given[i] : 0u}) << field[i];
            // A variable whose pointer was withheld must keep its starting value, although the
            // driver answered for it.
            EXPECT_EQ(vars[i], is_given ? answered[i] : given[i]) << field[i];
        }
    }
}

} // namespace
