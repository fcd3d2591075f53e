// The two-request functions against the scripted driver: the single
// measurement with its loss compensation (bit for bit), and the correction
// value functions with their frequency check; raw float bits end to end.
#include <vlcr.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "wire/protocol.h"
#include "standin_fixture.h"

namespace {

using vlcr::test::StandinTest;

// Results are compared as integers because float equality cannot do it: a NaN is unequal to itself
// and -0.0 equals 0.0, while their bits tell them apart.
constexpr std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
constexpr float from_bits(std::uint32_t u) { return std::bit_cast<float>(u); }

// Each test starts with one open device and scripts the driver's answers by request code, so the
// order of scripting need not be the order in which the library asks. The record of sent requests
// is read afterwards; loops that check the exact list of requests clear it on each pass.
class TwoRequestTest : public StandinTest {
protected:
    // Two different bytes, so a channel number cut to 8 bits (0x03) or with its bytes swapped
    // (0x0302) would not compare equal.
    static constexpr std::uint16_t ch_no = 0x0203;
    std::int16_t id = 0;

    // A failed ASSERT in here makes GoogleTest skip the test body, so no test goes on with an id
    // that LcrInit did not fill.
    void SetUp() override {
        StandinTest::SetUp();
        config_with_devices({"LCR0"});
        ASSERT_EQ(LcrInit("LCR0", &id), LCR_OK);
        // Drops whatever LcrInit left in the record, so the request lists in the tests begin with
        // the function under test.
        clear_record();
    }

    // Static, so that the captureless lambdas in the correction value tests can call it without an
    // object.
    static void frequency_is(std::uint16_t selector) {
        answer_fields(LCR_IOC_GET_FREQUENCY, {{"value", selector}});
    }

    struct Reading {
        std::int64_t rc;
        std::uint32_t capacitance_bits;
        std::uint32_t loss_bits;
        std::int32_t status;
    };
    // One measurement whose driver answers these raw values; the frequency
    // query is scripted separately by the caller.
    Reading measure(std::uint32_t c_bits, std::uint32_t d_bits, std::uint16_t range, std::int32_t status = 0x1234) {
        answer_fields(LCR_IOC_SINGLE_C_MEASURE,
                      {{"capacitance", c_bits}, {"loss", d_bits}, {"status", status}, {"range", range}});
        // Start values that none of the tests expect back: an output the library left unwritten
        // shows up as 0xBF800000 or as status -1.
        float c = -1.0f, d = -1.0f;
        std::int32_t s = -1;
        const auto rc = LcrSingleCMeasure(id, ch_no, &c, &d, &s);
        return {rc, bits(c), bits(d), s};
    }
    Reading measure_at_1khz(std::uint32_t c_bits, std::uint32_t d_bits, std::uint16_t range) {
        // Scripted before the measurement although the library sends this query second; the answer
        // waits under its request code.
        frequency_is(LCR_FREQUENCY_1KHZ);
        return measure(c_bits, d_bits, range);
    }
};

// ---- Loss compensation ------------------------------------------------------

struct Worked {
    // Raw float bits of the capacitance and the loss that the driver reports; the last member
    // holds the bits of the loss the caller must get.
    std::uint32_t c, d;
    std::uint16_t range;
    std::uint32_t loss;
};
// The hex patterns are what is compared; the decimals beside them are only for reading.
constexpr Worked worked_examples[] = {
    {0x31172ECF, 0x3A83126F, 3, 0x3AA01953}, // 2.2e-9 F, 0.001 -> 0.00122145785
    {0x384521DE, 0x3C23D70A, 7, 0x399CA818}, // 4.7e-5 F, 0.01 -> 0.000298798783
    {0x33D6BF95, 0x3BA3D70A, 5, 0x3BA25464}, // 1e-7 F, 0.005 -> 0.0049539078
};

TEST_F(TwoRequestTest, WorkedExamplesToTheBit) {
    for (const auto& w : worked_examples) {
        SCOPED_TRACE(testing::Message() << "range " << w.range);
        const auto r = measure_at_1khz(w.c, w.d, w.range);
        ASSERT_EQ(r.rc, LCR_OK);
        EXPECT_EQ(r.loss_bits, w.loss) << std::hex << r.loss_bits;
        EXPECT_EQ(r.capacitance_bits, w.c);
        EXPECT_EQ(r.status, 0x1234);
    }
}

// The compensation written out the long way: every step stored to a
// volatile float, so each is one single-precision operation, rounded, in
// this order, whatever the compiler would like to fuse or reorder.
float compensated_the_long_way(float c, float d, std::uint16_t range) {
    // Float constants held as bit patterns, so no decimal conversion can shift their last bit.
    struct K {
        std::uint32_t slope, offset, resistance, weight;
    };
    static constexpr K table[] = {
        {0xCA61D480, 0x3C47E282, 0x47379800, 0x3B23D70A}, {0xC8BE6E00, 0x3C4B295F, 0x4592E000, 0x3B23D70A},
        {0xC7108800, 0x3C463F14, 0x43EB0000, 0x3B23D70A}, {0xC5A28000, 0x3C872B02, 0x423C0000, 0x3B5844D0},
        {0xC3EB0000, 0x3C6D9168, 0x40851AA0, 0x3B2A64C3},
    };
    // Row 0 belongs to range 3 and row 4 to range 7. The index is not checked, so callers must
    // stay within 3 to 7.
    const K& k = table[range - 3];
    const volatile float slope = from_bits(k.slope), offset = from_bits(k.offset);
    const volatile float resistance = from_bits(k.resistance), weight = from_bits(k.weight);
    const volatile float omega = from_bits(0x45C4597C);

    // The loss first gets an offset that is linear in the capacitance. For 2.2e-9 F and 0.001 in
    // range 3, d1 comes to about 0.00506.
    volatile float t = slope * c;
    t = t + offset;
    const volatile float d1 = t + d;
    volatile float oc = omega * c;
    // The capacitor as a series impedance: x is its reactance, and r the resistance that gives the
    // loss d1 at that reactance.
    const volatile float x = -1.0f / oc;
    const volatile float minus_x = -x;
    const volatile float r = minus_x * d1;
    // The impedance is inverted into a conductance g and a susceptance b, both over the same sum
    // of squares.
    volatile float xx = x * x;
    volatile float rr = r * r;
    const volatile float s = xx + rr;
    const volatile float g = r / s;
    const volatile float b = minus_x / s;
    // The correction works on the admittance: g moves away from 1 / resistance by the fraction
    // weight of their difference, and b grows by the factor 1 + weight.
    volatile float inv = 1.0f / resistance;
    volatile float diff = inv - g;
    volatile float scaled = diff * weight;
    const volatile float g2 = g - scaled;
    volatile float one_plus = 1.0f + weight;
    const volatile float b2 = one_plus * b;
    // Back to an impedance. On paper the loss is simply g2 / b2, since s2 cancels out, but each
    // division rounds, so taking that shortcut could change the last bit and break the comparison.
    volatile float bb = b2 * b2;
    volatile float gg = g2 * g2;
    const volatile float s2 = bb + gg;
    const volatile float r2 = g2 / s2;
    volatile float minus_b2 = -b2;
    const volatile float x2 = minus_b2 / s2;
    volatile float minus_r2 = -r2;
    const volatile float loss = minus_r2 / x2;
    return loss;
}

// Crosses five ranges with seven readings. The range is the one the driver reports, not one worked
// out from the capacitance, so pairs that a real part would hardly give are valid input. A
// negative loss is among them.
TEST_F(TwoRequestTest, EveryCompensatedRangeMatchesTheStepByStepComputation) {
    const float readings[][2] = {{2.2e-9f, 0.001f}, {4.7e-5f, 0.01f}, {1e-7f, 0.005f}, {3.3e-10f, 0.02f},
                                 {1.5e-6f, 0.0004f}, {6.8e-8f, -0.003f}, {1e-3f, 0.1f}};
    for (std::uint16_t range = 3; range <= 7; ++range) {
        for (const auto& reading : readings) {
            SCOPED_TRACE(testing::Message() << "range " << range << " c " << reading[0] << " d " << reading[1]);
            const auto r = measure_at_1khz(bits(reading[0]), bits(reading[1]), range);
            ASSERT_EQ(r.rc, LCR_OK);
            EXPECT_EQ(r.loss_bits, bits(compensated_the_long_way(reading[0], reading[1], range)));
            EXPECT_EQ(r.capacitance_bits, bits(reading[0]));
        }
    }
}

// Each row breaks just one of the two conditions, either the range at selector 1 or the selector
// at a range from 3 to 7, so neither check can hide a missing other one.
TEST_F(TwoRequestTest, OnlyRangesThreeToSevenAtOneKilohertzAreCompensated) {
    struct Case {
        std::uint16_t selector, range;
    };
    // The range comparison is unsigned: a set top bit is above 7.
    const Case uncompensated[] = {{1, 0}, {1, 2}, {1, 8}, {1, 0x8005}, {1, 0xFFFF}, {0, 3}, {0, 5}, {2, 5}, {0xFFFF, 7}};
    for (const auto& u : uncompensated) {
        SCOPED_TRACE(testing::Message() << "selector " << u.selector << " range " << u.range);
        frequency_is(u.selector);
        // The first worked example again: at selector 1 and range 3 its loss would become
        // 0x3AA01953, so a wrongly applied compensation is visible.
        const auto r = measure(0x31172ECF, 0x3A83126F, u.range);
        ASSERT_EQ(r.rc, LCR_OK);
        EXPECT_EQ(r.loss_bits, 0x3A83126Fu);
        EXPECT_EQ(r.capacitance_bits, 0x31172ECFu);
    }
}

// The reading is already there when the query fails, so the call succeeds and hands it over as
// measured. Both kinds of failure count: an error result from the driver and a request that fails
// with EIO.
TEST_F(TwoRequestTest, FailingFrequencyQueryReturnsTheReadingUncompensated) {
    const std::function<void()> failures[] = {
        [] { answer_result(LCR_IOC_GET_FREQUENCY, LCR_E_CHANNEL); },
        [] { fail_request(LCR_IOC_GET_FREQUENCY, EIO); },
    };
    for (const auto& fail_query : failures) {
        fail_query();
        // Range 3 would be compensated if the query had answered 1 kHz. The negative status must
        // come through as it is and not turn into an error.
        const auto r = measure(0x31172ECF, 0x3A83126F, 3, -9);
        EXPECT_EQ(r.rc, LCR_OK);
        EXPECT_EQ(r.loss_bits, 0x3A83126Fu);
        EXPECT_EQ(r.capacitance_bits, 0x31172ECFu);
        EXPECT_EQ(r.status, -9);
    }
}

// With c = 0 the steps above give x = -infinity, then r and s infinite, and g = infinity /
// infinity, a NaN that carries through to the loss. The library reports no error for it.
TEST_F(TwoRequestTest, ZeroCapacitanceGivesNaNLossAndStillSucceeds) {
    const auto r = measure_at_1khz(bits(0.0f), bits(0.001f), 3);
    EXPECT_EQ(r.rc, LCR_OK);
    EXPECT_TRUE(std::isnan(from_bits(r.loss_bits))) << std::hex << r.loss_bits;
    EXPECT_EQ(r.capacitance_bits, 0u);
}

TEST_F(TwoRequestTest, MeasurementThenFrequencyQueryOnTheSameChannel) {
    const auto r = measure_at_1khz(0x31172ECF, 0x3A83126F, 3);
    ASSERT_EQ(r.rc, LCR_OK);
    const std::vector<unsigned long> order{LCR_IOC_SINGLE_C_MEASURE, LCR_IOC_GET_FREQUENCY};
    // The whole list is compared, so an extra or repeated request fails the test as well as a
    // swapped order.
    EXPECT_EQ(request_codes(), order);
    for (const auto& request : requests()) EXPECT_EQ(request.sent_field("ch_no"), ch_no) << request;
}

// Without compensation the measured values reach the caller bit for bit.
TEST_F(TwoRequestTest, MeasuredValuesKeepTheirRawBits) {
    // Signalling and quiet NaN, -0.0, the smallest subnormal, the largest one with its sign set,
    // and infinity: values that arithmetic or a conversion on the way could alter.
    const std::uint32_t patterns[] = {0x7FA12345, 0xFFC00001, 0x80000000, 0x00000001, 0x807FFFFF, 0x7F800000};
    for (const auto pattern : patterns) {
        SCOPED_TRACE(testing::Message() << std::hex << pattern);
        frequency_is(LCR_FREQUENCY_120HZ);
        // The loss differs from the capacitance in one bit, so swapped outputs are noticed. The
        // 120 Hz selector keeps range 3 from being compensated.
        const auto r = measure(pattern, pattern ^ 0x00000100u, 3);
        ASSERT_EQ(r.rc, LCR_OK);
        EXPECT_EQ(r.capacitance_bits, pattern);
        EXPECT_EQ(r.loss_bits, pattern ^ 0x00000100u);
    }
}

// ---- Correction values --------------------------------------------------------

TEST_F(TwoRequestTest, SetCorrectionValueQueriesTheFrequencyFirst) {
    for (const std::uint16_t selector : {LCR_FREQUENCY_120HZ, LCR_FREQUENCY_1KHZ}) {
        clear_record();
        frequency_is(selector);
        ASSERT_EQ(LcrSetCorrectionValue(id, ch_no, 1, 1.0f, 2.0f, 0), LCR_OK);
        const std::vector<unsigned long> order{LCR_IOC_GET_FREQUENCY, LCR_IOC_SET_CORRECTION_VALUE};
        EXPECT_EQ(request_codes(), order);
        EXPECT_EQ(only_request(LCR_IOC_GET_FREQUENCY).sent_field("ch_no"), ch_no);
    }
}

// The list holds the query alone, which shows that the refusal comes before any correction value
// is sent.
TEST_F(TwoRequestTest, SetCorrectionValueRefusesOtherFrequenciesWithoutSending) {
    for (const std::uint16_t selector : {2, 7, 0xFFFF}) {
        clear_record();
        frequency_is(selector);
        EXPECT_EQ(LcrSetCorrectionValue(id, ch_no, 1, 1.0f, 2.0f, 0), LCR_E_FREQUENCY_SELECTOR);
        const std::vector<unsigned long> order{LCR_IOC_GET_FREQUENCY};
        EXPECT_EQ(request_codes(), order);
    }
}

// An error result from the driver is returned unchanged, while a failed request becomes
// LCR_E_DRIVER_CALL. The record is not cleared between the two calls, so the final count covers
// both.
TEST_F(TwoRequestTest, SetCorrectionValuePassesFrequencyQueryFailuresOn) {
    answer_result(LCR_IOC_GET_FREQUENCY, LCR_E_CHANNEL);
    EXPECT_EQ(LcrSetCorrectionValue(id, ch_no, 1, 1.0f, 2.0f, 0), LCR_E_CHANNEL);
    fail_request(LCR_IOC_GET_FREQUENCY, EIO);
    EXPECT_EQ(LcrSetCorrectionValue(id, ch_no, 1, 1.0f, 2.0f, 0), LCR_E_DRIVER_CALL);
    EXPECT_EQ(count_requests(LCR_IOC_SET_CORRECTION_VALUE), 0u);
}

// The values come back from the driver first; whatever goes wrong with the
// frequency afterwards, the caller's variables keep their contents.
TEST_F(TwoRequestTest, GetCorrectionValueWritesNothingUnlessTheFrequencyQualifies) {
    // Runs in step with expected_rc: entry i here must give code i there. 0x8001 has the low byte
    // of an accepted selector, so a check on fewer than 16 bits would let it pass.
    const std::function<void()> frequency_outcomes[] = {
        [] { frequency_is(2); },
        [] { frequency_is(0x8001); },
        [] { answer_result(LCR_IOC_GET_FREQUENCY, LCR_E_CHANNEL); },
        [] { fail_request(LCR_IOC_GET_FREQUENCY, EIO); },
    };
    const std::int64_t expected_rc[] = {LCR_E_FREQUENCY_SELECTOR, LCR_E_FREQUENCY_SELECTOR, LCR_E_CHANNEL,
                                        LCR_E_DRIVER_CALL};
    for (std::size_t i = 0; i < std::size(frequency_outcomes); ++i) {
        SCOPED_TRACE(i);
        clear_record();
        answer_fields(LCR_IOC_GET_CORRECTION_VALUE, {{"value1", bits(1.0f)}, {"value2", bits(2.0f)}});
        frequency_outcomes[i]();
        // Different from the scripted 1.0 and 2.0, so even a write that comes before the failure
        // is seen.
        float v1 = 7.0f, v2 = 8.0f;
        EXPECT_EQ(LcrGetCorrectionValue(id, ch_no, 1, &v1, &v2, 0), expected_rc[i]);
        EXPECT_EQ(bits(v1), bits(7.0f));
        EXPECT_EQ(bits(v2), bits(8.0f));
        // The reverse of setting, where the frequency is asked first.
        const std::vector<unsigned long> order{LCR_IOC_GET_CORRECTION_VALUE, LCR_IOC_GET_FREQUENCY};
        EXPECT_EQ(request_codes(), order);
    }
}

TEST_F(TwoRequestTest, CorrectionValuesKeepTheirRawBitsBothWays) {
    // Signalling and quiet NaNs with payloads, -0.0, the smallest and largest subnormals.
    const std::uint32_t patterns[][2] = {
        {0x7FA12345, 0x80000000}, {0xFFC00001, 0x00000001}, {0x807FFFFF, 0x7F800001}};
    for (const auto& p : patterns) {
        SCOPED_TRACE(testing::Message() << std::hex << p[0] << " " << p[1]);
        clear_record();
        frequency_is(LCR_FREQUENCY_1KHZ);
        ASSERT_EQ(LcrSetCorrectionValue(id, ch_no, 1, from_bits(p[0]), from_bits(p[1]), 0), LCR_OK);
        const auto sent = only_request(LCR_IOC_SET_CORRECTION_VALUE);
        // The cast compares the low 32 bits, so the sign of the field's value does not matter for
        // patterns with the top bit set.
        EXPECT_EQ(static_cast<std::uint32_t>(sent.sent_field("value1")), p[0]);
        EXPECT_EQ(static_cast<std::uint32_t>(sent.sent_field("value2")), p[1]);

        // The answer is scripted anew, so the read does not rely on the driver having kept what
        // was just sent. It runs at 120 Hz, the other accepted selector.
        answer_fields(LCR_IOC_GET_CORRECTION_VALUE, {{"value1", p[0]}, {"value2", p[1]}});
        frequency_is(LCR_FREQUENCY_120HZ);
        float v1 = 0.0f, v2 = 0.0f;
        ASSERT_EQ(LcrGetCorrectionValue(id, ch_no, 1, &v1, &v2, 0), LCR_OK);
        EXPECT_EQ(bits(v1), p[0]);
        EXPECT_EQ(bits(v2), p[1]);
    }
}

} // namespace
