// The shipped description of the simulated boards says what the board model does with each
// selector: the same values, the same selectors accepted, the same delay unit.
#include <vlcr_board.hpp>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "selectors.h"

namespace {

namespace board = vlcr::board;
using board::Setting;

// The description is read on the first call and kept in a function-local static, so it is parsed
// once per process and every test compares against the same object. An exception from read() would
// surface inside the test that calls first, and a later call would try again.
const board::Description& sim() {
    static const auto description = board::read(VLCR_SIM_BOARD);
    return description;
}

// The comparison adds 0 or 1 for each entry. Tests compare this with the size of the model's
// table, because a loop over the model's selectors notices a missing entry but not an extra one.
std::size_t count(Setting setting) {
    std::size_t n = 0;
    for (const auto& entry : sim().entries) n += entry.setting == setting;
    return n;
}

TEST(SimBoardDescription, DescribesBothSimulatedKinds) {
    // Vectors compare element by element, so the order of the kinds is part of the expectation.
    EXPECT_EQ(sim().kinds, (std::vector<std::string>{"VLCR-SIM-4CH", "VLCR-SIM-2CH"}));
    EXPECT_EQ(sim().delay_unit, "ms");  // the model counts tenths of a millisecond
}

TEST(SimBoardDescription, ValuesAreTheModels) {
    // The loops below dereference the result of find() without a test of their own, so a differing
    // count ends the test before they run.
    ASSERT_EQ(count(Setting::frequency), vlcr::sim::frequency_hz.size());
    // A selector is an index into the model's table, counted from 0.
    for (std::uint16_t s = 0; s < vlcr::sim::frequency_hz.size(); ++s)
        EXPECT_DOUBLE_EQ(sim().find(Setting::frequency, s)->quantity->value, vlcr::sim::frequency_hz[s]) << s;

    ASSERT_EQ(count(Setting::level), vlcr::sim::level_volts.size());
    for (std::uint16_t s = 0; s < vlcr::sim::level_volts.size(); ++s) {
        // The base unit is checked with the number, since the model's figure is in volts and the
        // number alone would not show that.
        const auto& level = *sim().find(Setting::level, s)->quantity;
        EXPECT_EQ(level.base_unit, "V");
        EXPECT_DOUBLE_EQ(level.value, vlcr::sim::level_volts[s]) << s;
    }

    ASSERT_EQ(count(Setting::speed), vlcr::sim::speeds.size());
    for (std::uint16_t s = 0; s < vlcr::sim::speeds.size(); ++s) {
        const auto* speed = sim().find(Setting::speed, s);
        EXPECT_EQ(speed->name, vlcr::sim::speeds[s].name);
        // The model keeps the reading time in milliseconds; dividing by 1000 gives the seconds the
        // description is compared in.
        EXPECT_DOUBLE_EQ(speed->quantity->value, vlcr::sim::speeds[s].reading_ms / 1000) << s;
    }

    // The constant is the highest selector, not the number of them, hence the added 1.
    ASSERT_EQ(count(Setting::circuit), vlcr::sim::max_circuit + 1u);
    EXPECT_EQ(sim().find(Setting::circuit, vlcr::sim::circuit_series)->name, "Cs-D");
    EXPECT_EQ(sim().find(Setting::circuit, vlcr::sim::circuit_parallel)->name, "Cp-D");

    // Range r takes [floor[r], floor[r - 1]); range 1 has no ceiling and the last no floor.
    ASSERT_EQ(count(Setting::range), vlcr::sim::max_range + 1u);
    // The automatic range takes one of the max_range + 1 entries; the loop covers the others, from
    // 1 up.
    EXPECT_EQ(sim().find(Setting::range, vlcr::sim::range_auto)->name, "auto");
    for (std::uint16_t r = 1; r <= vlcr::sim::max_range; ++r) {
        SCOPED_TRACE(r);
        const auto* range = sim().find(Setting::range, r);
        ASSERT_NE(range, nullptr);
        // With more than one range, range 1 has the low bound floor[1] and no high bound, range 2
        // runs from floor[2] up to floor[1], and the last has only the high bound floor[max_range
        // - 1].
        if (r == vlcr::sim::max_range)
            EXPECT_FALSE(range->low);
        else
            EXPECT_DOUBLE_EQ(range->low->value, vlcr::sim::range_floor_ohms[r]);
        if (r == 1)
            EXPECT_FALSE(range->high);
        else
            EXPECT_DOUBLE_EQ(range->high->value, vlcr::sim::range_floor_ohms[r - 1]);
    }
}

TEST(SimBoardDescription, CorrectionTypesAndDeviceInformationAreTheModels) {
    // The name lookups below would pass with surplus correction types in the description; the
    // count rules those out.
    ASSERT_EQ(count(Setting::correction), vlcr::sim::correction_types);
    EXPECT_EQ(sim().selector_for(Setting::correction, "open"), vlcr::sim::correction_open);
    EXPECT_EQ(sim().selector_for(Setting::correction, "short"), vlcr::sim::correction_short);
    EXPECT_EQ(sim().selector_for(Setting::correction, "load"), vlcr::sim::correction_load);
    // Both are dereferenced below and in the device information test, so their presence is
    // asserted first.
    ASSERT_TRUE(sim().identity && sim().firmware);
    EXPECT_EQ(sim().identity->type, vlcr::sim::info_identity);
    EXPECT_EQ(sim().firmware->type, vlcr::sim::info_firmware);
}

// The board itself, asked as the driver is: it takes every selector the
// description lists and refuses the next one, and reports the described
// frequency and level of a channel.
using ModelAgreement = vlcr::sim::test::BoardTest;

// For selectors 0, 1 and 2 in the description, the board must accept those three and refuse 3.
// Only the selector just above the highest is tried as a refusal.
TEST_F(ModelAgreement, TheBoardTakesExactlyTheDescribedSelectors) {
    struct Row {
        Setting setting;
        const char* request;
        const char* field;
    };
    // Each row pairs a setting with the request that applies it and the request field that carries
    // the selector, which is not "value" for speed and correction.
    const Row rows[] = {
        {Setting::frequency, "LCR_IOC_SET_FREQUENCY", "value"}, {Setting::level, "LCR_IOC_SET_LEVEL", "value"},
        {Setting::speed, "LCR_IOC_SET_SPEED", "speed"},         {Setting::circuit, "LCR_IOC_SET_CIRCUIT", "value"},
        {Setting::range, "LCR_IOC_SET_RANGE", "value"},     {Setting::correction, "LCR_IOC_SET_CORRECTION_ENABLE", "type"},
    };
    // Speed travels with an averaging count, which must be valid itself.
    const auto set = [&](const Row& row, std::uint16_t selector) {
        if (row.setting == Setting::speed) return send(row.request, {{row.field, selector}, {"average_count", 1}});
        return send(row.request, {{row.field, selector}});
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(board::setting_name(row.setting));
        // Starting from 0 means that a setting without entries would have its selector 0 expected
        // to be refused.
        std::uint16_t next = 0;
        for (const auto& entry : sim().entries) {
            if (entry.setting != row.setting) continue;
            EXPECT_EQ(set(row, entry.selector), LCR_OK) << entry.selector;
            // Taking the maximum keeps the result independent of the order of the entries. The sum
            // is an int, so it is cast back to the selector's width.
            next = std::max<std::uint16_t>(next, static_cast<std::uint16_t>(entry.selector + 1));
        }
        EXPECT_NE(set(row, next), LCR_OK) << next;
    }
}

// What the identity and firmware lines name is what the board answers in those places.
TEST_F(ModelAgreement, TheDescribedDeviceInformationIsTheBoardsIdentityAndFirmware) {
    // Returns the three answer parameters in the 32-bit form that text() and field() are given. A
    // failed request is reported, but the lambda still returns what out() reads.
    const auto params = [&](std::uint16_t type) {
        EXPECT_EQ(send("LCR_IOC_GET_CURRENT_DEVICE_INFO", {{"info_type", type}}), LCR_OK);
        return std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(out("param1")),
                                            static_cast<std::uint32_t>(out("param2")),
                                            static_cast<std::uint32_t>(out("param3"))};
    };
    EXPECT_EQ(sim().identity->text(params(sim().identity->type)), "DeviceID 7, BoardID 0x1234");
    // Both sides are produced through the description, so this checks where among the three
    // parameters the version is found, not how it is written.
    EXPECT_EQ(sim().firmware->field(params(sim().firmware->type)),
              sim().firmware->values[0].text(vlcr::sim::firmware_version));
}

TEST_F(ModelAgreement, TheBoardReportsTheDescribedFrequencyAndLevel) {
    // Every frequency is combined with every level, so a level request that disturbed the
    // frequency set just before it would show.
    for (const auto& frequency : sim().entries) {
        if (frequency.setting != Setting::frequency) continue;
        for (const auto& level : sim().entries) {
            if (level.setting != Setting::level) continue;
            SCOPED_TRACE(frequency.text() + ", " + level.text());
            ASSERT_EQ(send("LCR_IOC_SET_FREQUENCY", {{"value", frequency.selector}}), LCR_OK);
            ASSERT_EQ(send("LCR_IOC_SET_LEVEL", {{"value", level.selector}}), LCR_OK);
            // One answer carries both settings. The request is asserted because the two
            // comparisons below mean nothing without it.
            ASSERT_EQ(send("LCR_IOC_GET_CURRENT_DEVICE_INFO", {{"info_type", vlcr::sim::info_channel}}), LCR_OK);
            EXPECT_DOUBLE_EQ(static_cast<double>(out("param2")), frequency.quantity->value);       // Hz
            // The description is in volts and the board answers in millivolts: 0.5 V is expected
            // as 500.
            EXPECT_DOUBLE_EQ(static_cast<double>(out("param3")), level.quantity->value * 1000.0); // mV
        }
    }
}

} // namespace
