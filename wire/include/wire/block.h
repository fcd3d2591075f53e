// A request block seen through its wire layout: fields read and written by
// name, little-endian, in their own width. The board and the tracer touch
// blocks only through this, so both follow the wire tables.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "wire/protocol.h"

namespace vlcr::sim {

static_assert(std::endian::native == std::endian::little, "blocks are little-endian, as is this machine");

// The field's raw bits, zero-extended.
inline std::uint64_t read_bits(std::span<const std::uint8_t> bytes, const wire::Field& field) {
    const std::size_t width = wire::width(field.type);
    if (field.offset + width > bytes.size()) throw std::out_of_range("block too short for its field");
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes.data() + field.offset, width);
    return bits;
}

// The field's value as a signed number: signed types sign-extended.
inline std::int64_t read_number(std::span<const std::uint8_t> bytes, const wire::Field& field) {
    const std::uint64_t bits = read_bits(bytes, field);
    if (field.type == wire::Type::i32) return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    return static_cast<std::int64_t>(bits);
}

inline void write_bits(std::span<std::uint8_t> bytes, const wire::Field& field, std::uint64_t bits) {
    const std::size_t width = wire::width(field.type);
    if (field.offset + width > bytes.size()) throw std::out_of_range("block too short for its field");
    std::memcpy(bytes.data() + field.offset, &bits, width);
}

class Block {
public:
    Block(const wire::Layout& layout, std::span<std::uint8_t> bytes) : layout_(layout), bytes_(bytes) {
        if (bytes.size() < layout.size) throw std::out_of_range("block shorter than its layout");
    }

    std::uint64_t get(std::string_view name) const { return read_bits(bytes_, field(name)); }
    void set(std::string_view name, std::uint64_t bits) { write_bits(bytes_, field(name), bits); }
    float get_float(std::string_view name) const {
        return std::bit_cast<float>(static_cast<std::uint32_t>(get(name)));
    }
    void set_float(std::string_view name, float value) { set(name, std::bit_cast<std::uint32_t>(value)); }
    void set_result(std::int64_t code) { set("result", static_cast<std::uint64_t>(code)); }

private:
    const wire::Field& field(std::string_view name) const {
        const int i = layout_.index_of(name);
        if (i < 0) throw std::invalid_argument("layout " + std::string(layout_.name) + " has no field " + std::string(name));
        return layout_.fields[static_cast<std::size_t>(i)];
    }

    const wire::Layout& layout_;
    std::span<std::uint8_t> bytes_;
};

} // namespace vlcr::sim
