// Command header patterns: reading the table's notation and matching parsed paths.
#include "header.h"

#include <stdexcept>

namespace vlcr::scpi {

// Splits a table header into nodes once, each with a short and a long spelling, and then compares
// parsed paths with that list. An empty node or an unclosed bracket throws during construction, so
// a bad table row shows up before any command is run.
HeaderPattern::HeaderPattern(std::string_view pattern) {
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        bool optional = false;
        if (pattern[pos] == '[') {
            optional = true;
            ++pos;
        }
        if (pos < pattern.size() && pattern[pos] == ':') ++pos;
        const std::size_t end = pattern.find_first_of(":[]", pos);
        const std::string_view word = pattern.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (word.empty()) throw std::logic_error("empty node in header pattern " + std::string(pattern));
        Node node{.short_form = {}, .long_form = {}, .optional = optional};
        for (char c : word) {
            const bool capital = (c >= 'A' && c <= 'Z') || c == '*' || (c >= '0' && c <= '9');
            // The lengths stay equal only until the first lower-case letter, which ends the short
            // form: `SYSTem` gives SYST and SYSTEM.
            if (capital && node.short_form.size() == node.long_form.size()) node.short_form += c;
            node.long_form += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        nodes_.push_back(std::move(node));
        pos = end == std::string_view::npos ? pattern.size() : end;
        if (optional) {
            // Brackets hold one node each, so `[:A:B]` throws here at the second colon.
            if (pos >= pattern.size() || pattern[pos] != ']')
                throw std::logic_error("unclosed '[' in header pattern " + std::string(pattern));
            ++pos;
        }
    }
}

bool HeaderPattern::matches(const std::vector<std::string>& path) const { return matches_from(0, path, 0); }

bool HeaderPattern::matches_from(std::size_t node, const std::vector<std::string>& path, std::size_t at) const {
    if (node == nodes_.size()) return at == path.size();
    const Node& n = nodes_[node];
    if (at < path.size() && (path[at] == n.short_form || path[at] == n.long_form) &&
        matches_from(node + 1, path, at + 1))
        return true;
    // Reached also when taking the node led nowhere. With `:SYSTem:ERRor[:NEXT]`, the path SYST,
    // ERR skips NEXT and both lists end together.
    return n.optional && matches_from(node + 1, path, at);
}

}  // namespace vlcr::scpi
