// The four formats of `vlcr measure`, each written from the same JSON
// records, so that a field has one name and one value in all of them.
#include "reading_formats.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>


namespace vlcr::tool {
namespace {

// The columns are the fields of a reading's JSON object, in its order,
// without "type": one list of names for every format, units in the names.
const std::vector<std::string>& columns() {
    // The initialiser runs on the first call and the same vector is returned ever after, so
    // references into it stay good. Csv::reading relies on that when it compares the addresses of
    // columns.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> fields;
        // A default Reading is enough to learn the names, because reading_json writes every key
        // whatever the values are, with null where there is nothing to report. A key written only
        // under some condition would be missing from the csv header.
        const Json sample = reading_json(Reading{});
        for (const auto& [key, value] : sample.items())
            if (key != "type") fields.push_back(key);
        return fields;
    }();
    return names;
}

// A JSON value as one csv field: null is empty, a text is quoted when it
// holds a comma, a quote or a line break (RFC 4180).
std::string csv_field(const Json& value) {
    // Null and an empty text both come out as an empty field, so a csv reader tells them apart by
    // the column, not by the field.
    if (value.is_null()) return {};
    if (!value.is_string()) return json_text(value);
    const auto& text = value.get_ref<const std::string&>();
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// key=value words of an object, for the comment lines of csv.
std::string words(const Json& object) {
    // Fields come in the object's own order. A null is shown as "?" here, unlike in a csv row, so
    // that no word ends in a bare "=".
    std::string text;
    for (const auto& [key, value] : object.items())
        text += fmt::format("{}{}={}", text.empty() ? "" : " ", key, value.is_null() ? "?" : csv_field(value));
    return text;
}

class Csv : public ReadingFormat {
public:
    void begin(Output& out, const Json& run, bool fresh) override {
        // `run` is const, so looking up a key cannot add it: library, started_utc, plan and
        // devices must all be present.
        const auto& library = run["library"];
        out.print("# vlcr measure, started {}\n", run["started_utc"].get<std::string>());
        out.print("# library: {}\n", words(library));
        out.print("# plan: {}\n", words(run["plan"]));
        for (const auto& device : run["devices"]) {
            // A copy, since the run record is const and is needed whole by later calls. The name
            // already opens the line and the channel settings get lines of their own, so both are
            // taken out of the words.
            Json identity = device;
            identity.erase("name");
            identity.erase("channel_settings");
            out.print("# device {}: {}\n", device["name"].get<std::string>(), words(identity));
            for (const auto& channel : device["channel_settings"]) {
                out.print("# {} channel {}: {}\n", device["name"].get<std::string>(), json_text(channel["channel"]),
                          words(channel["settings"]));
                std::string corrections;
                // The first correction brings its own leading space and the later ones a comma,
                // giving "corrections: type=0 enabled=1, type=1 enabled=0". That is why the format
                // below has no space after its colon and " none" has one.
                for (const auto& c : channel["corrections"]) corrections += (corrections.empty() ? " " : ", ") + words(c);
                out.print("# {} channel {} corrections:{}\n", device["name"].get<std::string>(),
                          json_text(channel["channel"]), corrections.empty() ? " none" : corrections);
            }
        }
        // The comment lines above are written at each begin, but a file that already holds rows
        // keeps its single header line.
        if (!fresh) return;
        out.print("{}\n", fmt::join(columns(), ","));
    }
    void reading(Output& out, const Reading& reading) override {
        const Json row = reading_json(reading);
        std::string line;
        // The row is put together by column name, not by position, and the first column is known
        // by its address, so it alone gets no comma before it.
        for (const auto& column : columns()) line += (&column == &columns().front() ? "" : ",") + csv_field(row[column]);
        out.print("{}\n", line);
    }
    void end(Output& out, const Json& end) override { out.print("# end: {}\n", words(end)); }
};

class JsonLines : public ReadingFormat {
public:
    // Compact JSON text has no line breaks, since those inside strings are escaped, so one record
    // is exactly one line. "type" is kept, as it is what tells the kinds of line apart.
    void begin(Output& out, const Json& run, bool) override { out.print("{}\n", json_text(run)); }
    void reading(Output& out, const Reading& reading) override { out.print("{}\n", json_text(reading_json(reading))); }
    void end(Output& out, const Json& end) override { out.print("{}\n", json_text(end)); }
};

// One document: {"run": {...}, "readings": [...], "end": {...}}, a reading a
// line as it arrives.
class JsonDocument : public ReadingFormat {
public:
    // `fresh` is not needed: a document is written whole from its opening brace.
    void begin(Output& out, const Json& run, bool) override {
        Json record = run;
        record.erase("type");
        // The doubled brace is a literal one to fmt. The object and the array stay open until
        // end() closes them, so the output is valid JSON only after that call.
        out.print("{{\"run\": {},\n\"readings\": [", json_text(record));
        first_ = true;
    }
    void reading(Output& out, const Reading& reading) override {
        // The comma goes before a reading, not after it, because when one is written it is not
        // known whether another follows, and JSON allows no trailing comma.
        out.print("{}\n{}", first_ ? "" : ",", json_text(reading_json(reading)));
        first_ = false;
    }
    void end(Output& out, const Json& end) override {
        Json record = end;
        record.erase("type");
        // Without a reading the array closes on its own line as []; otherwise the bracket starts a
        // new line after the last row. The final three braces are the placeholder's end and one
        // literal brace.
        out.print("{}],\n\"end\": {}}}\n", first_ ? "" : "\n", json_text(record));
    }
    bool one_document() const override { return true; }

private:
    bool first_ = true;
};

// For a person at a terminal: aligned columns, six significant digits.
class Table : public ReadingFormat {
public:
    void begin(Output& out, const Json&, bool fresh) override {
        if (fresh)
            out.print("{:>6}  {:<27}  {:<10}  {:>3}  {:>10}  {:>14}  {:>14}  {:>6}\n", "round", "time (UTC)", "device",
                      "ch", "frequency", "capacitance/F", "loss", "status");
    }
    void reading(Output& out, const Reading& r) override {
        // Hertz if known, else the raw selector, as in "sel. 7", else "?" when not even the
        // selector could be read.
        const std::string frequency = r.frequency_hz ? fmt::format("{} Hz", *r.frequency_hz)
                                      : r.frequency_selector ? fmt::format("sel. {}", *r.frequency_selector)
                                                             : "?";
        const std::string head = fmt::format("{:>6}  {:<27}  {:<10}  {:>3}  {:>10}", r.round, utc_text(r.time),
                                             r.device, r.channel, frequency);
        // A failed reading has no values to align, so its code and message take the place of the
        // last three columns.
        if (r.error_code != 0)
            out.print("{}  error {}: {}\n", head, r.error_code, r.error_message);
        else
            out.print("{}  {:>14.6e}  {:>14.6e}  {:>6}\n", head, r.capacitance_f, r.loss, r.status);
    }
    void end(Output&, const Json&) override {}
};

} // namespace

namespace {

// Gives each format class a function of one and the same type, which a table row can hold as a
// plain pointer.
template <class Format>
std::unique_ptr<ReadingFormat> make() {
    return std::make_unique<Format>();
}

struct FormatRow {
    std::string_view name;
    std::unique_ptr<ReadingFormat> (*make)();
};
constexpr FormatRow format_table[] = {
    {.name = "table", .make = make<Table>},
    {.name = "csv", .make = make<Csv>},
    {.name = "json", .make = make<JsonDocument>},
    {.name = "jsonl", .make = make<JsonLines>},
};
// Taken from the table at compile time, so a format added there is listed without a second edit,
// in the same order.
constexpr auto format_names = [] {
    std::array<std::string_view, std::size(format_table)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = format_table[i].name;
    return names;
}();

} // namespace

// The match is exact, case included, and each call makes a new object, so a JsonDocument does not
// share its state with another output.
std::unique_ptr<ReadingFormat> make_reading_format(std::string_view name) {
    for (const auto& row : format_table)
        if (row.name == name) return row.make();
    return nullptr;
}

// The span points at a constant of static lifetime, so callers may keep it.
std::span<const std::string_view> reading_format_names() { return format_names; }

} // namespace vlcr::tool
