// The fixture's helpers: thin, named ways into the stand-in's controls.
#include "standin_fixture.h"

#include <string>

namespace vlcr::test {

namespace sd = vlcr::standin;

void StandinTest::SetUp() {
    sd::reset();
    sd::scripted().clear();
    sd::set_default_driver(sd::scripted_driver());
}
void StandinTest::TearDown() { sd::reset(); }

void StandinTest::write_config(std::string text) { sd::serve_config_text(std::move(text)); }
void StandinTest::config_missing() { sd::serve_config_missing(); }

// Builds the block through two small lambdas: text keys come out as Key:String:value and numbers
// as Key:value, one per line between the braces.
std::string StandinTest::device_block(const DeviceEntry& e) {
    std::string text = "{\n";
    auto text_entry = [&](const char* key, const std::string& value) {
        if (!value.empty()) text += std::string(key) + ":String:" + value + "\n";
    };
    auto number_entry = [&](const char* key, long long value, bool as_hex = false) {
        // Only a negative number means absent. Zero is a real value and is written, as the first
        // device's Minor is 0.
        if (value < 0) return;
        char buffer[32];
        // Hex carries its prefix, so a board_id of 26 becomes BoardID:0x1a. The 32-byte buffer
        // holds any long long in either form.
        std::snprintf(buffer, sizeof buffer, as_hex ? "0x%llx" : "%lld", value);
        text += std::string(key) + ":" + buffer + "\n";
    };
    text_entry("DeviceName", e.name);
    text_entry("Device", e.device);
    text_entry("FileNode", e.file_node);
    number_entry("Minor", e.minor);
    number_entry("DeviceID", e.device_id);
    number_entry("BoardID", e.board_id, true);
    number_entry("DeviceType", e.device_type);
    return text + "}\n";
}

std::string StandinTest::fake_node(std::size_t index) { return "/dev/fake-lcr" + std::to_string(index); }

std::string StandinTest::config_with(const std::vector<DeviceEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += device_block(entry);
        // An entry without a FileNode still gets its block, but has no path to register. The nodes
        // exist before the text naming them is served below.
        if (!entry.file_node.empty()) add_node(entry.file_node);
    }
    write_config(text);
    return text;
}

std::string StandinTest::config_with_devices(const std::vector<std::string>& names) {
    std::vector<DeviceEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto n = static_cast<long long>(i);
        // The kind letter wraps after 26 names: index 1 and index 27 both give BOARD-B, while node
        // path, Minor, DeviceID and BoardID stay distinct.
        entries.push_back({names[i], std::string("BOARD-") + static_cast<char>('A' + i % 26), fake_node(i), n, n + 1, n, 1});
    }
    return config_with(entries);
}

void StandinTest::add_node(const std::string& path) { sd::add_node(path); }

void StandinTest::fail_node_open(const std::string& path, int error, When when) {
    sd::scripted().refuse_open(path, error, when);
}

std::size_t StandinTest::open_node_count() { return sd::open_node_fds().size(); }

void StandinTest::fail_request(unsigned long code, int error, When when) {
    script(code, sd::Action::fail(error), when);
}
void StandinTest::fail_request_with(unsigned long code, int ret, int error, When when) {
    // Action::fail takes the error first and the return value second, the reverse of this helper's
    // own parameters.
    script(code, sd::Action::fail(error, ret), when);
}
void StandinTest::answer_result(unsigned long code, std::int64_t result, When when) {
    script(code, sd::Action::answer(result), when);
}
void StandinTest::answer_fields(unsigned long code, std::vector<FieldValue> fields, When when, std::int64_t result) {
    script(code, sd::Action::answer(result, std::move(fields)), when);
}
void StandinTest::answer_bytes(unsigned long code, std::size_t offset, Bytes bytes, When when) {
    script(code, sd::Action::answer().with_bytes(offset, std::move(bytes)), when);
}
void StandinTest::pass_through(unsigned long code, When when) { script(code, sd::Action::pass_through(), when); }
void StandinTest::set_fallback(sd::Action action) { sd::scripted().set_fallback(std::move(action)); }
// The helpers that script a request by its code all end here, so a new kind of answer needs only a
// new Action.
void StandinTest::script(unsigned long code, sd::Action action, When when) {
    sd::scripted().script(code, std::move(action), when);
}

std::vector<Event> StandinTest::events() { return sd::record(); }

std::vector<Event> StandinTest::events_of(EventKind kind) {
    std::vector<Event> chosen;
    for (auto& e : sd::record())
        if (e.kind == kind) chosen.push_back(std::move(e));
    return chosen;
}

std::vector<Event> StandinTest::requests() { return events_of(EventKind::request); }

std::vector<Event> StandinTest::requests(unsigned long code) {
    // The caller may give a bare number such as 0x07. Events are compared by full code, so it is
    // normalised first.
    const unsigned long wanted = wire::normalise_code(code);
    std::vector<Event> chosen;
    for (auto& e : requests())
        if (e.code == wanted) chosen.push_back(std::move(e));
    return chosen;
}

std::vector<unsigned long> StandinTest::request_codes() {
    std::vector<unsigned long> codes;
    for (const auto& e : requests()) codes.push_back(e.code);
    return codes;
}

std::size_t StandinTest::count(EventKind kind) { return events_of(kind).size(); }
std::size_t StandinTest::count_requests(unsigned long code) { return requests(code).size(); }

Event StandinTest::only_request(unsigned long code) {
    auto found = requests(code);
    if (found.size() != 1) {
        // ADD_FAILURE marks the test failed but does not leave the function, so an empty Event is
        // returned and the caller runs on. GoogleTest's fatal assertions cannot be used here,
        // because the function returns a value.
        ADD_FAILURE() << "expected exactly one request 0x" << std::hex << wire::normalise_code(code) << std::dec
                      << ", found " << found.size() << "; record:\n"
                      << record_text();
        return Event{};
    }
    return found.front();
}

void StandinTest::clear_record() { sd::clear_record(); }

std::string StandinTest::record_text() {
    std::string text;
    for (const auto& e : sd::record()) text += sd::describe(e) + "\n";
    return text;
}

} // namespace vlcr::test
