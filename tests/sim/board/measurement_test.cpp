// Simulated readings: the range each ordinary part lands in, the two
// equivalent circuits, fixed ranges, the contact check, the fixture and its
// corrections, and noise that repeats from its seed.
#include <cmath>

#include "board_fixture.h"
#include "measurement.h"
#include "vlcr.h"

namespace vlcr::sim::test {
namespace {

// Builds on the two-channel board to keep its other settings. The channel count and the list of
// parts are changed together so that they agree.
DeviceConfig one_part(Part part) {
    DeviceConfig config = two_channel_board();
    config.channels = 1;
    config.parts = {part};
    return config;
}

// A board with one part on channel 0. Derived fixtures choose the part through the constructor,
// because the board is built from its configuration before a test body runs.
class PartBoard : public BoardTest {
protected:
    explicit PartBoard(Part part) : BoardTest(one_part(part)) {}

    // Leaves the reading in the members below. A failed ASSERT_EQ returns from this function only,
    // so the calling test goes on with the values of the measurement before.
    void measure_ok() {
        ASSERT_EQ(send("LCR_IOC_SINGLE_C_MEASURE"), LCR_OK);
        capacitance = out_float("capacitance");
        loss = out_float("loss");
        status = static_cast<std::int32_t>(out("status"));
        range = static_cast<std::uint16_t>(out("range"));
    }

    float capacitance = 0;
    float loss = 0;
    std::int32_t status = -1;
    std::uint16_t range = 0;
};

// Members not set here keep the defaults of Part; the fixtures below add stray capacitance, series
// resistance, noise or a missing contact.
Part capacitor(double farads, double loss) {
    Part part;
    part.capacitance = farads;
    part.loss = loss;
    return part;
}

// The frequency is the board's selector, not hertz. Selector 1 is 1 kHz; one step down or up
// changes the impedance tenfold, which is why 2.2 nF lands in range 2, 3 or 4 at selectors 0, 1
// and 2.
struct RangeCase {
    double farads;
    std::uint16_t frequency;
    std::uint16_t range;
};

// |Z| = 1 / (2 pi f C): each decade of capacitance is one range at 1 kHz.
const RangeCase range_cases[] = {
    {100e-12, 1, 1}, {470e-12, 1, 2}, {2.2e-9, 1, 3}, {22e-9, 1, 4}, {220e-9, 1, 5},
    {2.2e-6, 1, 6},  {47e-6, 1, 7},   {470e-6, 1, 8}, {2.2e-9, 0, 2}, {2.2e-9, 2, 4},
};

TEST(Measurement, OrdinaryPartsReachEveryRangeAndReadAsConfigured) {
    for (const auto& c : range_cases) {
        const Board board(one_part(capacitor(c.farads, 0.002)));
        BoardState state = board.defaults();
        state.channel[0].frequency = c.frequency;
        // Calls the model directly, without a request to the board, so a failure here lies in the
        // calculation and not in the handling of requests.
        const Reading r = measure(board.config().parts[0], state.channel[0], 1, 0, 0);
        EXPECT_EQ(r.range, c.range) << c.farads << " F at selector " << c.frequency;
        // Compared as a ratio because the parts span 100 pF to 470 uF: an absolute tolerance of
        // 1e-6 F would accept almost any reading of the small ones.
        EXPECT_NEAR(r.capacitance / c.farads, 1.0, 1e-6) << c.farads;
        EXPECT_NEAR(r.loss, 0.002, 1e-8) << c.farads;
        EXPECT_EQ(r.status, status_ok);
    }
}

// A boundary belongs to the range of the higher impedances: 15 kilohms is still range 3 and
// anything just below it is range 4. The two extremes, an infinite impedance and zero, must land
// in the outermost ranges instead of falling off the table.
TEST(Measurement, AutoRangeBoundaries) {
    EXPECT_EQ(auto_range(1.5e4), 3);
    EXPECT_EQ(auto_range(1.4999e4), 4);
    EXPECT_EQ(auto_range(1.5), 7);
    EXPECT_EQ(auto_range(1.49), 8);
    EXPECT_EQ(auto_range(std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ(auto_range(0), 8);
}

class LossyPart : public PartBoard {
protected:
    LossyPart() : PartBoard(capacitor(2.2e-9, 0.1)) {}
};

// The configured capacitance is the series value, which the default circuit reads back unchanged.
// In the parallel circuit a loss of 0.1 divides it by 1.01, so 2.2 nF reads about 2.178 nF, while
// the loss is the same in both circuits.
TEST_F(LossyPart, ParallelCircuitReadsTheParallelCapacitance) {
    measure_ok();
    EXPECT_NEAR(capacitance / 2.2e-9, 1.0, 1e-6);
    ASSERT_EQ(send("LCR_IOC_SET_CIRCUIT", {{"value", circuit_parallel}}), LCR_OK);
    measure_ok();
    EXPECT_NEAR(capacitance / (2.2e-9 / (1 + 0.1 * 0.1)), 1.0, 1e-6); // Cp = Cs / (1 + D^2)
    EXPECT_NEAR(loss, 0.1, 1e-7);
}

// At 1 kHz 2.2 nF is about 72 kilohms, which belongs to range 3. Range 5 is meant for lower
// impedances, so the part is over it, and range 1 for higher ones, so the part is under it. The
// request itself succeeds each time; only the status tells.
TEST_F(LossyPart, AFixedRangeReportsItselfAndFlagsAnImpedanceOutsideIt) {
    const std::pair<std::uint16_t, std::int32_t> cases[] = {
        {3, status_ok}, {5, status_over_range}, {1, status_under_range}};
    for (const auto& [fixed, expected] : cases) {
        ASSERT_EQ(send("LCR_IOC_SET_RANGE", {{"value", fixed}}), LCR_OK);
        measure_ok();
        EXPECT_EQ(range, fixed);
        EXPECT_EQ(status, expected) << "range " << fixed;
    }
}

class NoContact : public PartBoard {
protected:
    static Part loose() {
        Part part = capacitor(2.2e-9, 0.001);
        part.contact = false;
        // Far from the 2.2 nF of the part, so a reading shows clearly which of the two was
        // measured.
        part.open_capacitance = 1e-12;
        return part;
    }
    NoContact() : PartBoard(loose()) {}
};

// With the check off, as it is by default, a missing part still gives status_ok and a plausible
// small capacitance. Only the status after switching the check on tells the caller.
TEST_F(NoContact, OnlyTheContactCheckNoticesAMissingPart) {
    measure_ok();
    EXPECT_EQ(status, status_ok);
    EXPECT_NEAR(capacitance / 1e-12, 1.0, 1e-6); // the fixture's stray capacitance alone
    ASSERT_EQ(send("LCR_IOC_SET_CONTACT_CHECK", {{"value", 1}}), LCR_OK);
    measure_ok();
    EXPECT_EQ(status, status_no_contact);
}

class Fixture : public PartBoard {
protected:
    static Part in_fixture() {
        Part part = capacitor(2.2e-9, 0.001);
        part.open_capacitance = 5e-12;
        part.short_resistance = 200.0;
        return part;
    }
    Fixture() : PartBoard(in_fixture()) {}
};

// The limits follow from the fixture: 5 pF in parallel makes 2.205 nF of 2.2 nF, and 200 ohms in
// series with 72 kilohms add about 0.0028 to the loss of 0.001.
TEST_F(Fixture, OpenAndShortCorrectionsTakeTheFixtureOff) {
    measure_ok();
    EXPECT_GT(capacitance, 2.204e-9f); // 5 pF of stray
    EXPECT_GT(loss, 0.003f);           // 200 ohms against 72 kilohms

    // Both corrections are needed, since one removes the stray capacitance and the other the
    // series resistance. Taking a correction also switches it on, which the query below confirms
    // for the open one.
    ASSERT_EQ(send("LCR_IOC_CORRECTION", {{"type", correction_open}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_CORRECTION", {{"type", correction_short}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_GET_CORRECTION_ENABLE", {{"type", correction_open}}), LCR_OK);
    EXPECT_EQ(out("enable"), 1u);
    measure_ok();
    EXPECT_NEAR(capacitance / 2.2e-9, 1.0, 1e-5);
    EXPECT_NEAR(loss, 0.001, 1e-6);

    // Switched off, the fixture shows again; the data stays.
    ASSERT_EQ(send("LCR_IOC_SET_CORRECTION_ENABLE", {{"type", correction_open}, {"enable", 0}}), LCR_OK);
    measure_ok();
    EXPECT_GT(capacitance, 2.204e-9f);
    ASSERT_EQ(send("LCR_IOC_GET_CORRECTION_VALUE", {{"type", correction_open}, {"format", format_admittance}}), LCR_OK);
    EXPECT_FLOAT_EQ(out_float("value2"), static_cast<float>(2 * M_PI * 1000 * 5e-12)); // B of the stray
}

TEST_F(Fixture, CorrectionValuesWrittenByHandAreUsed) {
    // An open correction of exactly the stray, written as admittance.
    const float susceptance = static_cast<float>(2 * M_PI * 1000 * 5e-12);
    // The request carries integers, so bits() passes the floats as their bit patterns. The open
    // correction is a conductance of 0 and the stray's susceptance, about 3.14e-8 S; the short one
    // is 200 ohms with no reactance.
    ASSERT_EQ(send("LCR_IOC_SET_CORRECTION_VALUE",
                   {{"type", correction_open}, {"value1", bits(0.0f)}, {"value2", bits(susceptance)}, {"format", 1}}),
              LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SET_CORRECTION_ENABLE", {{"type", correction_open}, {"enable", 1}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SET_CORRECTION_VALUE",
                   {{"type", correction_short}, {"value1", bits(200.0f)}, {"value2", bits(0.0f)}, {"format", 0}}),
              LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SET_CORRECTION_ENABLE", {{"type", correction_short}, {"enable", 1}}), LCR_OK);
    measure_ok();
    EXPECT_NEAR(capacitance / 2.2e-9, 1.0, 1e-5);
    EXPECT_NEAR(loss, 0.001, 1e-6);
}

// The noise is relative: 1e-3 is the standard deviation as a fraction of the reading, at medium
// speed without averaging.
class Noisy : public PartBoard {
protected:
    static Part noisy() {
        Part part = capacitor(2.2e-9, 0.001);
        part.noise = 1e-3;
        return part;
    }
    Noisy() : PartBoard(noisy()) {}

    std::vector<float> readings(int n) {
        std::vector<float> values;
        for (int i = 0; i < n; ++i) {
            measure_ok();
            values.push_back(capacitance);
        }
        return values;
    }
};

// The comparison after the reset is exact, float by float: a reset has to put the noise back to
// its beginning, not merely give similar noise. Another seed must give another first reading from
// the same part and a fresh state.
TEST_F(Noisy, NoiseRepeatsFromTheSeedAfterAReset) {
    const auto first = readings(5);
    for (std::size_t i = 1; i < first.size(); ++i) EXPECT_NE(first[i], first[0]);
    for (const float c : first) EXPECT_NEAR(c / 2.2e-9, 1.0, 6e-3); // within six sigma
    ASSERT_EQ(send("LCR_IOC_RESET"), LCR_OK);
    EXPECT_EQ(readings(5), first);

    DeviceConfig other = one_part(noisy());
    other.seed = 2;
    const Board reseeded(other);
    BoardState fresh = reseeded.defaults();
    EXPECT_NE(measure(other.parts[0], fresh.channel[0], other.seed, 0, 0).capacitance, first[0]);
}

TEST_F(Noisy, AveragingAndSlowSpeedQuietTheNoise) {
    // The standard deviation divided by the mean, so that it can be compared directly with the
    // configured relative noise.
    const auto spread = [](const std::vector<float>& values) {
        double mean = 0, square = 0;
        for (const float v : values) mean += v / static_cast<double>(values.size());
        for (const float v : values) square += (v - mean) * (v - mean) / static_cast<double>(values.size());
        return std::sqrt(square) / mean;
    };
    const double medium = spread(readings(200));
    ASSERT_EQ(send("LCR_IOC_SET_SPEED", {{"speed", 2}, {"average_count", 16}}), LCR_OK);
    const double slow_averaged = spread(readings(200));
    EXPECT_NEAR(medium, 1e-3, 0.3e-3);
    // The expected spread is an eighth of the medium one, about 1.25e-4. A limit of a quarter
    // leaves a factor of two for the scatter of an estimate made from 200 random readings.
    EXPECT_LT(slow_averaged, medium / 4); // a half for slow, a quarter for 16 readings
    EXPECT_GT(last.busy.count(), 0);
}

} // namespace
} // namespace vlcr::sim::test
