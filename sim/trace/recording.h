// A recording: a session's events in JSON Lines, written as they happen by
// every process of a run and read back for a replay, a decode or a diff.
// The first line is the header; each further line is one event. The format,
// its fields and its version rule are described in docs/recording.md.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/protocol.h"

namespace vlcr::sim {

inline constexpr std::string_view recording_format = "vlcr-recording";
// A reader takes every minor version of its major one (fields it does not
// know are ignored) and refuses a newer major version.
inline constexpr int recording_major = 1;
inline constexpr int recording_minor = 0;

struct RecordingHeader {
    std::string library{};        // the libvlcr version these tools belong to
    std::string architecture{};   // the host's machine name ("x86_64")
    int word_bits = 0;          // 64 or 32
    std::string started{};        // UTC, "2026-12-24T04:50:01Z"
    std::int64_t start_ns = 0;  // CLOCK_MONOTONIC at the start of the run
    std::optional<std::string> config; // the configuration text served; none when it was missing
    int major = recording_major;
    int minor = recording_minor;
};

enum class RecordedKind : std::uint8_t { config_open, node_open, request, close };
std::string_view recorded_kind_name(RecordedKind kind) noexcept;

using Bytes = std::vector<std::uint8_t>;

// One event as recorded. Fields that do not apply to the kind stay at their
// defaults.
struct RecordedEvent {
    std::size_t line = 0;      // in the recording, from 1 (the header)
    RecordedKind kind = RecordedKind::request;
    std::uint64_t seq = 0;     // the event's place among its process's events, from 0
    std::int64_t time_ns = 0;  // since the start of the run
    pid_t pid = 0;
    pid_t tid = 0;
    std::string path{};          // opens: the path asked for
    std::string route{};         // opens: how ("fopen", "open", "__open_2", ...)
    std::string mode{};          // configuration opened through fopen: its mode
    int flags = 0;             // opens through open: its flags
    int fd = -1;               // the descriptor opened (-1 if refused), asked for or closed
    std::string node{};          // request, close: the node of the descriptor, if known
    unsigned long code = 0;    // request
    Bytes sent{};                // request: the block as the caller passed it
    Bytes answered{};            // request: the block as the caller got it back
    int ret = 0;               // request: ioctl's return; opens: 0 or -1
    int error = 0;             // errno given to the caller when the call failed
    std::int64_t duration_ns = 0; // request: time spent in the driver

    // The request's row in the wire tables; null for a code they lack.
    const wire::Request* request() const noexcept;
};

struct Recording {
    RecordingHeader header;
    std::vector<RecordedEvent> events;
    // The line that was cut short (a run killed in the middle of a write),
    // left out of `events`; 0 when the recording ends whole.
    std::size_t truncated_line = 0;
};

// The header's line for a run starting now, with its newline.
std::string header_line(const RecordingHeader& header);

// One event's line, with its newline.
std::string event_line(const RecordedEvent& recorded);

// Reads a whole recording. On a fault (not JSON, a field missing or of the
// wrong kind, a block that is not hex or not of its request's size, a newer
// major version) gives nothing and says in `error` which line and why. A
// last line without its newline that does not read is a cut line: it is
// left out and named in `truncated_line`.
std::optional<Recording> read_recording(std::string_view text, std::string& error);

// The header alone, from the first line of the file at `path`.
std::optional<RecordingHeader> read_recording_header(const std::string& path, std::string& error);

// The same, from a file; `error` also says when the file cannot be read.
std::optional<Recording> read_recording_file(const std::string& path, std::string& error);

// The environment of a recorded run: VLCR_RECORD names the file and
// VLCR_RECORD_START the run's start on CLOCK_MONOTONIC. VLCR_RECORD_MARK
// names a file that the launcher made and that stays as long as every line
// of the run went into the recording: a process that loses a line removes
// it (a removal needs no room on a full disk), and the launcher, waiting for
// the run, then fails it.
inline constexpr const char* record_variable = "VLCR_RECORD";
inline constexpr const char* record_start_variable = "VLCR_RECORD_START";
inline constexpr const char* record_mark_variable = "VLCR_RECORD_MARK";

// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t monotonic_ns();

} // namespace vlcr::sim
