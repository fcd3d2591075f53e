// The SCPI message parser: one newline-free program message in, its program units out, each
// with its header resolved to a full path by the compound-command rules. Pure: no I/O, no
// state between calls, so the server, the tests and the fuzzer all call the same function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlcr::scpi {

// One parameter as sent. Numbers carry their value in base units (a `1KHZ` is 1000 with unit
// "HZ"); character data (`BUS`, `ON`, `MAX`) is upper-cased into `text`; strings keep their
// text with doubled quotes undone; a definite-length block keeps its bytes.
struct Parameter {
    enum class Kind { Number, Word, String, Block };
    Kind kind = Kind::Number;
    std::string text;
    double number = 0;
    std::string unit;  // upper case, without its multiplier; empty when none was given
};

struct ProgramUnit {
    bool common = false;             // an IEEE 488.2 common command such as *IDN?
    bool query = false;              // the header ended in '?'
    std::vector<std::string> path;   // mnemonics in upper case, the path rules applied
    std::vector<Parameter> parameters;
};

// A syntax error: the SCPI error number and what was wrong, for the error queue.
struct SyntaxError {
    int code;
    std::string detail;
};

struct Message {
    std::vector<ProgramUnit> units;  // those before `error`, in order
    std::optional<SyntaxError> error;
};

// Parses one message (without its newline; a trailing carriage return is whitespace). The
// units before a syntax error are returned, and the error stops the rest: an instrument
// executes a message up to the first unit it cannot read.
Message parse_message(std::string_view text);

// The value of a suffix (`KHZ`, `MV`, `MS`, `HZ`) as a multiplier and its unit. nullopt for a
// suffix this parser does not know.
struct Suffix {
    double multiplier;
    std::string_view unit;
};
std::optional<Suffix> parse_suffix(std::string_view upper);

}  // namespace vlcr::scpi
