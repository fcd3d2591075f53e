// sim_probe: a small application of libvlcr for the simulator's tests. Each
// word group on its command line is one library call; each call prints one
// line, "<command> <result>" followed by its outputs when the result is 0.
// It links against libvlcr only, as a user's program would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "vlcr.h"

namespace {

using Args = std::vector<std::string>;
// Stays -1 until "init" succeeds, and the later commands pass it on, so "init" comes first on the
// command line. "exit" leaves it as it is.
std::int16_t id = -1; // of the last successful init

// Base 0 takes decimal, hex and octal: "16", "0x10" and "020" all give 16. Text without a number
// gives 0, and the cast keeps the low 16 bits, so "65537" becomes 1.
std::uint16_t u16(const std::string& s) { return static_cast<std::uint16_t>(std::strtoul(s.c_str(), nullptr, 0)); }
std::uint32_t u32(const std::string& s) { return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 0)); }
float f32(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

// Puts a blank before every part, the first included: {"1", "2"} gives " 1 2". So main can append
// the outputs straight after the result, and "devices" can add one pair after another.
std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += " " + p;
    return out;
}
// A text with every byte outside printable ASCII, the blank and '\\' as \xHH,
// so that a name holding any byte prints as one word.
std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, a byte such as 0xE9 would widen to a negative int, and %02x would
        // format it as ffffffe9.
        const auto byte = static_cast<unsigned char>(*p);
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        if (byte > 0x20 && byte < 0x7F && byte != '\\') out += *p;
        else out += hex;
    }
    return out.empty() ? "-" : out; // an empty text still prints as a word
}
std::string num(double v) {
    char text[40];
    // Nine significant digits tell any two floats apart, so a printed value reads back as the same
    // float; 0.1f prints as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

struct Command {
    std::string_view name;
    // How many words after the name belong to the command. main checks that they are there before
    // it calls run, so a handler indexes a[0] to a[arity - 1] unchecked; an arity set too low
    // would let it read past the end.
    std::size_t arity;
    // The result and, for a result of 0, the outputs to print.
    std::function<std::int64_t(const Args&, std::string&)> run;
};

// A setter and a getter of one 16-bit channel value.
#define VLCR_CHANNEL_VALUE(word, Name)                                                                              \
    Command{"set-" word, 2, [](const Args& a, std::string&) { return Lcr##Set##Name(id, u16(a[0]), u16(a[1])); }}, \
        Command{"get-" word, 1, [](const Args& a, std::string& out) {                                               \
                    std::uint16_t v = 0;                                                                            \
                    const auto rc = Lcr##Get##Name(id, u16(a[0]), &v);                                              \
                    out = join({std::to_string(v)});                                                                \
                    return rc;                                                                                      \
                }}
#define VLCR_DELAY(word, Name)                                                                                      \
    Command{"set-" word, 2, [](const Args& a, std::string&) { return Lcr##Set##Name(id, u16(a[0]), f32(a[1])); }}, \
        Command{"get-" word, 1, [](const Args& a, std::string& out) {                                               \
                    float v = 0;                                                                                    \
                    const auto rc = Lcr##Get##Name(id, u16(a[0]), &v);                                              \
                    out = join({num(v)});                                                                           \
                    return rc;                                                                                      \
                }}

const Command commands[] = {
    {"init", 1,
     [](const Args& a, std::string& out) {
         std::int16_t got = -1;
         const auto rc = LcrInit(a[0].c_str(), &got);
         // Only a successful call replaces id, so after a failed "init" the later commands still
         // act on the device opened before.
         if (rc == 0) id = got;
         out = join({std::to_string(got)});
         return rc;
     }},
    {"exit", 0, [](const Args&, std::string&) { return LcrExit(id); }},
    {"reset", 0, [](const Args&, std::string&) { return LcrResetDevice(id); }},
    {"devices", 0,
     [](const Args&, std::string& out) {
         char name[LCR_DEVICE_NAME_SIZE];
         char kind[LCR_DEVICE_KIND_SIZE];
         std::int64_t rc = 0;
         // i counts up from 0 until a call gives a nonzero code; rc is declared outside the loop
         // because that code decides the result.
         for (std::int16_t i = 0; (rc = LcrQueryDeviceName(i, name, kind)) == 0; ++i) out += join({name, kind});
         // Running past the last device is the normal end, so its code turns into 0, and an empty
         // list prints "devices 0". Any other code is returned, and main then prints none of the
         // names gathered.
         return rc == LCR_E_NO_DEVICE ? 0 : rc;
     }},
    // Every listed device in turn: its name and kind (escaped), what LcrInit
    // gives for that name and, once open, what a reading of channel 0 gives.
    {"open-each", 0,
     [](const Args&, std::string& out) {
         char name[LCR_DEVICE_NAME_SIZE];
         char kind[LCR_DEVICE_KIND_SIZE];
         std::int64_t rc = 0;
         for (std::int16_t i = 0; (rc = LcrQueryDeviceName(i, name, kind)) == 0; ++i) {
             // Kept apart from id, so that this walk leaves the device of an earlier "init"
             // selected.
             std::int16_t opened = -1;
             const std::int64_t init = LcrInit(name, &opened);
             std::int64_t reading = -1;
             float c = 0, d = 0;
             std::int32_t status = 0;
             if (init == 0) {
                 reading = LcrSingleCMeasure(opened, 0, &c, &d, &status);
                 LcrExit(opened);
             }
             // The leading newline leaves "open-each 0" on a line of its own, with one line below
             // it for each device. The measured value is added only when the reading gave 0.
             out += "\n" + escaped(name) + " " + escaped(kind) + " " + std::to_string(init) + " " +
                    std::to_string(reading) + (reading == 0 ? " " + num(c) : std::string());
         }
         return rc == LCR_E_NO_DEVICE ? 0 : rc;
     }},
    {"channels", 0,
     [](const Args&, std::string& out) {
         std::uint16_t n = 0;
         const auto rc = LcrGetMaxChannels(id, &n);
         out = join({std::to_string(n)});
         return rc;
     }},
    VLCR_CHANNEL_VALUE("frequency", Frequency),
    VLCR_CHANNEL_VALUE("level", Level),
    VLCR_CHANNEL_VALUE("circuit", Circuit),
    VLCR_CHANNEL_VALUE("range", Range),
    VLCR_CHANNEL_VALUE("trigger-sync", TriggerSyncEnable),
    VLCR_CHANNEL_VALUE("contact-check", ContactCheck),
    VLCR_DELAY("start-delay", StartDelay),
    VLCR_DELAY("signal-output-delay", SignalOutputDelay),
    {"set-speed", 3, [](const Args& a, std::string&) { return LcrSetSpeed(id, u16(a[0]), u16(a[1]), u32(a[2])); }},
    {"get-speed", 1,
     [](const Args& a, std::string& out) {
         std::uint16_t speed = 0;
         std::uint32_t count = 0;
         const auto rc = LcrGetSpeed(id, u16(a[0]), &speed, &count);
         out = join({std::to_string(speed), std::to_string(count)});
         return rc;
     }},
    {"correction", 2, [](const Args& a, std::string&) { return LcrCorrection(id, u16(a[0]), u16(a[1])); }},
    {"set-correction-enable", 3,
     [](const Args& a, std::string&) { return LcrSetCorrectionEnable(id, u16(a[0]), u16(a[1]), u16(a[2])); }},
    {"get-correction-enable", 2,
     [](const Args& a, std::string& out) {
         std::uint16_t v = 0;
         const auto rc = LcrGetCorrectionEnable(id, u16(a[0]), u16(a[1]), &v);
         out = join({std::to_string(v)});
         return rc;
     }},
    {"set-correction-value", 5,
     [](const Args& a, std::string&) {
         return LcrSetCorrectionValue(id, u16(a[0]), u16(a[1]), f32(a[2]), f32(a[3]), u16(a[4]));
     }},
    {"get-correction-value", 3,
     [](const Args& a, std::string& out) {
         float v1 = 0, v2 = 0;
         const auto rc = LcrGetCorrectionValue(id, u16(a[0]), u16(a[1]), &v1, &v2, u16(a[2]));
         out = join({num(v1), num(v2)});
         return rc;
     }},
    {"measure", 1,
     [](const Args& a, std::string& out) {
         float c = 0, d = 0;
         std::int32_t status = 0;
         const auto rc = LcrSingleCMeasure(id, u16(a[0]), &c, &d, &status);
         out = join({num(c), num(d), std::to_string(status)});
         return rc;
     }},
    {"out-d", 3, [](const Args& a, std::string&) { return LcrOutD(id, u16(a[0]), u32(a[1]), u32(a[2])); }},
    {"in-d", 2,
     [](const Args& a, std::string& out) {
         std::uint32_t v = 0;
         const auto rc = LcrInpD(id, u16(a[0]), u32(a[1]), &v);
         out = join({std::to_string(v)});
         return rc;
     }},
    {"info", 2,
     [](const Args& a, std::string& out) {
         // p1 goes in holding the second word and is printed after the call, so the output shows
         // what the call left in it.
         std::uint32_t p1 = u32(a[1]), p2 = 0, p3 = 0;
         const auto rc = LcrGetCurrentDeviceInfo(id, u16(a[0]), &p1, &p2, &p3);
         out = join({std::to_string(p1), std::to_string(p2), std::to_string(p3)});
         return rc;
     }},
    // Keeps the devices open until standard input closes.
    {"hold", 0,
     [](const Args&, std::string&) {
         // std::endl flushes, so a parent reading through a pipe sees this word before the process
         // blocks; the "hold 0" line follows once input has ended.
         std::cout << "holding" << std::endl;
         std::string ignored;
         // Lines that arrive are dropped. The end of input stops the loop, which
         // Background::finish() brings about by closing its end of the pipe.
         while (std::getline(std::cin, ignored)) {
         }
         return std::int64_t{0};
     }},
};

} // namespace

int main(int argc, char** argv) {
    // The body moves i, first past the command word and then past its arguments. For "init x
    // get-level 1" argc is 5; the rounds start with i at 1 and 3, and the loop ends at 5.
    for (int i = 1; i < argc;) {
        const std::string_view word = argv[i++];
        const Command* command = nullptr;
        for (const auto& c : commands)
            if (c.name == word) command = &c;
        // i is already on the first argument here. With "get-level" as the last word i equals
        // argc, so i + 1 > argc refuses it. The commands before it have run and printed by then.
        if (command == nullptr || i + static_cast<int>(command->arity) > argc) {
            std::cerr << "sim_probe: bad command " << word << "\n";
            return 2;
        }
        Args args(argv + i, argv + i + command->arity);
        i += static_cast<int>(command->arity);
        std::string outputs;
        // A nonzero rc neither stops the loop nor changes the exit status, so a caller has to read
        // each call's result from its line.
        const auto rc = command->run(args, outputs);
        std::cout << word << " " << rc << (rc == 0 ? outputs : std::string()) << std::endl;
    }
    return 0;
}
