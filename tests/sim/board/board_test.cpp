// The simulated board on its own: every setting judged with the driver's
// codes, refused requests changing nothing, the contact check's
// restrictions, reset, corrections, registers and device information.
#include <cmath>
#include <cstring>
#include <limits>

#include "board_fixture.h"
#include "vlcr.h"

namespace vlcr::sim::test {
namespace {

// Sends requests by name to a board with two channels whose state lives in memory, and checks the
// returned code, the answered fields and the state left behind. The state carries over from one
// send to the next, so a test builds up its situation by the order of its requests, while the
// table-driven tests go back to board.defaults() before each row. States are compared byte for
// byte, which catches a change in a field that the test does not name. Fields left out of a send
// are zero, so a request without ch_no goes to channel 0.
bool same_state(const BoardState& a, const BoardState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(BoardTest, EveryChannelRequestRefusesAChannelTheBoardLacks) {
    for (const auto& r : wire::requests) {
        // A negative index means that the request has no channel field, so there is no channel to
        // refuse.
        if (r.layout->index_of("ch_no") < 0) continue;
        // The board has channels 0 and 1, so 2 is the first one it lacks. The other fields are
        // zero, which LCR_IOC_SET_SPEED would refuse for its average count; expecting
        // LCR_E_CHANNEL shows that the channel is judged first.
        for (const std::uint64_t ch : {2u, 0xFFFFu}) {
            EXPECT_EQ(send(r.name, {{"ch_no", ch}}), LCR_E_CHANNEL) << r.name << " ch_no " << ch;
            EXPECT_TRUE(same_state(state, board.defaults())) << r.name;
        }
    }
}

// `fields` is an initializer_list and does not own its pairs. They live as long as the table only
// because the rows are initialised in place; a copied Case still points to the original's pairs.
struct Case {
    std::string_view request;
    Fields fields;
    std::int64_t expected;
};

// The largest accepted value of each setting, and the first refused one.
const Case validation[] = {
    {"LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 3}}, LCR_OK},
    {"LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 4}}, LCR_E_FREQUENCY},
    {"LCR_IOC_SET_LEVEL", {{"value", 2}}, LCR_OK},
    {"LCR_IOC_SET_LEVEL", {{"value", 3}}, LCR_E_LEVEL},
    {"LCR_IOC_SET_SPEED", {{"speed", 2}, {"average_count", 256}}, LCR_OK},
    {"LCR_IOC_SET_SPEED", {{"speed", 3}, {"average_count", 1}}, LCR_E_SPEED},
    {"LCR_IOC_SET_SPEED", {{"speed", 0}, {"average_count", 0}}, LCR_E_AVERAGE_COUNT},
    {"LCR_IOC_SET_SPEED", {{"speed", 0}, {"average_count", 257}}, LCR_E_AVERAGE_COUNT},
    {"LCR_IOC_SET_SPEED", {{"speed", 0}, {"average_count", 65536}}, LCR_E_AVERAGE_COUNT},
    {"LCR_IOC_SET_CIRCUIT", {{"value", 1}}, LCR_OK},
    {"LCR_IOC_SET_CIRCUIT", {{"value", 2}}, LCR_E_CIRCUIT},
    {"LCR_IOC_SET_RANGE", {{"value", 8}}, LCR_OK},
    {"LCR_IOC_SET_RANGE", {{"value", 9}}, LCR_E_RANGE},
    {"LCR_IOC_CORRECTION", {{"type", 2}}, LCR_OK},
    {"LCR_IOC_CORRECTION", {{"type", 3}}, LCR_E_TYPE},
    {"LCR_IOC_SET_CORRECTION_ENABLE", {{"type", 3}, {"enable", 1}}, LCR_E_TYPE},
    {"LCR_IOC_SET_CORRECTION_ENABLE", {{"type", 0}, {"enable", 2}}, LCR_E_ENABLE},
    {"LCR_IOC_GET_CORRECTION_ENABLE", {{"type", 3}}, LCR_E_TYPE},
    {"LCR_IOC_SET_CORRECTION_VALUE", {{"type", 0}, {"format", 1}}, LCR_OK},
    {"LCR_IOC_SET_CORRECTION_VALUE", {{"type", 0}, {"format", 2}}, LCR_E_FORMAT},
    {"LCR_IOC_SET_CORRECTION_VALUE", {{"type", 3}, {"format", 0}}, LCR_E_TYPE},
    {"LCR_IOC_GET_CORRECTION_VALUE", {{"type", 0}, {"format", 2}}, LCR_E_FORMAT},
    {"LCR_IOC_SET_START_DELAY", {{"time", 10000}}, LCR_OK},
    {"LCR_IOC_SET_START_DELAY", {{"time", 10001}}, LCR_E_TIME},
    {"LCR_IOC_SET_START_DELAY", {{"time", 4294967281u}}, LCR_E_TIME}, // -1.5 from the library
    {"LCR_IOC_SET_SIGNAL_OUTPUT_DELAY", {{"time", 10000}}, LCR_OK},
    {"LCR_IOC_SET_SIGNAL_OUTPUT_DELAY", {{"time", 10001}}, LCR_E_TIME},
    {"LCR_IOC_SET_TRIGGER_SYNC_ENABLE", {{"value", 1}}, LCR_OK},
    {"LCR_IOC_SET_TRIGGER_SYNC_ENABLE", {{"value", 2}}, LCR_E_ENABLE},
    {"LCR_IOC_SET_CONTACT_CHECK", {{"value", 1}}, LCR_OK},
    {"LCR_IOC_SET_CONTACT_CHECK", {{"value", 2}}, LCR_E_CONTACT_CHECK},
    {"LCR_IOC_PORT_IO", {{"operation", 5}, {"address1", 1}, {"address2", 252}}, LCR_OK},
    {"LCR_IOC_PORT_IO", {{"operation", 6}, {"address1", 1}}, LCR_E_MODE},
    {"LCR_IOC_PORT_IO", {{"operation", 2}, {"address1", 2}}, LCR_E_UNSUPPORTED},
    {"LCR_IOC_PORT_IO", {{"operation", 2}, {"address1", 1}, {"address2", 253}}, LCR_E_UNSUPPORTED},
    {"LCR_IOC_PORT_IO", {{"operation", 3}, {"address1", 0}}, LCR_E_UNSUPPORTED}, // identification is read-only
    {"LCR_IOC_GET_CURRENT_DEVICE_INFO", {{"info_type", 3}}, LCR_OK},
    {"LCR_IOC_GET_CURRENT_DEVICE_INFO", {{"info_type", 4}}, LCR_E_INFO_TYPE},
    {"LCR_IOC_GET_CURRENT_DEVICE_INFO", {{"info_type", 2}, {"param1", 2}}, LCR_E_CHANNEL},
};

TEST_F(BoardTest, SettingsAreJudgedAndRefusalsChangeNothing) {
    for (const auto& c : validation) {
        // Accepted rows do change the state, so it is set back each time and no row depends on
        // those before it.
        state = board.defaults();
        const BoardState before = state;
        EXPECT_EQ(send(c.request, c.fields), c.expected) << c.request;
        if (c.expected != LCR_OK) {
            EXPECT_TRUE(same_state(state, before)) << c.request << " changed the state";
        }
    }
}

TEST_F(BoardTest, RefusedGetLeavesTheOutputFieldsAlone) {
    // The block is filled by hand and not through send(), so `layout` stays null and out() cannot
    // be used; the fields are read through `view` instead.
    block.fill(0);
    const auto& r = request_by_name("LCR_IOC_GET_SPEED");
    wire::Block view(*r.layout, std::span(block.data(), r.layout->size));
    view.set("ch_no", 5);
    // A marker in an output field: it survives only if the refused request writes nothing but
    // `result`. Channel 5 is what gets the request refused.
    view.set("speed", 0xAAAA);
    board.serve(r, std::span(block.data(), r.layout->size), state);
    EXPECT_EQ(view.get("speed"), 0xAAAAu);
    EXPECT_EQ(static_cast<std::int64_t>(view.get("result")), LCR_E_CHANNEL);
}

// One setting written with `set` and read back with `get`; `field` names the answered field to
// compare, since LCR_IOC_GET_SPEED, for one, answers more than one.
struct RoundTrip {
    std::string_view set;
    Fields fields;
    std::string_view get;
    std::string_view field;
    std::uint64_t expected;
};

const RoundTrip round_trips[] = {
    {"LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 0}}, "LCR_IOC_GET_FREQUENCY", "value", 0},
    {"LCR_IOC_SET_LEVEL", {{"ch_no", 1}, {"value", 1}}, "LCR_IOC_GET_LEVEL", "value", 1},
    {"LCR_IOC_SET_SPEED", {{"ch_no", 1}, {"speed", 2}, {"average_count", 200}}, "LCR_IOC_GET_SPEED", "average_count", 200},
    {"LCR_IOC_SET_CIRCUIT", {{"ch_no", 1}, {"value", 1}}, "LCR_IOC_GET_CIRCUIT", "value", 1},
    {"LCR_IOC_SET_RANGE", {{"ch_no", 1}, {"value", 6}}, "LCR_IOC_GET_RANGE", "value", 6},
    {"LCR_IOC_SET_START_DELAY", {{"ch_no", 1}, {"time", 25}}, "LCR_IOC_GET_START_DELAY", "time", 25},
    {"LCR_IOC_SET_SIGNAL_OUTPUT_DELAY", {{"ch_no", 1}, {"time", 6}}, "LCR_IOC_GET_SIGNAL_OUTPUT_DELAY", "time", 6},
    {"LCR_IOC_SET_TRIGGER_SYNC_ENABLE", {{"ch_no", 1}, {"value", 1}}, "LCR_IOC_GET_TRIGGER_SYNC_ENABLE", "value", 1},
    {"LCR_IOC_SET_CONTACT_CHECK", {{"ch_no", 1}, {"value", 1}}, "LCR_IOC_GET_CONTACT_CHECK", "value", 1},
    {"LCR_IOC_SET_CORRECTION_ENABLE", {{"ch_no", 1}, {"type", 2}, {"enable", 1}}, "LCR_IOC_GET_CORRECTION_ENABLE",
     "enable", 1},
};

TEST_F(BoardTest, EachSettingReadsBackOnItsOwnChannelOnly) {
    for (const auto& t : round_trips) {
        state = board.defaults();
        ASSERT_EQ(send(t.set, t.fields), LCR_OK) << t.set;
        // A get with a type field has to name the type that was set, 2 in the table. Left at zero,
        // it would read the flag of type 0.
        const bool typed = request_by_name(t.get).layout->index_of("type") >= 0;
        ASSERT_EQ(typed ? send(t.get, {{"ch_no", 1}, {"type", 2}}) : send(t.get, {{"ch_no", 1}}), LCR_OK) << t.get;
        EXPECT_EQ(out(t.field), t.expected) << t.get;
        // Channel 0 keeps its defaults.
        const ChannelState untouched = board.defaults().channel[0];
        // Compares the whole channel, so a write that lands on channel 0 shows up whichever
        // setting it hits.
        EXPECT_EQ(std::memcmp(&state.channel[0], &untouched, sizeof untouched), 0) << t.set;
    }
}

TEST_F(BoardTest, ContactCheckForbidsAFixedRangeAndRunningACorrection) {
    ASSERT_EQ(send("LCR_IOC_SET_CONTACT_CHECK", {{"value", 1}}), LCR_OK);
    EXPECT_EQ(send("LCR_IOC_SET_RANGE", {{"value", 3}}), LCR_E_CONTACT_CHECK_ENABLED);
    EXPECT_EQ(send("LCR_IOC_SET_RANGE", {{"value", 9}}), LCR_E_RANGE); // the value is judged first
    // Range 0 is still accepted while the check is on; only a fixed range such as 3 is refused.
    EXPECT_EQ(send("LCR_IOC_SET_RANGE", {{"value", 0}}), LCR_OK);
    EXPECT_EQ(send("LCR_IOC_CORRECTION", {{"type", 0}}), LCR_E_CONTACT_CHECK_ENABLED);
    // Other settings stay open to change. Frequency 0 also accepts corrections, which the last
    // line of this test needs; frequency 2, for example, would refuse them with LCR_E_FREQUENCY.
    EXPECT_EQ(send("LCR_IOC_SET_FREQUENCY", {{"value", 0}}), LCR_OK);
    // Only on the channel whose check is on.
    EXPECT_EQ(send("LCR_IOC_SET_RANGE", {{"ch_no", 1}, {"value", 3}}), LCR_OK);

    ASSERT_EQ(send("LCR_IOC_SET_CONTACT_CHECK", {{"value", 0}}), LCR_OK);
    EXPECT_EQ(send("LCR_IOC_SET_RANGE", {{"value", 3}}), LCR_OK);
    EXPECT_EQ(send("LCR_IOC_CORRECTION", {{"type", 0}}), LCR_OK);
}

TEST_F(BoardTest, ResetRestoresTheDefaultsButKeepsTheHolder) {
    ASSERT_EQ(send("LCR_IOC_OPEN", {{"pid", 4242}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SET_FREQUENCY", {{"value", 0}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SET_SPEED", {{"ch_no", 1}, {"speed", 2}, {"average_count", 8}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_CORRECTION", {{"type", 1}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_PORT_IO", {{"operation", 5}, {"address1", 1}, {"value", 99}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SINGLE_C_MEASURE"), LCR_OK);
    // Makes sure that the requests above left a mark, since otherwise the comparison after the
    // reset would prove nothing.
    ASSERT_FALSE(same_state(state, board.defaults()));

    ASSERT_EQ(send("LCR_IOC_RESET", {{"pid", 4242}}), LCR_OK);
    BoardState expected = board.defaults();
    // The holder is the only difference allowed, so the settings of both channels, the correction,
    // the written register and the traces of the measurement must all be gone.
    expected.holder_pid = 4242;
    EXPECT_TRUE(same_state(state, expected));

    ASSERT_EQ(send("LCR_IOC_CLOSE", {{"pid", 4242}}), LCR_OK);
    // Closing clears the holder as well, which was the last thing that set the state apart from
    // the defaults.
    EXPECT_TRUE(same_state(state, board.defaults()));
}

TEST_F(BoardTest, AStateOfAnotherBoardStartsFromTheDefaults) {
    // The state's channel count has to match the board's 2. With 5 the board drops the whole state
    // before it serves the request, including the frequency set on the next line.
    state.channels = 5; // written by a board with five channels
    state.channel[0].frequency = 3;
    ASSERT_EQ(send("LCR_IOC_GET_FREQUENCY"), LCR_OK);
    // The answer is the default frequency 1 and not the 3 written above.
    EXPECT_EQ(out("value"), 1u);
    EXPECT_TRUE(same_state(state, board.defaults()));
}

TEST_F(BoardTest, CorrectionValuesKeepTheirBitsAndConvertBetweenFormats) {
    // A NaN never compares equal to itself, and -0.0 compares equal to 0.0, so the checks below
    // look at bits. Writing and reading in the same format must not pass the values through
    // arithmetic.
    const float nan_with_payload = std::bit_cast<float>(0x7FC12345u);
    ASSERT_EQ(send("LCR_IOC_SET_CORRECTION_VALUE",
                   {{"type", 1}, {"value1", bits(nan_with_payload)}, {"value2", bits(-0.0f)}, {"format", 0}}),
              LCR_OK);
    ASSERT_EQ(send("LCR_IOC_GET_CORRECTION_VALUE", {{"type", 1}, {"format", 0}}), LCR_OK);
    EXPECT_EQ(out("value1"), 0x7FC12345u);
    EXPECT_EQ(out("value2"), 0x80000000u);

    // 3 + 4j ohms is 0.12 - 0.16j siemens.
    ASSERT_EQ(send("LCR_IOC_SET_CORRECTION_VALUE",
                   {{"type", 2}, {"value1", bits(3.0f)}, {"value2", bits(4.0f)}, {"format", 0}}),
              LCR_OK);
    // Reading in the other format takes the reciprocal: 1 / (3 + 4j) = (3 - 4j) / 25, which gives
    // 0.12 and -0.16. This goes through rounding, hence the float comparison instead of bits.
    ASSERT_EQ(send("LCR_IOC_GET_CORRECTION_VALUE", {{"type", 2}, {"format", 1}}), LCR_OK);
    EXPECT_FLOAT_EQ(out_float("value1"), 0.12f);
    EXPECT_FLOAT_EQ(out_float("value2"), -0.16f);

    // Values belong to the frequency they were written at: 120 Hz has none.
    ASSERT_EQ(send("LCR_IOC_SET_FREQUENCY", {{"value", 0}}), LCR_OK);
    // At a frequency that can hold values but has none written, the get succeeds and answers zero.
    ASSERT_EQ(send("LCR_IOC_GET_CORRECTION_VALUE", {{"type", 2}, {"format", 0}}), LCR_OK);
    EXPECT_EQ(out("value1"), 0u);
    // And no other frequency keeps any.
    ASSERT_EQ(send("LCR_IOC_SET_FREQUENCY", {{"value", 2}}), LCR_OK);
    // Frequency 2 is a valid setting, as the line above shows, yet reading, writing and running a
    // correction are all refused there.
    EXPECT_EQ(send("LCR_IOC_GET_CORRECTION_VALUE", {{"type", 2}, {"format", 0}}), LCR_E_FREQUENCY);
    EXPECT_EQ(send("LCR_IOC_SET_CORRECTION_VALUE", {{"type", 2}, {"format", 0}}), LCR_E_FREQUENCY);
    EXPECT_EQ(send("LCR_IOC_CORRECTION", {{"type", 0}}), LCR_E_FREQUENCY);
}

TEST_F(BoardTest, RegistersAreLittleEndianAndTheIdentificationIsReadOnly) {
    // Performs one register access and returns the `value` field, which matters only for the
    // reading operations; the writing calls below ignore it.
    const auto port = [&](std::uint64_t op, std::uint64_t bank, std::uint64_t offset, std::uint64_t value = 0) {
        EXPECT_EQ(send("LCR_IOC_PORT_IO", {{"operation", op}, {"address1", bank}, {"address2", offset}, {"value", value}}),
                  LCR_OK);
        return out("value");
    };
    port(wire::port_out_d, 1, 0, 0x11223344);
    // 0x11223344 is stored from offset 0 as 44 33 22 11, so the byte at 0 is 0x44 and the word at
    // 2 is made of 22 and 11, that is 0x1122.
    EXPECT_EQ(port(wire::port_in_b, 1, 0), 0x44u);
    EXPECT_EQ(port(wire::port_in_w, 1, 2), 0x1122u);
    port(wire::port_out_b, 1, 5, 0xFF);
    port(wire::port_out_w, 1, 6, 0xABCD);
    // Offset 4 was never written and is 00, offset 5 holds FF, and the word at 6 is stored as CD
    // AB. Read as one little-endian value this is 0xABCDFF00.
    EXPECT_EQ(port(wire::port_in_d, 1, 4), 0xABCDFF00u);

    // Bank 0 mirrors the configuration from two_channel_board: device id 7, two channels and board
    // id 0x1234.
    EXPECT_EQ(port(wire::port_in_w, 0, 0), 7u);      // DeviceID
    EXPECT_EQ(port(wire::port_in_w, 0, 2), 2u);      // channels
    EXPECT_EQ(port(wire::port_in_d, 0, 4), 0x1234u); // BoardID
    EXPECT_EQ(port(wire::port_in_d, 0, 8), firmware_version);
}

TEST_F(BoardTest, DeviceInformation) {
    // `param1` works both ways: it carries the channel for info_channel on the way in and is
    // overwritten by the answer, so all three are read after the send.
    const auto info = [&](std::uint64_t type, std::uint64_t param1 = 0) {
        EXPECT_EQ(send("LCR_IOC_GET_CURRENT_DEVICE_INFO", {{"info_type", type}, {"param1", param1}}), LCR_OK);
        return std::array{out("param1"), out("param2"), out("param3")};
    };
    EXPECT_EQ(info(info_identity), (std::array<std::uint64_t, 3>{7, 0x1234, 2}));
    EXPECT_EQ(info(info_firmware)[0], firmware_version);
    ASSERT_EQ(send("LCR_IOC_SET_FREQUENCY", {{"ch_no", 1}, {"value", 3}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SET_LEVEL", {{"ch_no", 1}, {"value", 0}}), LCR_OK);
    // The answer gives values and not the indices that were set: frequency 3 comes back as 100000
    // and level 0 as 100.
    EXPECT_EQ(info(info_channel, 1), (std::array<std::uint64_t, 3>{1, 100000, 100}));
    ASSERT_EQ(send("LCR_IOC_OPEN", {{"pid", 77}}), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SINGLE_C_MEASURE"), LCR_OK);
    ASSERT_EQ(send("LCR_IOC_SINGLE_C_MEASURE", {{"ch_no", 1}}), LCR_OK);
    // 77 is the pid from the open request. The 2 counts one measurement on each channel, so the
    // count is kept for the board as a whole.
    EXPECT_EQ(info(info_usage), (std::array<std::uint64_t, 3>{77, 2, 0}));
}

TEST_F(BoardTest, ChannelCount) {
    ASSERT_EQ(send("LCR_IOC_GET_MAX_CHANNELS"), LCR_OK);
    EXPECT_EQ(out("max_channels"), 2u);
}

} // namespace
} // namespace vlcr::sim::test
