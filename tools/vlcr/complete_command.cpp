// `vlcr __complete -- WORD...`: the words that may come next on a command
// line, one a line, for the shell's completion (share/bash-completion). The
// command tree itself answers, so completion offers what the tool takes:
// its commands, options and settings, the declared device names.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands.h"
#include "open_device.h"
#include "reading_formats.h"
#include "settings.h"

namespace vlcr::tool {
namespace {

std::vector<std::string> device_names() {
    std::vector<std::string> names;
    try {
        for (const auto& device : declared_devices()) names.push_back(device.name);
    } catch (const std::exception&) {
        // No configuration to read: no names to offer.
    }
    return names;
}

const CLI::Option* option_named(const CLI::App* command, const std::string& word) {
    for (const CLI::Option* option : command->get_options())
        if (!option->get_positional() && option->check_name(word.substr(0, word.find('=')))) return option;
    return nullptr;
}

const CLI::App* subcommand_named(const CLI::App* command, const std::string& word) {
    for (const CLI::App* sub : command->get_subcommands({}))
        if (sub->check_name(word)) return sub;
    return nullptr;
}

// The candidates for the last of `words` (the word being completed, perhaps
// empty), given the words before it.
std::vector<std::string> candidates(const CLI::App& app, const std::vector<std::string>& words) {
    const CLI::App* command = &app;
    std::size_t positionals = 0;
    const CLI::Option* wants_value = nullptr;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& word = words[i];
        if (wants_value != nullptr) {
            wants_value = nullptr;
            continue;
        }
        if (word.starts_with("-")) {
            const CLI::Option* option = option_named(command, word);
            if (option != nullptr && option->get_items_expected_min() > 0 && word.find('=') == std::string::npos)
                wants_value = option;
            continue;
        }
        if (const CLI::App* sub = subcommand_named(command, word); sub != nullptr && positionals == 0) {
            command = sub;
            continue;
        }
        ++positionals;
    }
    std::vector<std::string> words_out;
    const std::string current = words.empty() ? std::string() : words.back();
    // The values of --format, the one option whose values are a fixed list.
    const auto formats = [&](const std::string& prefix) {
        if (command->get_name() == "measure")
            for (const auto name : reading_format_names()) words_out.push_back(prefix + std::string(name));
        else
            words_out = {prefix + "text", prefix + "json"};
        return words_out;
    };
    if (wants_value != nullptr) return wants_value->check_name("--format") ? formats("") : words_out;
    if (current.starts_with("--format=")) return formats("--format=");
    if (current.starts_with("-")) {
        for (const CLI::Option* option : command->get_options())
            for (const auto& name : option->get_lnames()) words_out.push_back("--" + name);
        return words_out;
    }
    if (positionals == 0)
        for (const CLI::App* sub : command->get_subcommands({}))
            if (!sub->get_name().starts_with("__")) words_out.push_back(sub->get_name());
    if (!words_out.empty()) return words_out;
    // Which positional comes next: a device name, or a setting to assign.
    std::size_t index = 0;
    for (const CLI::Option* option : command->get_options()) {
        if (!option->get_positional()) continue;
        const bool repeats = option->get_items_expected_max() > 1;
        if (index == positionals || repeats) {
            const std::string& name = option->get_name();
            if (name == "DEVICE" || (name == "DEVICE CHANNELS" && (positionals - index) % 2 == 0))
                return device_names();
            if (name == "NAME=VALUE") {
                for (const auto& setting : settings()) words_out.push_back(fmt::format("{}=", setting.name));
                return words_out;
            }
            return {};
        }
        ++index;
    }
    return {};
}

} // namespace

void add_complete_command(CLI::App& app) {
    auto words = std::make_shared<std::vector<std::string>>();
    auto* command = app.add_subcommand("__complete", "");
    command->group(""); // not listed: for the shell, not for people
    command->add_option("WORDS", *words);
    command->callback([&app, words] {
        for (const auto& word : candidates(app, *words)) fmt::print("{}\n", word);
    });
}

} // namespace vlcr::tool
