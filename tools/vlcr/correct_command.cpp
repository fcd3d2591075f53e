// `vlcr correct`: run a channel's correction of a type, switch it on and
// off, and write and read its two correction values.
#include <bit>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <vlcr.h>

#include "board_meaning.h"
#include "commands.h"
#include "errors.h"
#include "open_device.h"
#include "values.h"

namespace vlcr::tool {
namespace {

// The words of the command line, kept as text. They are converted in the callbacks, where
// target_of needs the device name to make sense of a type given by name.
struct CorrectArguments {
    std::string device;
    std::string channel;
    std::string type;
    std::string value1;
    std::string value2;
    std::string value_format = "0";
};

// The options write into `arguments` during parsing, so it must still exist then; callers keep it
// in a shared_ptr that their callback holds. The command is returned so that more options and the
// callback can be added. Positionals are filled in the order of these calls.
CLI::App* add_correction_subcommand(CLI::App* parent, const char* name, const char* description,
                                    CorrectArguments& arguments) {
    auto* command = parent->add_subcommand(name, description);
    command->add_option("DEVICE", arguments.device, "device name, as `vlcr list` shows it")->required();
    command->add_option("CHANNEL", arguments.channel, "channel number, from 0")->required();
    command->add_option("TYPE", arguments.type, "correction type: its number, or its name (open, short...) where the "
                                                "board's description names it")->required();
    return command;
}

// Kept apart from the common arguments because only `show` and `set` pass a format to the library.
void add_value_format(CLI::App* command, CorrectArguments& arguments) {
    command->add_option("--value-format", arguments.value_format, "correction value format selector (default 0)");
}

// What the callbacks need once the arguments are resolved: the numbers for the library calls and
// the wording for messages.
struct CorrectionTarget {
    std::uint16_t channel;
    std::uint16_t type;
    std::string name; // the description's name of the type, or empty
    // Device, channel and type in words, put into the text given to check().
    std::string where;
};

// The type by its number, or by the name the board's description gives it;
// the target names it both ways where it can ("type 0 (open)").
CorrectionTarget target_of(const CorrectArguments& arguments) {
    const std::uint16_t channel = u16_argument("channel", arguments.channel);
    const BoardMeaning meaning = board_meaning(arguments.device);
    std::optional<std::string> named; // a number is always the type itself
    // The first character decides: a letter means a name, anything else goes to the number parser.
    // The cast keeps std::isalpha defined for bytes above 127.
    if (!arguments.type.empty() && std::isalpha(static_cast<unsigned char>(arguments.type.front()))) {
        named = meaning.as_selector_text("correction", arguments.type);
        if (!named)
            throw UsageError(fmt::format("bad correction type '{}': expected a whole number from 0 to 65535 (no board "
                                         "description names the correction types of {})",
                                         arguments.type, meaning.kind.empty() ? arguments.device : meaning.kind));
    }
    // A name has been turned into its number as text by now, so both forms pass through the same
    // conversion.
    const std::uint16_t type = u16_argument("correction type", named ? *named : arguments.type);
    // Looked up by number, so a type given as '0' gets its name in messages just as one given by
    // name does. No entry leaves the name empty.
    const auto* entry = meaning.entry("correction", type);
    const std::string name = entry ? entry->name : "";
    return {channel, type, name,
            fmt::format("{} channel {} type {}{}", arguments.device, channel, type,
                        name.empty() ? "" : fmt::format(" ({})", name))};
}

// The enable switch: `enable` and `disable` differ only in the value sent.
void add_enable_subcommand(CLI::App* parent, const char* name, std::uint16_t enable) {
    auto arguments = std::make_shared<CorrectArguments>();
    auto* command = add_correction_subcommand(
        parent, name, enable ? "Use the correction of a type on a channel" : "Stop using the correction of a type",
        *arguments);
    command->callback([arguments, name, enable] {
        // Resolved before the device is opened, so a bad channel or type is refused without
        // opening it. The callbacks below keep the same order.
        const CorrectionTarget target = target_of(*arguments);
        OpenDevice device(arguments->device);
        check(LcrSetCorrectionEnable(device.id(), target.channel, target.type, enable),
              fmt::format("{} correction of {}", name, target.where));
        device.close();
    });
}

// The bit pattern shows the exact float beside its decimal text: 1.0 has the bits 0x3f800000.
std::string value_text(float value) { return fmt::format("{} (0x{:08x})", float_text(value), std::bit_cast<std::uint32_t>(value)); }

} // namespace

void add_correct_command(CLI::App& app, int& /*exit_code*/) {
    auto* correct = app.add_subcommand("correct", "Run, switch and read the corrections of a channel");
    correct->require_subcommand(1);

    {
        // Each subcommand gets its own arguments. The callback's copy of the pointer keeps them
        // alive after this block ends, while the parser still writes into them.
        auto arguments = std::make_shared<CorrectArguments>();
        auto* command = add_correction_subcommand(correct, "run", "Carry out the correction of a type on a channel",
                                                  *arguments);
        command->callback([arguments] {
            const CorrectionTarget target = target_of(*arguments);
            OpenDevice device(arguments->device);
            check(LcrCorrection(device.id(), target.channel, target.type), fmt::format("correcting {}", target.where));
            device.close();
        });
    }
    add_enable_subcommand(correct, "enable", 1);
    add_enable_subcommand(correct, "disable", 0);
    {
        auto arguments = std::make_shared<CorrectArguments>();
        auto* command = add_correction_subcommand(
            correct, "show",
            "Show whether the correction of a type is used, and its two values (needs the channel at 120Hz or 1kHz)",
            *arguments);
        add_value_format(command, *arguments);
        command->callback([arguments] {
            const CorrectionTarget target = target_of(*arguments);
            const std::uint16_t format = u16_argument("value format", arguments->value_format);
            OpenDevice device(arguments->device);
            std::uint16_t enable = 0;
            // The enable state and the values come from separate library calls. Printing waits
            // until both have been made and checked, so a failed second read does not follow half
            // a result.
            check(LcrGetCorrectionEnable(device.id(), target.channel, target.type, &enable),
                  fmt::format("reading the enable state of {}", target.where));
            float value1 = 0;
            float value2 = 0;
            check(LcrGetCorrectionValue(device.id(), target.channel, target.type, &value1, &value2, format),
                  fmt::format("reading the correction values of {}", target.where));
            fmt::print("enable  {}\nvalue1  {}\nvalue2  {}\n", enable, value_text(value1), value_text(value2));
            // Printed only when the board's description names the type; otherwise the number typed
            // by the user says it all.
            if (!target.name.empty()) fmt::print("type    {} ({})\n", target.type, target.name);
            device.close();
        });
    }
    {
        auto arguments = std::make_shared<CorrectArguments>();
        auto* command = add_correction_subcommand(
            correct, "set", "Write the two correction values of a type (needs the channel at 120Hz or 1kHz)",
            *arguments);
        // Added after the common arguments, so on the command line the values follow DEVICE,
        // CHANNEL and TYPE.
        command->add_option("VALUE1", arguments->value1, "first correction value")->required();
        command->add_option("VALUE2", arguments->value2, "second correction value")->required();
        add_value_format(command, *arguments);
        command->callback([arguments] {
            const CorrectionTarget target = target_of(*arguments);
            // Both values and the format are converted before the device is opened, so a mistyped
            // second value cannot leave the first one written alone.
            const float value1 = float_argument("value1", arguments->value1);
            const float value2 = float_argument("value2", arguments->value2);
            const std::uint16_t format = u16_argument("value format", arguments->value_format);
            OpenDevice device(arguments->device);
            // Both values go in one call, under the chosen format. This callback makes no call to
            // the enable switch; that is left to `enable` and `disable`.
            check(LcrSetCorrectionValue(device.id(), target.channel, target.type, value1, value2, format),
                  fmt::format("writing the correction values of {}", target.where));
            device.close();
        });
    }
}

} // namespace vlcr::tool
