// The one codec for request blocks: a field of a block read and written by
// name through the wire tables, little-endian in the field's own width. The
// stand-in, its scripted driver, the board model and the tracer all touch
// blocks only through this.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "wire/protocol.h"

namespace vlcr::wire {

// The request with exactly this code; null for any code the tables lack.
// (Unlike find_request, a bare request number is not taken as a code.)
const Request* request_for_code(unsigned long code) noexcept;

// A request code from a code or a bare request number (0x05 and
// LCR_IOC_SET_FREQUENCY name the same request).
unsigned long normalise_code(unsigned long code_or_nr) noexcept;

// The field `name` of `layout`; throws std::invalid_argument naming both
// when the layout has no such field.
const Field& field_named(const Layout& layout, std::string_view name);

// The field `name` of the block that request `code_or_nr` carries; throws
// std::invalid_argument for an unknown request or field.
const Field& field_of(unsigned long code_or_nr, std::string_view name);

// Each of these throws std::out_of_range when the field lies beyond `block`.

// The field's raw bits, zero-extended.
std::uint64_t read_bits(std::span<const std::uint8_t> block, const Field& field);
// The field's value as a number: signed types sign-extended, unsigned ones
// zero-extended, f32 as its raw 32 bits.
std::int64_t read_number(std::span<const std::uint8_t> block, const Field& field);
// The value of an f32 field; std::invalid_argument for any other field.
float read_float(std::span<const std::uint8_t> block, const Field& field);

// Stores the low bits of `bits` in the field's width.
void write_bits(std::span<std::uint8_t> block, const Field& field, std::uint64_t bits);
// Stores a float into an f32 field; std::invalid_argument for any other.
void write_float(std::span<std::uint8_t> block, const Field& field, float value);

// A value for a named field. Integers are stored in the field's width (an
// integer given for an f32 field is its raw bit pattern); a float may only
// go into an f32 field.
struct FieldValue {
    using Value = std::variant<std::int64_t, float>;
    std::string name;
    Value value;

    template <std::integral T>
    FieldValue(std::string field, T v) : name(std::move(field)), value(static_cast<std::int64_t>(v)) {}
    FieldValue(std::string field, float v) : name(std::move(field)), value(v) {}
    FieldValue(std::string field, double v) : name(std::move(field)), value(static_cast<float>(v)) {}
};
void write_value(std::span<std::uint8_t> block, const Field& field, const FieldValue::Value& value);

// A block seen through its layout, its fields read and written by name
// (std::invalid_argument for a name the layout lacks).
class Block {
public:
    // Throws std::out_of_range when `bytes` is shorter than the layout.
    Block(const Layout& layout, std::span<std::uint8_t> bytes);

    const Layout& layout() const { return layout_; }
    std::uint64_t get(std::string_view name) const { return read_bits(bytes_, field_named(layout_, name)); }
    std::int64_t number(std::string_view name) const { return read_number(bytes_, field_named(layout_, name)); }
    float get_float(std::string_view name) const { return read_float(bytes_, field_named(layout_, name)); }
    void set(std::string_view name, std::uint64_t bits) { write_bits(bytes_, field_named(layout_, name), bits); }
    void set_float(std::string_view name, float value) { write_float(bytes_, field_named(layout_, name), value); }
    void set_result(std::int64_t code) { set("result", static_cast<std::uint64_t>(code)); }

private:
    const Layout& layout_;
    std::span<std::uint8_t> bytes_;
};

} // namespace vlcr::wire
