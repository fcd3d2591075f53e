// Configuration files as the shipped library shows them: which devices LcrQueryDeviceName lists, which ids and
// which nodes LcrInit gives, and which devices it serves, for files written in every way that trips readers.
#include <vlcr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/limits.h"
#include "standin_fixture.h"

using namespace std::string_literals;

namespace {

using vlcr::test::EventKind;

// ---- What the library shows -------------------------------------------------------------------------------

struct Listed {
    std::string name;
    // The kind text from the block's Device key, such as BOARD-A, and not the node. It is empty
    // for a block without that key.
    std::string device;
    // Lets EXPECT_EQ compare whole listings, order included.
    bool operator==(const Listed&) const = default;
};

// googletest finds this by argument-dependent lookup. PrintToString escapes control characters, so
// a carriage return left at the end of a name is visible in a failure message.
void PrintTo(const Listed& listed, std::ostream* os) {
    *os << "{" << testing::PrintToString(listed.name) << ", " << testing::PrintToString(listed.device) << "}";
}

// LcrQueryDeviceName from index 0 until it answers 10051, as an application enumerates.
std::vector<Listed> listing() {
    std::vector<Listed> found;
    // The bound lies above the 256 blocks a file can contribute, so a library that never ended its
    // listing would reach the failure below instead of looping forever.
    for (std::int16_t index = 0; index < 400; ++index) {
        char name[LCR_DEVICE_NAME_SIZE];
        char device[LCR_DEVICE_KIND_SIZE];
        const std::int64_t result = LcrQueryDeviceName(index, name, device);
        // This is the expected way out. Any other error is reported once and also ends the loop,
        // with the devices found so far returned.
        if (result == LCR_E_NO_DEVICE) return found;
        EXPECT_EQ(result, LCR_OK) << "index " << index;
        if (result != LCR_OK) return found;
        found.push_back({name, device});
    }
    ADD_FAILURE() << "no end of the listing";
    return found;
}

// One LcrInit and what it should give: 0 with the id and the node it opens; 1 for a device it does not serve
// (id untouched, nothing opened); 10000 with -1 for a name it does not know.
struct Opening {
    std::string name;
    std::int64_t result;
    // Compared only when result is 0: it is then 10 plus the position of the block in the file,
    // counted from 0. For the other results check_opening works out the expected id from the
    // result, so whatever a case gives here is not read.
    std::int16_t id = -1;
    std::string node = {}; // the node the record names; registered, and opened only for result 0
};

class ConfigTest : public vlcr::test::StandinTest {
protected:
    // A value that none of the expected ids takes (they are -1 or 10 to 265), so an id that
    // LcrInit did not write can be told from one it did.
    static constexpr std::int16_t untouched = 0x5A5A;

    // Compares the record before and after the call, so it can be used several times in one test.
    // Nothing here calls LcrExit, and a device that is already open does not have its node opened
    // again, so a list of openings should name each served device only once.
    static void check_opening(const Opening& o) {
        SCOPED_TRACE("LcrInit(" + testing::PrintToString(o.name) + ")");
        const auto opens_before = count(EventKind::node_open);
        std::int16_t id = untouched;
        EXPECT_EQ(LcrInit(o.name.c_str(), &id), o.result);
        const auto opens = events_of(EventKind::node_open);
        if (o.result == LCR_OK) {
            EXPECT_EQ(id, o.id);
            // Exactly one node open must have been added, which also makes back() valid and makes
            // it the event of this call. A failure here leaves only this function; the caller goes
            // on with its next opening.
            ASSERT_EQ(opens.size(), opens_before + 1);
            EXPECT_EQ(opens.back().path, o.node);
        } else {
            // The two kinds of refusal differ: a known device that is not served leaves the
            // caller's id alone, while an unknown name sets it to -1. The braces give both
            // branches the same type.
            EXPECT_EQ(id, o.result == LCR_E_RESOURCE ? untouched : std::int16_t{-1});
            // A refusal must come before the node is touched, even where the node is registered
            // and could be opened.
            EXPECT_EQ(opens.size(), opens_before);
        }
    }
};

// ---- Building file texts ------------------------------------------------------------------------------------

// A block with the three identifying keys and `rest` (lines with their newlines) before its '}'.
std::string block(const std::string& name, const std::string& node, const std::string& rest = "DeviceType:1\n",
                  const std::string& kind = "BOARD-A") {
    // The four entries written here count towards the thirty a section holds: with 25 blank lines
    // in `rest`, a DeviceType after them is entry 4 + 25 + 1 = 30. A `rest` that is not empty must
    // end with a newline, or the closing brace would become part of its last line. Minor is 0 in
    // every block, since the openings are told apart by their node paths.
    return "{\nDeviceName:String:" + name + "\nDevice:String:" + kind + "\nFileNode:String:" + node +
           "\nMinor:0\n" + rest + "}\n";
}

// A count of zero or less gives an empty text.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

struct FileCase {
    // Becomes part of the test's name, so it must be unique among the cases and made of letters,
    // digits and underscores.
    std::string label;
    std::string text;
    // In file order, without the unnamed blocks. A name that occurs twice is listed twice.
    std::vector<Listed> listed;
    // Tried in this order after the listing, all on the same table.
    std::vector<Opening> openings;
};

// Without this a failure would print the case in googletest's default form for unknown types, a
// dump of its bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }

FileCase many_blocks() {
    FileCase c{.label = "BlocksBeyond256AreDropped", .text = "", .listed = {}, .openings = {}};
    // Runs two past the limit, which gives D0 to D257 for a limit of 256. Name and node carry the
    // same number, so the node that is opened tells which block was used.
    for (int i = 0; i < vlcr::config::max_blocks + 2; ++i) {
        const auto n = std::to_string(i);
        c.text += block("D" + n, "/dev/n" + n);
        if (i < vlcr::config::max_blocks) c.listed.push_back({"D" + n, "BOARD-A"});
    }
    // D255 is the last block that fits and gets id 10 + 255 = 265. D0 shows that the surplus
    // blocks did not overwrite the first record, and the two surplus names are unknown. These
    // figures are written out for a limit of 256 and have to change with it.
    c.openings = {{.name = "D255", .result = 0, .id = 265, .node = "/dev/n255"},
                  {.name = "D0", .result = 0, .id = 10, .node = "/dev/n0"},
                  {.name = "D256", .result = 10000},
                  {.name = "D257", .result = 10000}};
    return c;
}

// Sixty characters are more than any of the three texts may hold: a name is cut to 49 characters,
// a kind and a node to 51.
const std::string name60(60, 'd');
const std::string kind60(60, 'k');
// "/dev/" has 5 characters, so 55 more make 60; after the cut to 51, 46 of them are left.
const std::string node60 = "/dev/" + std::string(55, 'n');

// Many cases come in pairs of blocks that differ in one detail, one served and the other not. Ids
// follow the position in the file and not the order of opening, so a case may open DEV2 first and
// still expect 12. In the section case, [J] is the tenth section line for DEV0 and is ignored, but
// only the ninth for DEV1, where it starts a section that is not searched for DeviceType.
std::vector<FileCase> file_cases() {
    // In the long line case "Note:String:" has 12 characters. With 243 more the first read of 255
    // bytes ends just before DeviceType, which becomes a line of its own; with 242 it also takes
    // the D, and the remaining "eviceType:1" is no known key. A number where a text is expected
    // gives its bytes, lowest first, so 0x4241 reads as "AB". With duplicate names both listing
    // entries show the kind of the first block.
    return {
        {.label = "OneDevice",
         .text = "# measurement boards\n" +
                 block("DEV0", "/dev/n0", "DeviceID:1\nBoardID:0x0\nDeviceType:1\n[Extra]\nNote:String:spare\n"),
         .listed = {{"DEV0", "BOARD-A"}},
         .openings = {{.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"}}},
        {.label = "IdsFollowFilePosition",
         .text = block("DEV0", "/dev/n0") + block("DEV1", "/dev/n1", "DeviceType:1\n", "BOARD-B") +
                 block("DEV2", "/dev/n2"),
         .listed = {{"DEV0", "BOARD-A"}, {"DEV1", "BOARD-B"}, {"DEV2", "BOARD-A"}},
         .openings = {{.name = "DEV2", .result = 0, .id = 12, .node = "/dev/n2"},
                      {.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"},
                      {.name = "DEV1", .result = 0, .id = 11, .node = "/dev/n1"}}},
        {.label = "IncompleteBlocks",
         .text = block("DEV0", "/dev/n0") +
                 "{\nDevice:String:UNNAMED\nFileNode:String:/dev/n1\nMinor:1\nDeviceType:1\n}\n" +
                 block("DEV2", "/dev/n2") + "{\nDeviceName:String:NOMINOR\nFileNode:String:/dev/n3\nDeviceType:1\n}\n" +
                 "{\nDeviceName:String:NONODE\nMinor:4\nDeviceType:1\n}\n" +
                 "{\nDeviceName:String:NOKIND\nFileNode:String:/dev/n5\nMinor:5\nDeviceType:1\n}\n",
         .listed = {{"DEV0", "BOARD-A"}, {"DEV2", "BOARD-A"}, {"NOMINOR", ""}, {"NONODE", ""}, {"NOKIND", ""}},
         // Ids 10, 0, 12: the unnamed block keeps its place; blocks without Minor or FileNode cannot be opened.
         .openings = {{.name = "DEV2", .result = 0, .id = 12, .node = "/dev/n2"},
                      {.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"},
                      {.name = "", .result = 10000, .id = -1, .node = "/dev/n1"},
                      {.name = "NOMINOR", .result = 10000, .id = -1, .node = "/dev/n3"},
                      {.name = "NONODE", .result = 10000},
                      {.name = "NOKIND", .result = 0, .id = 15, .node = "/dev/n5"}}},
        {.label = "DuplicateNamesTakeTheFirstBlock",
         .text = block("DEV0", "/dev/n0") + block("DEV0", "/dev/n1", "DeviceType:1\n", "BOARD-B") +
                 block("DEV2", "/dev/n2"),
         .listed = {{"DEV0", "BOARD-A"}, {"DEV0", "BOARD-A"}, {"DEV2", "BOARD-A"}},
         .openings = {{.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"},
                      {.name = "DEV2", .result = 0, .id = 12, .node = "/dev/n2"}}},
        {.label = "CarriageReturnsStayInValues",
         .text = "{\r\nDeviceName:String:DEV0\r\nDevice:String:BOARD-A\r\nFileNode:String:/dev/n0\r\nMinor:0\r\n"
                 "DeviceType:0x00000001\r\n}\r\n"
                 "{\r\nDeviceName:String:DEV1\r\nFileNode:String:/dev/n1\r\nMinor:1\r\nDeviceType:1\r\n}\r\n",
         .listed = {{"DEV0\r", "BOARD-A\r"}, {"DEV1\r", ""}},
         // Eight hexadecimal digits still read; a decimal number with its carriage return reads 0.
         .openings = {{.name = "DEV0", .result = 10000},
                      {.name = "DEV0\r", .result = 0, .id = 10, .node = "/dev/n0\r"},
                      {.name = "DEV1\r", .result = 1, .id = 0, .node = "/dev/n1\r"}}},
        {.label = "EntriesBeforeTheBraceAreKept",
         .text = "Note:1\nSpare:2\nOther:3\nDeviceName:String:GHOST\nDeviceType:1\n"
                 "{\nFileNode:String:/dev/n0\nMinor:0\nDevice:String:BOARD-A\n}\n",
         .listed = {{"GHOST", "BOARD-A"}},
         .openings = {{.name = "GHOST", .result = 0, .id = 10, .node = "/dev/n0"}}},
        {.label = "OpeningBraceIsNotNeeded",
         .text = "DeviceName:String:DEV0\nFileNode:String:/dev/n0\nMinor:0\nDeviceType:1\n}\n" +
                 "DeviceName:String:DEV1\nFileNode:String:/dev/n1\nMinor:1\nDeviceType:1\n}\n"s,
         .listed = {{"DEV0", ""}, {"DEV1", ""}},
         .openings = {{.name = "DEV1", .result = 0, .id = 11, .node = "/dev/n1"}}},
        {.label = "LastBraceNeedsItsNewline",
         .text = block("DEV0", "/dev/n0") +
                 "{\nDeviceName:String:DEV1\nFileNode:String:/dev/n1\nMinor:1\nDeviceType:1\n}",
         .listed = {{"DEV0", "BOARD-A"}},
         .openings = {{.name = "DEV1", .result = 10000, .id = -1, .node = "/dev/n1"},
                      {.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"}}},
        {.label = "EmptyFile", .text = "", .listed = {}, .openings = {{.name = "DEV0", .result = 10000}}},
        {.label = "NoClosingBrace",
         .text = "{\nDeviceName:String:DEV0\nFileNode:String:/dev/n0\nMinor:0\nDeviceType:1\n",
         .listed = {},
         .openings = {{.name = "DEV0", .result = 10000}}},
        {.label = "NumberWhereATextIsExpected",
         .text = "{\nDeviceName:DEV0\nFileNode:String:/dev/n0\nMinor:0\nDeviceType:1\n}\n"
                 "{\nDeviceName:String:DEV1\nDevice:0x41\nFileNode:String:/dev/n1\nMinor:1\nDeviceType:String:1\n}\n"
                 "{\nDeviceName:0x4241\nFileNode:String:/dev/n2\nMinor:2\nDeviceType:1\n}\n",
         // DeviceName:DEV0 is the number 0: an empty name. A text DeviceType "1" is the number 0x31.
         .listed = {{"DEV1", "A"}, {"AB", ""}},
         .openings = {{.name = "DEV0", .result = 10000, .id = -1, .node = "/dev/n0"},
                      {.name = "DEV1", .result = 1, .id = 0, .node = "/dev/n1"},
                      {.name = "AB", .result = 0, .id = 12, .node = "/dev/n2"}}},
        {.label = "OnlyTheUnnamedSectionIsRead",
         .text = block("DEV0", "/dev/n0", "[Extra]\nDeviceType:1\n") +
                 block("DEV1", "/dev/n1", "[Extra]\n[]\nDeviceType:1\n"),
         .listed = {{"DEV0", "BOARD-A"}, {"DEV1", "BOARD-A"}},
         // A section with the empty name is searched after the unnamed one.
         .openings = {{.name = "DEV0", .result = 1, .id = 0, .node = "/dev/n0"},
                      {.name = "DEV1", .result = 0, .id = 11, .node = "/dev/n1"}}},
        {.label = "TenthSectionLineIsIgnored",
         // Eight named sections and one with the empty name; the tenth line is ignored, so DeviceType joins
         // the empty-named ninth and is found.
         .text = block("DEV0", "/dev/n0", "[A]\n[B]\n[C]\n[D]\n[E]\n[F]\n[G]\n[H]\n[]\n[J]\nDeviceType:1\n") +
                 block("DEV1", "/dev/n1", "[A]\n[B]\n[C]\n[D]\n[E]\n[F]\n[G]\n[H]\n[J]\nDeviceType:1\n"),
         .listed = {{"DEV0", "BOARD-A"}, {"DEV1", "BOARD-A"}},
         .openings = {{.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"},
                      {.name = "DEV1", .result = 1, .id = 0, .node = "/dev/n1"}}},
        {.label = "ThirtyEntriesASection",
         // Blank lines take places: DeviceType is the 30th entry of DEV0 and the 31st of DEV1.
         .text = block("DEV0", "/dev/n0", repeat("\n", 25) + "DeviceType:1\n") +
                 block("DEV1", "/dev/n1", repeat("\n", 26) + "DeviceType:1\n"),
         .listed = {{"DEV0", "BOARD-A"}, {"DEV1", "BOARD-A"}},
         .openings = {{.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"},
                      {.name = "DEV1", .result = 1, .id = 0, .node = "/dev/n1"}}},
        {.label = "KeysMatchExactly",
         .text = block("DEV0", "/dev/n0", " DeviceType:1\n") + block("DEV1", "/dev/n1", "devicetype:1\n") +
                 block("DEV2", "/dev/n2", "DeviceType :1\n") + block("DEV3", "/dev/n3", "DeviceType: 1\n") +
                 block("DEV4", "/dev/n4", "DeviceType:String:x\nDeviceType:1\n"),
         .listed = {{"DEV0", "BOARD-A"},
                    {"DEV1", "BOARD-A"},
                    {"DEV2", "BOARD-A"},
                    {"DEV3", "BOARD-A"},
                    {"DEV4", "BOARD-A"}},
         // The first entry of a key counts, whatever its value.
         .openings = {{.name = "DEV0", .result = 1},
                      {.name = "DEV1", .result = 1},
                      {.name = "DEV2", .result = 1},
                      {.name = "DEV3", .result = 1},
                      {.name = "DEV4", .result = 1},
                      {.name = "dev0", .result = 10000},
                      {.name = "DEV0 ", .result = 10000}}},
        {.label = "LongTextsAreCut",
         .text = "{\nDeviceName:String:" + name60 + "\nDevice:String:" + kind60 + "\nFileNode:String:" + node60 +
                 "\nMinor:0\nDeviceType:1\n}\n" + block(std::string(50, 'e'), "/dev/n1"),
         .listed = {{name60.substr(0, 49), kind60.substr(0, 51)}, {std::string(49, 'e'), "BOARD-A"}},
         .openings = {{.name = name60, .result = 10000},
                      {.name = name60.substr(0, 49), .result = 0, .id = 10, .node = node60.substr(0, 51)},
                      {.name = std::string(50, 'e'), .result = 10000},
                      {.name = std::string(49, 'e'), .result = 0, .id = 11, .node = "/dev/n1"}}},
        {.label = "LongLineArrivesInPieces",
         // 255 bytes a read: the rest of the line is a line of its own.
         .text = block("DEV0", "/dev/n0", "Note:String:" + std::string(243, 'x') + "DeviceType:1\n") +
                 block("DEV1", "/dev/n1", "Note:String:" + std::string(242, 'x') + "DeviceType:1\n"),
         .listed = {{"DEV0", "BOARD-A"}, {"DEV1", "BOARD-A"}},
         .openings = {{.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"},
                      {.name = "DEV1", .result = 1, .id = 0, .node = "/dev/n1"}}},
        {.label = "NulByteAtTheStartOfALine",
         // The line reads as empty: an entry with an empty key, and reading goes on.
         .text = block("DEV0", "/dev/n0", "\0DeviceType:1\n"s) + block("DEV1", "/dev/n1", "\0\nDeviceType:1\n"s),
         .listed = {{"DEV0", "BOARD-A"}, {"DEV1", "BOARD-A"}},
         .openings = {{.name = "DEV0", .result = 1, .id = 0, .node = "/dev/n0"},
                      {.name = "DEV1", .result = 0, .id = 11, .node = "/dev/n1"}}},
        many_blocks(),
    };
}

class ConfigFile : public ConfigTest, public testing::WithParamInterface<FileCase> {};

// The file has to be in place before the first call into the library, because that call builds the
// table for good.
TEST_P(ConfigFile, ListsAndOpens) {
    const FileCase& c = GetParam();
    write_config(c.text);
    // Nodes are registered for refused openings too where the case names one, so a refusal cannot
    // be put down to a missing node.
    for (const auto& o : c.openings)
        if (!o.node.empty()) add_node(o.node);
    // This is the call that builds the table; the openings after it work from the same one.
    EXPECT_EQ(listing(), c.listed);
    for (const auto& o : c.openings) check_opening(o);
    // The listing and all the openings together may open the configuration file only once. The
    // record is printed on failure to show which call opened it again.
    EXPECT_EQ(count(EventKind::config_open), 1u) << record_text();
}

// The labels serve as test names in place of googletest's running numbers, so a single case can be
// selected by name.
INSTANTIATE_TEST_SUITE_P(Files, ConfigFile, testing::ValuesIn(file_cases()),
                         [](const testing::TestParamInfo<FileCase>& info) { return info.param.label; });

// ---- Numbers, seen through DeviceType ----------------------------------------------------------------------

// Only type 1 is served; the low 32 bits of the number count.
struct TypeCase {
    std::string label;
    // Written without its newline, which the test adds.
    std::string line; // the DeviceType line, "" for none
    bool served;
};

// The two large decimals are 2^32 + 1 and 2^64 + 1, and both leave 1 in the low 32 bits. Of
// 0x000000012 the first eight digits, 00000001, count and the ninth is dropped, whereas 0x11 is
// simply 17. 4294967295 has all 32 bits set, which is not 1 either. A text "1" is read as its
// character code, 0x31.
const TypeCase type_cases[] = {
    {.label = "Decimal", .line = "DeviceType:1", .served = true},
    {.label = "LeadingZeros", .line = "DeviceType:0001", .served = true},
    {.label = "Hex", .line = "DeviceType:0x1", .served = true},
    {.label = "HexCapitalX", .line = "DeviceType:0X1", .served = true},
    {.label = "HexEightDigits", .line = "DeviceType:0x00000001", .served = true},
    {.label = "HexNinthDigitIgnored", .line = "DeviceType:0x000000012", .served = true},
    {.label = "DecimalLow32Bits", .line = "DeviceType:4294967297", .served = true},
    {.label = "DecimalWrapsAt64Bits", .line = "DeviceType:18446744073709551617", .served = true},
    {.label = "TypeWordIgnored", .line = "DeviceType:Number:1", .served = true},
    {.label = "Zero", .line = "DeviceType:0", .served = false},
    {.label = "Two", .line = "DeviceType:2", .served = false},
    {.label = "Missing", .line = "", .served = false},
    {.label = "HexAlone", .line = "DeviceType:0x", .served = false},
    {.label = "HexBadDigit", .line = "DeviceType:0x1G", .served = false},
    {.label = "Hex11", .line = "DeviceType:0x11", .served = false},
    {.label = "HexAllOnes", .line = "DeviceType:0xFFFFFFFF", .served = false},
    {.label = "AllOnes", .line = "DeviceType:4294967295", .served = false},
    {.label = "Minus", .line = "DeviceType:-1", .served = false},
    {.label = "Plus", .line = "DeviceType:+1", .served = false},
    {.label = "TrailingBlank", .line = "DeviceType:1 ", .served = false},
    {.label = "LeadingBlank", .line = "DeviceType: 1", .served = false},
    {.label = "Text", .line = "DeviceType:String:1", .served = false},
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.label; }

class DeviceTypeNumber : public ConfigTest, public testing::WithParamInterface<TypeCase> {};

// The library does not show the number it read, only whether it serves the device. A case with
// served false therefore proves that the number was not 1, not which value it was.
TEST_P(DeviceTypeNumber, DecidesWhetherTheDeviceIsServed) {
    const TypeCase& c = GetParam();
    // For the missing line nothing at all is added: a lone newline would be an entry of its own,
    // with an empty key.
    write_config(block("DEV0", "/dev/n0", c.line.empty() ? "" : c.line + "\n"));
    add_node("/dev/n0");
    // The node is registered in both outcomes. For a refused device the result 1 is enough, since
    // the check then expects an untouched id and no node opened.
    check_opening(c.served ? Opening{.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"}
                           : Opening{.name = "DEV0", .result = 1});
}

INSTANTIATE_TEST_SUITE_P(Values, DeviceTypeNumber, testing::ValuesIn(type_cases),
                         [](const testing::TestParamInfo<TypeCase>& info) { return info.param.label; });

// ---- Reading once, and LcrQueryDeviceName's arguments ---------------------------------------------------------

class ConfigOnce : public ConfigTest {};

TEST_F(ConfigOnce, MissingFileStaysMissing) {
    config_missing();
    char name[LCR_DEVICE_NAME_SIZE];
    char device[LCR_DEVICE_KIND_SIZE];
    // This first call builds the table, and a missing file leaves it empty without an error of its
    // own.
    EXPECT_EQ(LcrQueryDeviceName(0, name, device), LCR_E_NO_DEVICE);
    // The file appears later in the same process: the table was built once, empty.
    write_config(block("DEV0", "/dev/n0"));
    // With the file and its node now both present, the refusals below can only come from the table
    // that was kept.
    add_node("/dev/n0");
    EXPECT_EQ(LcrQueryDeviceName(0, name, device), LCR_E_NO_DEVICE);
    check_opening({.name = "DEV0", .result = 10000});
    // The one event is the failed attempt at the start; a missing file is not tried again.
    EXPECT_EQ(count(EventKind::config_open), 1u) << record_text();
}

TEST_F(ConfigOnce, ChangedFileIsNotReadAgain) {
    write_config(block("DEV0", "/dev/n0"));
    add_node("/dev/n0");
    // The second node is registered as well, so DEV1 could be opened if the changed file were
    // read.
    add_node("/dev/n1");
    // Here LcrInit is the first call, so it builds the table just as LcrQueryDeviceName does in
    // the other tests.
    check_opening({.name = "DEV0", .result = 0, .id = 10, .node = "/dev/n0"});
    write_config(block("DEV1", "/dev/n1"));
    // Still the first file: DEV0 stays listed after its block is gone, and DEV1 is unknown below.
    EXPECT_EQ(listing(), (std::vector<Listed>{{"DEV0", "BOARD-A"}}));
    check_opening({.name = "DEV1", .result = 10000});
    EXPECT_EQ(count(EventKind::config_open), 1u) << record_text();
}

// Designated initialisers must follow the order of declaration, so the cases give the index, then
// the buffers that are null, then the result.
struct QueryCase {
    std::int16_t index;
    bool name_buffer = true; // false: a null DeviceName
    bool device_buffer = true; // false: a null Device
    std::int64_t result;
};

// Index is judged before the buffers; a negative Index passes that test but is never reached.
void check_queries(const std::vector<QueryCase>& cases) {
    for (const auto& q : cases) {
        SCOPED_TRACE("Index " + std::to_string(q.index) + (q.name_buffer ? "" : ", null DeviceName") +
                     (q.device_buffer ? "" : ", null Device"));
        char name[LCR_DEVICE_NAME_SIZE];
        char device[LCR_DEVICE_KIND_SIZE];
        // Each buffer is filled with its own letter, so that bytes the library wrote can be told
        // from those it left alone.
        std::memset(name, 'N', sizeof name);
        std::memset(device, 'D', sizeof device);
        EXPECT_EQ(LcrQueryDeviceName(q.index, q.name_buffer ? name : nullptr, q.device_buffer ? device : nullptr),
                  q.result);
        // When one pointer is null the other buffer is still passed, and it must be left alone
        // too. An array that was not passed keeps its filling anyway, so the same comparison fits
        // every row.
        if (q.result != LCR_OK) {
            // Nothing written on failure.
            EXPECT_EQ(std::string(name, sizeof name), std::string(sizeof name, 'N'));
            EXPECT_EQ(std::string(device, sizeof device), std::string(sizeof device, 'D'));
        }
    }
}

// The table has one record. Index 1 is past it and is refused even with both buffers null, while
// Index 0 gets as far as the buffer test. A negative index gets there as well: with good buffers
// it ends as no device, with a null one as a bad buffer address.
TEST_F(ConfigOnce, QueryArgumentsWithOneDevice) {
    write_config(block("DEV0", "/dev/n0"));
    // The successful row is checked only for its result; the texts are read again below.
    check_queries({
        {.index = 1, .name_buffer = false, .device_buffer = false, .result = LCR_E_NO_DEVICE},
        {.index = 32767, .name_buffer = false, .device_buffer = false, .result = LCR_E_NO_DEVICE},
        {.index = 0, .name_buffer = false, .result = LCR_E_BUFFER_ADDRESS},
        {.index = 0, .device_buffer = false, .result = LCR_E_BUFFER_ADDRESS},
        {.index = -1, .result = LCR_E_NO_DEVICE},
        {.index = -32768, .result = LCR_E_NO_DEVICE},
        {.index = -1, .name_buffer = false, .result = LCR_E_BUFFER_ADDRESS},
        {.index = 0, .result = LCR_OK},
    });
    // The name and the kind text with their NULs, and not a byte more.
    char name[LCR_DEVICE_NAME_SIZE];
    char device[LCR_DEVICE_KIND_SIZE];
    std::memset(name, 'N', sizeof name);
    std::memset(device, 'D', sizeof device);
    ASSERT_EQ(LcrQueryDeviceName(0, name, device), LCR_OK);
    // Six bytes are the four of DEV0, its NUL and one that must still hold the filling. The s
    // suffix keeps the NUL inside the expected string, where a plain literal would end at it.
    EXPECT_EQ(std::string(name, 6), "DEV0\0N"s);
    // Nine bytes here: seven of BOARD-A, the NUL and one untouched D.
    EXPECT_EQ(std::string(device, 9), "BOARD-A\0D"s);
}

// Without a file the record count is 0, so Index 0 is already out of range and null buffers go
// unnoticed. Only a negative index reaches the buffer test.
TEST_F(ConfigOnce, QueryArgumentsWithoutFile) {
    config_missing();
    check_queries({
        {.index = 0, .name_buffer = false, .device_buffer = false, .result = LCR_E_NO_DEVICE},
        {.index = 0, .result = LCR_E_NO_DEVICE},
        {.index = -1, .result = LCR_E_NO_DEVICE},
        {.index = -1, .device_buffer = false, .result = LCR_E_BUFFER_ADDRESS},
    });
}

TEST_F(ConfigOnce, UnnamedBlocksAreSkippedInTheListing) {
    // Three records in use, two listed: Index 2 is beyond the named ones.
    write_config(block("DEV0", "/dev/n0") + "{\nDevice:String:UNNAMED\nFileNode:String:/dev/n1\nMinor:1\n}\n" +
                 block("DEV2", "/dev/n2", "DeviceType:1\n", "BOARD-C"));
    char name[LCR_DEVICE_NAME_SIZE];
    char device[LCR_DEVICE_KIND_SIZE];
    // Index counts the named blocks only, so DEV2, the third block, is found at 1. Its id would
    // still come from its place in the file.
    ASSERT_EQ(LcrQueryDeviceName(1, name, device), LCR_OK);
    EXPECT_STREQ(name, "DEV2");
    EXPECT_STREQ(device, "BOARD-C");
    // Index 2 passes the test against the three records, but there is no third named block to
    // return.
    EXPECT_EQ(LcrQueryDeviceName(2, name, device), LCR_E_NO_DEVICE);
    // Index 2 is below the record count, so the buffers are tested.
    EXPECT_EQ(LcrQueryDeviceName(2, nullptr, device), LCR_E_BUFFER_ADDRESS);
    // Index 3 is not below the record count, so it is refused before the null buffer is looked at.
    EXPECT_EQ(LcrQueryDeviceName(3, nullptr, device), LCR_E_NO_DEVICE);
}

} // namespace
