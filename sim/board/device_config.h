// One simulated device as a configuration block describes it: the keys the
// library reads (name, kind, node, ids) and the simulator's own sections,
// [Sim] for the board and [Channels] / [ChannelN] for the part and fixture on
// each channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"

namespace vlcr::sim {

inline constexpr std::uint16_t max_channels = 16;

// What sits on a channel's terminals.
struct Part {
    double capacitance = 0;       // farads; 0 for no part
    double loss = 0;              // dissipation factor D
    double noise = 0;             // relative standard deviation of a reading at medium speed
    bool contact = true;          // false: the part is not touching the terminals
    double open_capacitance = 0;  // stray capacitance of the fixture, farads
    double short_resistance = 0;  // residual resistance of the fixture, ohms
    double short_inductance = 0;  // residual inductance of the fixture, henries
};

struct DeviceConfig {
    std::string name;      // DeviceName
    std::string kind;      // Device
    std::string node;      // FileNode
    std::uint16_t device_id = 0;
    std::uint32_t board_id = 0;
    std::uint16_t channels = 4;
    std::uint64_t seed = 1;
    bool real_time = false; // measurements take as long as on a board
    struct Fault {
        std::string rule; // as written
        int line = 0;     // of the configuration file; 0 when unknown
    };
    std::vector<Fault> faults; // this device's own fault rules
    std::vector<Part> parts;         // one per channel
};

// The devices of a configuration: one for each name that the library lists
// with a FileNode, named as the library lists it, at the node the library
// opens for it, with the simulator's sections of the block that the library
// takes for it (the first of that name). Malformed values of the simulator's keys are reported in
// `problems`, one line each, and leave the default in place.
std::vector<DeviceConfig> simulated_devices(const config::Configuration& configuration,
                                            std::vector<std::string>& problems);
// The same for a configuration text, read as the library reads the file.
std::vector<DeviceConfig> simulated_devices(std::string_view config_text, std::vector<std::string>& problems);

// A quantity with an optional SI prefix letter (p n u m k M G): "2.2n",
// "4.7e-6", "47u". False when the text is no such number.
bool parse_quantity(std::string_view text, double& value);

} // namespace vlcr::sim
