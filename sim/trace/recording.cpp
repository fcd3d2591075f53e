// Writing and reading the lines of a recording.
#include "recording.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "names/result_names.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

using Json = nlohmann::ordered_json;

// Two lowercase digits a byte, high half first, so 0x3F becomes "3f" and an empty block an empty
// string. bytes_of reverses it.
std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    return text;
}

// A JSON string: as it is when nothing in it needs escaping, else escaped
// by the JSON library (invalid UTF-8 kept as U+FFFD rather than failing the
// line).
std::string json_text(std::string_view text) {
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or not (they
    // exceed 0x7F), so all non-ASCII text takes the library's path.
    bool plain = true;
    for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (plain) return "\"" + std::string(text) + "\"";
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An indent of -1 keeps the object on one line, and newlines inside strings are escaped, so the
// one added here is the line's only newline.
std::string dump(const Json& object) {
    // Invalid UTF-8 (a path, a configuration) is kept as U+FFFD rather than
    // failing the line.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

// ---- Reading ----------------------------------------------------------------

struct Fault {
    // The message without its place: the readers that catch it put the line number in front.
    std::string what;
};

// The reference points into the object passed in and is good only as long as that object lives.
const Json& member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw Fault{std::string("no \"") + key + "\""};
    return *found;
}

// Reads an integer and holds it to the range from low to high, both included. A number with a
// fraction part, even 5.0, is refused rather than rounded.
std::int64_t integer(const Json& object, const char* key, std::int64_t low, std::int64_t high) {
    const Json& value = member(object, key);
    std::int64_t n = 0;
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Checked before the cast: 2^63 would otherwise turn negative and could pass for a valid
        // value of a signed field.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw Fault{std::string("\"") + key + "\" is out of range"};
        n = static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
        n = value.get<std::int64_t>();
    } else {
        throw Fault{std::string("\"") + key + "\" is not an integer"};
    }
    if (n < low || n > high) throw Fault{std::string("\"") + key + "\" is out of range"};
    return n;
}

// Takes the range from the target type, so the cast cannot change the value. The range is carried
// in int64, so for a 64-bit unsigned type the upper bound is cut to 2^63-1: a seq reads from 0 to
// that.
template <class T>
T integer_of(const Json& object, const char* key) {
    constexpr auto high = std::numeric_limits<T>::max();
    constexpr std::int64_t int64_high = std::numeric_limits<std::int64_t>::max();
    return static_cast<T>(integer(object, key, std::numeric_limits<T>::min(),
                                  static_cast<std::uint64_t>(high) > static_cast<std::uint64_t>(int64_high)
                                      ? int64_high
                                      : static_cast<std::int64_t>(high)));
}

std::string text(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string()) throw Fault{std::string("\"") + key + "\" is not a string"};
    return value.get<std::string>();
}

// The fallback stands in for an absent member only; one that is present but not a string is still
// a fault.
std::string text_or(const Json& object, const char* key, std::string fallback) {
    return object.contains(key) ? text(object, key) : fallback;
}

// The counterpart of the end of event_line: no member means no error, a string is looked up by
// name, and a number is taken as it is, which covers values that had no name when written.
int error_of(const Json& object) {
    const auto found = object.find("errno");
    if (found == object.end()) return 0;
    if (found->is_string()) {
        const auto value = names::errno_value(found->get<std::string>());
        if (!value) throw Fault{"\"errno\" " + found->get<std::string>() + " is no errno of this system"};
        return *value;
    }
    return integer_of<int>(object, "errno");
}

// Turns "0aff" into the bytes 0x0A and 0xFF. The even length is checked first, so each step below
// has two characters to read.
Bytes bytes_of(const Json& object, const char* key) {
    const std::string hex_text = text(object, key);
    if (hex_text.size() % 2 != 0) throw Fault{std::string("\"") + key + "\" has an odd number of hex digits"};
    Bytes bytes(hex_text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* first = hex_text.data() + 2 * i;
        // from_chars stops quietly at the first character that is no digit: "4g" gives 4 without
        // an error, and only the end position shows that the pair was not all hex.
        const auto [end, ec] = std::from_chars(first, first + 2, bytes[i], 16);
        if (ec != std::errc{} || end != first + 2) throw Fault{std::string("\"") + key + "\" is not hex"};
    }
    return bytes;
}

// "1.0" -> {1, 0}
std::pair<int, int> version_of(const std::string& version) {
    int major = 0, minor = 0;
    const char* end = version.data() + version.size();
    // The major number must stop at a dot; the end is tested before the dot is looked at, so "1"
    // alone is refused without reading past the text.
    auto [dot, ec] = std::from_chars(version.data(), end, major);
    if (ec != std::errc{} || dot == end || *dot != '.') throw Fault{"\"version\" " + version + " is not MAJOR.MINOR"};
    // The minor number must run to the end: "1.10" gives {1, 10}, while "1." and "1.0x" are
    // refused. from_chars accepts a minus sign, hence the test for negative parts.
    auto [last, ec2] = std::from_chars(dot + 1, end, minor);
    if (ec2 != std::errc{} || last != end || major < 0 || minor < 0)
        throw Fault{"\"version\" " + version + " is not MAJOR.MINOR"};
    return {major, minor};
}

RecordingHeader header_of(const Json& line) {
    // The format is tested first, so that any other JSON file is called no recording instead of
    // being faulted for a missing field. The order inside the condition matters too: indexing a
    // const object needs the key to be there.
    if (!line.is_object() || !line.contains("format") || !line["format"].is_string() ||
        line["format"].get<std::string>() != recording_format)
        throw Fault{"this is not a recording (its first line names no format \"" + std::string(recording_format) +
                    "\")"};
    RecordingHeader header;
    // The version is judged before the other members are read, so a recording of another major
    // version is refused for that and not for a field that has changed. The minor number is stored
    // but not tested.
    std::tie(header.major, header.minor) = version_of(text(line, "version"));
    if (header.major > recording_major)
        throw Fault{"the recording is of format version " + text(line, "version") + ", newer than this tool reads (" +
                    std::to_string(recording_major) + ".x); read it with a newer vlcr"};
    if (header.major < recording_major)
        throw Fault{"the recording is of format version " + text(line, "version") + ", which no longer reads"};
    header.library = text(line, "library");
    header.architecture = text(line, "architecture");
    header.word_bits = integer_of<int>(line, "word_bits");
    header.started = text(line, "started");
    header.start_ns = integer_of<std::int64_t>(line, "start_ns");
    // The member itself is required. Null says that no configuration was served, which is distinct
    // from an empty text.
    const Json& config = member(line, "config");
    if (config.is_string()) header.config = config.get<std::string>();
    else if (!config.is_null()) throw Fault{"\"config\" is neither text nor null"};
    return header;
}

// Reads the members shared by all events, then those of the kind. Members it does not ask for are
// ignored, which lets a line with additional fields still read.
RecordedEvent event_of(const Json& line) {
    if (!line.is_object()) throw Fault{"the line is not a JSON object"};
    RecordedEvent e;
    const std::string kind = text(line, "event");
    e.seq = integer_of<std::uint64_t>(line, "seq");
    e.time_ns = integer_of<std::int64_t>(line, "t_ns");
    e.pid = integer_of<pid_t>(line, "pid");
    e.tid = integer_of<pid_t>(line, "tid");
    e.error = error_of(line);
    if (kind == "config_open" || kind == "node_open") {
        e.kind = kind == "config_open" ? RecordedKind::config_open : RecordedKind::node_open;
        e.path = text(line, "path");
        e.route = text(line, "route");
        // event_line writes either a mode or flags, never both, and a descriptor only for node
        // opens; what is absent gets the default of RecordedEvent.
        e.mode = text_or(line, "mode", "");
        e.flags = line.contains("flags") ? integer_of<int>(line, "flags") : 0;
        e.fd = line.contains("fd") ? integer_of<int>(line, "fd") : -1;
        e.ret = integer_of<int>(line, "ret");
    } else if (kind == "request") {
        e.kind = RecordedKind::request;
        e.node = text_or(line, "node", "");
        e.fd = integer_of<int>(line, "fd");
        e.code = integer_of<unsigned long>(line, "code");
        e.sent = bytes_of(line, "sent");
        e.answered = bytes_of(line, "answered");
        e.ret = integer_of<int>(line, "ret");
        // The lower bound of 0 is why this does not go through integer_of, which would let a
        // negative duration in.
        e.duration_ns = integer(line, "duration_ns", 0, std::numeric_limits<std::int64_t>::max());
        // A request's blocks are of its layout's size (none when the caller
        // passed no block), and one the tables lack carries none.
        const wire::Request* request = e.request();
        // The code is looked up in the present tables. For a code they lack the size is 0, so only
        // empty blocks pass the test below.
        const std::size_t size = request != nullptr ? request->layout->size : 0;
        // With a layout of 16 bytes, a block of 16 or of none passes and one of 12 is a fault.
        for (const auto* block : {&e.sent, &e.answered})
            if (!block->empty() && block->size() != size)
                throw Fault{"a block of " + std::to_string(block->size()) + " bytes for a request of " +
                            std::to_string(size)};
        // Catches what the size test lets by: one block empty and the other full.
        if (e.sent.size() != e.answered.size()) throw Fault{"\"sent\" and \"answered\" differ in size"};
        // The name is optional and for human readers; the code decides. If both are there they
        // must agree, or the line would say one thing and replay another.
        if (request != nullptr && line.contains("request") && text(line, "request") != request->name)
            throw Fault{"\"request\" " + text(line, "request") + " is not the request of its code"};
    } else if (kind == "close") {
        e.kind = RecordedKind::close;
        e.node = text_or(line, "node", "");
        e.fd = integer_of<int>(line, "fd");
    } else {
        throw Fault{"\"event\" " + kind + " is no event"};
    }
    return e;
}

} // namespace

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened to 64 bits before multiplying, so a narrower time_t does not overflow. 2 s and 5 ns
    // give 2000000005.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The ordered JSON type keeps the members in the order they are set here, so the format name opens
// the file.
std::string header_line(const RecordingHeader& header) {
    Json line;
    line["format"] = recording_format;
    line["version"] = std::to_string(header.major) + "." + std::to_string(header.minor);
    line["library"] = header.library;
    line["architecture"] = header.architecture;
    line["word_bits"] = header.word_bits;
    line["started"] = header.started;
    line["start_ns"] = header.start_ns;
    line["config"] = header.config ? Json(*header.config) : Json(nullptr);
    return dump(line);
}

// The names stand in the order of the enum's values, and a new kind needs its name at the same
// place. These are also the words event_of compares with. A value past the end gives "?".
std::string_view recorded_kind_name(RecordedKind kind) noexcept {
    static constexpr std::string_view names[] = {"config_open", "node_open", "request", "close"};
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(names) ? names[i] : "?";
}

const wire::Request* RecordedEvent::request() const noexcept {
    return wire::request_for_code(code);
}

std::string event_line(const RecordedEvent& e) {
    // Written field by field rather than through a JSON object: a line is
    // made for every request of a recorded run, and building the object
    // costs several times the rest of the request. Text goes through the
    // JSON library's own escaping; the reader reads it back as JSON.
    fmt::memory_buffer line;
    auto out = std::back_inserter(line);
    // Doubled braces are fmt's escape for a single one: this opens the object, which stays open
    // until the last format call closes it. Every later piece therefore begins with its own comma.
    fmt::format_to(out, R"({{"event":"{}","seq":{},"t_ns":{},"pid":{},"tid":{})", recorded_kind_name(e.kind), e.seq,
                   e.time_ns, e.pid, e.tid);
    switch (e.kind) {
    case RecordedKind::config_open:
    case RecordedKind::node_open:
        fmt::format_to(out, R"(,"path":{},"route":{})", json_text(e.path), json_text(e.route));
        // An empty mode marks an open made with flags, so the flags are written even when they are
        // 0.
        if (!e.mode.empty()) fmt::format_to(out, R"(,"mode":{})", json_text(e.mode));
        else fmt::format_to(out, R"(,"flags":{})", e.flags);
        if (e.kind == RecordedKind::node_open) fmt::format_to(out, R"(,"fd":{})", e.fd);
        fmt::format_to(out, R"(,"ret":{})", e.ret);
        break;
    case RecordedKind::request:
        if (!e.node.empty()) fmt::format_to(out, R"(,"node":{})", json_text(e.node));
        fmt::format_to(out, R"(,"fd":{})", e.fd);
        // A code the tables lack is written without a name; the number that follows is what the
        // reader goes by.
        if (const wire::Request* request = e.request()) fmt::format_to(out, R"(,"request":"{}")", request->name);
        fmt::format_to(out, R"(,"code":{},"sent":"{}","answered":"{}","ret":{},"duration_ns":{})", e.code, hex(e.sent),
                       hex(e.answered), e.ret, e.duration_ns);
        break;
    case RecordedKind::close:
        fmt::format_to(out, R"(,"fd":{})", e.fd);
        if (!e.node.empty()) fmt::format_to(out, R"(,"node":{})", json_text(e.node));
        break;
    }
    // Left out on success, which error_of reads back as 0. A name is preferred because errno
    // numbers differ between systems.
    if (e.error != 0) {
        if (const auto name = names::errno_name(e.error); !name.empty()) fmt::format_to(out, R"(,"errno":"{}")", name);
        else fmt::format_to(out, R"(,"errno":{})", e.error);
    }
    fmt::format_to(out, "}}\n");
    return fmt::to_string(line);
}

// Takes lines off the front of the text until none is left: the first must be the header, each
// later one an event. A header and two events give events with line numbers 2 and 3. A last line
// without its newline is kept if it reads.
std::optional<Recording> read_recording(std::string_view text, std::string& error) {
    Recording recording;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto newline = text.find('\n');
        const bool whole = newline != std::string_view::npos;
        const std::string_view line = text.substr(0, whole ? newline : text.size());
        text.remove_prefix(whole ? newline + 1 : text.size());
        // Parsing without exceptions gives a discarded value for bad JSON, which the handler below
        // can still inspect to tell a cut line from a faulty one.
        const Json parsed = Json::parse(line, nullptr, false);
        try {
            if (parsed.is_discarded()) throw Fault{"the line is not JSON"};
            if (number == 1) {
                recording.header = header_of(parsed);
            } else {
                RecordedEvent recorded = event_of(parsed);
                recorded.line = number;
                recording.events.push_back(std::move(recorded));
            }
        } catch (const Fault& fault) {
            // A run killed in the middle of a line leaves it without its
            // newline: the recording is whole up to the line before.
            if (!whole && number > 1 && parsed.is_discarded()) {
                // Only a tail that is not JSON counts as cut. One that parses but lacks a field is
                // a fault like any other, and so is a cut header, since nothing would be left to
                // read.
                recording.truncated_line = number;
                return recording;
            }
            error = "line " + std::to_string(number) + ": " + fault.what;
            return std::nullopt;
        } catch (const Json::exception& fault) {
            error = "line " + std::to_string(number) + ": " + fault.what();
            return std::nullopt;
        }
    }
    // A blank line still counts as a line and fails as bad JSON, so the number is 0 only for text
    // of no length.
    if (number == 0) {
        error = "the recording is empty";
        return std::nullopt;
    }
    return recording;
}

// Reads no further than the first line, so faults in the events go unnoticed here;
// read_recording_file finds those.
std::optional<RecordingHeader> read_recording_header(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    std::string first;
    if (!file || !std::getline(file, first)) {
        error = "cannot read the recording " + path;
        return std::nullopt;
    }
    try {
        const Json parsed = Json::parse(first, nullptr, false);
        if (parsed.is_discarded()) throw Fault{"the line is not JSON"};
        return header_of(parsed);
    } catch (const Fault& fault) {
        error = path + ": line 1: " + fault.what;
    } catch (const Json::exception& fault) {
        error = path + ": line 1: " + fault.what();
    }
    // Both handlers end up here with the error already filled in.
    return std::nullopt;
}

std::optional<Recording> read_recording_file(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    if (file) contents << file.rdbuf();
    // An empty file does not fail here: inserting nothing marks the output stream, not the file,
    // so read_recording gets to say that the recording is empty.
    if (!file) {
        error = "cannot read the recording " + path;
        return std::nullopt;
    }
    auto recording = read_recording(contents.str(), error);
    if (!recording) error = path + ": " + error;
    return recording;
}

} // namespace vlcr::sim
