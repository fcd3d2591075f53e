// What the selectors of a device mean, from the description of its board
// kind (vlcr_board.hpp): the physical values `get` and `info` show beside the
// selectors and `set` accepts in their place. A device whose kind has no
// description has bare selectors, and nothing here gives them a unit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlcr_board.hpp>

#include "board_path.h"

namespace vlcr::tool {

// The Device text of a declared name, as LcrQueryDeviceName lists it; empty
// when the name is not declared.
std::string device_kind(const std::string& name);


struct BoardMeaning {
    std::string kind;
    std::optional<vlcr::board::Description> description;
    std::vector<std::string> problems; // files on the way that were refused

    // For a line of `get`: "  (1 V)", "  (not in the board description)" or
    // empty (no description, or a setting that no description covers).
    // `value_text` is the value as `get` prints it.
    std::string beside(std::string_view setting, std::string_view value_text, unsigned selector) const;

    // A value written with its meaning ("1V", "Cp-D", "2.5ms") as the text
    // that the setting's own reader takes (a selector number, or a delay in
    // the board's unit). Throws UsageError when the text has a meaning this
    // board lacks; nullopt when it is not a physical value at all.
    std::optional<std::string> as_selector_text(std::string_view setting, std::string_view text) const;

    // What the description says a selector of a setting (named as the
    // settings table names it) stands for; nullptr without a description, for
    // a selector it lacks, and for the delays (see description->delay_unit).
    const vlcr::board::Entry* entry(std::string_view setting, unsigned selector) const;

    // The lines of `info` that show the description ("  level  0 = 0.1 V, ...").
    std::vector<std::string> summary() const;
};

// The meaning of the device's kind; problems are printed to stderr as notes.
BoardMeaning board_meaning(const std::string& device_name);
// The same for a kind known otherwise (from a server's *IDN?).
BoardMeaning board_meaning_of_kind(std::string kind);

} // namespace vlcr::tool
