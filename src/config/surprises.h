// What `vlcr config check` reports, found alongside the one reader: every
// line whose effect differs from what its text suggests, and what needs
// whole blocks (missing keys, repeated names and keys, nodes that are no
// character device). Part of the configuration value, not of the library.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "config/reader.h"

namespace vlcr::config {

class SurpriseFinder final : public Observer {
public:
    void line(int number, std::string_view text, bool has_newline) override;
    void read(std::string_view text) override;
    void section(const ComFileData& block, int section, bool kept) override;
    void open() override;
    void close(bool kept) override;
    void entry(const ComFileData& block, int section, int position, bool kept) override;

    // Every surprise in line order (0, the file as a whole, first), once the
    // reader has read the whole text into `value`; with `look_at_nodes`,
    // each FileNode is looked at on this machine as well.
    std::vector<Surprise> finish(const Configuration& value, bool look_at_nodes);

private:
    void note(int line, std::string message) { surprises_.push_back({line, std::move(message)}); }
    void check_entry(const ComFileData& block, int section, int position);
    void check_number(const std::string& key, std::string_view value, bool known, int bits, bool is_signed);
    void check_blocks(const Configuration& value, bool look_at_nodes);
    std::string section_label(const ComFileData& block, int section) const;

    int number_ = 0;       // the physical line being read
    std::string_view text_; // the read being handled
    int carriage_returns_ = 0;
    int first_carriage_return_ = 0;
    bool inside_ = false; // between a '{' and the next '}'
    int open_line_ = 0;
    std::vector<int> outside_lines_; // text since the last '}' and before any '{'
    std::array<int, max_sections> blank_lines_{};
    std::vector<Surprise> surprises_;
};

} // namespace vlcr::config
