// StandinTest: the GoogleTest fixture over the platform stand-in. It serves
// the configuration file, registers device nodes, scripts the driver's
// answers per request and reads back what the library did.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "wire/protocol.h"
#include "standin/scripted_driver.h"
#include "standin/standin.h"

namespace vlcr::test {

using standin::Bytes;
using standin::Event;
using standin::EventKind;
using wire::FieldValue;
using standin::When;

// One device block of a configuration text. Keys left empty (or negative,
// for numbers) are left out of the block.
struct DeviceEntry {
    std::string name;            // DeviceName
    std::string device = "BOARD-A"; // Device, the kind text
    std::string file_node;       // FileNode
    long long minor = 0;         // Minor
    long long device_id = 1;     // DeviceID
    long long board_id = 0;      // BoardID, written in hex
    long long device_type = 1;   // DeviceType
};

class StandinTest : public ::testing::Test {
protected:
    // Starts from a clean stand-in: configuration missing, no nodes, no
    // scripts, empty record.
    void SetUp() override;
    // Leaves the stand-in clean again for whatever runs next in the process.
    void TearDown() override;

public:
    // The helpers are static and public, so that free helper functions and
    // threads of a test can use them too.

    // ---- Configuration ----------------------------------------------------
    // The library will read `text` at its fixed configuration path.
    static void write_config(std::string text);
    // Opening the configuration path fails with ENOENT (the state at start).
    static void config_missing();
    // The text of one device block, keys in the order the entry lists them.
    static std::string device_block(const DeviceEntry& entry);
    // Serves a configuration with one complete block per name (Device
    // BOARD-A, BOARD-B, ...; FileNode /dev/fake-lcrN; Minor N; DeviceID N+1;
    // BoardID 0xN; DeviceType 1), registers the nodes and returns the text.
    static std::string config_with_devices(const std::vector<std::string>& names);
    // Serves a configuration of these blocks and registers their nodes.
    static std::string config_with(const std::vector<DeviceEntry>& entries);
    // The node path config_with_devices gives the device at `index`.
    static std::string fake_node(std::size_t index);

    // ---- Nodes --------------------------------------------------------------
    // Registers `path` as a device node served by the scripted driver.
    static void add_node(const std::string& path);
    // The next open of `path` (or every open, with When::always) fails with
    // `error`.
    static void fail_node_open(const std::string& path, int error = ENOENT, When when = When::next);
    // How many node descriptors are open now (opened and not yet closed).
    static std::size_t open_node_count();

    // ---- Driver scripts -------------------------------------------------------
    // `code` is an LCR_IOC_* code or a bare request number. When::next
    // scripts the next unscripted call (answers queue in the order given);
    // When::always every call once the queue is empty.
    // ioctl returns -1 with errno `error`; the block is not touched.
    static void fail_request(unsigned long code, int error = EIO, When when = When::next);
    // ioctl returns `ret` (not 0, not -1) with errno `error`.
    static void fail_request_with(unsigned long code, int ret, int error, When when = When::next);
    // The driver writes `result` into the block's `result` field.
    static void answer_result(unsigned long code, std::int64_t result, When when = When::next);
    // The driver writes the named fields, e.g. {{"value", 7}}, with `result`
    // 0 (or `result`). Floats go into f32 fields as their bits.
    static void answer_fields(unsigned long code, std::vector<FieldValue> fields, When when = When::next,
                              std::int64_t result = 0);
    // The driver writes raw bytes at `offset` (result 0 first).
    static void answer_bytes(unsigned long code, std::size_t offset, Bytes bytes, When when = When::next);
    // The request goes to the real ioctl on the node's real descriptor
    // (/dev/null for a fake node).
    static void pass_through(unsigned long code, When when = When::always);
    // What every request without a script of its own gets (e.g.
    // standin::Action::pass_through()).
    static void set_fallback(standin::Action action);
    // Any action, for combinations the helpers above do not cover.
    static void script(unsigned long code, standin::Action action, When when = When::next);

    // ---- The record -------------------------------------------------------------
    // Every event so far, in order.
    static std::vector<Event> events();
    // Only the requests; with a code (or number), only those of that request.
    static std::vector<Event> requests();
    static std::vector<Event> requests(unsigned long code);
    // The codes of all requests, in order.
    static std::vector<unsigned long> request_codes();
    // Events of one kind; requests of one code.
    static std::vector<Event> events_of(EventKind kind);
    static std::size_t count(EventKind kind);
    static std::size_t count_requests(unsigned long code);
    // The one request of `code`; fails the test if there is not exactly one.
    static Event only_request(unsigned long code);
    // Forgets what was recorded so far (after a setup phase, say).
    static void clear_record();
    // The whole record as text, for failure messages.
    static std::string record_text();
};

} // namespace vlcr::test

namespace vlcr::standin {
// Prints an event in GoogleTest messages and assertion output.
inline std::ostream& operator<<(std::ostream& os, const Event& event) { return os << describe(event); }
} // namespace vlcr::standin
