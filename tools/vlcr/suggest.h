// "did you mean ...": the known words closest to a mistyped one, for the
// messages about unknown commands, options, settings and device names.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vlcr::tool {

// " (did you mean measure?)", " (did you mean SIM0 or SIM1?)", or empty when
// no candidate is close: one or two edits for a short word, a third of its
// length for a longer one, or a word that begins the candidate. With
// `ignore_case`, letter case costs nothing (device names).
std::string did_you_mean(std::string_view word, std::span<const std::string> candidates, bool ignore_case = false);

} // namespace vlcr::tool
