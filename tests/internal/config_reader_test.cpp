// The configuration reader from inside: number reading, line splitting, sections, limits and lookups on
// real files, the device table's fields, and a replay of the fuzzer's corpus and regressions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "../../fuzz/config/config_invariants.h"
#include "device/device_table.h"
#include "standin_fixture.h"

using namespace std::string_literals;
namespace cfg = vlcr::config;

namespace {

// ---- Numbers ---------------------------------------------------------------------------------------------

struct NumberCase {
    const char* text;
    std::int64_t value;
};

// The text behind "0x": at most 8 digits count, anything else before them makes 0.
const NumberCase hex_cases[] = {
    {"1F", 31},
    {"1f", 31},
    {"123456789", 0x12345678}, // the ninth digit is ignored
    {"12345678G", 0x12345678}, // so is anything behind the eighth
    {"FFFFFFFF", 4294967295},  // never negative
    {"", 0},
    {"1G", 0},
    {"G1", 0},
    {" 1", 0},
    {"1\r", 0}, // a carriage return left on the line
    {"0000001F\r", 31},
    {"-1", 0},
};

// Digits only; the value wraps modulo 2^64.
const NumberCase dec_cases[] = {
    {"0", 0},
    {"0012", 12},
    {"4294967297", 4294967297},
    {"18446744073709551615", -1},
    {"18446744073709551617", 1},
    {"9223372036854775808", INT64_MIN},
    {"-1", 0},
    {"+1", 0},
    {"1 ", 0},
    {" 1", 0},
    {"1\r", 0},
    {"1x", 0},
    {"", 0},
};

TEST(NumberText, Hexadecimal) {
    for (const auto& c : hex_cases) EXPECT_EQ(Vcom_str_to_hex(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(Vcom_str_to_hex(nullptr), 0);
}

TEST(NumberText, Decimal) {
    for (const auto& c : dec_cases) EXPECT_EQ(Vcom_str_to_dec(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(Vcom_str_to_dec(nullptr), 0);
}

// ---- Files -------------------------------------------------------------------------------------------------

// A real file holding `bytes`, removed again at the end of the test.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/vlcr-config-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        const auto written = write(fd, bytes.data(), bytes.size());
        close(fd);
        if (written != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write");
    }
    ~TempFile() { unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Parses `bytes` as a configuration file; every invariant of the list must hold afterwards.
void parse(const std::string& bytes) {
    TempFile file(bytes);
    ASSERT_EQ(Vcomsl_read_file(file.path()), 0);
    const std::string broken = cfg::check::first_violation();
    ASSERT_EQ(broken, "") << "after parsing:\n" << bytes;
}

const cfg::ComFileData& block(int entry) {
    EXPECT_LT(entry, cfg::device_list.entry_count);
    return *cfg::device_list.entries[entry].block;
}

const cfg::ComSection& section(int entry, int index) { return block(entry).sections[index]; }

// What an entry holds, compared as a whole.
struct Item {
    std::string key;
    int is_string;
    std::string value;
    std::int64_t number;
    bool operator==(const Item&) const = default;
};

void PrintTo(const Item& item, std::ostream* os) {
    *os << "{key \"" << item.key << "\", is_string " << item.is_string << ", value \"" << item.value
        << "\", number " << item.number << "}";
}

std::vector<Item> items(const cfg::ComSection& sec) {
    std::vector<Item> found;
    for (int i = 0; i < sec.item_count; ++i) {
        const auto& it = sec.items[i];
        found.push_back({it.key, it.is_string, it.string_value, it.number_value});
    }
    return found;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// ---- Splitting entry lines ---------------------------------------------------------------------------------

struct LineCase {
    std::string line; // without its newline
    Item item;
};

const LineCase line_cases[] = {
    {"DeviceName:String:DEV0", {"DeviceName", 1, "DEV0", 0}},
    {"Note:string:lower case type word", {"Note", 1, "lower case type word", 0}},
    {"Note:STRING:other spellings are numbers", {"Note", 0, "other spellings are numbers", 0}},
    {"Count:String:12", {"Count", 1, "12", 12}}, // a text entry has its number too
    {"Minor:7", {"Minor", 0, "7", 7}},
    {"Minor:Number:7", {"Minor", 0, "7", 7}},
    {"Minor::7", {"Minor", 0, "7", 7}},
    {"Path:String:a:b:c", {"Path", 1, "a:b:c", 0}},
    {"DeviceName:DEV0", {"DeviceName", 0, "DEV0", 0}},
    {"no colon at all", {"", 0, "no colon at all", 0}},
    {":value", {"", 0, "value", 0}},
    {"Key : value", {"Key ", 0, " value", 0}},
    {" DeviceName:String:DEV0", {" DeviceName", 1, "DEV0", 0}},
    {"Key:String:", {"Key", 1, "", 0}},
    {"", {"", 0, "", 0}},
    {"A:0x1F", {"A", 0, "0x1F", 31}},
    {"A:0X1f", {"A", 0, "0X1f", 31}},
    {"A:0x123456789", {"A", 0, "0x123456789", 0x12345678}},
    {"A:0x", {"A", 0, "0x", 0}},
    {"A:0x1G", {"A", 0, "0x1G", 0}},
    {"A:0xFFFFFFFF", {"A", 0, "0xFFFFFFFF", 4294967295}},
    {"A:-1", {"A", 0, "-1", 0}},
    {"A:+1", {"A", 0, "+1", 0}},
    {"A:1 ", {"A", 0, "1 ", 0}},
    {"A:0012", {"A", 0, "0012", 12}},
    {"A:18446744073709551617", {"A", 0, "18446744073709551617", 1}},
    {"A:1\r", {"A", 0, "1\r", 0}},
    {"A:0x0000001F\r", {"A", 0, "0x0000001F\r", 31}},
    {"DeviceName:String:DEV0\r", {"DeviceName", 1, "DEV0\r", 0}},
};

TEST(ConfigReader, SplitsEntryLines) {
    for (const auto& c : line_cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        parse("{\n" + c.line + "\n}\n");
        EXPECT_EQ(items(section(0, 0)), std::vector<Item>{c.item});
    }
}

// ---- Texts longer than their fields ------------------------------------------------------------------------

TEST(ConfigReader, CutsTextsToTheirFields) {
    const std::string key60 = repeat('K', 60);
    const std::string value60 = repeat('v', 60);
    const std::string name50 = repeat('n', 50);
    const std::string section60 = repeat('s', 60);
    parse("{\n"s + key60 + ":1\n" + "DeviceName:String:" + name50 + "\nNote:String:" + value60 +
          "\nFileNode:String:" + value60 + "\nMinor:0\n[" + section60 + "]\n}\n");
    const auto& unnamed = section(0, 0);
    EXPECT_EQ(std::string(unnamed.items[0].key), key60.substr(0, cfg::key_size - 1));
    EXPECT_EQ(unnamed.items[0].number_value, 1);
    EXPECT_EQ(std::string(unnamed.items[1].string_value), name50); // fits an entry's 51 characters
    EXPECT_EQ(std::string(unnamed.items[2].string_value), value60.substr(0, cfg::string_value_size - 1));
    EXPECT_EQ(std::string(section(0, 1).name), section60.substr(0, cfg::section_name_size - 1));
    const auto& entry = cfg::device_list.entries[0];
    EXPECT_EQ(std::string(entry.name), name50.substr(0, cfg::list_name_size - 1)); // the list's name holds 49
    EXPECT_EQ(std::string(entry.file_node), value60.substr(0, cfg::string_value_size - 1));
    // The cut name still finds its block.
    EXPECT_EQ(Vcomsl_get_id(entry.name), 10);
}

TEST(ConfigReader, NumberIsReadFromTheWholeValueText) {
    // The value text is cut to 51 characters; its number is not.
    parse("{\nLong:" + repeat('0', 60) + "7\nLongHex:0x" + repeat('0', 60) + "\nNotNumber:" + repeat('1', 60) +
          "x\n}\n");
    const auto& unnamed = section(0, 0);
    EXPECT_EQ(unnamed.items[0].number_value, 7);
    EXPECT_EQ(unnamed.items[1].number_value, 0);
    EXPECT_EQ(unnamed.items[2].number_value, 0);
}

// At most 255 bytes a read, the last of which is dropped: longer lines arrive as several entry lines.
TEST(ConfigReader, LongLinesArriveInPieces) {
    struct Case {
        std::size_t length; // characters before the newline
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {254, {repeat('x', 51)}},
        {255, {repeat('x', 51), ""}}, // the newline alone is a second, empty line
        {300, {repeat('x', 51), repeat('x', 45)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line of " + std::to_string(c.length));
        parse("{\n" + repeat('x', c.length) + "\n}\n");
        std::vector<std::string> values;
        for (const auto& item : items(section(0, 0))) values.push_back(item.value);
        EXPECT_EQ(values, c.values);
    }
    // The second piece of a long line is an entry line of its own.
    const std::string head = "Note:String:" + repeat('x', 255 - 12);
    parse("{\n" + head + "DeviceType:1\n}\n");
    const auto& unnamed = section(0, 0);
    ASSERT_EQ(unnamed.item_count, 2);
    EXPECT_EQ(std::string(unnamed.items[1].key), "DeviceType");
    EXPECT_EQ(unnamed.items[1].number_value, 1);
}

// ---- Lines: NUL bytes, carriage returns, blanks --------------------------------------------------------------

TEST(ConfigReader, NulByteEndsTheLineText) {
    // A read that begins with a NUL byte is an empty line, an entry with an empty key.
    parse("{\nA:1\n\0DeviceType:2\nB:2\n}\n"s);
    EXPECT_EQ(items(section(0, 0)),
              (std::vector<Item>{{"A", 0, "1", 1}, {"", 0, "", 0}, {"B", 0, "2", 2}}));
    // Further on, the text stops at the NUL, and the character before it goes as the newline would.
    parse("{\nDeviceType:12\0tail\n}\n"s);
    EXPECT_EQ(items(section(0, 0)), (std::vector<Item>{{"DeviceType", 0, "1", 1}}));
    // A file of NUL bytes alone, and one whose last read is a NUL.
    parse("\0\0\0\n\0"s);
    EXPECT_EQ(cfg::device_list.entry_count, 0);
    parse("{\nA:1\n}\n\0"s);
    EXPECT_EQ(cfg::device_list.entry_count, 1);
}

TEST(ConfigReader, BlankLinesTakeEntryPlaces) {
    std::string text = "{\n";
    for (int i = 0; i < 29; ++i) text += (i % 2 ? "\n" : " \n");
    text += "Last:1\nIgnored:1\n}\n";
    parse(text);
    const auto found = items(section(0, 0));
    ASSERT_EQ(found.size(), 30u);
    EXPECT_EQ(found[0], (Item{"", 0, " ", 0}));
    EXPECT_EQ(found[1], (Item{"", 0, "", 0}));
    EXPECT_EQ(found[29], (Item{"Last", 0, "1", 1}));
}

// ---- Blocks and text outside them ---------------------------------------------------------------------------

TEST(ConfigReader, BlockBoundaries) {
    struct Case {
        const char* label;
        std::string text;
        int blocks;
    };
    const Case cases[] = {
        {"empty file", "", 0},
        {"no closing brace", "{\nDeviceName:String:DEV0\n", 0},
        {"closing brace alone", "}\n", 1},
        {"no opening brace needed", "A:1\n}\nB:2\n}\n", 2},
        {"last brace without newline", "{\nA:1\n}\n{\nB:2\n}", 1},
        {"last brace with a carriage return", "{\nA:1\n}\r\n{\nB:2\n}\r", 2},
        {"rest of a brace line ignored", "{ block\nA:1\n} end\n", 1},
        {"comment", "# {\n{\n#}\nA:1\n}\n", 1},
        {"text after the last block", "{\nA:1\n}\nB:2\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        parse(c.text);
        EXPECT_EQ(cfg::device_list.entry_count, c.blocks);
    }
}

TEST(ConfigReader, TextBeforeTheBraceIsKept) {
    // '{' only rewinds the positions: the block's entries overwrite the earlier ones from position 0,
    // and the count goes on from where the earlier lines left it, so two places hold what no line wrote.
    parse("Stray:1\nA:1\nB:2\nDeviceType:1\n{\nDeviceName:String:DEV0\nFileNode:String:/dev/x\n}\n");
    EXPECT_EQ(items(section(0, 0)), (std::vector<Item>{{"DeviceName", 1, "DEV0", 0},
                                                       {"FileNode", 1, "/dev/x", 0},
                                                       {"B", 0, "2", 2},
                                                       {"DeviceType", 0, "1", 1},
                                                       {"", 0, "", 0},
                                                       {"", 0, "", 0}}));
}

TEST(ConfigReader, SectionsBeforeTheBraceAreKept) {
    parse("[Early]\nA:1\nB:2\n{\nDeviceName:String:DEV0\n[Late]\nC:3\n}\n");
    const auto& b = block(0);
    EXPECT_EQ(b.section_count, 3);
    EXPECT_STREQ(b.sections[1].name, "Late");
    // Section 1 holds the early B behind the late C, and counts a place that no line wrote.
    EXPECT_EQ(items(b.sections[1]), (std::vector<Item>{{"C", 0, "3", 3}, {"B", 0, "2", 2}, {"", 0, "", 0}}));
    EXPECT_STREQ(b.sections[2].name, "");
    EXPECT_EQ(b.sections[2].item_count, 0);
}

TEST(ConfigReader, ItemCountStopsAtThirty) {
    // Lines before the brace and the block's own both count; the count stops at 30.
    std::string text;
    for (int i = 0; i < 25; ++i) text += "Early" + std::to_string(i) + ":1\n";
    text += "{\n";
    for (int i = 0; i < 10; ++i) text += "Own" + std::to_string(i) + ":1\n";
    parse(text + "}\n");
    const auto& unnamed = section(0, 0);
    EXPECT_EQ(unnamed.item_count, 30);
    EXPECT_STREQ(unnamed.items[9].key, "Own9");
    EXPECT_STREQ(unnamed.items[10].key, "Early10");
}

// ---- Sections -----------------------------------------------------------------------------------------------

TEST(ConfigReader, SectionNames) {
    parse("{\nA:0\n[Extra] more\nB:1\n[Other\nC:2\n[]\nD:3\n[a]b]\n}\n");
    const auto& b = block(0);
    ASSERT_EQ(b.section_count, 5);
    const char* names[] = {"", "Extra", "Other", "", "a"};
    for (int s = 0; s < 5; ++s) EXPECT_STREQ(b.sections[s].name, names[s]) << "section " << s;
    EXPECT_EQ(items(b.sections[1]), (std::vector<Item>{{"B", 0, "1", 1}}));
    EXPECT_EQ(items(b.sections[2]), (std::vector<Item>{{"C", 0, "2", 2}}));
}

TEST(ConfigReader, TenthSectionLineIsIgnored) {
    std::string text = "{\n";
    for (int s = 1; s <= 10; ++s) text += "[S" + std::to_string(s) + "]\nK" + std::to_string(s) + ":1\n";
    for (int i = 0; i < 40; ++i) text += "More" + std::to_string(i) + ":1\n";
    parse(text + "}\n");
    const auto& b = block(0);
    EXPECT_EQ(b.section_count, 10);
    EXPECT_STREQ(b.sections[9].name, "S9");
    // K9, K10 and More0..More27 fill the ninth named section; More28 on are ignored.
    const auto ninth = items(b.sections[9]);
    ASSERT_EQ(ninth.size(), 30u);
    EXPECT_EQ(ninth[0].key, "K9");
    EXPECT_EQ(ninth[1].key, "K10");
    EXPECT_EQ(ninth[29].key, "More27");
}

// ---- Lookups ------------------------------------------------------------------------------------------------

TEST(ConfigReader, ReadValueResults) {
    parse("{\nName:String:DEV0\nNumber:0x01020304\n[Extra]\nNote:String:spare\n[]\nLate:5\n}\n");
    const auto* b = &block(0);
    unsigned char value[cfg::value_buffer_size];
    std::int32_t type = -1;

    std::memset(value, 0xAA, sizeof value);
    ASSERT_EQ(Vcomsl_read_value(b, "", "Name", &type, value), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(std::memcmp(value, "DEV0", 5), 0); // with its NUL
    EXPECT_EQ(value[5], 0xAA);                   // and nothing beyond

    std::memset(value, 0xAA, sizeof value);
    ASSERT_EQ(Vcomsl_read_value(b, "", "Number", &type, value), 0);
    EXPECT_EQ(type, 0);
    const unsigned char little_endian[8] = {4, 3, 2, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(value, little_endian, 8), 0);
    EXPECT_EQ(value[8], 0xAA);

    // The empty-named section is searched after the unnamed one.
    EXPECT_EQ(Vcomsl_read_value(b, "", "Late", &type, value), 0);
    EXPECT_EQ(Vcomsl_read_value(b, "Extra", "Note", &type, value), 0);
    EXPECT_EQ(Vcomsl_read_value(b, "Extra", "Name", &type, value), -2);
    EXPECT_EQ(Vcomsl_read_value(b, "extra", "Note", &type, value), -3);
    EXPECT_EQ(Vcomsl_read_value(b, "", "name", &type, value), -2);
    EXPECT_EQ(Vcomsl_read_value(nullptr, "", "Name", &type, value), -1);
    EXPECT_EQ(Vcomsl_read_value(b, nullptr, "Name", &type, value), -1);
    EXPECT_EQ(Vcomsl_read_value(b, "", nullptr, &type, value), -1);
    EXPECT_EQ(Vcomsl_read_value(b, "", "Name", nullptr, value), -1);
    EXPECT_EQ(Vcomsl_read_value(b, "", "Name", &type, nullptr), -1);
}

TEST(ConfigReader, ListEntriesAndIds) {
    // Complete, without DeviceName, without FileNode, without Minor, complete, duplicate of the first.
    parse("{\nDeviceName:String:DEV0\nFileNode:String:/dev/a\nMinor:4294967311\n}\n"
          "{\nFileNode:String:/dev/b\nMinor:1\n}\n"
          "{\nDeviceName:String:NONODE\nMinor:2\n}\n"
          "{\nDeviceName:String:NOMINOR\nFileNode:String:/dev/d\n}\n"
          "{\nMinor:String:abcd\nFileNode:String:/dev/e\nDeviceName:String:DEV4\n}\n"
          "{\nDeviceName:String:DEV0\nFileNode:String:/dev/f\nMinor:5\n}\n");
    struct Expected {
        std::string name, file_node;
        std::int32_t minor;
        std::int16_t id;
    };
    const Expected expected[] = {
        {"DEV0", "/dev/a", 15, 10}, // the low 32 bits
        {"", "", 0, 0},
        {"NONODE", "", 0, 0},
        {"NOMINOR", "/dev/d", 0, 0},
        {"DEV4", "/dev/e", 0x64636261, 14}, // a text Minor: its first four bytes
        {"DEV0", "/dev/f", 5, 15},
    };
    ASSERT_EQ(cfg::device_list.entry_count, 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const auto& entry = cfg::device_list.entries[i];
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.file_node, expected[i].file_node);
        EXPECT_EQ(entry.minor, expected[i].minor);
        EXPECT_EQ(entry.id, expected[i].id);
    }
    // The first entry of a name answers for it.
    EXPECT_EQ(Vcomsl_get_file_ptr("DEV0"), cfg::device_list.entries[0].block);
    EXPECT_EQ(Vcomsl_get_id("DEV0"), 10);
    EXPECT_EQ(Vcomsl_get_file_ptr(""), cfg::device_list.entries[1].block);
    EXPECT_EQ(Vcomsl_get_id(""), 0);
    EXPECT_EQ(Vcomsl_get_id("dev0"), -1);
    EXPECT_EQ(Vcomsl_get_file_ptr("dev0"), nullptr);
    EXPECT_EQ(Vcomsl_get_id(nullptr), -1);
    EXPECT_EQ(Vcomsl_get_file_ptr(nullptr), nullptr);
}

TEST(ConfigReader, NumberWhereATextIsExpected) {
    // Numbers hand over their little-endian bytes: 0 gives an empty text, 0x41 the text "A".
    parse("{\nDeviceName:DEV0\nFileNode:String:/dev/a\nMinor:0\n}\n{\nDeviceName:0x4241\nFileNode:0\nMinor:0\n}\n");
    EXPECT_STREQ(cfg::device_list.entries[0].name, "");
    EXPECT_EQ(cfg::device_list.entries[0].id, 10);
    EXPECT_STREQ(cfg::device_list.entries[1].name, "AB");
    EXPECT_STREQ(cfg::device_list.entries[1].file_node, "");
}

TEST(ConfigReader, CarriageReturnsStayInValues) {
    parse("{\r\nDeviceName:String:DEV0\r\nFileNode:String:/dev/a\r\nMinor:3\r\n}\r\n");
    ASSERT_EQ(cfg::device_list.entry_count, 1);
    const auto& entry = cfg::device_list.entries[0];
    EXPECT_STREQ(entry.name, "DEV0\r");
    EXPECT_STREQ(entry.file_node, "/dev/a\r");
    EXPECT_EQ(entry.minor, 0);
    EXPECT_EQ(entry.id, 10); // every key is found all the same
    EXPECT_EQ(Vcomsl_get_id("DEV0"), -1);
}

TEST(ConfigReader, BlocksBeyondTheListAreDropped) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        const auto n = std::to_string(i);
        text += "{\nDeviceName:String:D" + n + "\nFileNode:String:/dev/m" + n + "\nMinor:" + n + "\n}\n";
    }
    parse(text);
    ASSERT_EQ(cfg::device_list.entry_count, cfg::max_blocks);
    EXPECT_STREQ(cfg::device_list.entries[255].name, "D255");
    EXPECT_EQ(cfg::device_list.entries[255].id, 265);
    EXPECT_EQ(Vcomsl_get_id("D256"), -1);
    EXPECT_EQ(Vcomsl_get_id("D299"), -1);
}

TEST(ConfigReader, ReadFileResults) {
    EXPECT_EQ(Vcomsl_read_file(nullptr), -1);
    parse("{\nDeviceName:String:DEV0\n}\n{\nDeviceName:String:DEV1\n}\n");
    auto* first_block = cfg::device_list.entries[0].block;
    // A file that does not open leaves the list as it was.
    EXPECT_EQ(Vcomsl_read_file("/nonexistent/veltar_lcr.conf"), -4);
    EXPECT_EQ(cfg::device_list.entry_count, 2);
    EXPECT_EQ(cfg::device_list.entries[0].block, first_block);
    EXPECT_STREQ(cfg::device_list.entries[1].name, "DEV1");
    // A further parse starts from an empty list.
    parse("{\nDeviceName:String:OTHER\n}\n");
    EXPECT_EQ(cfg::device_list.entry_count, 1);
    EXPECT_STREQ(cfg::device_list.entries[0].name, "OTHER");
    EXPECT_EQ(cfg::device_list.entries[1].block, nullptr);
    EXPECT_STREQ(cfg::device_list.entries[1].name, "");
}

// ---- The device table's fields --------------------------------------------------------------------------------

class DeviceTableFields : public vlcr::test::StandinTest {};

TEST_F(DeviceTableFields, NumbersTakeTheirLowBits) {
    write_config("{\nDeviceName:String:A\nFileNode:String:/dev/a\nMinor:0\nDeviceID:65537\nBoardID:0xFFFFFFFF\n"
                 "DeviceType:4294967297\n}\n"
                 "{\nDeviceName:String:B\nFileNode:String:/dev/b\nMinor:1\nDeviceID:0xFFFF\nBoardID:4294967296\n"
                 "DeviceType:0xFFFFFFFF\n}\n"
                 "{\nDeviceName:String:C\nFileNode:String:/dev/c\nMinor:2\nDeviceID:String:AB\n"
                 "DeviceType:String:1\nDevice:0x41\n}\n");
    Vlcrsl_init_g_device_data();
    ASSERT_EQ(g_device_data_num, 3);
    EXPECT_EQ(g_device_data[0].device_id, 1);
    EXPECT_EQ(g_device_data[0].board_id, -1);
    EXPECT_EQ(g_device_data[0].device_type, 1u);
    EXPECT_EQ(g_device_data[1].device_id, -1);
    EXPECT_EQ(g_device_data[1].board_id, 0);
    EXPECT_EQ(g_device_data[1].device_type, 4294967295u);
    EXPECT_EQ(g_device_data[2].device_id, 0x4241); // a text's leading bytes
    EXPECT_EQ(g_device_data[2].device_type, 0x31u);
    EXPECT_STREQ(g_device_data[2].device, "A"); // a number's bytes as text
}

TEST_F(DeviceTableFields, IdsAndDuplicateNames) {
    write_config("{\nDeviceName:String:DEV0\nDevice:String:BOARD-A\nFileNode:String:/dev/a\nMinor:0\nDeviceID:1\n"
                 "DeviceType:1\n}\n"
                 "{\nDevice:String:UNNAMED\nFileNode:String:/dev/b\nMinor:1\n}\n"
                 "{\nDeviceName:String:DEV2\nFileNode:String:/dev/c\nMinor:2\n}\n"
                 "{\nDeviceName:String:DEV0\nDevice:String:BOARD-B\nFileNode:String:/dev/d\nMinor:3\nDeviceID:2\n"
                 "DeviceType:2\n}\n"
                 "{\nDeviceName:String:NOMINOR\nFileNode:String:/dev/e\n}\n");
    Vlcrsl_init_g_device_data();
    ASSERT_EQ(g_device_data_num, 5);
    const std::int16_t ids[] = {10, 0, 12, 10, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_device_data[i].id, ids[i]) << "record " << i;
    // The second DEV0 takes every value from the first block of that name.
    EXPECT_STREQ(g_device_data[3].device, "BOARD-A");
    EXPECT_STREQ(g_device_data[3].file_node, "/dev/a");
    EXPECT_EQ(g_device_data[3].device_id, 1);
    EXPECT_EQ(g_device_data[3].device_type, 1u);
    EXPECT_EQ(Vlcrsl_get_device_data_from_name("DEV0"), &g_device_data[0]);
    EXPECT_EQ(Vlcrsl_get_device_data_from_id(10), &g_device_data[0]);
    EXPECT_EQ(Vlcrsl_get_device_data_from_id(12), &g_device_data[2]);
    EXPECT_EQ(Vlcrsl_get_device_data_from_id(13), nullptr);
    EXPECT_EQ(Vlcrsl_get_device_data_from_id(0), nullptr);
    EXPECT_EQ(Vlcrsl_get_device_data_from_name(""), &g_device_data[1]);
    EXPECT_STREQ(g_device_data[1].device, "UNNAMED");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_device_data[i].fd, -1);
    for (int i = 5; i < vlcr::max_devices; ++i) ASSERT_EQ(g_device_data[i].name[0], '\0');
}

TEST_F(DeviceTableFields, LongTextsAreCut) {
    const std::string kind = repeat('k', 60);
    const std::string node = "/dev/" + repeat('n', 60);
    write_config("{\nDeviceName:String:" + repeat('d', 60) + "\nDevice:String:" + kind + "\nFileNode:String:" +
                 node + "\nMinor:0\n}\n");
    Vlcrsl_init_g_device_data();
    ASSERT_EQ(g_device_data_num, 1);
    EXPECT_EQ(std::string(g_device_data[0].name), repeat('d', 49));
    EXPECT_EQ(std::string(g_device_data[0].device), kind.substr(0, 51));
    EXPECT_EQ(std::string(g_device_data[0].file_node), node.substr(0, 51));
    EXPECT_EQ(g_device_data[0].id, 10);
}

// ---- The fuzzer's inputs ----------------------------------------------------------------------------------------

std::filesystem::path fuzz_dir() {
    return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "config";
}

// Every input the fuzzer keeps, realistic files and those that once found a fault, parses with every invariant
// intact, and the same bytes read as a value give the very same list.
TEST(ConfigReader, ReplaysFuzzInputs) {
    std::size_t replayed = 0;
    for (const char* dir : {"corpus", "regressions"}) {
        const auto path = fuzz_dir() / dir;
        ASSERT_TRUE(std::filesystem::is_directory(path)) << path;
        for (const auto& file : std::filesystem::directory_iterator(path)) {
            if (!file.is_regular_file() || file.path().filename().string().starts_with('.')) continue;
            SCOPED_TRACE(file.path().string());
            ASSERT_EQ(Vcomsl_read_file(file.path().c_str()), 0);
            EXPECT_EQ(cfg::check::first_violation(), "");
            std::ifstream in(file.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(cfg::check::value_disagreement(cfg::read_configuration(bytes)), "");
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u);
}

} // namespace
