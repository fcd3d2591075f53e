// Parameter readers of the commands.
#include "parameters.h"

#include <cmath>
#include <string>

#include "errors.h"
#include "header.h"

namespace vlcr::scpi {
namespace {

// Turns a missing parameter into -109, so the readers below can be called without checking the
// count first.
const Parameter& at(const Context& context, std::size_t index) {
    if (index >= context.unit.parameters.size()) throw CommandError(-109);
    return context.unit.parameters[index];
}

// Only unquoted words can match: the string "ON" is not the word ON.
bool is_word(const Parameter& p, std::string_view pattern) {
    return p.kind == Parameter::Kind::Word && HeaderPattern(pattern).matches({p.text});
}

// Trims the six decimals of std::to_string: 2.500000 becomes 2.5 and 10.000000 becomes 10. The
// point stops the trimming, so zeros before it survive.
std::string shown(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

void expect_parameters(const Context& context, std::size_t min, std::size_t max) {
    const std::size_t count = context.unit.parameters.size();
    if (count < min) throw CommandError(-109);
    if (count > max) throw CommandError(-108);
}

bool has_parameter(const Context& context, std::size_t index) { return index < context.unit.parameters.size(); }

// MINimum and MAXimum return the bounds themselves. A bare number is taken to be in the expected
// unit already.
double number(const Context& context, std::size_t index, std::string_view unit, double min, double max) {
    const Parameter& p = at(context, index);
    if (is_word(p, "MINimum")) return min;
    if (is_word(p, "MAXimum")) return max;
    if (p.kind != Parameter::Kind::Number) throw CommandError(-104, "a number is expected");
    if (!p.unit.empty() && p.unit != unit)
        throw CommandError(unit.empty() ? -138 : -131, unit.empty() ? p.unit : p.unit + ", not " + std::string(unit));
    // Both bounds are allowed. Written as a negation so that a NaN would be refused too.
    if (!(p.number >= min && p.number <= max))
        throw CommandError(-222, shown(p.number) + " is not from " + shown(min) + " to " + shown(max));
    return p.number;
}

std::int64_t whole(const Context& context, std::size_t index, std::int64_t min, std::int64_t max) {
    const double value =
        number(context, index, "", static_cast<double>(min), static_cast<double>(max));
    // The range was checked first, so 3.5 with a maximum of 3 gives -222, not -224.
    if (value != std::trunc(value)) throw CommandError(-224, shown(value) + " is not a whole number");
    return static_cast<std::int64_t>(value);
}

bool boolean(const Context& context, std::size_t index) {
    const Parameter& p = at(context, index);
    if (is_word(p, "ON")) return true;
    if (is_word(p, "OFF")) return false;
    // Rounds before comparing with zero: 0.4 is off, while 0.5 and -1 are on.
    if (p.kind == Parameter::Kind::Number && p.unit.empty()) return std::round(p.number) != 0;
    throw CommandError(-224, "ON, OFF, 1 or 0 is expected");
}

// The result is the zero-based place in the list, so the caller's meaning depends on the order of
// choices; the first match wins.
std::size_t choice(const Context& context, std::size_t index, std::initializer_list<std::string_view> choices) {
    const Parameter& p = at(context, index);
    std::size_t position = 0;
    for (auto pattern : choices) {
        if (is_word(p, pattern)) return position;
        ++position;
    }
    throw CommandError(-224, p.kind == Parameter::Kind::Word ? p.text : "a word is expected");
}

}  // namespace vlcr::scpi
