// The udev rules that give the group `vlcr` read and write access (mode 0660)
// to the declared device nodes, as `vlcr doctor --udev-rule` prints them.
#pragma once

#include <string>
#include <vector>

namespace vlcr::tool {

inline constexpr const char* station_group = "vlcr";
inline constexpr const char* station_mode = "0660";

// One rule per node directly below /dev, matched by its kernel name. A node
// elsewhere, or whose name holds a character that a rule would not take
// literally (a glob, a quote), gets a comment instead: the text of a
// configuration never becomes rule syntax.
std::string udev_rules(const std::vector<std::string>& nodes);

} // namespace vlcr::tool
