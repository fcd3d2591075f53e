// libFuzzer target for the configuration reader: each input becomes a real
// file that Vcomsl_read_file parses line by line (NUL bytes, carriage returns
// and over-long lines included), then the lookups run over what it built,
// and the same bytes read as a value must give the very same list.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "config_invariants.h"

namespace {

std::string input_path;
int input_fd = -1;

void fail(const std::string& what) {
    std::fprintf(stderr, "config reader invariant broken: %s\n", what.c_str());
    std::abort();
}

// The keys the library looks up, and a few that only a file may hold.
constexpr const char* keys[] = {"DeviceName", "Device", "FileNode", "Minor", "DeviceID",
                                "BoardID",    "DeviceType", "", " DeviceName", "Note"};
constexpr const char* section_names[] = {"", "Extra", "extra", "[", "]"};

void look_up_everything() {
    using namespace vlcr::config;
    // The first blocks and the last one: the lookups walk the whole list and
    // a whole block, so looking everything up in every block would spend the
    // time on the lookups rather than on the reader.
    for (int e = 0; e < device_list.entry_count; e = (e == 7 ? std::max(8, device_list.entry_count - 1) : e + 1)) {
        const DeviceListEntry& entry = device_list.entries[e];
        for (const char* section : section_names) {
            for (const char* key : keys) {
                // Exactly the width the lookup may write, so that the sanitizer
                // sees one byte too many.
                unsigned char value[value_buffer_size];
                std::int32_t type = -1;
                const std::int64_t result = Vcomsl_read_value(entry.block, section, key, &type, value);
                if (result != 0 && result != -2 && result != -3) fail("read_value " + std::to_string(result));
                if (result == 0 && type != 0 && type != 1) fail("read_value type " + std::to_string(type));
                if (result == 0 && type == 1 && std::memchr(value, '\0', sizeof value) == nullptr)
                    fail("read_value text not terminated");
            }
        }
        // Every stored key is found under its section's name.
        const ComFileData& block = *entry.block;
        for (int s = 0; s < block.section_count; ++s) {
            const ComSection& sec = block.sections[s];
            for (int i = 0; i < sec.item_count; ++i) {
                unsigned char value[value_buffer_size];
                std::int32_t type = -1;
                if (Vcomsl_read_value(&block, sec.name, sec.items[i].key, &type, value) != 0)
                    fail("stored key not found");
            }
        }
        // The first entry of a name answers for it.
        int first = 0;
        while (std::strcmp(device_list.entries[first].name, entry.name) != 0) ++first;
        if (Vcomsl_get_file_ptr(entry.name) != device_list.entries[first].block) fail("get_file_ptr");
        if (Vcomsl_get_id(entry.name) != device_list.entries[first].id) fail("get_id");
    }
}

} // namespace

// The file is unlinked at once and reached through /proc, so that a crash
// leaves nothing behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/vlcr-fuzz-XXXXXX";
    input_fd = mkstemp(pattern.data());
    if (input_fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    unlink(pattern.c_str());
    input_path = "/proc/self/fd/" + std::to_string(input_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(input_fd, 0) != 0 || pwrite(input_fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("writing the input file");
        std::abort();
    }
    if (Vcomsl_read_file(input_path.c_str()) != 0) fail("read_file did not read");
    if (const std::string broken = vlcr::config::check::first_violation(); !broken.empty()) fail(broken);
    // The same bytes read as a text into a value of their own, with every
    // surprise noted as `vlcr config check` notes them: the same list.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vlcr::config::Configuration value = vlcr::config::read_configuration(text, {.surprises = true});
    if (const std::string differs = vlcr::config::check::value_disagreement(value); !differs.empty())
        fail("value and library disagree: " + differs);
    look_up_everything();

    // The number readers on the raw input as one text.
    if (Vcom_str_to_hex(text.c_str()) < 0) fail("str_to_hex negative");
    Vcom_str_to_dec(text.c_str());
    return 0;
}
