// Reading a program unit's parameters as a command expects them; each reader throws the
// SCPI error that an instrument gives for a parameter of the wrong kind, count or range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "instrument.h"

namespace vlcr::scpi {

// -109 with fewer than `min` parameters, -108 with more than `max`.
void expect_parameters(const Context& context, std::size_t min, std::size_t max);
inline void expect_parameters(const Context& context, std::size_t count) { expect_parameters(context, count, count); }
bool has_parameter(const Context& context, std::size_t index);

// A number in `unit` (which the value may also leave out), or MINimum / MAXimum for `min` and
// `max`; -222 outside them, -131 for another unit, -104 for a word or a string.
double number(const Context& context, std::size_t index, std::string_view unit, double min, double max);
// A whole number from `min` to `max` (or MIN / MAX), without a unit; -224 with a fraction.
std::int64_t whole(const Context& context, std::size_t index, std::int64_t min, std::int64_t max);
// ON / OFF / 1 / 0 (any non-zero number is on).
bool boolean(const Context& context, std::size_t index);
// One of `choices` (header notation, "BUS", "INTernal") in either form: its position; -224
// for any other word.
std::size_t choice(const Context& context, std::size_t index, std::initializer_list<std::string_view> choices);

}  // namespace vlcr::scpi
