// `vlcr doctor`: for each declared device, one line per thing that must hold
// for it to be used (the configuration, the node, this user's access, the
// driver's answer to the open request, no other holder, its description),
// and a verdict; `--udev-rule` prints the rules that give a group access.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vlcr.h>

#include "board_meaning.h"
#include "commands.h"
#include "records.h"
#include "errors.h"
#include "node_check.h"
#include "names/result_names.h"
#include "station.h"
#include "udev_rule.h"

namespace vlcr::tool {
namespace {

using Json = nlohmann::ordered_json;

// Checks devices one at a time and reports what was found, as text or JSON. run_doctor reads the
// station once, takes the given names or else the declared ones, and hands each to diagnose, which
// runs the checks in a fixed order and fills a DeviceReport. The results build on each other: the
// trial open feeds the node and access checks, and the code of the open request feeds the holder
// check and decides whether the device is usable. An unusable device's verdict quotes its first
// failed check. With the udev option only the rules are printed.
enum class Status { ok, warn, fail, skip };

struct StatusName {
    Status status;
    const char* text; // as the text report shows it
    const char* json; // as --format json writes it
};
constexpr StatusName status_names[] = {
    {Status::ok, "ok", "ok"},
    {Status::warn, "WARN", "warn"},
    {Status::fail, "FAIL", "fail"},
    {Status::skip, "--", "skipped"},
};
// Every Status needs a row in status_names: the result of find_if is dereferenced without a test
// for the end, so a status with no row would read past the table.
const StatusName& name_of(Status status) {
    return *std::find_if(std::begin(status_names), std::end(status_names),
                         [&](const StatusName& n) { return n.status == status; });
}

// One line of the report. The text goes to both formats, data to the JSON alone, and reason to the
// verdict if this is the first failed check of an unusable device.
struct Check {
    std::string name;
    Status status;
    std::string text;
    Json data = Json::object(); // what a script may want beyond the text
    std::string reason = {};    // for the verdict, when this check fails
};

struct DeviceReport {
    std::string name;
    std::vector<Check> checks;
    bool usable = false;
    std::string verdict;
};

struct Options {
    std::vector<std::string> names;
    std::string format = "text";
    bool udev_rule = false;
};

// The result is shown before the devices but takes no part in the exit code: run_doctor looks at
// the device reports alone, so findings here only warn.
Check configuration_check(const Station& station) {
    if (!station.file.read)
        return {"configuration", Status::fail, fmt::format("{} {}: the library sees no devices", station.path,
                                                           station.file.problem),
                {{"path", station.path}, {"problem", station.file.problem}}};
    // What `vlcr config check` reports of the same bytes.
    const auto findings =
        config::read_configuration(station.file.bytes, {.surprises = true, .look_at_nodes = true}).surprises();
    std::string text = fmt::format("{}: {} device{}", station.path, station.devices.size(),
                                   station.devices.size() == 1 ? "" : "s");
    Json listed = Json::array();
    for (const auto& finding : findings)
        listed.push_back(finding.line > 0 ? fmt::format("line {}: {}", finding.line, finding.message) : finding.message);
    if (findings.empty()) {
        text += "; `vlcr config check` has nothing to report";
    } else {
        text += fmt::format("; `vlcr config check` reports {} thing{}, first: {}", findings.size(),
                            findings.size() == 1 ? "" : "s", listed.front().get<std::string>());
    }
    return {"configuration", findings.empty() ? Status::ok : Status::warn, text,
            {{"path", station.path}, {"devices", station.devices.size()}, {"findings", listed}}};
}

Check declared_check(const config::Device& device) {
    Json data{{"line", device.line}, {"node", device.node}, {"minor", device.minor}, {"kind", device.kind}};
    const std::string where = fmt::format("block at line {}: node {}, Minor {}, kind {}", device.line,
                                          device.node.empty() ? "(none)" : device.node, device.minor,
                                          device.kind.empty() ? "(none)" : device.kind);
    // An id of 0 is the mark of a block that lacks one of the two keys. It is tested first, so a
    // block with this and a wrong DeviceType is reported for the missing key.
    if (device.id == 0)
        return {"declared", Status::fail, where + "; the block lacks FileNode or Minor, so the library cannot open it",
                data, "its configuration block lacks FileNode or Minor"};
    if (device.device_type != 1)
        return {"declared", Status::fail,
                fmt::format("{}; DeviceType is {}, and the library opens only type 1", where, device.device_type), data,
                "its DeviceType is not 1"};
    return {"declared", Status::ok, where, data};
}

// The node on disk, and whether its opens are served by something else.
Check node_check(const config::Device& device, const NodeFile& node, int open_error) {
    Json data{{"path", device.node}, {"on_disk", node.on_disk()}};
    if (!node.on_disk()) {
        // Only a warning, since the device may still be usable. open_error is a real answer here,
        // because diagnose tries the open whenever the node is not on disk.
        if (open_error == 0)
            return {"node", Status::warn,
                    fmt::format("{} is not on disk, yet it opens: an interposer (such as vlcr-sim) serves it",
                                device.node),
                    data};
        data["errno"] = std::string(vlcr::names::errno_name(node.stat_error));
        // Only ENOENT tells that the node is absent; with another error, such as EACCES on a
        // directory of the path, it may exist, so the wording differs.
        if (node.stat_error == ENOENT)
            return {"node", Status::fail,
                    fmt::format("{} does not exist (is the driver loaded? does a udev rule make it?)", device.node),
                    data, "its node does not exist"};
        return {"node", Status::fail,
                fmt::format("{} cannot be looked at: {}", device.node, vlcr::names::errno_words(node.stat_error)), data,
                "its node cannot be looked at"};
    }
    data["type"] = node.type_words();
    data["permissions"] = node.permission_words();
    if (!node.character_device())
        return {"node", Status::fail,
                fmt::format("{} is {} ({}), not a character device", device.node, node.type_words(),
                            node.permission_words()),
                data, fmt::format("its node is {}", node.type_words())};
    data["major"] = node.major;
    data["minor"] = node.minor;
    std::string text = fmt::format("{} is a character device {}:{} ({})", device.node, node.major, node.minor,
                                   node.permission_words());
    // A differing minor does not fail the device, as the open request decides that. A node 240:3
    // with Minor 0 declared gives a warning that shows both 3 and 0.
    if (static_cast<std::int64_t>(node.minor) != device.minor)
        return {"node", Status::warn,
                fmt::format("{}; its minor is {} where the configuration declares Minor {}", text, node.minor,
                            device.minor),
                data};
    return {"node", Status::ok, text + fmt::format(", minor as declared"), data};
}

Check access_check(const NodeFile& node, int open_error) {
    // The effective user, because the kernel checks an open against the effective ids and not the
    // real ones.
    const std::string user = user_name(::geteuid());
    // This must come before open_error is read: for such a node diagnose tried no open and passes
    // -1, which is no errno.
    if (node.on_disk() && !node.character_device())
        return {"access", Status::skip, "not tried: it is not a character device", {}};
    if (open_error == 0) return {"access", Status::ok, fmt::format("{} opens it for reading", user), {{"user", user}}};
    return {"access", Status::fail, fmt::format("{} cannot open it: {}", user, open_error_words(open_error)),
            {{"user", user}, {"errno", std::string(vlcr::names::errno_name(open_error))}},
            fmt::format("{} cannot open its node ({})", user, vlcr::names::errno_name(open_error))};
}

Check open_request_check(const std::string& name, const NodeFile& node, std::int64_t& code) {
    // Until the library has answered, -1 stands for no answer, so a skipped request leaves the
    // device not usable.
    code = -1;
    // The library would wait on a FIFO for ever, and a file has no driver.
    if (node.on_disk() && !node.character_device())
        return {"open request", Status::skip, "not tried: the node is not a character device", {}};
    std::int16_t id = -1;
    code = LcrInit(name.c_str(), &id);
    Json data{{"code", code}, {"name", std::string(vlcr::names::result_name(code))}};
    if (code != LCR_OK) {
        // The codes with a known cause get words of their own for the verdict; any other is quoted
        // by number, with the library's message in the text.
        const std::string reason =
            code == LCR_E_OTHER_PROCESS ? "another process holds it"
            : code == LCR_E_FILE_CREATE ? "the library cannot open its node"
            : code == LCR_E_DRIVER_CALL ? "the driver call failed (is the node this board's driver?)"
                                        : fmt::format("the driver refused the open request with {}", code);
        return {"open request", Status::fail,
                fmt::format("LcrInit: error {} {}: {}", code, vlcr::names::result_name(code), library_message(code)),
                data, reason};
    }
    // A failed close is only a warning: code keeps the LCR_OK of the open, so diagnose still calls
    // the device usable.
    const std::int64_t closed = LcrExit(id);
    if (closed != LCR_OK)
        return {"open request", Status::warn,
                fmt::format("LcrInit accepted it (id {}), but LcrExit answered error {}: {}", id, closed,
                            library_message(closed)),
                data};
    return {"open request", Status::ok, fmt::format("LcrInit accepted it (id {}) and LcrExit closed it again", id),
            data};
}

// Joins two sources: the processes seen with the node open, and the library's answer, which can
// tell of a holder that the process list does not show.
Check holder_check(const std::string& path, const NodeFile& node, std::int64_t code) {
    const Holders holders = node.on_disk() ? holders_of(path) : Holders{};
    Json listed = Json::array();
    std::string words;
    for (const auto& holder : holders.found) {
        listed.push_back({{"pid", holder.pid}, {"command", holder.command}, {"user", user_name(holder.user)}});
        words += fmt::format("{}{}", words.empty() ? "" : ", ", holder_words(holder));
    }
    Json data{{"holders", listed}};
    const bool refused = code == LCR_E_OTHER_PROCESS;
    // Another process may have the node open without the library minding. Then this warns, and it
    // fails only when the open request was refused for that cause.
    if (!holders.found.empty())
        return {"holder", refused ? Status::fail : Status::warn, fmt::format("open in {}", words), data,
                fmt::format("{} holds it", words)};
    // When some processes could not be looked at, finding none proves little, so the text says how
    // far the search went.
    const std::string hidden = holders.hidden ? " (of the processes this user may look at)" : "";
    if (refused)
        return {"holder", Status::fail,
                node.on_disk() ? fmt::format("another process holds it, but none has the node open{}", hidden)
                               : "another process holds it; the node is not on disk, so the system cannot tell which",
                data, "another process holds it"};
    if (!node.on_disk() && code != LCR_OK) return {"holder", Status::skip, "not on disk: the system cannot tell", data};
    if (!node.on_disk()) return {"holder", Status::ok, "no other process holds it (the open request was accepted)", data};
    return {"holder", Status::ok, "no other process has it open" + hidden, data};
}

// Warns at most, since a missing description changes how selectors are shown and not whether the
// device opens.
Check description_check(const config::Device& device) {
    if (device.kind.empty())
        return {"description", Status::warn, "the block has no Device (kind): selectors are shown as bare numbers", {}};
    const auto found = vlcr::board::find(device.kind, board_search_path());
    Json data{{"kind", device.kind}, {"problems", found.problems}};
    // Problems met before a description was found stay in the JSON only; the text mentions the
    // first one just when none was found.
    if (found.description) {
        data["path"] = found.description->path;
        return {"description", Status::ok, fmt::format("{}: {}", device.kind, found.description->path), data};
    }
    std::string text = fmt::format("no description of {}: selectors are shown as bare numbers (docs/boards.md)",
                                   device.kind);
    if (!found.problems.empty()) text += fmt::format("; refused on the way: {}", found.problems.front());
    return {"description", Status::warn, text, data};
}

DeviceReport diagnose(const Station& station, const std::string& name) {
    DeviceReport report{name, {}, false, {}};
    const config::Device* device = station.find(name);
    if (device == nullptr) {
        report.checks.push_back({"declared", Status::fail,
                                 station.file.read ? fmt::format("not declared in {} (see `vlcr list`)", station.path)
                                                   : "the configuration cannot be read",
                                 {}, "it is not declared"});
    } else {
        report.checks.push_back(declared_check(*device));
        const NodeFile node = inspect_node(device->node);
        // Opening a FIFO for reading can wait for a writer without end, so a node of another type
        // is not opened. One not on disk is tried, since an interposer may serve it.
        const bool tried = !node.on_disk() || node.character_device();
        const int open_error = tried ? try_open(device->node) : -1;
        report.checks.push_back(node_check(*device, node, open_error));
        report.checks.push_back(access_check(node, open_error));
        std::int64_t code = -1;
        // Sets code, so it has to run before holder_check and before usable is decided.
        report.checks.push_back(open_request_check(name, node, code));
        report.checks.push_back(holder_check(device->node, node, code));
        report.checks.push_back(description_check(*device));
        // The library's answer alone decides; a warning or failure of another check does not take
        // it back.
        report.usable = code == LCR_OK;
    }
    if (report.usable) {
        report.verdict = "usable";
    } else {
        // The checks run from cause to effect, so the first failure explains the later ones. For a
        // missing node that does not open, the access check fails as well, yet the verdict reads
        // "NOT usable: its node does not exist".
        const auto failed = std::find_if(report.checks.begin(), report.checks.end(),
                                         [](const Check& c) { return c.status == Status::fail; });
        report.verdict = "NOT usable: " + (failed != report.checks.end() ? failed->reason : "it did not open");
    }
    return report;
}

Json check_json(const Check& check) {
    Json json{{"check", check.name}, {"status", name_of(check.status).json}, {"text", check.text}};
    // The extra data sits beside check, status and text, so a data key with one of those names
    // would replace it. A null data, as the skipped access check passes, yields no keys.
    for (const auto& [key, value] : check.data.items()) json[key] = value;
    return json;
}

void print_text(const Check& configuration, const std::vector<DeviceReport>& reports) {
    const auto line = [](std::string_view indent, const Check& check) {
        // Fixed columns of 14 and 6: "configuration" has 13 letters and still leaves a space, and
        // a longer check name would push its row out of line.
        fmt::print("{}{:<14}{:<6}{}\n", indent, check.name, name_of(check.status).text, check.text);
    };
    line("", configuration);
    for (const auto& report : reports) {
        fmt::print("{}\n", report.name);
        for (const auto& check : report.checks) line("  ", check);
        fmt::print("  => {} is {}\n", report.name, report.verdict);
    }
}

void print_json(const Check& configuration, const std::vector<DeviceReport>& reports, bool usable) {
    Json devices = Json::array();
    for (const auto& report : reports) {
        Json checks = Json::array();
        for (const auto& check : report.checks) checks.push_back(check_json(check));
        devices.push_back({{"name", report.name}, {"usable", report.usable}, {"verdict", report.verdict},
                           {"checks", checks}});
    }
    const Json document{{"configuration", check_json(configuration)}, {"devices", devices}, {"usable", usable}};
    fmt::print("{}\n", json_text(document, 2));
}

void run_doctor(const Options& options, int& exit_code) {
    const Station station = read_station();
    std::vector<std::string> names = options.names;
    if (names.empty())
        for (const auto& device : station.devices) names.push_back(device.name);

    if (options.udev_rule) {
        // Without the file there are no nodes, which is an error here, while a normal run reports
        // it as a failed check.
        if (!station.file.read)
            throw UsageError(fmt::format("{} {}: no nodes to write rules for", station.path, station.file.problem));
        std::vector<std::string> nodes;
        for (const auto& name : names) {
            const config::Device* device = station.find(name);
            if (device == nullptr) throw UsageError(fmt::format("'{}' is not declared (see `vlcr list`)", name));
            if (!device->node.empty()) nodes.push_back(device->node);
        }
        fmt::print("{}", udev_rules(nodes));
        return;
    }

    const Check configuration = configuration_check(station);
    std::vector<DeviceReport> reports;
    for (const auto& name : names) reports.push_back(diagnose(station, name));
    // all_of is true for an empty list, so the first test is needed to keep a station with no
    // devices from counting as usable.
    const bool usable = !reports.empty() && std::all_of(reports.begin(), reports.end(),
                                                        [](const DeviceReport& r) { return r.usable; });
    if (options.format == "json") print_json(configuration, reports, usable);
    else print_text(configuration, reports);
    if (reports.empty() && options.format != "json") fmt::print("no devices declared: nothing is usable\n");
    if (!usable) exit_code = exit_findings;
}

} // namespace

void add_doctor_command(CLI::App& app, int& exit_code) {
    auto options = std::make_shared<Options>();
    auto* command = app.add_subcommand(
        "doctor", "Check each declared device (or the NAMEs): the configuration, its node, this user's access, the "
                  "driver's answer to the open request, another holder, its board description. Exit 0 only when "
                  "every device is usable, 3 otherwise");
    command->add_option("NAME", options->names, "device names (default: every declared device)");
    command->add_option("--format", options->format, "text (default) or json")
        ->check(CLI::IsMember({"text", "json"}));
    command->add_flag("--udev-rule", options->udev_rule,
                      "print udev rules giving the group vlcr access (mode 0660) to the nodes, and check nothing");
    // The callback runs while the command line is parsed, after this function has returned, so it
    // holds its own share of options. exit_code belongs to the caller and must still exist then.
    command->callback([options, &exit_code] { run_doctor(*options, exit_code); });
}

} // namespace vlcr::tool
