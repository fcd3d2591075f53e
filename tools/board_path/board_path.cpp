// The board-description search path of the project's programs, from where the running
// program lies.
#include "board_path.h"

#include <limits.h>
#include <unistd.h>

#include <string_view>

#include <vlcr_board.hpp>

#if !defined(VLCR_BUILD_DIR) || !defined(VLCR_SOURCE_BOARDS_DIR) || !defined(VLCR_INSTALL_BOARDS_DIR)
#error "VLCR_BUILD_DIR, VLCR_SOURCE_BOARDS_DIR and VLCR_INSTALL_BOARDS_DIR come from tools/board_path/CMakeLists.txt"
#endif

namespace vlcr::tool {
namespace {

std::string executable_dir() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const auto n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // On failure the result is empty, and board_search_path then uses the default search path.
    if (n <= 0) return {};
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

std::vector<std::string> board_search_path() {
    const std::string dir = executable_dir();
    if (dir.empty()) return board::search_path();
    const std::string_view build = VLCR_BUILD_DIR;
    // The slash test keeps siblings out: with /w/build as the build directory, /w/build/tools
    // matches and /w/build2 does not. The index is in range because equality was ruled out first.
    if (dir == build || (dir.starts_with(build) && dir[build.size()] == '/'))
        return board::search_path({VLCR_SOURCE_BOARDS_DIR});
    return board::search_path({dir + "/" VLCR_INSTALL_BOARDS_DIR});
}

}  // namespace vlcr::tool
