// A line-by-line reading of a configuration file that follows the library's
// reader step by step, noting what a person writing the file would not
// expect, and from which line each entry of each block came.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vlcr::tool {

struct Finding {
    int line; // 0: the file as a whole
    std::string message;
};

// Where a block that the library keeps came from; its entries are indexed
// as the library stores them, [section][position].
struct BlockLines {
    int first = 0; // first line that went into the block (it may lie outside the braces)
    int open = 0;  // its '{' line, 0 when it has none
    int close = 0; // its '}' line
    std::array<std::array<int, 30>, 10> entry_line{}; // 0 where no line wrote the entry

    int reference() const { return open ? open : first ? first : close; }
};

struct ConfigScan {
    std::vector<Finding> findings;
    std::vector<BlockLines> blocks; // in the order of the library's device list
};

// `content` is the whole file, read as bytes.
ConfigScan scan_configuration(std::string_view content);

// Everything `vlcr config check` reports of a file, in line order, once the
// library's reader has read that file (Vcomsl_read_file) from `content`.
std::vector<Finding> configuration_findings(std::string_view content);

} // namespace vlcr::tool
