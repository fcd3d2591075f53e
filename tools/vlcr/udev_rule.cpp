// Writing the udev rules for the declared nodes.
#include "udev_rule.h"

#include <algorithm>

#include <fmt/format.h>

namespace vlcr::tool {
namespace {

// Letters, digits and - _ . + : what a kernel names a node with, and what a
// udev match takes literally.
bool literal_name(std::string_view name) {
    // The two dot names consist of accepted characters, so they have to be excluded by name.
    return !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '+';
    });
}

// The path for a comment line: anything but printable ASCII as \xNN.
std::string shown(std::string_view path) {
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // A newline in a path becomes \x0a, so the text cannot leave its comment line and begin a
        // rule of its own.
        if (byte < 0x20 || byte >= 0x7F) text += fmt::format("\\x{:02x}", byte);
        else text += c;
    }
    return text;
}

} // namespace

std::string udev_rules(const std::vector<std::string>& nodes) {
    std::string rules = fmt::format(
        "# udev rules for the LCR boards of this station (written by `vlcr doctor --udev-rule`):\n"
        "# members of the group {0} may open their nodes (mode {1}).\n"
        "# Install as /etc/udev/rules.d/70-vlcr.rules, then: groupadd --system {0};\n"
        "# usermod -aG {0} USER; udevadm control --reload; udevadm trigger (see docs/station.md).\n",
        station_group, station_mode);
    std::vector<std::string> done;
    for (const auto& node : nodes) {
        // Repeated paths are compared as text and yield one line, at the place of the first.
        if (std::find(done.begin(), done.end(), node) != done.end()) continue;
        done.push_back(node);
        // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
        // name.
        const std::string_view name = std::string_view(node).substr(node.rfind('/') + 1);
        // Position 5 is just past "/dev/", so another slash from there on means a subdirectory:
        // /dev/lcr0 goes on to the name check, /dev/bus/lcr0 gets only a comment.
        if (node.rfind("/dev/", 0) != 0 || node.find('/', 5) != std::string::npos) {
            rules += fmt::format("# {}: not directly below /dev; match it by its kernel name (udevadm info {})\n",
                                 shown(node), shown(node));
        } else if (!literal_name(name)) {
            rules += fmt::format("# {}: its name holds characters a rule would not match literally\n", shown(node));
        } else {
            // The name goes between quotes unescaped, which relies on the check above having
            // refused quotes and globs. /dev/lcr0 becomes KERNEL=="lcr0", GROUP="vlcr",
            // MODE="0660".
            rules += fmt::format("KERNEL==\"{}\", GROUP=\"{}\", MODE=\"{}\"\n", name, station_group, station_mode);
        }
    }
    return rules;
}

} // namespace vlcr::tool
