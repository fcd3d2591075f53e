// Where the programs of this project (vlcr, vlcr-scpi) look for board descriptions, so that
// they find the same ones: $VLCR_BOARDS_PATH, then the descriptions of the program's own
// installation (share/vlcr/boards beside its bin/, wherever the tree was installed), or the
// source tree's boards/ when the program runs from the build tree, then the installed default.
#pragma once

#include <string>
#include <vector>

namespace vlcr::tool {

std::vector<std::string> board_search_path();

}  // namespace vlcr::tool
