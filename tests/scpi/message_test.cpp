// The SCPI message parser: the path rules of compound messages, parameters of each kind with
// their suffixes, and the syntax errors that stop a message where it went wrong.
#include "message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlcr::scpi {
namespace {

// Feeds message text to parse_message and compares the units it returns, their paths, query flags
// and parameters, and the error if there is one. The tests are tables of short texts, each traced
// by its text so that a failure names its row. Paths are flattened to strings first, with nodes
// joined by colons, so that a whole message can be compared in one step. Units read before an
// error stay in the message, and the error table checks how many there are.
std::string joined(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& node : path) text += (text.empty() ? "" : ":") + node;
    return text;
}

// The question mark puts the query flag into the same string, so a path of SYST and ERR in a query
// becomes "SYST:ERR?".
std::vector<std::string> paths(const Message& message) {
    std::vector<std::string> out;
    for (const auto& unit : message.units) out.push_back(joined(unit.path) + (unit.query ? "?" : ""));
    return out;
}

struct PathCase {
    const char* text;
    std::vector<std::string> paths;
};

// A header without a leading colon continues from the last header's path; a colon goes back
// to the root; common commands neither use nor change the path.
TEST(ScpiMessage, CompoundPathRules) {
    // A following header replaces the last node: after A:B:C, "d" becomes A:B:D. In
    // "SYST:ERR?;*CLS;ERR?" the path is still SYST after *CLS. Empty units between semicolons and
    // a trailing carriage return yield nothing.
    const PathCase cases[] = {
        {.text = "*IDN?", .paths = {"*IDN?"}},
        {.text = "freq 1000", .paths = {"FREQ"}},
        {.text = ":SOUR:FREQ 120;LEV 1", .paths = {"SOUR:FREQ", "SOUR:LEV"}},
        {.text = "TRIG:SOUR BUS;:INIT;*TRG;:FETC?", .paths = {"TRIG:SOUR", "INIT", "*TRG", "FETC?"}},
        {.text = "SYST:ERR?;*CLS;ERR?", .paths = {"SYST:ERR?", "*CLS", "SYST:ERR?"}},
        {.text = "a:b:c 1;d;:e", .paths = {"A:B:C", "A:B:D", "E"}},
        {.text = "  *RST ; ; FREQ?\r", .paths = {"*RST", "FREQ?"}},
        {.text = "", .paths = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Message message = parse_message(c.text);
        // The streamed text is evaluated only when the check fails, so `error` is dereferenced
        // only when it is set.
        EXPECT_FALSE(message.error) << message.error->detail;
        EXPECT_EQ(paths(message), c.paths);
    }
}

struct NumberCase {
    const char* text;
    double value;
    const char* unit;
};

TEST(ScpiMessage, NumbersWithSuffixes) {
    // The multiplier goes into the value and the unit is kept without it: 1KHZ gives 1000 and HZ.
    // The same M means 1e6 before HZ but 1e-3 before V and S, where mega is written MA.
    const NumberCase cases[] = {
        {.text = "1000", .value = 1000, .unit = ""},
        {.text = "1KHZ", .value = 1000, .unit = "HZ"},
        {.text = "1 khz", .value = 1000, .unit = "HZ"},
        {.text = "1.2e2", .value = 120, .unit = ""},
        {.text = "+.5E+1 HZ", .value = 5, .unit = "HZ"},
        {.text = "-2.5", .value = -2.5, .unit = ""},
        {.text = "2MHZ", .value = 2e6, .unit = "HZ"},   // mega, by convention
        {.text = "100MV", .value = 0.1, .unit = "V"},   // milli
        {.text = "3MAV", .value = 3e6, .unit = "V"},
        {.text = "10MS", .value = 0.01, .unit = "S"},
        {.text = "2.2NF", .value = 2.2e-9, .unit = "F"},
        {.text = "1F", .value = 1, .unit = "F"},        // farad, not femto
        {.text = "#HFF", .value = 255, .unit = ""},
        {.text = "#q17", .value = 15, .unit = ""},
        {.text = "#B101", .value = 5, .unit = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Message message = parse_message(std::string("X ") + c.text);
        ASSERT_FALSE(message.error) << message.error->detail;
        ASSERT_EQ(message.units.size(), 1u);
        ASSERT_EQ(message.units[0].parameters.size(), 1u);
        const Parameter& p = message.units[0].parameters[0];
        EXPECT_EQ(p.kind, Parameter::Kind::Number);
        // Allows a few units in the last place, because scaling 2.2 by a multiplier need not round
        // to the same double as the literal 2.2e-9.
        EXPECT_DOUBLE_EQ(p.number, c.value);
        EXPECT_EQ(p.unit, c.unit);
    }
}

TEST(ScpiMessage, WordsStringsAndBlocks) {
    // A doubled quote inside a quoted string stands for one quote. In #15hello the 1 announces one
    // length digit and the 5 is the length, so exactly "hello" is taken and the comma after it
    // separates again.
    const Message message = parse_message(R"(X bus, 'it''s', "a;b", #15hello, #0rest, with; commas)");
    ASSERT_FALSE(message.error) << message.error->detail;
    ASSERT_EQ(message.units.size(), 1u);
    const auto& p = message.units[0].parameters;
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].kind, Parameter::Kind::Word);
    EXPECT_EQ(p[0].text, "BUS");
    EXPECT_EQ(p[1].kind, Parameter::Kind::String);
    EXPECT_EQ(p[1].text, "it's");
    EXPECT_EQ(p[2].text, "a;b");  // a ';' in a string separates nothing
    EXPECT_EQ(p[3].kind, Parameter::Kind::Block);
    EXPECT_EQ(p[3].text, "hello");
    EXPECT_EQ(p[4].text, "rest, with; commas");  // an indefinite block takes the rest
}

struct ErrorCase {
    const char* text;
    int code;
    std::size_t units_before;  // the units read before the error
};

TEST(ScpiMessage, SyntaxErrorsStopTheMessage) {
    // The block rows fail on counts: #9123 announces nine length digits and has three, and #15abc
    // announces five bytes and has three. 1e999 is beyond the range of a double.
    const ErrorCase cases[] = {
        {.text = "*IDN?;FREQ 1 2", .code = -103, .units_before = 1},
        {.text = "FREQ 1,,2", .code = -102, .units_before = 0},
        {.text = "FREQ 1,", .code = -102, .units_before = 0},
        {.text = "FREQ 1KQZ", .code = -131, .units_before = 0},
        {.text = "FREQ 1EX", .code = -131, .units_before = 0},  // a multiplier alone is no suffix
        {.text = "FREQ 1.2.3", .code = -103, .units_before = 0},
        {.text = "FREQ +", .code = -120, .units_before = 0},
        {.text = "FREQ 1e999", .code = -120, .units_before = 0},
        {.text = "X 'open", .code = -150, .units_before = 0},
        {.text = "X #9123", .code = -160, .units_before = 0},
        {.text = "X #15abc", .code = -160, .units_before = 0},
        {.text = "X #HZZ", .code = -120, .units_before = 0},
        {.text = "*RST;FR\x01Q", .code = -101, .units_before = 1},
        {.text = "9FREQ", .code = -102, .units_before = 0},
        {.text = "FREQ:", .code = -102, .units_before = 0},
        {.text = "::FREQ", .code = -102, .units_before = 0},
        {.text = "*", .code = -102, .units_before = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Message message = parse_message(c.text);
        ASSERT_TRUE(message.error);
        EXPECT_EQ(message.error->code, c.code) << message.error->detail;
        // The faulty unit itself is not kept: "*IDN?;FREQ 1 2" leaves only *IDN?.
        EXPECT_EQ(message.units.size(), c.units_before);
    }
}

}  // namespace
}  // namespace vlcr::scpi
