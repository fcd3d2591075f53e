// The simulator's reading of a configuration: the library's keys, the
// simulator's sections, quantities with SI prefixes, and the problems it
// reports instead of guessing.
#include <gtest/gtest.h>

#include "device_config.h"

namespace vlcr::sim {
namespace {

constexpr std::string_view two_devices = R"(# two boards
{
DeviceName:String:A
Device:String:KIND-A
FileNode:String:/dev/a
Minor:0
DeviceID:3
BoardID:0x1F
DeviceType:1
[Sim]
Channels:3
Seed:0x10
Fault:String:SET_LEVEL result=20102
Fault:String:OPEN ioctl
[Channels]
Loss:String:0.01
Noise:String:1e-4
[Channel2]
Capacitance:String:47u
Contact:0
}
{
DeviceName:String:B
FileNode:String:/dev/b
Minor:1
[Extra]
Note:String:a section of somebody else
}
{
DeviceName:String:no-node
Minor:2
}
)";

TEST(SimConfig, DevicesTheirBoardsAndTheirParts) {
    std::vector<std::string> problems;
    const auto devices = simulated_devices(two_devices, problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(devices.size(), 2u); // a block without FileNode is no board
    const auto& a = devices[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.kind, "KIND-A");
    EXPECT_EQ(a.node, "/dev/a");
    EXPECT_EQ(a.device_id, 3);
    EXPECT_EQ(a.board_id, 0x1Fu);
    EXPECT_EQ(a.channels, 3);
    EXPECT_EQ(a.seed, 16u);
    ASSERT_EQ(a.faults.size(), 2u);
    EXPECT_EQ(a.faults[0].rule, "SET_LEVEL result=20102");
    EXPECT_EQ(a.faults[1].rule, "OPEN ioctl");
    EXPECT_EQ(a.faults[1].line, a.faults[0].line + 1);
    EXPECT_GT(a.faults[0].line, 0);
    ASSERT_EQ(a.parts.size(), 3u);
    EXPECT_EQ(a.parts[0].capacitance, 0.0); // [Channels] gives loss and noise to all
    EXPECT_EQ(a.parts[1].loss, 0.01);
    EXPECT_DOUBLE_EQ(a.parts[2].capacitance, 47e-6);
    EXPECT_EQ(a.parts[2].noise, 1e-4);
    EXPECT_FALSE(a.parts[2].contact);
    EXPECT_TRUE(a.parts[1].contact);

    const auto& b = devices[1];
    EXPECT_EQ(b.channels, 4); // the default
    EXPECT_EQ(b.parts.size(), 4u);
}

TEST(SimConfig, QuantitiesWithPrefixes) {
    const std::pair<std::string_view, double> good[] = {
        {"2.2n", 2.2e-9}, {"47u", 47e-6}, {"0.5p", 0.5e-12}, {"1.5m", 1.5e-3}, {"4.7k", 4.7e3},
        {"1M", 1e6},      {"1e-9", 1e-9}, {"0", 0},          {"3", 3}};
    for (const auto& [text, value] : good) {
        double parsed = -1;
        EXPECT_TRUE(parse_quantity(text, parsed)) << text;
        EXPECT_DOUBLE_EQ(parsed, value) << text;
    }
    for (const std::string_view bad : {"", "n", "2.2 n", "2,2n", "2.2nF", "inf", "nan", "x"}) {
        double parsed = -1;
        EXPECT_FALSE(parse_quantity(bad, parsed)) << bad;
    }
}

TEST(SimConfig, ProblemsAreReportedAndTheDefaultsKept) {
    constexpr std::string_view text = R"({
DeviceName:String:A
FileNode:String:/dev/a
Minor:0
[Sim]
Channels:17
Colour:red
[Channel0]
Capacitance:String:-1n
Contact:2
[Channel9]
Loss:String:0.1
[ChannelX]
}
)";
    std::vector<std::string> problems;
    const auto devices = simulated_devices(text, problems);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].channels, 4);
    EXPECT_EQ(devices[0].parts[0].capacitance, 0.0);
    ASSERT_EQ(problems.size(), 6u);
    EXPECT_NE(problems[0].find("Channels"), std::string::npos);
    EXPECT_NE(problems[1].find("Colour"), std::string::npos);
    EXPECT_NE(problems[4].find("Channel9"), std::string::npos);
    EXPECT_NE(problems[5].find("ChannelX"), std::string::npos);
}

TEST(SimConfig, ReadsTheFileAsTheLibraryDoes) {
    // A block closed by a last line without its newline stays open, and a
    // name written as a number is the number's bytes, as for the library.
    std::vector<std::string> problems;
    EXPECT_TRUE(simulated_devices("{\nDeviceName:String:A\nFileNode:String:/dev/a\n}", problems).empty());
    const auto devices = simulated_devices("{\nDeviceName:0x41\nFileNode:String:/dev/a\n}\n", problems);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "A");
    // Lines ending in a carriage return keep it.
    const auto crlf = simulated_devices("{\r\nDeviceName:String:A\r\nFileNode:String:/dev/a\r\n}\r\n", problems);
    ASSERT_EQ(crlf.size(), 1u);
    EXPECT_EQ(crlf[0].name, "A\r");
}

} // namespace
} // namespace vlcr::sim
