// Decoding of request blocks into the tracer's words.
#include "trace_format.h"

#include <fcntl.h>

#include <charconv>
#include <cstdio>

#include "names/result_names.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

// Formats opens, requests and closes as single lines without a newline, keeping no state. A
// request's code is looked up in the wire tables; the layout found there drives decode_fields over
// the sent block for the inputs and over the answered block for the outputs, with format_field
// turning each value into text. An unknown code still gets a line, with its number in hexadecimal.
std::string milliseconds(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "(%.3f ms)", static_cast<double>(duration.count()) / 1e6);
    return text;
}

// Built by appending: GCC 12 at -O3 warns (-Wrestrict) of an overlap that is
// not there in "literal" + std::string, which inserts at the front.
std::string failure_words(int error) {
    std::string words = "ioctl failed: ";
    words += names::errno_words(error);
    return words;
}

std::string open_flags(int flags) {
    std::string words;
    // The access mode is a value under a mask, not a set of separate bits: O_RDONLY is 0 on Linux,
    // so a bit test could not find it.
    switch (flags & O_ACCMODE) {
    case O_RDONLY: words = "O_RDONLY"; break;
    case O_WRONLY: words = "O_WRONLY"; break;
    default: words = "O_RDWR"; break;
    }
    if (flags & O_CREAT) words += "|O_CREAT";
    if (flags & O_NONBLOCK) words += "|O_NONBLOCK";
    if (flags & O_CLOEXEC) words += "|O_CLOEXEC";
    return words;
}

std::string result_words(std::int64_t code) {
    std::string words = "result=";
    words += std::to_string(code);
    // A code without a known name is shown as its number alone.
    if (const auto name = names::result_name(code); !name.empty()) {
        words += ' ';
        words += name;
    }
    return words;
}

} // namespace

std::string format_field(const wire::Field& field, std::span<const std::uint8_t> block) {
    if (field.type == wire::Type::f32) {
        const float value = wire::read_float(block, field);
        char text[48];
        // Without a precision, to_chars gives the shortest text that reads back as the same float,
        // so 0.1f prints as "0.1". It writes no terminator, hence the string is built up to end.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        return ec == std::errc{} ? std::string(text, end) : std::string("?");
    }
    return std::to_string(wire::read_number(block, field));
}

std::string decode_fields(const wire::Layout& layout, wire::FieldSet set, std::span<const std::uint8_t> block) {
    std::string words;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        // Bit i of the set stands for layout.fields[i]: a set of binary 101 picks fields 0 and 2.
        if ((set & (wire::FieldSet{1} << i)) == 0) continue;
        const auto& field = layout.fields[i];
        if (!words.empty()) words += ' ';
        words += std::string(field.name) + "=" + format_field(field, block);
    }
    return words;
}

std::string describe_request(const TracedRequest& r) {
    std::string line = r.node.empty() ? std::string() : r.node + " ";
    const wire::Request* request = wire::request_for_code(r.code);
    if (request == nullptr) {
        char code[32];
        std::snprintf(code, sizeof code, "ioctl 0x%lX", r.code);
        line += code;
        line += " (no request of this library) -> ";
        line += r.ret == 0 ? std::string("0") : failure_words(r.error);
        return line + " " + milliseconds(r.duration);
    }
    const wire::Layout& layout = *request->layout;
    const wire::Field& result = wire::field_named(layout, "result");
    line += std::string(request->name);
    if (const auto inputs = decode_fields(layout, request->inputs, r.sent); !inputs.empty()) line += " " + inputs;
    line += " ->";
    // When the ioctl itself failed, the answered block is not read; the errno words stand in for
    // outputs and result.
    if (r.ret != 0) {
        line += ' ';
        line += failure_words(r.error);
    } else {
        const std::int64_t code = wire::read_number(r.answered, result);
        if (code == 0) {
            // Outputs are shown only for result 0. The result's own bit is cleared because
            // result_words prints it last: outputs of binary 110 with the result at index 1 leave
            // 100.
            const auto outputs = request->outputs & ~(wire::FieldSet{1} << layout.index_of("result"));
            if (const auto answered = decode_fields(layout, outputs, r.answered); !answered.empty())
                line += " " + answered;
        }
        line += ' ';
        line += result_words(code);
    }
    return line + " " + milliseconds(r.duration);
}

std::string describe_open(const TracedOpen& o) {
    std::string line = (o.config ? "config " : "open ") + std::string(o.path) + " (" + std::string(o.route);
    // The else belongs to the whole condition, so a configuration opened without a mode shows its
    // flags, as a node does.
    if (o.config && !o.mode.empty()) line += " \"" + std::string(o.mode) + "\"";
    else line += ", " + open_flags(o.flags);
    line += ") -> ";
    if (o.config) return line + (o.ret == 0 ? std::string("opened") : names::errno_words(o.error));
    // A node open is judged by its descriptor, and 0 counts as opened; the configuration is judged
    // by ret.
    return line + (o.fd >= 0 ? "fd " + std::to_string(o.fd) : names::errno_words(o.error));
}

std::string describe_close(int fd, std::string_view node) {
    std::string line = "close fd " + std::to_string(fd);
    if (!node.empty()) line += " (" + std::string(node) + ")";
    return line;
}

} // namespace vlcr::sim
