// Field access by name through the wire tables.
#include "wire/codec.h"

#include <bit>
#include <stdexcept>

namespace vlcr::wire {

// A value below request_code_base gives null without a lookup; at or above it, the result is
// whatever find_request returns, so callers must test for null.
const Request* request_for_code(unsigned long code) noexcept {
    return code >= request_code_base ? find_request(code) : nullptr;
}

// Lets callers pass either a bare request number or a full code. Values at or above the base pass
// through unchanged.
unsigned long normalise_code(unsigned long code_or_nr) noexcept {
    return code_or_nr < request_code_base ? request_code(static_cast<std::uint8_t>(code_or_nr)) : code_or_nr;
}

const Field& field_named(const Layout& layout, std::string_view name) {
    const Field* field = layout.find(name);
    if (field == nullptr)
        throw std::invalid_argument("no field '" + std::string(name) + "' in the " + std::string(layout.name) +
                                    " block");
    return *field;
}

// The lookup runs on the normalised code, while the unknown-code message prints the caller's
// original value.
const Field& field_of(unsigned long code_or_nr, std::string_view name) {
    const Request* request = request_for_code(normalise_code(code_or_nr));
    if (request == nullptr) throw std::invalid_argument("unknown request code " + std::to_string(code_or_nr));
    if (const Field* field = request->layout->find(name); field != nullptr) return *field;
    throw std::invalid_argument("no field '" + std::string(name) + "' in the " + std::string(request->layout->name) +
                                " block of " + std::string(request->name));
}

namespace {
// The end of the field may equal the block size: 4 bytes at offset 8 fit a block of 12 but throw
// for one of 11.
void check_fits(std::size_t block_size, const Field& field) {
    if (field.offset + width(field.type) > block_size)
        throw std::out_of_range("field '" + std::string(field.name) + "' lies beyond a block of " +
                                std::to_string(block_size) + " bytes");
}

void check_float(const Field& field) {
    if (field.type != Type::f32) throw std::invalid_argument("field '" + std::string(field.name) + "' is not a float");
}
} // namespace

std::uint64_t read_bits(std::span<const std::uint8_t> block, const Field& field) {
    check_fits(block.size(), field);
    std::uint64_t bits = 0;
    // Assembles the value least significant byte first, whatever the host's byte order or the
    // field's alignment: bytes 34 12 give 0x1234. Each byte is widened to 64 bits before the
    // shift, since shifting a promoted int by 32 or more is undefined.
    for (std::size_t i = 0; i < width(field.type); ++i) bits |= std::uint64_t{block[field.offset + i]} << (8 * i);
    return bits;
}

std::int64_t read_number(std::span<const std::uint8_t> block, const Field& field) {
    const std::uint64_t bits = read_bits(block, field);
    // Narrowing to 32 bits first restores the sign: 0xFFFFFFFE reads as -2, where a direct 64-bit
    // cast would give 4294967294.
    if (field.type == Type::i32) return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    return static_cast<std::int64_t>(bits);
}

float read_float(std::span<const std::uint8_t> block, const Field& field) {
    check_float(field);
    return std::bit_cast<float>(static_cast<std::uint32_t>(read_bits(block, field)));
}

// Mirror of read_bits: the low byte goes first, and bits above the field's width are not stored.
// The bounds check precedes the loop, so a throw leaves the block untouched.
void write_bits(std::span<std::uint8_t> block, const Field& field, std::uint64_t bits) {
    check_fits(block.size(), field);
    for (std::size_t i = 0; i < width(field.type); ++i)
        block[field.offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void write_float(std::span<std::uint8_t> block, const Field& field, float value) {
    check_float(field);
    write_bits(block, field, std::bit_cast<std::uint32_t>(value));
}

void write_value(std::span<std::uint8_t> block, const Field& field, const FieldValue::Value& value) {
    if (const float* f = std::get_if<float>(&value)) {
        if (field.type != Type::f32)
            throw std::invalid_argument("a float cannot go into field '" + std::string(field.name) + "'");
        write_bits(block, field, std::bit_cast<std::uint32_t>(*f));
    } else {
        // Negative numbers convert to two's complement, so -1 fills a field of any width with FF
        // bytes.
        write_bits(block, field, static_cast<std::uint64_t>(std::get<std::int64_t>(value)));
    }
}

Block::Block(const Layout& layout, std::span<std::uint8_t> bytes) : layout_(layout), bytes_(bytes) {
    // A buffer longer than the layout is accepted.
    if (bytes.size() < layout.size) throw std::out_of_range("block shorter than its layout");
}

} // namespace vlcr::wire
