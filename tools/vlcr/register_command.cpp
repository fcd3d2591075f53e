// `vlcr reg`: raw register reads and writes in bytes, words and double
// words, and the device information exchange.
#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <vlcr.h>

#include "commands.h"
#include "errors.h"
#include "open_device.h"
#include "values.h"

namespace vlcr::tool {
namespace {

// One row per access width: the letter on the command line and the library
// calls, each widened to 32 bits so that one code path serves all three.
struct Width {
    std::string_view letter;
    int bits;
    // Both pointers work in 32 bits whatever the access width, and return the library's code
    // unchanged for check().
    std::int64_t (*read)(std::int16_t id, std::uint16_t address1, std::uint32_t address2, std::uint32_t& value);
    std::int64_t (*write)(std::int16_t id, std::uint16_t address1, std::uint32_t address2, std::uint32_t value);
};

// The library calls are template arguments, not function arguments, so the lambdas below capture
// nothing. Only such lambdas convert to the plain function pointers of Width, and the table can
// then be a constant.
template <class Data, std::int64_t (*in)(std::int16_t, std::uint16_t, std::uint32_t, Data*) noexcept,
          std::int64_t (*out)(std::int16_t, std::uint16_t, std::uint32_t, Data) noexcept>
constexpr Width width_of(std::string_view letter) {
    return {letter, static_cast<int>(sizeof(Data) * 8),
            [](std::int16_t id, std::uint16_t a1, std::uint32_t a2, std::uint32_t& value) {
                // The library writes through a pointer to the narrow type, so it gets a variable
                // of just that size, which is then widened with zeros: an 8-bit 0xff arrives as
                // 0x000000ff.
                Data data = 0;
                const std::int64_t code = in(id, a1, a2, &data);
                value = data;
                return code;
            },
            [](std::int16_t id, std::uint16_t a1, std::uint32_t a2, std::uint32_t value) {
                // The cast drops the bits above the width, so a caller has to check the range
                // first, as the write command does.
                return out(id, a1, a2, static_cast<Data>(value));
            }};
}

// The letters are repeated in the option help and in the error text of width_argument, which have
// to change along with this table.
constexpr Width widths[] = {
    width_of<std::uint8_t, LcrInpB, LcrOutB>("b"),
    width_of<std::uint16_t, LcrInpW, LcrOutW>("w"),
    width_of<std::uint32_t, LcrInpD, LcrOutD>("d"),
};

// Kept as text while the command line is parsed; the callbacks turn it into numbers, so that they
// word the errors. Each subcommand has its own object and fills only the fields it declares.
struct RegisterArguments {
    std::string device;
    std::string width;
    std::string address1;
    std::string address2;
    std::string value;
    std::string info_type;
    std::vector<std::string> params;
};

// The reference is to a row of the constant table, so it stays good for the caller. An unknown
// letter throws and there is no empty result to check for.
const Width& width_argument(const std::string& text) {
    for (const auto& width : widths)
        if (width.letter == text) return width;
    throw UsageError(fmt::format("bad width '{}': expected b (8 bits), w (16 bits) or d (32 bits)", text));
}

// One digit for every four bits, padded with zeros, so the output shows the width: 10 is 0x0a for
// 8 bits and 0x000a for 16.
std::string hex(std::uint32_t value, int bits) { return fmt::format("0x{:0{}x}", value, bits / 4); }

// The options store references to the strings of `arguments` and fill them during parsing, so that
// object must outlive this call and stay where it is.
CLI::App* add_register_subcommand(CLI::App* parent, const char* name, const char* description,
                                  RegisterArguments& arguments) {
    auto* command = parent->add_subcommand(name, description);
    command->add_option("DEVICE", arguments.device, "device name, as `vlcr list` shows it")->required();
    command->add_option("WIDTH", arguments.width, "b, w or d: 8, 16 or 32 bits")->required();
    command->add_option("ADDRESS1", arguments.address1, "first address argument, 0 to 0xffff")->required();
    command->add_option("ADDRESS2", arguments.address2, "second address argument, 0 to 0xffffffff")->required();
    return command;
}

} // namespace

void add_register_command(CLI::App& app, int& /*exit_code*/) {
    auto* reg = app.add_subcommand("reg", "Read and write board registers; exchange device information");
    // `reg` alone does nothing, so exactly one of read, write and info has to follow it.
    reg->require_subcommand(1);
    {
        // Shared with the callback, which runs after this function has returned. The captured
        // pointer keeps alive the strings that the options write into.
        auto arguments = std::make_shared<RegisterArguments>();
        auto* command = add_register_subcommand(reg, "read", "Read a register and print its value in hexadecimal",
                                                *arguments);
        command->callback([arguments] {
            // The arguments are all converted before the device is opened, so a mistyped one ends
            // the command without touching the board.
            const Width& width = width_argument(arguments->width);
            const std::uint16_t address1 = u16_argument("address1", arguments->address1);
            const std::uint32_t address2 = u32_argument("address2", arguments->address2);
            OpenDevice device(arguments->device);
            std::uint32_t value = 0;
            // check() comes before the print, so that a failed read does not show the initial 0 as
            // if it were the register's value.
            check(width.read(device.id(), address1, address2, value),
                  fmt::format("reading register {} {} of {}", address1, address2, device.name()));
            fmt::print("{}\n", hex(value, width.bits));
            device.close();
        });
    }
    {
        auto arguments = std::make_shared<RegisterArguments>();
        auto* command = add_register_subcommand(reg, "write", "Write a value to a register", *arguments);
        command->add_option("VALUE", arguments->value, "value, in decimal or 0x hexadecimal, that fits WIDTH")
            ->required();
        command->callback([arguments] {
            const Width& width = width_argument(arguments->width);
            const std::uint16_t address1 = u16_argument("address1", arguments->address1);
            const std::uint32_t address2 = u32_argument("address2", arguments->address2);
            // The shift is done in 64 bits because shifting a 32-bit value by 32 is undefined.
            // Width b gives 0xff, and d gives 0xffffffff.
            const std::uint64_t max = (std::uint64_t{1} << width.bits) - 1;
            // Bounding the value by the width here makes a number that is too large an error;
            // otherwise the narrowing cast in width_of would write its low bits.
            const auto value = parse_unsigned(arguments->value, max);
            if (!value)
                throw UsageError(fmt::format("bad value '{}': expected a whole number from 0 to {} ({} bits)",
                                             arguments->value, hex(static_cast<std::uint32_t>(max), width.bits),
                                             width.bits));
            OpenDevice device(arguments->device);
            // Nothing is lost in this cast, since max is at most 0xffffffff.
            check(width.write(device.id(), address1, address2, static_cast<std::uint32_t>(*value)),
                  fmt::format("writing register {} {} of {}", address1, address2, device.name()));
            device.close();
        });
    }
    {
        auto arguments = std::make_shared<RegisterArguments>();
        auto* command = reg->add_subcommand(
            "info", "Exchange three values with the driver under an information type and print what comes back");
        command->add_option("DEVICE", arguments->device, "device name, as `vlcr list` shows it")->required();
        command->add_option("TYPE", arguments->info_type, "information type, 0 to 0xffff")->required();
        // Sized before the options are added, because each one keeps a reference to its element;
        // growing the vector afterwards could move the strings and leave those references
        // dangling.
        arguments->params.resize(3);
        for (std::size_t i = 0; i < 3; ++i)
            command->add_option(fmt::format("P{}", i + 1), arguments->params[i],
                                "value to send, 0 to 0xffffffff (default 0)");
        command->callback([arguments] {
            const std::uint16_t type = u16_argument("information type", arguments->info_type);
            // The zeros are the documented default: a parameter that was not given is still an
            // empty string and is skipped in the loop below.
            std::uint32_t params[3] = {};
            for (std::size_t i = 0; i < 3; ++i)
                if (!arguments->params[i].empty())
                    params[i] = u32_argument(fmt::format("P{}", i + 1), arguments->params[i]);
            OpenDevice device(arguments->device);
            // The three values go out and come back in the same variables, so what is printed
            // below replaces what was sent.
            check(LcrGetCurrentDeviceInfo(device.id(), type, &params[0], &params[1], &params[2]),
                  fmt::format("reading device information {} of {}", type, device.name()));
            // Each value is shown in both bases, as in "param1  0x000000ff (255)".
            for (int i = 0; i < 3; ++i) fmt::print("param{}  {} ({})\n", i + 1, hex(params[i], 32), params[i]);
            device.close();
        });
    }
}

} // namespace vlcr::tool
