// Requests in words, for the tracer: each block decoded through the wire
// tables (fields by name, single-precision fields as numbers, the inputs as
// sent and the outputs as answered), the result code with its constant name,
// and the time the request took.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "wire/protocol.h"

namespace vlcr::sim {

// "ch_no=0 value=1": the fields of `set`, in block order.
std::string decode_fields(const wire::Layout& layout, wire::FieldSet set, std::span<const std::uint8_t> block);

// One value as the tracer shows it: floats in their shortest exact form,
// integers in decimal.
std::string format_field(const wire::Field& field, std::span<const std::uint8_t> block);

struct TracedRequest {
    unsigned long code = 0;
    std::string node;                   // the node path, if known
    std::span<const std::uint8_t> sent;
    std::span<const std::uint8_t> answered;
    int ret = 0;   // ioctl's return
    int error = 0; // errno, when ret is not 0
    std::chrono::nanoseconds duration{0};
};

// One line without its newline:
// "/dev/lcr0 LCR_IOC_SET_FREQUENCY ch_no=0 value=1 -> result=0 LCR_OK (0.004 ms)"
std::string describe_request(const TracedRequest& request);

// An open of the configuration file or of a node, as the tracer shows it.
struct TracedOpen {
    bool config = false;     // the configuration file, else a node
    std::string_view path;
    std::string_view route;  // "fopen", "open", ...
    std::string_view mode;   // through fopen: its mode
    int flags = 0;           // through open: its flags
    int fd = -1;             // a node's descriptor, -1 when refused
    int ret = 0;             // the configuration: 0 opened, -1 refused
    int error = 0;
};

// "config /usr/local/etc/veltar_lcr.conf (fopen "r") -> opened",
// "open /dev/lcr0 (open, O_RDWR) -> fd 3"
std::string describe_open(const TracedOpen& open);
// "close fd 3 (/dev/lcr0)"; the node left out when not known.
std::string describe_close(int fd, std::string_view node);

} // namespace vlcr::sim
