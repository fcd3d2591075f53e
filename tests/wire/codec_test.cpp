// The wire codec: each field type's width and extension on reading, writes
// that keep to the field's own bytes, and every misuse refused rather than
// reading or writing past a block.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "wire/codec.h"

namespace vlcr::wire {
namespace {

struct Case {
    std::string_view request;
    std::string_view field;
    std::uint64_t bits;   // written with write_bits
    std::uint64_t stored; // read back with read_bits
    std::int64_t number;  // read back with read_number
};

// Every type: unsigned ones zero-extended, i32 sign-extended, f32 as its
// raw bits, and the bits above a field's width dropped.
constexpr Case cases[] = {
    {.request = "LCR_IOC_SET_FREQUENCY", .field = "value", .bits = 0xFFFF, .stored = 0xFFFF, .number = 0xFFFF},
    {.request = "LCR_IOC_SET_FREQUENCY", .field = "value", .bits = 0x12345, .stored = 0x2345, .number = 0x2345},
    {.request = "LCR_IOC_SET_START_DELAY", .field = "time", .bits = 0xFFFFFFFF, .stored = 0xFFFFFFFF, .number = 0xFFFFFFFF},
    {.request = "LCR_IOC_SINGLE_C_MEASURE", .field = "status", .bits = 0xFFFFFFFE, .stored = 0xFFFFFFFE, .number = -2},
    {.request = "LCR_IOC_SINGLE_C_MEASURE", .field = "status", .bits = 0x7FFFFFFF, .stored = 0x7FFFFFFF, .number = 0x7FFFFFFF},
    {.request = "LCR_IOC_SINGLE_C_MEASURE", .field = "capacitance", .bits = 0xBF800000, .stored = 0xBF800000, .number = 0xBF800000},
    {.request = "LCR_IOC_SINGLE_C_MEASURE", .field = "result", .bits = ~std::uint64_t{0}, .stored = ~std::uint64_t{0}, .number = -1},
    {.request = "LCR_IOC_OPEN", .field = "pid", .bits = 0x80000000, .stored = 0x80000000, .number = INT32_MIN},
};

TEST(WireCodec, EachTypeKeepsItsWidthAndExtension) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + "." + std::string(c.field));
        const Request& request = request_named(c.request);
        const Field& field = field_named(*request.layout, c.field);
        std::array<std::uint8_t, 32> block;
        block.fill(0xAA);
        write_bits(block, field, c.bits);
        EXPECT_EQ(read_bits(block, field), c.stored);
        EXPECT_EQ(read_number(block, field), c.number);
        // Little-endian, and not a byte outside the field touched.
        for (std::size_t i = 0; i < block.size(); ++i) {
            const bool inside = i >= field.offset && i < field.offset + width(field.type);
            const auto expected = inside ? static_cast<std::uint8_t>(c.stored >> (8 * (i - field.offset))) : 0xAA;
            EXPECT_EQ(block[i], expected) << "byte " << i;
        }
    }
}

TEST(WireCodec, FloatsGoOnlyIntoFloatFields) {
    const Layout& measure = *request_named("LCR_IOC_SINGLE_C_MEASURE").layout;
    std::array<std::uint8_t, 32> bytes{};
    Block block(measure, bytes);
    block.set_float("loss", -0.0f);
    EXPECT_EQ(block.get("loss"), 0x80000000u); // the sign of a zero survives
    EXPECT_EQ(std::bit_cast<std::uint32_t>(block.get_float("loss")), 0x80000000u);
    write_value(bytes, field_named(measure, "capacitance"), FieldValue::Value{1.5f});
    EXPECT_EQ(read_float(bytes, field_named(measure, "capacitance")), 1.5f);
    // An integer for an f32 field is its bit pattern.
    write_value(bytes, field_named(measure, "capacitance"), FieldValue::Value{std::int64_t{0x3F800000}});
    EXPECT_EQ(read_float(bytes, field_named(measure, "capacitance")), 1.0f);

    EXPECT_THROW(block.set_float("range", 1.0f), std::invalid_argument);
    EXPECT_THROW(block.get_float("status"), std::invalid_argument);
    EXPECT_THROW(write_value(bytes, field_named(measure, "range"), FieldValue::Value{1.0f}), std::invalid_argument);
}

TEST(WireCodec, MisuseIsRefusedWithoutTouchingMemory) {
    const Layout& pid = *request_named("LCR_IOC_OPEN").layout;
    std::array<std::uint8_t, 16> bytes{};
    // A short block: the field past its end is refused, the one inside read.
    const std::span<std::uint8_t> short_block(bytes.data(), 12);
    EXPECT_THROW(read_bits(short_block, field_named(pid, "result")), std::out_of_range);
    EXPECT_THROW(write_bits(short_block, field_named(pid, "result"), 1), std::out_of_range);
    EXPECT_EQ(read_number(short_block, field_named(pid, "pid")), 0);
    EXPECT_THROW(Block(pid, short_block), std::out_of_range);

    EXPECT_THROW(field_named(pid, "value"), std::invalid_argument);
    EXPECT_THROW(Block(pid, bytes).set("ch_no", 1), std::invalid_argument);
    EXPECT_THROW(field_of(LCR_IOC_OPEN, "value"), std::invalid_argument);
    EXPECT_THROW(field_of(request_code_base + 0x7F, "result"), std::invalid_argument);
}

TEST(WireCodec, RequestsByCodeAndByNumber) {
    EXPECT_EQ(request_for_code(LCR_IOC_SET_LEVEL), &request_named("LCR_IOC_SET_LEVEL"));
    EXPECT_EQ(request_for_code(0x07), nullptr); // a bare number is no code
    EXPECT_EQ(request_for_code(request_code_base), nullptr);
    EXPECT_EQ(request_for_code(request_code(last_request + 1)), nullptr);
    EXPECT_EQ(normalise_code(0x07), LCR_IOC_SET_LEVEL);
    EXPECT_EQ(normalise_code(LCR_IOC_SET_LEVEL), LCR_IOC_SET_LEVEL);
    EXPECT_EQ(&field_of(0x07, "value"), &field_of(LCR_IOC_SET_LEVEL, "value"));
}

} // namespace
} // namespace vlcr::wire
