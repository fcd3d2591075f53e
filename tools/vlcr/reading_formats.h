// The output formats of `vlcr measure`: table, csv, json and jsonl. Each
// writes the run record (what was measured and how) where its output begins,
// one row per reading, and an end record saying why the run ended.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "output.h"
#include "records.h"

namespace vlcr::tool {

class ReadingFormat {
public:
    virtual ~ReadingFormat() = default;
    // Where an output begins: at the start of a run, and in a file reopened
    // after rotation. `fresh`: the file was empty (or it is stdout), so a
    // header belongs here.
    virtual void begin(Output& out, const Json& run, bool fresh) = 0;
    virtual void reading(Output& out, const Reading& reading) = 0;
    virtual void end(Output& out, const Json& end) = 0;
    // One document (json), whole only once it is closed: a file is replaced
    // at the end rather than appended to, and is not reopened.
    virtual bool one_document() const { return false; }
};

// table, csv, json, jsonl; nullptr for any other name.
std::unique_ptr<ReadingFormat> make_reading_format(std::string_view name);
std::span<const std::string_view> reading_format_names();

} // namespace vlcr::tool
