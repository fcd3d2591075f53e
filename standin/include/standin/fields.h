// Reading and writing a request block's fields by name, through the wire
// tables, for everyone who handles blocks from the driver's side: scripted
// answers, the record, the board simulator.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "wire/protocol.h"

namespace vlcr::standin {

// The request with exactly this code; null for any code the tables lack.
// (Unlike wire::find_request, a bare request number is not taken as a code.)
const wire::Request* request_for_code(unsigned long code) noexcept;

// A request code from a code or a bare request number (0x05 and
// LCR_IOC_SET_FREQUENCY name the same request).
unsigned long normalise_code(unsigned long code_or_nr) noexcept;

// The field `name` of the block that request `code` carries; throws
// std::invalid_argument for an unknown code or field.
const wire::Field& field_of(unsigned long code, std::string_view name);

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

// The field's value: unsigned types zero-extended, signed ones sign-extended,
// f32 as its raw 32 bits. Throws std::out_of_range if the block is too short.
std::int64_t read_field(std::span<const std::uint8_t> block, const wire::Field& field);
float read_float(std::span<const std::uint8_t> block, const wire::Field& field);

// Stores the value little-endian in the field's width (upper bits dropped).
// Throws std::invalid_argument for a float into a non-f32 field,
// std::out_of_range if the block is too short.
void write_field(std::span<std::uint8_t> block, const wire::Field& field, const FieldValue::Value& value);

} // namespace vlcr::standin
