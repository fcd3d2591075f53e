// The library and the simulator read one configuration alike: for every file
// of the configuration reader's fuzz corpus and of the `vlcr config check`
// cases, the simulator's boards (its own view of the file) carry the names
// and kinds that libvlcr.so lists, and a name opens under vlcr-sim exactly
// when the simulator has a board for it at the node the library opens.
// Also: names and nodes longer than their fields or holding a NUL byte open
// and measure under the names the library gives them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "device_config.h"
#include "sim_run.h"
#include "vlcr.h"

namespace vlcr::sim::test {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// As sim_probe prints a text: one word, bytes outside printable ASCII as \xHH.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        if (byte > 0x20 && byte < 0x7F && byte != '\\') out += c;
        else out += hex;
    }
    return out.empty() ? "-" : out;
}

// One listed device as the library under vlcr-sim saw it.
struct Listed {
    std::string kind;
    std::int64_t init = 0;    // LcrInit's result
    std::int64_t reading = 0; // LcrSingleCMeasure on channel 0 once open; -1 when not open
    std::string value;        // the capacitance read
};

class ConfigDifferential : public SimRun {
protected:
    // The library's devices, by escaped name (the first of a repeated name).
    // vlcr-sim refuses a file with mistakes in the simulator's own sections,
    // so such a file is served by its preload alone, which only warns.
    std::map<std::string, Listed> library_view(const std::string& path, bool sim_accepts) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        const Outcome outcome =
            sim_accepts ? run({VLCR_SIM_EXE, "-s", state_dir, "-c", path, VLCR_SIM_PROBE, "open-each"})
                        : run({"/usr/bin/env", "LD_PRELOAD=" VLCR_STANDIN_LIBRARY " " VLCR_SIM_LIBRARY,
                               "VLCR_SIM_CONFIG=" + path, "VLCR_SIM_STATE_DIR=" + state_dir,
                               std::string("ASAN_OPTIONS=") + (asan ? asan + std::string(":") : "") +
                                   "verify_asan_link_order=0",
                               VLCR_SIM_PROBE, "open-each"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::map<std::string, Listed> devices;
        const auto lines = outcome.lines();
        EXPECT_FALSE(lines.empty());
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::istringstream words(lines[i]);
            std::string name;
            Listed listed;
            words >> name >> listed.kind >> listed.init >> listed.reading >> listed.value;
            devices.emplace(name, listed);
        }
        return devices;
    }

    void compare(const fs::path& file) {
        SCOPED_TRACE(file.string());
        std::vector<std::string> problems;
        const auto boards = simulated_devices(bytes_of(file), problems);
        const auto listed = library_view(file.string(), problems.empty());
        std::map<std::string, const DeviceConfig*> board_of;
        for (const auto& board : boards) board_of.emplace(escaped(board.name), &board);
        for (const auto& [name, board] : board_of) {
            const auto found = listed.find(name);
            ASSERT_NE(found, listed.end()) << "the simulator has a board " << name << " that the library does not list";
            EXPECT_EQ(found->second.kind, escaped(board->kind)) << name;
        }
        for (const auto& [name, device] : listed) {
            const bool has_board = board_of.count(name) != 0;
            // Without a board the node does not open; with one it does, so
            // the library refuses only for reasons of its own (type, id).
            if (!has_board) {
                EXPECT_NE(device.init, LCR_OK) << name;
            } else {
                EXPECT_NE(device.init, LCR_E_FILE_CREATE) << name << " has a board the library does not reach";
            }
            if (device.init == LCR_OK) {
                EXPECT_EQ(device.reading, LCR_OK) << name;
            }
        }
    }
};

TEST_F(ConfigDifferential, FuzzCorpusAndConfigCheckCases) {
    const fs::path cases = fs::path(state_dir) / "cases";
    const Outcome written = run({VLCR_PYTHON, VLCR_CONFIG_CASES_SCRIPT, cases.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    std::size_t files = 0;
    for (const fs::path& dir : {fs::path(VLCR_FUZZ_CONFIG_DIR) / "corpus", fs::path(VLCR_FUZZ_CONFIG_DIR) / "regressions",
                               cases}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().filename().string().starts_with('.')) continue;
            compare(entry.path());
            ++files;
        }
    }
    EXPECT_GT(files, 20u);
}

// What the library makes of texts that do not fit or hold a NUL byte: the
// name is cut to 49 bytes, a node to 51, and a NUL ends the line one byte
// early (the byte before it is taken for the newline).
TEST_F(ConfigDifferential, CutTextsOpenAndMeasureUnderTheLibrarysNames) {
    const std::string long_name(60, 'N');
    const std::string long_node = "/dev/vlcr-" + std::string(60, 'n');
    using namespace std::string_literals;
    const std::string text = "{\nDeviceName:String:" + long_name + "\nFileNode:String:" + long_node +
                             "\nMinor:0\nDeviceType:1\n[Channels]\nCapacitance:String:1n\n}\n"
                             "{\nDeviceName:String:NULNAME\0junk\nFileNode:String:/dev/vlcr-nul0\0junk\n"s
                             "Minor:1\nDeviceType:1\n[Channels]\nCapacitance:String:2n\n}\n";
    const std::string path = state_dir + "/cut.conf";
    std::ofstream(path, std::ios::binary) << text;
    const auto lines = probe_lines(run(sim({"-c", path, VLCR_SIM_PROBE, "devices", "init", long_name.substr(0, 49),
                                            "measure", "0", "init", "NULNAM", "measure", "0"})));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "devices 0 " + long_name.substr(0, 49) + "  NULNAM ");
    EXPECT_EQ(lines[1], "init 0 10");
    EXPECT_EQ(lines[3], "init 0 11");
    // Each reads its own part: "measure 0 C D status".
    EXPECT_NEAR(std::stod(lines[2].substr(10)), 1e-9, 1e-11) << lines[2];
    EXPECT_NEAR(std::stod(lines[4].substr(10)), 2e-9, 2e-11) << lines[4];
    // The boards sit where the library looks: the cut node, the node up to the NUL.
    std::vector<std::string> problems;
    const auto boards = simulated_devices(text, problems);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].node, long_node.substr(0, 51));
    EXPECT_EQ(boards[1].node, "/dev/vlcr-nul");
}

} // namespace
} // namespace vlcr::sim::test
