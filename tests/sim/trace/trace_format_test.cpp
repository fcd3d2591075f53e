// The tracer's words for a block: inputs as sent, outputs as answered (only
// on success), floats as numbers, the result with its constant name, and
// ioctl failures and unknown codes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>

#include "trace_format.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

using namespace std::chrono_literals;

// Holds one request's sent and answered bytes, both zeroed, for the tests to fill by field name
// and format in one call. `in()` and `out()` return views over the two arrays, so what a test sets
// there is what `line()` hands to `describe_request`. The views are cut to the layout's size,
// which must fit in 32 bytes, and `nr` must be a number that `find_request` knows. The fixed 21600
// ns is 0.0216 ms and prints as 0.022.
struct Blocks {
    const wire::Request& request;
    std::array<std::uint8_t, 32> sent{};
    std::array<std::uint8_t, 32> answered{};

    explicit Blocks(std::uint8_t nr) : request(*wire::find_request(nr)) {}
    wire::Block in() { return wire::Block(*request.layout, std::span(sent.data(), request.layout->size)); }
    wire::Block out() { return wire::Block(*request.layout, std::span(answered.data(), request.layout->size)); }
    std::string line(int ret = 0, int error = 0) {
        return describe_request({request.code(), "/dev/x", std::span(sent.data(), request.layout->size),
                                 std::span(answered.data(), request.layout->size), ret, error, 21600ns});
    }
};

TEST(TraceFormat, MeasurementWithFloatsAndRange) {
    Blocks b(0x1C);
    b.in().set("ch_no", 1);
    // The answer echoes the input `ch_no`, yet the line names it once, on the sent side.
    b.out().set("ch_no", 1);
    b.out().set_float("capacitance", 2.2e-9f);
    b.out().set_float("loss", 0.001f);
    // Stored as the 32-bit word 0xFFFFFFFE; the line has to show it signed, as -2.
    b.out().set("status", static_cast<std::uint32_t>(-2));
    b.out().set("range", 3);
    EXPECT_EQ(b.line(), "/dev/x LCR_IOC_SINGLE_C_MEASURE ch_no=1 -> capacitance=2.2e-09 loss=0.001 status=-2 "
                        "range=3 result=0 LCR_OK (0.022 ms)");
}

TEST(TraceFormat, ARefusalShowsNoOutputs) {
    Blocks b(0x06);
    b.in().set("ch_no", 9);
    // Left in the answer on purpose: with a result other than 0 this value must not reach the
    // line.
    b.out().set("value", 5);
    b.out().set_result(20100);
    EXPECT_EQ(b.line(), "/dev/x LCR_IOC_GET_FREQUENCY ch_no=9 -> result=20100 LCR_E_CHANNEL (0.022 ms)");
    b.out().set_result(31337);
    EXPECT_EQ(b.line(), "/dev/x LCR_IOC_GET_FREQUENCY ch_no=9 -> result=31337 (0.022 ms)");
}

TEST(TraceFormat, InputsFollowTheRequestsFieldSet) {
    Blocks b(0x12);
    b.in().set("ch_no", 0);
    b.in().set("type", 1);
    // Negative zero keeps its sign in the text, as -0.
    b.in().set_float("value1", -0.0f);
    b.in().set("value2", 0x7FC00001); // a NaN
    b.in().set("format", 1);
    EXPECT_EQ(b.line(), "/dev/x LCR_IOC_SET_CORRECTION_VALUE ch_no=0 type=1 value1=-0 value2=nan format=1 -> "
                        "result=0 LCR_OK (0.022 ms)");
}

TEST(TraceFormat, IoctlFailureAndUnknownCodes) {
    Blocks b(0x02);
    b.in().set("pid", 123);
    EXPECT_EQ(b.line(-1, EIO), "/dev/x LCR_IOC_CLOSE pid=123 -> ioctl failed: EIO (Input/output error) (0.022 ms)");
    // With no layout for the code there are no fields to name, so both spans are empty and the
    // code itself is printed.
    EXPECT_EQ(describe_request({0x5401, "/dev/x", {}, {}, -1, ENOTTY, 1000ns}),
              "/dev/x ioctl 0x5401 (no request of this library) -> ioctl failed: ENOTTY (Inappropriate ioctl for "
              "device) (0.001 ms)");
}

} // namespace
} // namespace vlcr::sim
