// The driver's wire protocol, written down once as data: every request with
// its number, name, sender and block layout, and every field with its offset,
// type and direction. The library's block structs are checked against these
// tables at compile time; the platform stand-in, the board simulator and the
// tracer read the same tables (and blocks through wire/codec.h), so no two
// pieces can disagree about a block. A new request is one row of `requests`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace vlcr::wire {

// How a field's bytes are read. `f32` fields carry the raw bit pattern of an
// IEEE 754 single-precision number.
enum class Type : std::uint8_t { u16, u32, i32, f32, i64 };

constexpr std::size_t width(Type t) {
    switch (t) {
    case Type::u16: return 2;
    case Type::u32:
    case Type::i32:
    case Type::f32: return 4;
    case Type::i64: return 8;
    }
    return 0;
}

// One named field of a block. Bytes that no field covers are reserved: the
// library sends them as zero and reads nothing from them.
struct Field {
    std::string_view name;
    std::uint8_t offset;
    Type type;
    // The value differs by nature from one run of a program to the next (the
    // caller's process id), so two runs doing the same are not told apart by it.
    bool varies_by_run = false;
};

// A block layout: little-endian, naturally aligned, zero-filled before use,
// ending in the signed 64-bit `result` that the driver answers into.
struct Layout {
    std::string_view name;
    std::uint8_t size;
    std::span<const Field> fields;

    // The one lookup of a field by name: its index, or -1 if the layout has
    // none of that name.
    constexpr int index_of(std::string_view field) const {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == field) return static_cast<int>(i);
        return -1;
    }
    constexpr const Field* find(std::string_view field_name) const {
        const int i = index_of(field_name);
        return i < 0 ? nullptr : &fields[static_cast<std::size_t>(i)];
    }
    // For names fixed in the source: an unknown one stops the compilation
    // where it is evaluated at compile time (wire/codec.h has the run-time
    // lookup, which throws).
    // (By index, not through find: GCC's sanitizers make a comparison of a
    // table's address with null no constant expression.)
    constexpr const Field& field(std::string_view field_name) const {
        const int i = index_of(field_name);
        if (i < 0) throw "no such field in this layout"; // compile-time error
        return fields[static_cast<std::size_t>(i)];
    }
};

namespace layouts {
inline constexpr Field pid_fields[] = {{.name = "pid", .offset = 0, .type = Type::i32, .varies_by_run = true},
                                       {"result", 8, Type::i64}};
inline constexpr Field channel_value_fields[] = {
    {"ch_no", 0, Type::u16}, {"value", 2, Type::u16}, {"result", 8, Type::i64}};
inline constexpr Field speed_fields[] = {{"ch_no", 0, Type::u16},
                                         {"speed", 2, Type::u16},
                                         {"average_count", 4, Type::u32},
                                         {"result", 8, Type::i64}};
inline constexpr Field channel_count_fields[] = {{"max_channels", 0, Type::u16},
                                                 {"result", 8, Type::i64}};
inline constexpr Field correction_fields[] = {{"ch_no", 0, Type::u16},
                                              {"type", 2, Type::u16},
                                              {"enable", 4, Type::u16},
                                              {"result", 8, Type::i64}};
inline constexpr Field correction_value_fields[] = {
    {"ch_no", 0, Type::u16},  {"type", 2, Type::u16},   {"value1", 4, Type::f32},
    {"value2", 8, Type::f32}, {"format", 12, Type::u16}, {"result", 16, Type::i64}};
inline constexpr Field delay_fields[] = {
    {"ch_no", 0, Type::u16}, {"time", 4, Type::u32}, {"result", 8, Type::i64}};
inline constexpr Field measure_fields[] = {
    {"ch_no", 0, Type::u16},  {"capacitance", 4, Type::f32}, {"loss", 8, Type::f32},
    {"status", 12, Type::i32}, {"range", 20, Type::u16},      {"result", 24, Type::i64}};
inline constexpr Field port_io_fields[] = {{"operation", 0, Type::u16}, {"address1", 2, Type::u16},
                                           {"address2", 4, Type::u32},  {"value", 8, Type::u32},
                                           {"result", 16, Type::i64}};
inline constexpr Field device_info_fields[] = {{"info_type", 0, Type::u16}, {"param1", 4, Type::u32},
                                               {"param2", 8, Type::u32},    {"param3", 12, Type::u32},
                                               {"result", 16, Type::i64}};
} // namespace layouts

inline constexpr Layout pid_block{"pid", 16, layouts::pid_fields};
inline constexpr Layout channel_value_block{"channel-value", 16, layouts::channel_value_fields};
inline constexpr Layout speed_block{"speed", 16, layouts::speed_fields};
inline constexpr Layout channel_count_block{"channel-count", 16, layouts::channel_count_fields};
inline constexpr Layout correction_block{"correction", 16, layouts::correction_fields};
inline constexpr Layout correction_value_block{"correction-value", 24, layouts::correction_value_fields};
inline constexpr Layout delay_block{"delay", 16, layouts::delay_fields};
inline constexpr Layout measure_block{"measure", 32, layouts::measure_fields};
inline constexpr Layout port_io_block{"port-io", 24, layouts::port_io_fields};
inline constexpr Layout device_info_block{"device-info", 24, layouts::device_info_fields};

// A set of a layout's fields, by their names, as a bit per field index.
using FieldSet = std::uint32_t;
constexpr FieldSet fields_of(const Layout& layout, std::initializer_list<std::string_view> names) {
    FieldSet set = 0;
    for (auto name : names) {
        const int i = layout.index_of(name);
        if (i < 0) throw "no such field in this layout"; // compile-time error
        set |= FieldSet{1} << i;
    }
    return set;
}

// Request codes: direction read and write, size field 8 (whatever the
// block's size), type 0x5A, and the request number.
inline constexpr unsigned long request_code_base = 0xC0085A00UL;
constexpr unsigned long request_code(std::uint8_t nr) { return request_code_base + nr; }

struct Request {
    std::uint8_t nr;
    std::string_view name;   // LCR_IOC_...
    std::string_view sender; // the exported function that sends it
    const Layout* layout;
    FieldSet inputs;  // fields the library fills
    FieldSet outputs; // fields the driver answers (`result` always)

    constexpr unsigned long code() const { return request_code(nr); }
};

namespace detail {
using L = const Layout&;
constexpr Request row(std::uint8_t nr, std::string_view name, std::string_view sender, L layout,
                      std::initializer_list<std::string_view> in, std::initializer_list<std::string_view> out) {
    FieldSet outputs = fields_of(layout, out) | fields_of(layout, {"result"});
    return Request{nr, name, sender, &layout, fields_of(layout, in), outputs};
}
} // namespace detail

// Every request the library sends, in number order (row i has number i + 1).
inline constexpr Request requests[] = {
    detail::row(0x01, "LCR_IOC_OPEN", "LcrInit", pid_block, {"pid"}, {}),
    detail::row(0x02, "LCR_IOC_CLOSE", "LcrExit", pid_block, {"pid"}, {}),
    detail::row(0x03, "LCR_IOC_RESET", "LcrResetDevice", pid_block, {"pid"}, {}),
    detail::row(0x04, "LCR_IOC_GET_MAX_CHANNELS", "LcrGetMaxChannels", channel_count_block, {}, {"max_channels"}),
    detail::row(0x05, "LCR_IOC_SET_FREQUENCY", "LcrSetFrequency", channel_value_block, {"ch_no", "value"}, {}),
    detail::row(0x06, "LCR_IOC_GET_FREQUENCY", "LcrGetFrequency", channel_value_block, {"ch_no"}, {"value"}),
    detail::row(0x07, "LCR_IOC_SET_LEVEL", "LcrSetLevel", channel_value_block, {"ch_no", "value"}, {}),
    detail::row(0x08, "LCR_IOC_GET_LEVEL", "LcrGetLevel", channel_value_block, {"ch_no"}, {"value"}),
    detail::row(0x09, "LCR_IOC_SET_SPEED", "LcrSetSpeed", speed_block, {"ch_no", "speed", "average_count"}, {}),
    detail::row(0x0A, "LCR_IOC_GET_SPEED", "LcrGetSpeed", speed_block, {"ch_no"}, {"speed", "average_count"}),
    detail::row(0x0B, "LCR_IOC_SET_CIRCUIT", "LcrSetCircuit", channel_value_block, {"ch_no", "value"}, {}),
    detail::row(0x0C, "LCR_IOC_GET_CIRCUIT", "LcrGetCircuit", channel_value_block, {"ch_no"}, {"value"}),
    detail::row(0x0D, "LCR_IOC_SET_RANGE", "LcrSetRange", channel_value_block, {"ch_no", "value"}, {}),
    detail::row(0x0E, "LCR_IOC_GET_RANGE", "LcrGetRange", channel_value_block, {"ch_no"}, {"value"}),
    detail::row(0x0F, "LCR_IOC_CORRECTION", "LcrCorrection", correction_block, {"ch_no", "type"}, {}),
    detail::row(0x10, "LCR_IOC_SET_CORRECTION_ENABLE", "LcrSetCorrectionEnable", correction_block,
                {"ch_no", "type", "enable"}, {}),
    detail::row(0x11, "LCR_IOC_GET_CORRECTION_ENABLE", "LcrGetCorrectionEnable", correction_block,
                {"ch_no", "type"}, {"enable"}),
    detail::row(0x12, "LCR_IOC_SET_CORRECTION_VALUE", "LcrSetCorrectionValue", correction_value_block,
                {"ch_no", "type", "value1", "value2", "format"}, {}),
    detail::row(0x13, "LCR_IOC_GET_CORRECTION_VALUE", "LcrGetCorrectionValue", correction_value_block,
                {"ch_no", "type", "format"}, {"value1", "value2"}),
    detail::row(0x14, "LCR_IOC_SET_START_DELAY", "LcrSetStartDelay", delay_block, {"ch_no", "time"}, {}),
    detail::row(0x15, "LCR_IOC_GET_START_DELAY", "LcrGetStartDelay", delay_block, {"ch_no"}, {"time"}),
    detail::row(0x16, "LCR_IOC_SET_SIGNAL_OUTPUT_DELAY", "LcrSetSignalOutputDelay", delay_block, {"ch_no", "time"}, {}),
    detail::row(0x17, "LCR_IOC_GET_SIGNAL_OUTPUT_DELAY", "LcrGetSignalOutputDelay", delay_block, {"ch_no"}, {"time"}),
    detail::row(0x18, "LCR_IOC_SET_TRIGGER_SYNC_ENABLE", "LcrSetTriggerSyncEnable", channel_value_block,
                {"ch_no", "value"}, {}),
    detail::row(0x19, "LCR_IOC_GET_TRIGGER_SYNC_ENABLE", "LcrGetTriggerSyncEnable", channel_value_block, {"ch_no"},
                {"value"}),
    detail::row(0x1A, "LCR_IOC_SET_CONTACT_CHECK", "LcrSetContactCheck", channel_value_block, {"ch_no", "value"}, {}),
    detail::row(0x1B, "LCR_IOC_GET_CONTACT_CHECK", "LcrGetContactCheck", channel_value_block, {"ch_no"}, {"value"}),
    detail::row(0x1C, "LCR_IOC_SINGLE_C_MEASURE", "LcrSingleCMeasure", measure_block, {"ch_no"},
                {"capacitance", "loss", "status", "range"}),
    // Sent by LcrInpB to LcrOutD, told apart by `operation`; `value` goes in
    // for the writes and comes back for the reads.
    detail::row(0x1D, "LCR_IOC_PORT_IO", "LcrInpB", port_io_block, {"operation", "address1", "address2", "value"},
                {"value"}),
    detail::row(0x1E, "LCR_IOC_GET_CURRENT_DEVICE_INFO", "LcrGetCurrentDeviceInfo", device_info_block,
                {"info_type", "param1", "param2", "param3"}, {"param1", "param2", "param3"}),
};

inline constexpr std::uint8_t first_request = 0x01;
inline constexpr std::uint8_t last_request = 0x1E;

// The request with the given number or code; null for any other.
constexpr const Request* find_request(unsigned long code_or_nr) {
    const unsigned long nr = code_or_nr >= request_code_base ? code_or_nr - request_code_base : code_or_nr;
    if (nr < first_request || nr > last_request) return nullptr;
    return &requests[nr - first_request];
}

constexpr const Request& request_named(std::string_view name) {
    for (const auto& r : requests)
        if (r.name == name) return r;
    throw "no such request"; // compile-time error
}

// Register operation codes carried in the port-io block's `operation`.
enum PortOperation : std::uint16_t {
    port_in_b = 0,
    port_in_w = 1,
    port_in_d = 2,
    port_out_b = 3,
    port_out_w = 4,
    port_out_d = 5,
};

} // namespace vlcr::wire

// The request codes by name.
#define VLCR_REQUEST_CODE(name) inline constexpr unsigned long name = ::vlcr::wire::request_named(#name).code()
VLCR_REQUEST_CODE(LCR_IOC_OPEN);
VLCR_REQUEST_CODE(LCR_IOC_CLOSE);
VLCR_REQUEST_CODE(LCR_IOC_RESET);
VLCR_REQUEST_CODE(LCR_IOC_GET_MAX_CHANNELS);
VLCR_REQUEST_CODE(LCR_IOC_SET_FREQUENCY);
VLCR_REQUEST_CODE(LCR_IOC_GET_FREQUENCY);
VLCR_REQUEST_CODE(LCR_IOC_SET_LEVEL);
VLCR_REQUEST_CODE(LCR_IOC_GET_LEVEL);
VLCR_REQUEST_CODE(LCR_IOC_SET_SPEED);
VLCR_REQUEST_CODE(LCR_IOC_GET_SPEED);
VLCR_REQUEST_CODE(LCR_IOC_SET_CIRCUIT);
VLCR_REQUEST_CODE(LCR_IOC_GET_CIRCUIT);
VLCR_REQUEST_CODE(LCR_IOC_SET_RANGE);
VLCR_REQUEST_CODE(LCR_IOC_GET_RANGE);
VLCR_REQUEST_CODE(LCR_IOC_CORRECTION);
VLCR_REQUEST_CODE(LCR_IOC_SET_CORRECTION_ENABLE);
VLCR_REQUEST_CODE(LCR_IOC_GET_CORRECTION_ENABLE);
VLCR_REQUEST_CODE(LCR_IOC_SET_CORRECTION_VALUE);
VLCR_REQUEST_CODE(LCR_IOC_GET_CORRECTION_VALUE);
VLCR_REQUEST_CODE(LCR_IOC_SET_START_DELAY);
VLCR_REQUEST_CODE(LCR_IOC_GET_START_DELAY);
VLCR_REQUEST_CODE(LCR_IOC_SET_SIGNAL_OUTPUT_DELAY);
VLCR_REQUEST_CODE(LCR_IOC_GET_SIGNAL_OUTPUT_DELAY);
VLCR_REQUEST_CODE(LCR_IOC_SET_TRIGGER_SYNC_ENABLE);
VLCR_REQUEST_CODE(LCR_IOC_GET_TRIGGER_SYNC_ENABLE);
VLCR_REQUEST_CODE(LCR_IOC_SET_CONTACT_CHECK);
VLCR_REQUEST_CODE(LCR_IOC_GET_CONTACT_CHECK);
VLCR_REQUEST_CODE(LCR_IOC_SINGLE_C_MEASURE);
VLCR_REQUEST_CODE(LCR_IOC_PORT_IO);
VLCR_REQUEST_CODE(LCR_IOC_GET_CURRENT_DEVICE_INFO);
#undef VLCR_REQUEST_CODE
