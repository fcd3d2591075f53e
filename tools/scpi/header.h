// A command header as the command table writes it ("[:SOURce]:FREQuency[:CW]", "*IDN"):
// upper-case letters are the short form, the whole word the long form, brackets mark optional
// nodes. Matches a parsed path in either form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlcr::scpi {

class HeaderPattern {
public:
    explicit HeaderPattern(std::string_view pattern);
    // `path` as the parser gives it: mnemonics in upper case.
    bool matches(const std::vector<std::string>& path) const;

private:
    struct Node {
        std::string short_form;
        std::string long_form;
        bool optional;
    };
    bool matches_from(std::size_t node, const std::vector<std::string>& path, std::size_t at) const;

    std::vector<Node> nodes_;
};

}  // namespace vlcr::scpi
