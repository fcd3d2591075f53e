// `vlcr info`, `vlcr get` and `vlcr set`: the channel settings of the
// settings table, read and written through their library calls.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vlcr.h>

#include "board_meaning.h"
#include "commands.h"
#include "errors.h"
#include "open_device.h"
#include "records.h"
#include "remote.h"
#include "settings.h"
#include "suggest.h"
#include "values.h"

namespace vlcr::tool {
namespace {

// CLI11 keeps references to these fields and fills them while parsing, so each command holds its
// own copy in a shared_ptr that its callback captures. The channel and the assignments stay text
// until the callback runs, where bad input can be reported as a usage error.
struct ChannelArguments {
    std::string device;
    std::string channel;
    std::vector<std::string> assignments;
    std::string format = "text";
};

// Binds by reference: arguments must outlive the parse, not just this call. The order of the two
// options is the order of the words on the command line.
void add_device_and_channel(CLI::App* command, ChannelArguments& arguments) {
    command->add_option("DEVICE", arguments.device, "device name, as `vlcr list` shows it")->required();
    command->add_option("CHANNEL", arguments.channel, "channel number, from 0")->required();
}

// Prints every setting of one channel, reading each library call once, with
// the physical value beside each selector that the board's description gives.
// Returns false when a setting could not be read; its line then carries
// the library's message instead of a value.
bool print_channel(const std::vector<SettingRead>& reads, std::string_view indent, const BoardMeaning& meaning) {
    // A failed setting clears this flag but does not stop the loop, so the rest of the channel is
    // still printed.
    bool all_read = true;
    for (const auto& read : reads) {
        const auto name = read.setting->name;
        // The code decides whether the value means anything, so it is tested before the value is
        // printed. Settings that share a library call also share its code: a failed LcrGetSpeed
        // gives both the speed and the average line a question mark.
        if (read.code == LCR_OK) {
            const std::string text = read.setting->kind->print(read.value);
            fmt::print("{}{:<14} {}{}\n", indent, name, text, meaning.beside(name, text, read.value.number));
        } else {
            all_read = false;
            // A server's error was written as it came.
            if (!read.message.empty())
                fmt::print("{}{:<14} ? (refused by the server)\n", indent, name);
            else
                fmt::print("{}{:<14} ? (error {}: {})\n", indent, name, read.code, library_message(read.code));
        }
    }
    return all_read;
}

// Where the description names correction types: whether each is in use,
// "corrections    0 (open) on, 1 (short) off, 2 (load) off". False when one
// could not be read.
bool print_corrections(std::int16_t id, std::uint16_t channel, std::string_view indent, const BoardMeaning& meaning) {
    // With no description, or one without correction types, no line is printed and nothing has
    // failed, so the result is true and the exit code stays as it was.
    if (!meaning.description || !meaning.description->describes(board::Setting::correction)) return true;
    std::string text;
    bool all_read = true;
    for (const auto& entry : meaning.description->entries) {
        if (entry.setting != board::Setting::correction) continue;
        std::uint16_t enable = 0;
        // The call is made before all_read is updated, so each named correction type is asked even
        // after an earlier one failed.
        const std::int64_t code = LcrGetCorrectionEnable(id, channel, entry.selector, &enable);
        all_read = all_read && code == LCR_OK;
        // A non-OK code is tested before enable, which would otherwise show a failed read as
        // "off". The separator is added only once text holds something, so the first entry has no
        // leading comma.
        text += fmt::format("{}{} ({}) {}", text.empty() ? "" : ", ", entry.selector, entry.name,
                            code != LCR_OK ? fmt::format("? (error {})", code) : enable ? "on" : "off");
    }
    fmt::print("{}{:<14} {}\n", indent, "corrections", text);
    return all_read;
}

// The board's identity or firmware, from the device information its
// description names; nothing is asked, and nothing guessed, where none does.
void print_information(std::string_view what, std::int16_t id, const BoardMeaning& meaning,
                       std::optional<board::Information> board::Description::*which) {
    // Stands in when there is no description, so that read_information gets an empty optional in
    // that case too. The pointer to member lets one function serve both the identity and the
    // firmware line.
    const std::optional<board::Information> none;
    const auto& line = meaning.description ? (*meaning.description).*which : none;
    const BoardInformation read = read_information(id, line);
    // Text wins over the code. An OK code without text is the remaining case, reported as not
    // known rather than as an error.
    if (read.text)
        fmt::print("{:<10}{}\n", what, *read.text);
    else if (read.code != LCR_OK)
        fmt::print("{:<10}? (error {}: {})\n", what, read.code, library_message(read.code));
    else
        fmt::print("{:<10}not known (no board description names the device information that gives it)\n", what);
}

// Without a description the selectors are bare numbers: say so once, off the
// settings' own lines.
void note_bare_selectors(const BoardMeaning& meaning) {
    // Also silent when the kind is empty, since the note would then have no board to name. It goes
    // to stderr, which keeps stdout to the settings themselves.
    if (meaning.description || meaning.kind.empty()) return;
    fmt::print(stderr,
               "vlcr: note: no board description of {}: frequency (beyond 120Hz and 1kHz), level, speed, circuit and "
               "range are bare selectors, the delays in the board's unit (see docs/boards.md)\n",
               meaning.kind);
}

// Sets the exit code instead of throwing, because the readable settings are already printed and
// the command has otherwise done its work. A complete read leaves exit_code untouched.
void report_unread(bool all_read, int& exit_code) {
    if (all_read) return;
    // stdout may be buffered while stderr is not; without the flush the message could appear ahead
    // of the settings it refers to.
    std::fflush(stdout);
    fmt::print(stderr, "vlcr: some settings could not be read\n");
    exit_code = exit_library;
}

// One library call of `set` with the values it will send, in the order the
// settings first appear on the command line.
struct PlannedCall {
    // Points into the settings table's calls; comparing this address is how two settings are
    // recognised as parts of one call.
    const SettingCall* call;
    // Indexed by Setting::slot. A slot that was not given stays zero until the callback of `set`
    // fills it from the board.
    CallValues values{};
    // Which slots came from the command line: "speed=2" alone gives {true, false}. For a one-value
    // call only slot 0 matters.
    std::array<bool, 2> given{};
    std::string text; // NAME=VALUE words, for messages
};

// Turns all the words into calls without sending anything; the first bad word throws UsageError,
// so a mistake in the last one still leaves the board's settings unchanged. Words that share a
// call are merged at the place of the first: "speed=1 level=2 average=4" becomes the speed call
// with {1, 4}, then the level call with 2.
std::vector<PlannedCall> plan_assignments(const std::vector<std::string>& assignments, const BoardMeaning& meaning) {
    std::vector<PlannedCall> plan;
    std::vector<const Setting*> seen;
    for (const auto& assignment : assignments) {
        // Splits at the first '=', so a later one belongs to the value. "level=" passes an empty
        // text on to the parser.
        const auto equals = assignment.find('=');
        if (equals == std::string::npos)
            throw UsageError(fmt::format("'{}': expected NAME=VALUE (see `vlcr set --help`)", assignment));
        const std::string_view name = std::string_view(assignment).substr(0, equals);
        const std::string_view text = std::string_view(assignment).substr(equals + 1);
        const Setting* setting = find_setting(name);
        if (setting == nullptr) {
            std::vector<std::string> names;
            for (const auto& s : settings()) names.emplace_back(s.name);
            // An empty guess means no name was close enough, and the message then lists the known
            // names instead.
            const std::string guess = did_you_mean(name, names);
            throw UsageError(guess.empty() ? fmt::format("unknown setting '{}' (known: {})", name, fmt::join(names, ", "))
                                           : fmt::format("unknown setting '{}'{}", name, guess));
        }
        // find_setting returns addresses within one table, so comparing pointers is enough.
        // Without this check the second value would silently replace the first. speed and average
        // are separate settings and may both be given, though they share a call.
        for (const Setting* earlier : seen)
            if (earlier == setting) throw UsageError(fmt::format("setting '{}' given twice", name));
        seen.push_back(setting);
        // The setting's own format is tried first, so a text that parses as a plain selector is
        // taken as one. Only a text it refuses is looked up in the board's description, and the
        // selector found there goes through the same parser and its limits.
        auto value = setting->kind->parse(text);
        if (!value)
            if (const auto selector_text = meaning.as_selector_text(name, text))
                value = setting->kind->parse(*selector_text);
        if (!value)
            throw UsageError(fmt::format("bad value '{}' for {}: expected {}{}", text, name, setting->kind->expected,
                                         meaning.description ? "" : " (no board description gives it a unit)"));

        // Valid for this pass only: a later emplace_back may move the plan's elements. That is why
        // a new entry's pointer comes from emplace_back's own result.
        PlannedCall* planned = nullptr;
        for (auto& p : plan)
            if (p.call == setting->call) planned = &p;
        if (planned == nullptr) planned = &plan.emplace_back(PlannedCall{setting->call, {}, {}, {}});
        const auto slot = static_cast<std::size_t>(setting->slot);
        planned->values[slot] = *value;
        planned->given[slot] = true;
        // Collects the words as typed, such as "speed=1 average=4", so that messages name
        // everything the call carries.
        planned->text += fmt::format("{}{}", planned->text.empty() ? "" : " ", assignment);
    }
    return plan;
}

} // namespace

// Only registers the commands; the callbacks run later, when CLI11 parses the command line, so
// exit_code must still exist then. Errors that end a command leave as exceptions, while settings
// that could not be read only change exit_code.
void add_setting_commands(CLI::App& app, int& exit_code) {
    {
        auto arguments = std::make_shared<ChannelArguments>();
        auto* command = app.add_subcommand("info", "Show a device's channel count and every setting of every channel");
        command->add_option("DEVICE", arguments->device, "device name, as `vlcr list` shows it")->required();
        add_text_or_json_option(command, arguments->format);
        command->callback([arguments, &exit_code] {
            OpenDevice device(arguments->device);
            const BoardMeaning meaning = board_meaning(device.name());
            std::uint16_t channels = 0;
            // A failure here throws before anything is printed, since both output forms need the
            // channel count.
            check(LcrGetMaxChannels(device.id(), &channels), fmt::format("reading the channel count of {}", device.name()));
            if (arguments->format == "json") {
                // The record is completed before it is printed, so an exception on the way leaves
                // no partial JSON on stdout.
                Json record = device_json(device.name(), device.id(), meaning, channels);
                record["channel_settings"] = Json::array();
                bool all_read = true;
                for (std::uint32_t channel = 0; channel < channels; ++channel) {
                    auto read = channel_json(device.id(), static_cast<std::uint16_t>(channel), meaning, false);
                    // The channel was read on the line above, so a failure in one channel does not
                    // keep later ones from being read.
                    all_read = read.all_read && all_read;
                    record["channel_settings"].push_back(std::move(read.json));
                }
                fmt::print("{}\n", json_text(record, 2));
                device.close();
                report_unread(all_read, exit_code);
                return;
            }
            fmt::print("device    {}\nkind      {}\nid        {}\nchannels  {}\n", device.name(), meaning.kind,
                       device.id(), channels);
            print_information("identity", device.id(), meaning, &board::Description::identity);
            print_information("firmware", device.id(), meaning, &board::Description::firmware);
            if (meaning.description) {
                const auto& description = *meaning.description;
                fmt::print("board     {}{}\n", description.title.empty() ? "" : description.title + ", ",
                           description.path);
                for (const auto& line : meaning.summary()) fmt::print("{}\n", line);
            } else {
                fmt::print("board     no description: selectors are bare numbers\n");
            }
            bool all_read = true;
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                fmt::print("\nchannel {}\n", channel);
                // print_channel stands left of && on purpose: with all_read first, one failed
                // channel would short-circuit the reading and printing of the channels after it.
                // The corrections below follow the same order.
                all_read = print_channel(read_settings(device.id(), static_cast<std::uint16_t>(channel)), "  ", meaning) &&
                           all_read;
                all_read = print_corrections(device.id(), static_cast<std::uint16_t>(channel), "  ", meaning) && all_read;
            }
            device.close();
            report_unread(all_read, exit_code);
        });
    }
    {
        auto arguments = std::make_shared<ChannelArguments>();
        auto* command = app.add_subcommand("get", "Show every setting of one channel");
        add_device_and_channel(command, *arguments);
        add_text_or_json_option(command, arguments->format);
        command->callback([arguments, &exit_code] {
            // Converted before a connection or device is opened, so a bad number is reported
            // without touching a board.
            const std::uint16_t channel = u16_argument("channel", arguments->channel);
            if (const std::string* address = connect_address()) {
                // Refused before Remote is constructed, so no connection is made for it.
                if (arguments->format == "json") throw UsageError("get --format json does not go through --connect");
                Remote remote(*address);
                remote.check_channel(channel);
                // The description is chosen by the kind the server reports, not by the DEVICE
                // word, which this path does not use.
                const BoardMeaning meaning = board_meaning_of_kind(remote.kind());
                note_bare_selectors(meaning);
                report_unread(print_channel(remote.read_settings(channel), "", meaning), exit_code);
                return;
            }
            OpenDevice device(arguments->device);
            const BoardMeaning meaning = board_meaning(device.name());
            if (arguments->format == "json") {
                auto read = channel_json(device.id(), channel, meaning, false);
                Json record = {{"device", device.name()}};
                // The channel's fields are put beside "device" at the top level, not nested as in
                // the list that `info` prints.
                for (auto& [key, value] : read.json.items()) record[key] = value;
                fmt::print("{}\n", json_text(record, 2));
                device.close();
                report_unread(read.all_read, exit_code);
                return;
            }
            note_bare_selectors(meaning);
            bool all_read = print_channel(read_settings(device.id(), channel), "", meaning);
            all_read = print_corrections(device.id(), channel, "", meaning) && all_read;
            device.close();
            report_unread(all_read, exit_code);
        });
    }
    {
        auto arguments = std::make_shared<ChannelArguments>();
        std::string footer = "Every NAME=VALUE is checked before anything is sent; they are applied in the order "
                             "given.\nSettings:";
        // Built from the settings table, so a setting added there appears in the help too. The
        // second line has an empty name column, which puts the accepted values under the
        // description.
        for (const auto& setting : settings())
            footer += fmt::format("\n  {:<14} {}\n  {:<14} {}", setting.name, setting.description, "",
                                  setting.kind->expected);
        auto* command = app.add_subcommand("set", "Change settings of one channel");
        command->footer(footer);
        add_device_and_channel(command, *arguments);
        command->add_option("NAME=VALUE", arguments->assignments, "settings to change")->required();
        command->callback([arguments] {
            const std::uint16_t channel = u16_argument("channel", arguments->channel);
            if (const std::string* address = connect_address()) {
                Remote remote(*address);
                // The plan needs the kind to read physical values, so the connection comes first
                // here; still, all words are checked before a setting is sent.
                auto plan = plan_assignments(arguments->assignments, board_meaning_of_kind(remote.kind()));
                remote.check_channel(channel);
                std::string applied;
                for (auto& step : plan) {
                    try {
                        // Only the speed call takes two values, and the server is asked for the
                        // current pair only if one is missing. With "speed=2" on a channel
                        // averaging 8, get returns 8 for slot 1 and {2, 8} is sent; without this
                        // step the average would be set to 0.
                        if (step.call->value_count == 2 && !(step.given[0] && step.given[1])) {
                            CallValues current{};
                            remote.get(step.call, channel, current);
                            for (std::size_t slot = 0; slot < 2; ++slot)
                                if (!step.given[slot]) step.values[slot] = current[slot];
                        }
                        remote.set(step.call, channel, step.values);
                    } catch (const RemoteError&) {
                        // Calls that succeeded are not undone, so the user is told which words
                        // took effect before the error goes on to the caller.
                        if (!applied.empty()) fmt::print(stderr, "vlcr: already applied: {}\n", applied);
                        throw;
                    }
                    // Reached only after set returned, so a call that failed is never listed as
                    // applied.
                    applied += fmt::format("{}{}", applied.empty() ? "" : " ", step.text);
                }
                return;
            }
            // The local path plans before opening the device, so a usage error ends the command
            // with the board unopened.
            auto plan = plan_assignments(arguments->assignments, board_meaning(arguments->device));
            OpenDevice device(arguments->device);
            std::string applied;
            for (auto& step : plan) {
                const auto where = fmt::format("on {} channel {}", device.name(), channel);
                try {
                    // Speed and averaging count travel together: read back the one not given.
                    const bool partial = step.call->value_count == 2 && !(step.given[0] && step.given[1]);
                    if (partial) {
                        CallValues current{};
                        // check turns a bad code into LibraryError, so a failed read-back stops
                        // the command before the incomplete pair can be sent, and the catch below
                        // still lists what was applied.
                        check(step.call->get(device.id(), channel, current),
                              fmt::format("reading back {} {}", step.text, where));
                        for (std::size_t slot = 0; slot < 2; ++slot)
                            if (!step.given[slot]) step.values[slot] = current[slot];
                    }
                    check(step.call->set(device.id(), channel, step.values), fmt::format("{} {}", step.text, where));
                } catch (const LibraryError&) {
                    if (!applied.empty()) fmt::print(stderr, "vlcr: already applied: {}\n", applied);
                    throw;
                }
                applied += fmt::format("{}{}", applied.empty() ? "" : " ", step.text);
            }
            device.close();
        });
    }
}

} // namespace vlcr::tool
