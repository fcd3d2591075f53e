// Field access by name through the wire tables.
#include "standin/fields.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace vlcr::standin {

// Finds the wire-table entry for a named field of a request and moves that field's value between a
// block of bytes and a typed value. A code, or a bare request number, goes through normalise_code
// and request_for_code into field_of, whose wire::Field then tells the readers and write_field
// where the value lies. Both directions check the block's size first and keep the lowest byte at
// the lowest offset, whatever the host's byte order.
const wire::Request* request_for_code(unsigned long code) noexcept {
    return code >= wire::request_code_base ? wire::find_request(code) : nullptr;
}

unsigned long normalise_code(unsigned long code_or_nr) noexcept {
    return code_or_nr < wire::request_code_base ? wire::request_code(static_cast<std::uint8_t>(code_or_nr))
                                                : code_or_nr;
}

const wire::Field& field_of(unsigned long code, std::string_view name) {
    const wire::Request* request = request_for_code(normalise_code(code));
    if (request == nullptr) throw std::invalid_argument("unknown request code " + std::to_string(code));
    // A negative index means the layout has no such name, so it must be ruled out before the cast
    // to an unsigned index.
    const int i = request->layout->index_of(name);
    if (i < 0)
        throw std::invalid_argument("no field '" + std::string(name) + "' in the " +
                                    std::string(request->layout->name) + " block of " + std::string(request->name));
    return request->layout->fields[static_cast<std::size_t>(i)];
}

namespace {
void check_fits(std::size_t block_size, const wire::Field& field) {
    // The end may touch the block's end: offset 12 with width 4 fits 16 bytes but not 15.
    if (field.offset + wire::width(field.type) > block_size)
        throw std::out_of_range("field '" + std::string(field.name) + "' lies beyond a block of " +
                                std::to_string(block_size) + " bytes");
}
} // namespace

std::int64_t read_field(std::span<const std::uint8_t> block, const wire::Field& field) {
    check_fits(block.size(), field);
    const std::size_t n = wire::width(field.type);
    std::uint64_t bits = 0;
    // Each byte is widened to 64 bits before the shift, since the last byte of an eight-byte field
    // moves by 56. Bytes 34 12 00 00 give 0x1234.
    for (std::size_t i = 0; i < n; ++i) bits |= std::uint64_t{block[field.offset + i]} << (8 * i);
    switch (field.type) {
    // Narrowing to 32 bits first restores the sign: FF FF FF FF reads as -1, not 4294967295.
    case wire::Type::i32: return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    case wire::Type::i64: return static_cast<std::int64_t>(bits);
    default: return static_cast<std::int64_t>(bits);
    }
}

float read_float(std::span<const std::uint8_t> block, const wire::Field& field) {
    if (field.type != wire::Type::f32)
        throw std::invalid_argument("field '" + std::string(field.name) + "' is not a float");
    return std::bit_cast<float>(static_cast<std::uint32_t>(read_field(block, field)));
}

void write_field(std::span<std::uint8_t> block, const wire::Field& field, const FieldValue::Value& value) {
    check_fits(block.size(), field);
    std::uint64_t bits;
    if (const float* f = std::get_if<float>(&value)) {
        if (field.type != wire::Type::f32)
            throw std::invalid_argument("a float cannot go into field '" + std::string(field.name) + "'");
        bits = std::bit_cast<std::uint32_t>(*f);
    } else {
        bits = static_cast<std::uint64_t>(std::get<std::int64_t>(value));
    }
    // Only the field's width is stored, so higher bits of a wider integer are dropped; -1 in a
    // four-byte field becomes FF FF FF FF.
    const std::size_t n = wire::width(field.type);
    for (std::size_t i = 0; i < n; ++i) block[field.offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

} // namespace vlcr::standin
