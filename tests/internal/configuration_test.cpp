// The configuration as a value: the devices it lists against the library's
// own device table over the fuzzer's inputs, where each kept thing came
// from, and reading a file for a tool (bounded, never blocking).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/configuration.h"
#include "device/device_table.h"
#include "standin_fixture.h"

namespace cfg = vlcr::config;

namespace {

// Built from the source path compiled into the test, so the source tree must still stand there
// when the test runs.
std::filesystem::path fuzz_dir() {
    return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "config";
}

// Binary mode keeps carriage returns and NUL bytes as they are. A file that does not open gives an
// empty string.
std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ConfigurationValue : public vlcr::test::StandinTest {};

// The value's devices are the library's records, field for field, whatever
// the file holds (duplicate names, cut texts, NUL bytes, missing keys).
TEST_F(ConfigurationValue, DevicesAreTheLibrarysRecords) {
    for (const char* dir : {"corpus", "regressions"}) {
        for (const auto& file : std::filesystem::directory_iterator(fuzz_dir() / dir)) {
            if (!file.is_regular_file() || file.path().filename().string().starts_with('.')) continue;
            SCOPED_TRACE(file.path().string());
            const std::string bytes = bytes_of(file.path());
            // The same bytes take two routes: through a file into the library's table, and
            // straight from memory into a value. The file must be written before the table is
            // filled from it.
            write_config(bytes);
            Vlcrsl_init_g_device_data();
            const auto devices = cfg::read_configuration(bytes).devices();
            // Fatal on a mismatch, because the positions below index the library's table.
            ASSERT_EQ(static_cast<int>(devices.size()), g_device_data_num);
            for (const auto& device : devices) {
                const vlcr::DeviceData& record = g_device_data[device.position];
                EXPECT_EQ(device.name, record.name);
                EXPECT_EQ(device.kind, record.device);
                EXPECT_EQ(device.node, record.file_node);
                EXPECT_EQ(device.id, record.id);
                EXPECT_EQ(device.device_id, record.device_id);
                EXPECT_EQ(device.board_id, record.board_id);
                EXPECT_EQ(device.device_type, record.device_type);
                // The minor number is compared with the parsed list's entry, which shares its
                // position with the record.
                EXPECT_EQ(device.minor, cfg::device_list.entries[device.position].minor);
            }
        }
    }
}

TEST(Configuration, LinesAndWrittenTexts) {
    // Nine characters more than the 51 an entry keeps, so the written text and the stored one must
    // differ.
    const std::string long_value(60, 'v');
    const auto value = cfg::read_configuration("# comment\n"
                                               "Stray:1\n"               // 2: outside; '{' rewinds over it
                                               "{\n"                     // 3
                                               "DeviceName:String:A\n"   // 4
                                               "[Extra]\n"               // 5
                                               "Note:String:" + long_value + "\n" // 6
                                               "}\n"                     // 7
                                               "{\n"                     // 8
                                               "DeviceName:String:B\n"   // 9
                                               "{\n"                     // 10: rewinds, overwrites B
                                               "DeviceName:String:C\n"   // 11
                                               "}\n");                   // 12
    ASSERT_EQ(value.block_count(), 2);
    const cfg::BlockLines& a = value.lines(0);
    // Lines count from 1. The comment line does not start the block, but the stray entry before
    // the brace does.
    EXPECT_EQ(a.first, 2);
    EXPECT_EQ(a.open, 3);
    EXPECT_EQ(a.close, 7);
    EXPECT_EQ(a.entry_line[0][0], 4);
    // Zero marks a place no line wrote: Stray had already counted one entry, so DeviceName
    // overwrites place 0 and the count moves on to 2, leaving place 1 empty.
    EXPECT_EQ(a.entry_line[0][1], 0);
    EXPECT_EQ(value.written(0, 0, 0), "A");
    EXPECT_EQ(a.section_line[1], 5);
    EXPECT_EQ(a.entry_line[1][0], 6);
    // The written text is the whole value, all 60 characters, while the block's own copy below
    // stops at 51.
    EXPECT_EQ(value.written(0, 1, 0), long_value);
    EXPECT_EQ(std::string(value.block(0).sections[1].items[0].string_value), long_value.substr(0, 51));
    const cfg::BlockLines& b = value.lines(1);
    EXPECT_EQ(b.open, 10);
    EXPECT_EQ(b.entry_line[0][0], 11);
    EXPECT_EQ(value.written(1, 0, 0), "C");
    EXPECT_EQ(value.devices().at(1).line, 10);
}

TEST(Configuration, NodesOncePerPathInListOrder) {
    const auto value = cfg::read_configuration("{\nFileNode:String:/dev/b\n}\n{\nFileNode:String:/dev/a\n}\n"
                                               "{\nFileNode:String:/dev/b\n}\n{\nDeviceName:String:X\n}\n"
                                               "{\nFileNode:String:/dev/c\r\n}\n");
    // The repeated /dev/b keeps its first place, the block without a FileNode adds nothing, and
    // the carriage return stays part of the path.
    EXPECT_EQ(value.nodes(), (std::vector<std::string>{"/dev/b", "/dev/a", "/dev/c\r"}));
}

// ---- Files for a tool ----------------------------------------------------------------------------------------

class ConfigurationFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart. Tests within one
        // process share the name, so each must remove the directory before the next, or mkfifo
        // would find its path taken.
        dir_ = std::filesystem::temp_directory_path() / ("vlcr-configuration-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(ConfigurationFile, RefusesWhatTheLibraryCannotReadAsAFile) {
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // One byte over the limit of 100. The temporary stream closes at the end of the statement, so
    // the bytes are on file before the reader looks.
    std::ofstream(path("big")) << std::string(101, '#');
    struct Case {
        std::string path;
        long limit;
        const char* problem;
    };
    // Each problem is only a part of the expected message. /dev/zero has no end and no useful
    // size, so only counting the bytes as they are read can stop it.
    const Case cases[] = {
        {.path = dir_.string(), .limit = 100, .problem = "is a directory"},
        {.path = path("fifo"), .limit = 100, .problem = "is a FIFO"},
        {.path = path("absent"), .limit = 100, .problem = "cannot be read (No such file or directory)"},
        {.path = path("big"), .limit = 100, .problem = "is 101 bytes long, more than"},
        {.path = "/dev/zero", .limit = 100000, .problem = "holds more than any configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto file = cfg::read_configuration_file(c.path, {.limit = c.limit});
        EXPECT_FALSE(file.read);
        EXPECT_NE(file.problem.find(c.problem), std::string::npos) << file.problem;
        // A refused file still carries a usable value, one without blocks.
        EXPECT_EQ(file.value.block_count(), 0);
    }
}

TEST_F(ConfigurationFile, ReadsAFileAndADevice) {
    std::ofstream(path("ok")) << "{\nDeviceName:String:A\nFileNode:String:/dev/a\nMinor:0\n}\n";
    const auto file = cfg::read_configuration_file(path("ok"));
    ASSERT_TRUE(file.read) << file.problem;
    ASSERT_EQ(file.value.devices().size(), 1u);
    // The first block has name, node and minor number, so its id is 10 plus position 0.
    EXPECT_EQ(file.value.devices()[0].id, 10);
    // A character device like /dev/zero, but it ends at once: it is read as an empty
    // configuration, not refused for its type.
    const auto empty = cfg::read_configuration_file("/dev/null");
    EXPECT_TRUE(empty.read) << empty.problem;
    EXPECT_EQ(empty.value.block_count(), 0);
}

} // namespace
