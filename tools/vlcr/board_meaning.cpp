// Finding a device's board description and turning its selectors into
// physical values and back, for `info`, `get` and `set`.
#include "board_meaning.h"

#include <cstdint>

#include <fmt/format.h>
#include <vlcr.h>

#include "errors.h"
#include "open_device.h"

namespace vlcr::tool {
namespace {

namespace board = vlcr::board;

// Translates between the selector numbers a board uses and the text of its description. A device
// name leads to its kind, the kind to a description held in BoardMeaning, and the lookups then go
// through the meanings table to find which selector a setting name stands for. Without a
// description they give an empty or null result, so a caller can go on with bare selectors. Delays
// have no selector and depend on the description's delay unit instead.
struct SettingMeaning {
    std::string_view name; // as the tool's settings table names it
    std::optional<board::Setting> selector; // none: a delay
};
// Table order is also the order of the lines in summary().
constexpr SettingMeaning meanings[] = {
    {"frequency", board::Setting::frequency}, {"level", board::Setting::level},
    {"speed", board::Setting::speed},         {"circuit", board::Setting::circuit},
    {"range", board::Setting::range},         {"start-delay", std::nullopt},
    {"output-delay", std::nullopt},           {"correction", board::Setting::correction},
};

// Matches the whole name exactly. The pointer is into the constant table, so it stays valid; null
// means an unknown name, and callers test for it before use.
const SettingMeaning* meaning_of(std::string_view setting) {
    for (const auto& meaning : meanings)
        if (meaning.name == setting) return &meaning;
    return nullptr;
}

// "0 = 0.1 V; 1 = 0.5 V; 2 = 1 V"
std::string choices(const board::Description& description, board::Setting setting) {
    std::string text;
    for (const auto& entry : description.entries)
        if (entry.setting == setting)
            text += fmt::format("{}{} = {}", text.empty() ? "" : "; ", entry.selector, entry.text());
    return text;
}

} // namespace

// An undeclared name gives an empty kind, which board_meaning_of_kind takes as having no
// description.
std::string device_kind(const std::string& name) {
    for (const auto& device : declared_devices())
        if (device.name == name) return device.kind;
    return {};
}

BoardMeaning board_meaning(const std::string& device_name) { return board_meaning_of_kind(device_kind(device_name)); }

// An empty kind returns before any search, so it prints no notes. Otherwise the problems are both
// kept in the result and printed, even when a description was found.
BoardMeaning board_meaning_of_kind(std::string kind) {
    BoardMeaning meaning;
    meaning.kind = std::move(kind);
    if (meaning.kind.empty()) return meaning;
    auto found = board::find(meaning.kind, board_search_path());
    meaning.description = std::move(found.description);
    meaning.problems = std::move(found.problems);
    for (const auto& problem : meaning.problems) fmt::print(stderr, "vlcr: note: {}\n", problem);
    return meaning;
}

// With "1 = 0.5 V" described for level, selector 1 printed as "1" gives "  (0.5 V)", while the
// same selector printed as a name gives nothing.
std::string BoardMeaning::beside(std::string_view setting, std::string_view value_text, unsigned selector) const {
    const SettingMeaning* meaning = meaning_of(setting);
    if (!description || meaning == nullptr) return {};
    if (!meaning->selector) {
        if (description->delay_unit.empty()) return {};
        return fmt::format("  ({} {})", value_text, description->delay_unit);
    }
    // A setting the description leaves out entirely stays silent; the note below is for a
    // described setting that lacks this one selector.
    if (!description->describes(*meaning->selector)) return {};
    const auto* entry = description->find(*meaning->selector, static_cast<std::uint16_t>(selector));
    if (entry == nullptr) return "  (not in the board description)";
    // The library's own 120Hz and 1kHz already say what they are.
    if (value_text != fmt::format("{}", selector)) return {};
    return fmt::format("  ({})", entry->text());
}

const board::Entry* BoardMeaning::entry(std::string_view setting, unsigned selector) const {
    const SettingMeaning* meaning = meaning_of(setting);
    // The range test must come before the cast: 65536 would become 0 and find another selector's
    // entry.
    if (!description || meaning == nullptr || !meaning->selector || selector > 0xFFFF) return nullptr;
    return description->find(*meaning->selector, static_cast<std::uint16_t>(selector));
}

std::optional<std::string> BoardMeaning::as_selector_text(std::string_view setting, std::string_view text) const {
    const SettingMeaning* meaning = meaning_of(setting);
    if (!description || meaning == nullptr) return std::nullopt;
    if (!meaning->selector) {
        // Conversion is tried first, so the error about a missing delay unit is raised only for
        // text that did not convert. With a unit known, such text gives nullopt and is left to the
        // caller.
        if (auto delay = description->delay_in_unit(text)) return delay;
        if (description->delay_unit.empty())
            throw UsageError(fmt::format("bad value '{}' for {}: the description of {} names no delay unit, so the "
                                         "delay is a number in the board's unit",
                                         text, setting, kind));
        return std::nullopt;
    }
    // A match is returned as digits, so selector 1 becomes "1".
    if (const auto selector = description->selector_for(*meaning->selector, text)) return fmt::format("{}", *selector);
    // The order separates two failures: a setting with no entries gives nullopt, while one with
    // entries but no match throws, listing the choices.
    if (!description->describes(*meaning->selector)) return std::nullopt;
    throw UsageError(fmt::format("no {} of {} is '{}' (its {}s: {})", setting, kind, text, setting,
                                 choices(*description, *meaning->selector)));
}

std::vector<std::string> BoardMeaning::summary() const {
    std::vector<std::string> lines;
    if (!description) return lines;
    for (const auto& meaning : meanings)
        if (meaning.selector && description->describes(*meaning.selector))
            lines.push_back(fmt::format("  {:<12} {}", meaning.name, choices(*description, *meaning.selector)));
    // The delays share this one line, added whenever there is a description, because the loop
    // skips settings without a selector.
    lines.push_back(fmt::format("  {:<12} {}", "delays",
                                description->delay_unit.empty() ? "in the board's unit (not described)"
                                                                : "in " + description->delay_unit + ", in steps of 0.1"));
    return lines;
}

} // namespace vlcr::tool
