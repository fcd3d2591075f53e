// Turns the blocks of a configuration, as the library's own reader keeps
// them, into simulated devices: the library's keys as the library reads them,
// the simulator's from [Sim], [Channels] (every channel) and [ChannelN] (one
// channel, over [Channels]), with their values as written.
#include "device_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace vlcr::sim {
namespace {

// A section of a kept block, with each entry's key as kept and its value as
// the file wrote it (the library cuts values it never reads to its field).
struct Entry {
    std::string key;
    std::string value;
    // Carried along so that a Fault entry can later be reported with its place in the file.
    int line = 0;
};
struct Section {
    std::string name; // empty for the unnamed sections
    std::vector<Entry> entries;
};

// Joins two views of the same block by section and entry index: the kept items supply the keys,
// and written() and lines() supply the full value and its line. The three must be indexed alike,
// or a key would be paired with another entry's value.
std::vector<Section> sections_of(const config::Configuration& value, int position) {
    const config::ComFileData& block = value.block(position);
    std::vector<Section> sections;
    for (int s = 0; s < block.section_count; ++s) {
        const config::ComSection& kept = block.sections[s];
        Section section{kept.name, {}};
        for (int i = 0; i < kept.item_count; ++i)
            section.entries.push_back({kept.items[i].key, std::string(value.written(position, s, i)),
                                       value.lines(position).entry_line[s][i]});
        sections.push_back(std::move(section));
    }
    return sections;
}

struct Prefix {
    char letter;
    double scale;
};
// The letters are case-sensitive: 'm' is a thousandth and 'M' a million.
constexpr Prefix prefixes[] = {{'p', 1e-12}, {'n', 1e-9}, {'u', 1e-6}, {'m', 1e-3},
                               {'k', 1e3},   {'M', 1e6},  {'G', 1e9}};

// Stricter than library_number(): signs, trailing characters and overflow make it fail instead of
// giving 0 or wrapping. `value` may already hold the leading digits when it returns false ("12x"
// leaves 12), so callers must test the result first.
bool parse_unsigned(std::string_view text, std::uint64_t& value) {
    int base = 10;
    // A bare "0x" stays decimal and is refused, because parsing stops at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// The part keys, each a quantity stored into one member.
struct PartKey {
    std::string_view key;
    // A pointer to member lets one loop fill any of these fields; a new quantity needs just a row
    // in the table below.
    double Part::*member;
    bool non_negative;
};
constexpr PartKey part_keys[] = {
    {"Capacitance", &Part::capacitance, true},          {"Loss", &Part::loss, true},
    {"Noise", &Part::noise, true},                      {"OpenCapacitance", &Part::open_capacitance, true},
    {"ShortResistance", &Part::short_resistance, true}, {"ShortInductance", &Part::short_inductance, true},
};

// Changes only the members whose keys appear, so calling it again on the same part layers one
// section over another. A bad value is reported and leaves what the part held before, which may
// come from [Channels] rather than from the defaults. When a key repeats, the last good value
// stays.
void apply_part_section(const Section& section, Part& part, const std::string& where,
                        std::vector<std::string>& problems) {
    for (const auto& entry : section.entries) {
        if (entry.key.empty()) continue; // blank lines
        if (entry.key == "Contact") {
            std::uint64_t contact = 0;
            if (parse_unsigned(entry.value, contact) && contact <= 1) part.contact = contact == 1;
            else problems.push_back(where + ": Contact must be 0 or 1, not '" + entry.value + "'");
            continue;
        }
        bool known = false;
        for (const auto& k : part_keys) {
            if (entry.key != k.key) continue;
            known = true;
            double value = 0;
            if (parse_quantity(entry.value, value) && (!k.non_negative || value >= 0)) part.*k.member = value;
            else problems.push_back(where + ": " + entry.key + " is not a quantity of 0 or more: '" + entry.value + "'");
        }
        if (!known) problems.push_back(where + ": unknown key '" + entry.key + "'");
    }
}

void apply_sim_section(const Section& section, DeviceConfig& device, const std::string& where,
                       std::vector<std::string>& problems) {
    for (const auto& entry : section.entries) {
        std::uint64_t number = 0;
        if (entry.key.empty()) continue;
        if (entry.key == "Fault") {
            // Stored unparsed; device_faults() reads the rule later and uses the line to say where
            // it stands.
            device.faults.push_back({entry.value, entry.line});
        } else if (entry.key == "Channels") {
            // The upper bound matches the fixed channel array in BoardState, and it is checked
            // before the cast, which would otherwise cut a large number down to 16 bits.
            if (parse_unsigned(entry.value, number) && number >= 1 && number <= max_channels)
                device.channels = static_cast<std::uint16_t>(number);
            else
                problems.push_back(where + ": Channels must be 1 to " + std::to_string(max_channels) + ", not '" +
                                   entry.value + "'");
        } else if (entry.key == "Seed") {
            if (parse_unsigned(entry.value, number)) device.seed = number;
            else problems.push_back(where + ": Seed is not a whole number: '" + entry.value + "'");
        } else if (entry.key == "RealTime") {
            if (parse_unsigned(entry.value, number) && number <= 1) device.real_time = number == 1;
            else problems.push_back(where + ": RealTime must be 0 or 1, not '" + entry.value + "'");
        } else {
            problems.push_back(where + ": unknown key '" + entry.key + "'");
        }
    }
}

// The channel a section name "ChannelN" stands for, or -1.
int channel_of_section(std::string_view name) {
    constexpr std::string_view prefix = "Channel";
    if (!name.starts_with(prefix)) return -1;
    std::uint64_t n = 0;
    // "Channel0" is the first channel and "Channel15" the last. "Channel" without a number,
    // "ChannelX" and "Channel16" all give -1. The range is checked before the number is narrowed
    // to int.
    if (!parse_unsigned(name.substr(prefix.size()), n) || n >= max_channels) return -1;
    return static_cast<int>(n);
}

} // namespace

// Takes a prefix letter off the end, parses the rest and multiplies: "2.2n" becomes 2.2 times
// 1e-9, while "4.7e-6" ends in a digit and keeps scale 1. `value` is written only on success, so a
// caller's default survives a bad text.
bool parse_quantity(std::string_view text, double& value) {
    double scale = 1;
    if (!text.empty()) {
        for (const auto& p : prefixes) {
            if (text.back() == p.letter) {
                scale = p.scale;
                text.remove_suffix(1);
                break;
            }
        }
    }
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars accepts "inf", which the finite check turns away. A lone prefix letter leaves an
    // empty text, and a space before the letter, as in "2.2 n", stops the parse early; both are
    // refused.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || !std::isfinite(number)) return false;
    value = number * scale;
    return true;
}

std::vector<DeviceConfig> simulated_devices(const config::Configuration& configuration,
                                            std::vector<std::string>& problems) {
    std::vector<DeviceConfig> devices;
    for (const config::Device& listed : configuration.devices()) {
        // One board per name, at the node the library opens for it: where a
        // name repeats, the library takes everything from its first block.
        if (listed.name.empty() || listed.node.empty()) continue;
        if (std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.name == listed.name; }))
            continue;
        DeviceConfig device;
        device.name = listed.name;
        device.node = listed.node;
        device.kind = listed.kind;
        device.device_id = static_cast<std::uint16_t>(listed.device_id);
        device.board_id = static_cast<std::uint32_t>(listed.board_id);
        const auto sections = sections_of(configuration, listed.position);
        const std::string where = "device " + device.name;

        // [Sim] has to be applied before the part sections wherever it stands in the block,
        // because its Channels key sets how many parts there are and which [ChannelN] sections are
        // accepted.
        for (const auto& section : sections)
            if (section.name == "Sim") apply_sim_section(section, device, where + " [Sim]", problems);
        // Collected in full before any [ChannelN] is looked at, so the order of the sections in
        // the file does not matter. With Capacitance 1n and Loss 0.01 here and Capacitance 2.2n in
        // [Channel2], channel 2 gets 2.2n and keeps the loss of 0.01, and the other channels stay
        // at 1n.
        Part common;
        for (const auto& section : sections)
            if (section.name == "Channels") apply_part_section(section, common, where + " [Channels]", problems);
        device.parts.assign(device.channels, common);
        for (const auto& section : sections) {
            // These are either the library's own keys or sections already applied above;
            // "Channels" must be passed over here because it also starts with "Channel".
            if (section.name.empty() || section.name == "Sim" || section.name == "Channels") continue;
            if (!section.name.starts_with("Channel")) continue; // somebody else's section
            const int channel = channel_of_section(section.name);
            if (channel < 0) {
                problems.push_back(where + ": unknown section [" + section.name + "]");
            } else if (channel >= device.channels) {
                // Numbering starts at 0, so with the default of 4 channels [Channel3] is the last
                // one accepted and [Channel4] is reported here. This check also keeps the index
                // into `parts` in bounds.
                problems.push_back(where + ": [" + section.name + "] is beyond the " +
                                   std::to_string(device.channels) + " channels");
            } else {
                apply_part_section(section, device.parts[static_cast<std::size_t>(channel)],
                                   where + " [" + section.name + "]", problems);
            }
        }
        // The device is kept even when some of its values were reported; whether problems should
        // stop the caller is left to the caller.
        devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<DeviceConfig> simulated_devices(std::string_view config_text, std::vector<std::string>& problems) {
    return simulated_devices(config::read_configuration(config_text), problems);
}

} // namespace vlcr::sim
