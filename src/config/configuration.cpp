// A configuration as a value: the one reader run over a text into storage of
// the value's own, with an observer taking down lines and written texts.
#include "config/configuration.h"

#include <algorithm>
#include <optional>

#include "config/reader.h"
#include "config/surprises.h"
#include "device/device_table.h"

namespace vlcr::config {

// Runs the reader over a text and keeps the resulting device list together with the line numbers
// and uncut values behind it, all owned by one heap object. read_configuration chains the
// observers: the reader calls Recorder, which passes each event on to the SurpriseFinder when
// surprises are wanted. The vectors of lines and written texts grow only when a block is kept, so
// one position indexes them and the list alike. The accessors read these parts afterwards, and the
// blocks are freed when the parts are destroyed.
struct Configuration::Parts {
    DeviceList list{};
    ComFileData working{};
    std::vector<BlockLines> lines;
    // [block][section][position], as `lines`.
    using Written = std::array<std::array<std::string, max_items>, max_sections>;
    std::vector<Written> written;
    std::vector<Surprise> surprises;

    ~Parts() { release(list); }
};

namespace {

// Takes down where each kept thing came from, alongside the reader, and
// passes every event on to `next` when there is one.
class Recorder final : public Observer {
public:
    Recorder(Configuration::Parts& parts, Observer* next) : parts_(parts), next_(next) {}

    void line(int number, std::string_view text, bool has_newline) override {
        number_ = number;
        if (next_) next_->line(number, text, has_newline);
    }
    void read(std::string_view text) override {
        if (next_) next_->read(text);
        // The view points into the reader's line buffer, which the next read overwrites; entry()
        // uses it within the same read.
        text_ = text;
        if (!text.empty() && text[0] == '#') return;
        // Blank lines and a lone '}' count too, so a block without '{' still has a line to be
        // named by.
        if (current_.first == 0) current_.first = number_;
    }
    void section(const ComFileData& block, int section, bool kept) override {
        if (next_) next_->section(block, section, kept);
        if (kept) current_.section_line[static_cast<std::size_t>(section)] = number_;
    }
    void open() override {
        if (next_) next_->open();
        // After a second '{' with no '}' between, the later line stands, while current_.first
        // keeps the earliest.
        current_.open = number_;
    }
    void close(bool kept) override {
        if (next_) next_->close(kept);
        current_.close = number_;
        // The reader calls this only after it has stored or dropped the block, so both vectors
        // gain an element exactly when entry_count has grown.
        if (kept) {
            parts_.lines.push_back(current_);
            parts_.written.push_back(written_);
        }
        // Starts afresh as the reader's working block does; without this, a short block would keep
        // line numbers and texts of a longer one before it.
        current_ = {};
        for (auto& section : written_) section.fill({});
    }
    void entry(const ComFileData& block, int section, int position, bool kept) override {
        if (next_) next_->entry(block, section, position, kept);
        if (!kept) return;
        const auto s = static_cast<std::size_t>(section);
        const auto p = static_cast<std::size_t>(position);
        current_.entry_line[s][p] = number_;
        // A '{' rewinds the reader's positions, so a later entry can replace an earlier one here
        // just as it does in the block.
        written_[s][p] = value_of(text_);
    }

private:
    // The value part of an entry line, as the reader splits it.
    static std::string value_of(std::string_view line) {
        // Only the first two colons split: "FileNode:String:/dev/a:b" gives "/dev/a:b", "Minor:5"
        // gives "5", and a line without a colon is all value.
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            line.remove_prefix(colon + 1);
            if (const auto second = line.find(':'); second != std::string_view::npos) line.remove_prefix(second + 1);
        }
        return std::string(line);
    }

    Configuration::Parts& parts_;
    Observer* next_;
    int number_ = 0;
    std::string_view text_;
    BlockLines current_;
    Configuration::Parts::Written written_;
};

} // namespace

Configuration::Configuration() : parts_(std::make_unique<Parts>()) {}
// Defined here, where Parts is complete, because unique_ptr needs the full type to delete it.
Configuration::~Configuration() = default;
// A moved-from value has no parts, so it may only be assigned to or destroyed.
Configuration::Configuration(Configuration&&) noexcept = default;
Configuration& Configuration::operator=(Configuration&&) noexcept = default;

const DeviceList& Configuration::list() const { return parts_->list; }
// Not range-checked: position must be from 0 to block_count() - 1.
const BlockLines& Configuration::lines(int position) const { return parts_->lines[static_cast<std::size_t>(position)]; }

std::string_view Configuration::written(int position, int section, int item) const {
    return parts_->written[static_cast<std::size_t>(position)][static_cast<std::size_t>(section)]
                          [static_cast<std::size_t>(item)];
}

std::vector<Device> Configuration::devices() const {
    const DeviceList& list = parts_->list;
    // Record i belongs to list entry i; the minor comes from the entry itself and the line from
    // what Recorder noted.
    auto records = std::make_unique<DeviceData[]>(static_cast<std::size_t>(list.entry_count));
    fill_records(list, records.get(), 0);
    std::vector<Device> devices;
    for (int i = 0; i < list.entry_count; ++i) {
        const DeviceData& record = records[static_cast<std::size_t>(i)];
        devices.push_back({.position = i,
                           .name = record.name,
                           .kind = record.device,
                           .node = record.file_node,
                           .id = record.id,
                           .minor = list.entries[i].minor,
                           .device_id = record.device_id,
                           .board_id = record.board_id,
                           .device_type = record.device_type,
                           .line = lines(i).reference()});
    }
    return devices;
}

std::vector<std::string> Configuration::nodes() const {
    std::vector<std::string> nodes;
    for (int i = 0; i < block_count(); ++i) {
        Lookup value{&block(i), {}};
        char node[list_file_node_size] = {};
        // Asks the block rather than entry.file_node, which stays empty when the block has no
        // DeviceName.
        if (!value.text("FileNode", node) || node[0] == '\0') continue;
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.emplace_back(node);
    }
    return nodes;
}

const std::vector<Surprise>& Configuration::surprises() const { return parts_->surprises; }

Configuration read_configuration(std::string_view text, const ReadOptions& options) {
    Configuration value;
    std::optional<SurpriseFinder> finder;
    if (options.surprises) finder.emplace();
    Recorder recorder(*value.parts_, finder ? &*finder : nullptr);
    read_text(text, {&value.parts_->list, &value.parts_->working}, &recorder);
    // Must follow read_text: names, nodes and ids are filled in only at its end, and the block
    // checks use them.
    if (finder) value.parts_->surprises = finder->finish(value, options.look_at_nodes);
    return value;
}

} // namespace vlcr::config
