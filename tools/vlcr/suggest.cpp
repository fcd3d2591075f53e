// Edit distance (with a swap of two neighbours as one edit) between a word
// and the words the tool knows.
#include "suggest.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

namespace vlcr::tool {
namespace {

// Finds the known words nearest to a mistyped one and words them as a hint. Both sides are folded
// first, then compared through a table of edit costs. Candidates tied at the lowest cost within
// the allowance stay in their given order.
std::string folded(std::string_view text, bool ignore_case) {
    std::string out(text);
    if (ignore_case)
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::size_t distance(const std::string& a, const std::string& b) {
    // Rows of the optimal-string-alignment table; words here are short.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Reaching or leaving an empty prefix costs one edit per character.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost one edit instead of two: "ste" against "set" gives 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string did_you_mean(std::string_view word, std::span<const std::string> candidates, bool ignore_case) {
    const std::string typed = folded(word, ignore_case);
    if (typed.empty()) return {};
    // Five letters allow 1 edit, six allow 2, nine allow 3.
    const std::size_t allowed = std::max<std::size_t>(typed.size() < 6 ? 1 : 2, typed.size() / 3);
    std::size_t best = allowed + 1;
    std::vector<std::string_view> closest;
    for (const auto& candidate : candidates) {
        const std::string known = folded(candidate, ignore_case);
        // An exact match is no suggestion, but with `ignore_case` one differing only in case still
        // is, at cost 0.
        if (known == typed && candidate == word) continue;
        std::size_t cost = distance(typed, known);
        // A typed beginning counts as one edit however much is left out: "freq" against
        // "frequency" drops from 5 to 1.
        if (known.starts_with(typed) && typed.size() >= 3) cost = std::min<std::size_t>(cost, 1);
        if (cost > allowed || cost > best) continue;
        // A strictly better cost discards the earlier finds; an equal one joins them.
        if (cost < best) closest.clear();
        best = cost;
        if (std::find(closest.begin(), closest.end(), candidate) == closest.end()) closest.push_back(candidate);
    }
    if (closest.empty()) return {};
    std::string list;
    for (std::size_t i = 0; i < closest.size(); ++i)
        list += fmt::format("{}{}", i == 0 ? "" : i + 1 == closest.size() ? " or " : ", ", closest[i]);
    return fmt::format(" (did you mean {}?)", list);
}

} // namespace vlcr::tool
