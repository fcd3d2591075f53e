// The board's commands: frequency and channel under their standard headers, readings with the
// trigger model of benchtop meters, *RST and *TRG, and under the board's own node VLCR every
// setting whose physical meaning no board description gives, as the selector or number that
// the library passes (see docs/scpi.md).
#include <array>
#include <cctype>
#include <charconv>
#include <cfloat>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "errors.h"
#include "instrument.h"
#include "parameters.h"

namespace vlcr::scpi {
namespace {

// The frequencies the library itself gives a meaning, in hertz, for boards without a
// description: vlcr.hpp's table, which the tool and the Python layer share.
constexpr const auto& known_frequencies = frequency_names;
// These bounds serve MINimum and MAXimum on a board whose description gives no frequencies.
constexpr double lowest_hertz = 120, highest_hertz = 1000;
// Ties the two bounds to the shared table: a third frequency, or a change of order, stops the
// build here instead of leaving frequency_limits out of step.
static_assert(std::size(known_frequencies) == 2 && known_frequencies[0].hertz == lowest_hertz &&
              known_frequencies[1].hertz == highest_hertz);

// Looked up afresh at each use, so a command always acts on the channel its client has selected at
// that moment.
Channel channel(Context& c) { return c.instrument.device().channel(c.client.channel); }

// A setting changed: every reading taken before it is stale for every client.
void changed(Context& c) { c.instrument.settings_changed(); }

// Without a precision, to_chars writes the shortest digits that read back as the same float, so
// 0.5 becomes 5E-01. The upper-casing is for the exponent letter.
std::string text(float value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}
// Takes the shorter of plain and scientific form: 1000 stays 1000, while 100000 becomes 1e+05.
// Besides answers, this text builds the quantities looked up in a board description, such as "1000
// Hz".
std::string text(double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string flag(bool on) { return on ? "1" : "0"; }

// The bounds given to whole are those of the type, so the cast loses nothing.
std::uint16_t u16(Context& c, std::size_t index) { return static_cast<std::uint16_t>(whole(c, index, 0, 65535)); }
std::uint32_t u32(Context& c, std::size_t index) {
    return static_cast<std::uint32_t>(whole(c, index, 0, 4294967295));
}
// The limits are float's own, because converting a double beyond them to float is undefined.
float any_float(Context& c, std::size_t index) { return static_cast<float>(number(c, index, "", -FLT_MAX, FLT_MAX)); }

// A reading: primary value (capacitance, farads), secondary value (loss), status word, in the
// order LCR-meter drivers read a formatted reading.
std::string reading_text(const Measurement& m) {
    // The two floats go out in scientific form and the status as a plain decimal: 1.5, 0.25 and 0
    // give 1.5E+00,2.5E-01,0.
    return text(m.capacitance) + "," + text(m.loss) + "," + std::to_string(m.status);
}

// The questionable condition describes the client's last reading: it drops as a reading starts
// (a failed one leaves none), so that every flagged reading is a rising edge and latches the
// event, even when the one before it was flagged too.
Measurement take_reading(Context& c) {
    Status& status = c.client.status;
    status.questionable.set_condition(questionable::board_status, false);
    status.operation.set_condition(operation::measuring, true);
    Measurement m{};
    try {
        m = channel(c).measure();
    } catch (...) {
        // The measuring bit has to drop on failure too, or the client would see a measurement
        // running that has already ended. The exception then goes on to the caller.
        status.operation.set_condition(operation::measuring, false);
        throw;
    }
    status.operation.set_condition(operation::measuring, false);
    status.questionable.set_condition(questionable::board_status, m.status != 0);
    // Stored per channel and stamped with the current settings generation, which FETCh compares
    // later to tell whether the reading still holds.
    c.client.readings[c.client.channel] = Reading{.value = m, .generation = c.instrument.generation()};
    return m;
}

// The armed flag and the waiting-for-trigger bit describe the same state, so both are set here and
// nowhere else in these commands.
void arm(Context& c, bool armed) {
    c.client.armed = armed;
    c.client.status.operation.set_condition(operation::waiting_for_trigger, armed);
}

void trigger(Context& c, bool from_bus) {
    expect_parameters(c, 0);
    // Being armed comes first: a trigger without a preceding INITiate is refused whatever the
    // source is.
    if (!c.client.armed) throw CommandError(-211, "not armed: INITiate first");
    // Only *TRG passes from_bus, so it needs the source BUS. TRIGger:IMMediate fires an armed
    // client under any source, HOLD included.
    if (from_bus && c.client.trigger != TriggerSource::Bus) throw CommandError(-211, "the trigger source is not BUS");
    // Disarmed before measuring, so one INITiate allows one trigger, and a measurement that throws
    // does not leave the client armed.
    arm(c, false);
    take_reading(c);
}

// The simple settings of the board's own node: one 16-bit selector per channel.
template <std::uint16_t (Channel::*get)() const, void (Channel::*set)(std::uint16_t) const>
constexpr Command selector(std::string_view header) {
    // The getter and setter are template arguments, so the lambdas capture nothing and the whole
    // entry can be a compile-time constant in the table below.
    return {.header = header,
            .set =
                [](Context& c) {
                    expect_parameters(c, 1);
                    (channel(c).*set)(u16(c, 0));
                    // Reached only when the setter returned normally; if it throws, the stored
                    // readings keep their generation.
                    changed(c);
                },
            .query =
                [](Context& c) {
                    expect_parameters(c, 0);
                    c.response = std::to_string((channel(c).*get)());
                },
            .access = Access::Board};
}

// A delay means what it means in vlcr.hpp, the tool and Python: 0.7 is 7 tenths, and a query
// answers the decimal of the stored tenths.
template <Delay (Channel::*get)() const, void (Channel::*set)(Delay) const>
constexpr Command delay(std::string_view header) {
    return {.header = header,
            .set =
                [](Context& c) {
                    expect_parameters(c, 1);
                    // The bounds let every finite number through, so that Delay::from_number alone
                    // decides what is a valid delay and the error can say what it expects.
                    const double value = number(c, 0, "", -DBL_MAX, DBL_MAX);
                    const auto delay = Delay::from_number(value);
                    if (!delay) throw CommandError(-222, text(value) + ": expected " + std::string(Delay::expected));
                    (channel(c).*set)(*delay);
                    changed(c);
                },
            .query =
                [](Context& c) {
                    expect_parameters(c, 0);
                    c.response = (channel(c).*get)().text();
                },
            .access = Access::Board};
}

// The correction type that the board's description names `name` (open, short); otherwise the
// standard header is not served, and says where the type number is.
std::uint16_t described_correction(Context& c, std::string_view name) {
    const board::Description* d = c.instrument.description();
    // A board without a description and a description without this name both end as an empty
    // optional, and so in the same error.
    const auto type = d ? d->selector_for(board::Setting::correction, name) : std::nullopt;
    if (!type)
        throw CommandError(-113, "no board description of " + c.instrument.kind() + " names a correction type '" +
                                     std::string(name) + "'; VLCR:CORRection takes the type number");
    return *type;
}

// [:SENSe]:CORRection:OPEN and :SHORt, as benchtop meters have them: running the correction,
// and its state.
constexpr std::array<std::string_view, 2> standard_corrections = {"open", "short"};

template <std::size_t which>
constexpr Command run_correction(std::string_view header) {
    // The index picks "open" (0) or "short" (1) at compile time. There is no query: this entry
    // only starts the correction, and correction_state reports on it.
    return {.header = header,
            .set =
                [](Context& c) {
                    expect_parameters(c, 0);
                    channel(c).run_correction(described_correction(c, standard_corrections[which]));
                    changed(c);
                },
            .access = Access::Board};
}

template <std::size_t which>
constexpr Command correction_state(std::string_view header) {
    return {.header = header,
            .set =
                [](Context& c) {
                    expect_parameters(c, 1);
                    // The parameter is read before the description is consulted, so a malformed
                    // boolean is reported as such even on a board without correction names.
                    const bool on = boolean(c, 0);
                    channel(c).set_correction_enabled(described_correction(c, standard_corrections[which]), on);
                    changed(c);
                },
            .query =
                [](Context& c) {
                    expect_parameters(c, 0);
                    c.response = flag(channel(c).correction_enabled(described_correction(c, standard_corrections[which])));
                },
            .access = Access::Board};
}

// The library returns a Frequency, but a board may use selectors that the enumeration does not
// name, so these commands carry the plain number.
std::uint16_t frequency_selector(Context& c) { return static_cast<std::uint16_t>(channel(c).frequency()); }

// The board's description where it gives `setting` a meaning; otherwise the standard header is
// not served, and says where the selector is.
const board::Description& described(Context& c, board::Setting setting, const char* what) {
    // The result is a reference to the instrument's own description, not a copy. Past the check
    // below, callers can use it without testing for null.
    const board::Description* d = c.instrument.description();
    if (!d || !d->describes(setting))
        throw CommandError(-113, "no board description gives " + c.instrument.kind() + " " + what +
                                     "; VLCR:" + board::setting_name(setting) + " takes the selector");
    return *d;
}

const board::Description& described_delay(Context& c) {
    const board::Description* d = c.instrument.description();
    // A description may exist and still leave the delay unit empty; both cases refuse the standard
    // header.
    if (!d || d->delay_unit.empty())
        throw CommandError(-113, "no board description gives the delay unit of " + c.instrument.kind() +
                                     "; VLCR:DELay:STARt takes the board's own number");
    return *d;
}

double delay_units_per_second(Context& c) {
    // Converts one second into the board's unit and takes the number: for a board that counts in
    // milliseconds this is 1000. The TRIGger:DELay query divides by it.
    const auto own = described_delay(c).delay_in_unit("1 s");
    if (!own) throw CommandError(-300, "the delay unit " + described_delay(c).delay_unit + " is not a time");
    return std::stod(*own);
}

// The lowest and highest value the description gives a setting, for MINimum and MAXimum.
std::pair<double, double> limits(const board::Description& d, board::Setting setting) {
    // The range starts inverted, so the first quantity found sets both ends: entries of 120 and
    // 1000 give 120 and 1000. Entries without a quantity are passed over, and if none has one the
    // range stays inverted.
    double low = DBL_MAX, high = -DBL_MAX;
    for (const auto& entry : d.entries)
        if (entry.setting == setting && entry.quantity) {
            low = std::min(low, entry.quantity->value);
            high = std::max(high, entry.quantity->value);
        }
    return {low, high};
}

// Frequencies: the description's where there is one, else the two the library knows.
bool has_described_frequencies(Context& c) {
    // The frequency helpers below all ask this first, so that limits, selector and hertz come from
    // the same source for a given board.
    const board::Description* d = c.instrument.description();
    return d && d->describes(board::Setting::frequency);
}

std::pair<double, double> frequency_limits(Context& c) {
    if (has_described_frequencies(c)) return limits(*c.instrument.description(), board::Setting::frequency);
    return {lowest_hertz, highest_hertz};
}

// Looks for an exact match and does not round: on a board without described frequencies 1000 finds
// its selector, while 999 gives an empty result that the caller reports.
std::optional<std::uint16_t> frequency_for(Context& c, double hertz) {
    if (has_described_frequencies(c))
        return c.instrument.description()->selector_for(board::Setting::frequency, text(hertz) + " Hz");
    for (const auto& known : known_frequencies)
        if (known.hertz == hertz) return static_cast<std::uint16_t>(known.selector);
    return std::nullopt;
}

std::optional<double> hertz_of(Context& c, std::uint16_t selector) {
    if (has_described_frequencies(c)) {
        // A described board does not fall back on the library's table: a selector its description
        // lacks, or lists without a quantity, has no known frequency.
        const board::Entry* entry = c.instrument.description()->find(board::Setting::frequency, selector);
        if (entry && entry->quantity) return entry->quantity->value;
        return std::nullopt;
    }
    for (const auto& known : known_frequencies)
        if (static_cast<std::uint16_t>(known.selector) == selector) return known.hertz;
    return std::nullopt;
}

// Headers are in SCPI notation, with optional parts in brackets. Entries that reach the device or
// a channel of it carry Access::Board; those without it work from the client's state and the
// instrument's channel count or generation. A new entry that talks to the board needs the mark
// too.
constexpr auto commands = std::to_array<Command>({
    {.header = "*RST",
     .set =
         [](Context& c) {
             expect_parameters(c, 0);
             // The device is reset first; if that throws, the client keeps its channel, trigger
             // source and readings.
             c.instrument.device().reset();
             changed(c);
             // From here on only the sending client's state returns to its defaults. Other clients
             // keep their channel and trigger source, but their readings are stale through changed
             // above.
             arm(c, false);
             c.client.trigger = TriggerSource::Internal;
             c.client.channel = 0;
             c.client.readings.clear();
             c.client.status.questionable.set_condition(questionable::board_status, false);
         },
     .access = Access::Board},
    {.header = "*TRG", .set = [](Context& c) { trigger(c, true); }, .access = Access::Board},

    {.header = "[:SOURce]:FREQuency[:CW]",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             // The limits are needed before parsing, since MINimum and MAXimum stand for them.
             const auto [low, high] = frequency_limits(c);
             const double hertz = number(c, 0, "HZ", low, high);
             // Being in range is not enough: with 120 and 1000 as the choices, 500 passes the
             // limits but has no selector and is refused with -222.
             const auto selector = frequency_for(c, hertz);
             if (!selector) throw CommandError(-222, text(hertz) + " Hz is none of the board's frequencies");
             channel(c).set_frequency(static_cast<Frequency>(*selector));
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 0, 1);
             // With a parameter, as in FREQ? MAX, the answer comes from the limits and the
             // channel's setting is not read.
             if (has_parameter(c, 0)) {
                 const auto [low, high] = frequency_limits(c);
                 c.response = text(number(c, 0, "HZ", low, high));
                 return;
             }
             const std::uint16_t selector = frequency_selector(c);
             const auto hertz = hertz_of(c, selector);
             // The board may hold a selector without a known frequency, for instance one set
             // through VLCR:FREQuency:SELector. The error then names the selector instead of
             // guessing hertz.
             if (!hertz)
                 throw CommandError(-300, "frequency selector " + std::to_string(selector) +
                                              " has no known frequency in hertz (VLCR:FREQ:SEL? reads it)");
             c.response = text(*hertz);
         },
     .access = Access::Board},
    // Served where the board's description gives its levels in volts.
    {.header = "[:SOURce]:VOLTage[:LEVel][:IMMediate][:AMPLitude]",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             // This lookup comes before the number is parsed, because the description supplies the
             // limits.
             const auto& d = described(c, board::Setting::level, "levels in volts");
             const auto [low, high] = limits(d, board::Setting::level);
             const double volts = number(c, 0, "V", low, high);
             // The number goes back to text with its unit, so 0.5 is looked up as "0.5 V"; a
             // voltage between two levels finds nothing.
             const auto selector = d.selector_for(board::Setting::level, text(volts) + " V");
             if (!selector) throw CommandError(-222, text(volts) + " V is none of the board's levels");
             channel(c).set_level(*selector);
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 0);
             const auto& d = described(c, board::Setting::level, "levels in volts");
             const std::uint16_t selector = channel(c).level();
             const board::Entry* entry = d.find(board::Setting::level, selector);
             // The unit is checked as well, so a level described in something other than volts is
             // not answered as a voltage.
             if (!entry || !entry->quantity || entry->quantity->base_unit != "V")
                 throw CommandError(-300, "level selector " + std::to_string(selector) +
                                              " has no level in volts (VLCR:LEV? reads it)");
             c.response = text(entry->quantity->value);
         },
     .access = Access::Board},
    // CPD, CSD: served where the description names the circuits Cp-D and Cs-D.
    {.header = "[:SENSe]:FUNCtion:IMPedance[:TYPE]",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             const auto& d = described(c, board::Setting::circuit, "its equivalent circuits");
             const std::size_t which = choice(c, 0, {"CPD", "CSD"});
             // choice returns the position in its list, so 0 is CPD and 1 is CSD; each is looked
             // up under the hyphenated name that descriptions use.
             const auto selector = d.selector_for(board::Setting::circuit, which == 0 ? "Cp-D" : "Cs-D");
             if (!selector) throw CommandError(-224, std::string(which == 0 ? "CPD" : "CSD") + " is not a circuit of this board");
             channel(c).set_circuit(*selector);
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 0);
             const auto& d = described(c, board::Setting::circuit, "its equivalent circuits");
             const std::uint16_t selector = channel(c).circuit();
             const board::Entry* entry = d.find(board::Setting::circuit, selector);
             std::string name;
             // Turns the described name into the form the command accepts: Cp-D loses its hyphen
             // and becomes CPD. Without an entry the name stays empty and fails the check below.
             if (entry)
                 for (char ch : entry->name)
                     if (ch != '-') name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             if (name != "CPD" && name != "CSD")
                 throw CommandError(-300, "circuit selector " + std::to_string(selector) +
                                              " is neither Cp-D nor Cs-D (VLCR:CIRC? reads it)");
             c.response = name;
         },
     .access = Access::Board},
    // Served where the description names the open and short correction types.
    run_correction<0>("[:SENSe]:CORRection:OPEN[:EXECute]"),
    correction_state<0>("[:SENSe]:CORRection:OPEN:STATe"),
    run_correction<1>("[:SENSe]:CORRection:SHORt[:EXECute]"),
    correction_state<1>("[:SENSe]:CORRection:SHORt:STATe"),
    // The start delay in seconds, where the description gives the unit the board counts in.
    {.header = ":TRIGger[:SEQuence]:DELay",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             const double seconds = number(c, 0, "S", -FLT_MAX, FLT_MAX);
             // The seconds pass through the description's unit: on a board that counts in
             // milliseconds, 0.05 is sent on as 50.
             const auto own = described_delay(c).delay_in_unit(text(seconds) + " s");
             if (!own) throw CommandError(-222, text(seconds) + " s");
             const auto delay = Delay::from_text(*own);  // the decimal in the board's unit, as written
             if (!delay) throw CommandError(-222, text(seconds) + " s: expected " + std::string(Delay::expected));
             channel(c).set_start_delay(*delay);
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 0);
             // The reverse of the setter: a stored 50 on a board counting milliseconds is 50 /
             // 1000, answered as 0.05.
             c.response = text(channel(c).start_delay().value() / delay_units_per_second(c));
         },
     .access = Access::Board},
    {.header = ":INSTrument[:NSELect]",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             // Channels count from 0, so four channels allow 0 to 3. The choice belongs to this
             // client alone and makes no reading stale.
             c.client.channel = static_cast<std::uint16_t>(whole(c, 0, 0, c.instrument.channel_count() - 1));
         },
     .query = [](Context& c) { expect_parameters(c, 0), c.response = std::to_string(c.client.channel); }},

    {.header = ":READ[:IMPedance]",
     .query = [](Context& c) { expect_parameters(c, 0), c.response = reading_text(take_reading(c)); },
     .access = Access::Board},
    {.header = ":FETCh[:IMPedance][:FORMatted]",
     .query =
         [](Context& c) {
             expect_parameters(c, 0);
             const auto found = c.client.readings.find(c.client.channel);
             if (found == c.client.readings.end()) throw CommandError(-230, "no reading on this channel");
             // Stale readings are not erased when a setting changes; they are recognised here by
             // their older generation. A change by any client therefore ends this one's reading
             // too.
             if (found->second.generation != c.instrument.generation())
                 throw CommandError(-230, "the settings changed since the reading");
             c.response = reading_text(found->second.value);
         }},
    {.header = ":INITiate[:IMMediate]",
     .set =
         [](Context& c) {
             expect_parameters(c, 0);
             // With the internal source INITiate measures at once, and the result is kept for
             // FETCh. With BUS or HOLD it only arms, and the reading waits for a trigger.
             if (c.client.trigger == TriggerSource::Internal) {
                 // The client may still be armed from before the source was switched to internal;
                 // that wait ends here.
                 arm(c, false);
                 take_reading(c);
             } else {
                 arm(c, true);
             }
         },
     .access = Access::Board},
    {.header = ":ABORt", .set = [](Context& c) { expect_parameters(c, 0), arm(c, false); }},
    {.header = ":TRIGger[:SEQuence]:SOURce",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             constexpr TriggerSource sources[] = {TriggerSource::Internal, TriggerSource::Bus, TriggerSource::Hold};
             // The array and the list of names must keep the same order, since choice returns an
             // index. Changing the source does not disarm the client.
             c.client.trigger = sources[choice(c, 0, {"INTernal", "BUS", "HOLD"})];
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 0);
             c.response = c.client.trigger == TriggerSource::Bus    ? "BUS"
                          : c.client.trigger == TriggerSource::Hold ? "HOLD"
                                                                    : "INT";
         }},
    {.header = ":TRIGger[:SEQuence][:IMMediate]", .set = [](Context& c) { trigger(c, false); }, .access = Access::Board},

    // ---- The board's own node: selectors and numbers as the library passes them.
    {.header = ":VLCR:CHANnel:COUNt",
     .query = [](Context& c) { expect_parameters(c, 0), c.response = std::to_string(c.instrument.channel_count()); }},
    {.header = ":VLCR:FREQuency:SELector",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             // Any 16-bit number is passed on without asking the description, so this works on
             // boards that the standard header refuses or knows only in part.
             channel(c).set_frequency(static_cast<Frequency>(u16(c, 0)));
             changed(c);
         },
     .query = [](Context& c) { expect_parameters(c, 0), c.response = std::to_string(frequency_selector(c)); },
     .access = Access::Board},
    selector<&Channel::level, &Channel::set_level>(":VLCR:LEVel"),
    selector<&Channel::circuit, &Channel::set_circuit>(":VLCR:CIRCuit"),
    selector<&Channel::range, &Channel::set_range>(":VLCR:RANGe"),
    selector<&Channel::contact_check, &Channel::set_contact_check>(":VLCR:CONTact"),
    {.header = ":VLCR:SPEed",
     .set =
         [](Context& c) {
             expect_parameters(c, 1, 2);
             const std::uint16_t speed = u16(c, 0);
             // Without a second parameter the current average count is read back and sent again:
             // at 1,8 a lone 2 sets 2,8.
             const std::uint32_t count = has_parameter(c, 1) ? u32(c, 1) : channel(c).speed().average_count;
             channel(c).set_speed(speed, count);
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 0);
             // Both numbers come from one call, so they belong to the same state of the channel.
             const Speed speed = channel(c).speed();
             c.response = std::to_string(speed.speed) + "," + std::to_string(speed.average_count);
         },
     .access = Access::Board},
    delay<&Channel::start_delay, &Channel::set_start_delay>(":VLCR:DELay:STARt"),
    delay<&Channel::signal_output_delay, &Channel::set_signal_output_delay>(":VLCR:DELay:OUTPut"),
    {.header = ":VLCR:TRIGger:SYNC",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             channel(c).set_trigger_sync(boolean(c, 0));
             changed(c);
         },
     .query = [](Context& c) { expect_parameters(c, 0), c.response = flag(channel(c).trigger_sync()); },
     .access = Access::Board},
    {.header = ":VLCR:CORRection:RUN",
     .set =
         [](Context& c) {
             expect_parameters(c, 1);
             channel(c).run_correction(u16(c, 0));
             changed(c);
         },
     .access = Access::Board},
    {.header = ":VLCR:CORRection:STATe",
     .set =
         [](Context& c) {
             expect_parameters(c, 2);
             // The first parameter is the correction type number and the second the switch; the
             // query takes the type alone.
             channel(c).set_correction_enabled(u16(c, 0), boolean(c, 1));
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 1);
             c.response = flag(channel(c).correction_enabled(u16(c, 0)));
         },
     .access = Access::Board},
    {.header = ":VLCR:CORRection:DATA",
     .set =
         [](Context& c) {
             expect_parameters(c, 4);
             // The client sends both 16-bit numbers first and the two floats after them, while the
             // library takes the second number last. This way the setter begins with the same two
             // parameters that the query takes.
             channel(c).set_correction_values(u16(c, 0), any_float(c, 2), any_float(c, 3), u16(c, 1));
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 2);
             const CorrectionValues v = channel(c).correction_values(u16(c, 0), u16(c, 1));
             c.response = text(v.value1) + "," + text(v.value2);
         },
     .access = Access::Board},
    {.header = ":VLCR:REGister",
     .set =
         [](Context& c) {
             expect_parameters(c, 4);
             // Checked before any parameter is interpreted or the device touched. Only writes need
             // the option; the query below works without it.
             if (!c.instrument.options().allow_register_writes)
                 throw CommandError(-203, "register writes need vlcr-scpi --allow-register-writes");
             const std::size_t width = choice(c, 0, {"B", "W", "D"});
             const std::uint16_t bank = u16(c, 1);
             const std::uint32_t offset = u32(c, 2);
             Device& d = c.instrument.device();
             // The value is read according to the chosen width, so B accepts up to 255, W up to
             // 65535 and D the full 32 bits; a value too wide is not cut down to fit.
             if (width == 0) d.out_b(bank, offset, static_cast<std::uint8_t>(whole(c, 3, 0, 255)));
             if (width == 1) d.out_w(bank, offset, u16(c, 3));
             if (width == 2) d.out_d(bank, offset, u32(c, 3));
             // A register write may alter what a measurement depends on, so it counts as a change
             // of settings like the others.
             changed(c);
         },
     .query =
         [](Context& c) {
             expect_parameters(c, 3);
             const std::size_t width = choice(c, 0, {"B", "W", "D"});
             const std::uint16_t bank = u16(c, 1);
             const std::uint32_t offset = u32(c, 2);
             const Device& d = c.instrument.device();
             // Narrower reads are widened to 32 bits without sign, so all three widths answer a
             // non-negative decimal.
             const std::uint32_t value = width == 0   ? d.in_b(bank, offset)
                                         : width == 1 ? d.in_w(bank, offset)
                                                      : d.in_d(bank, offset);
             c.response = std::to_string(value);
         },
     .access = Access::Board},
    {.header = ":VLCR:INFO",
     .query =
         [](Context& c) {
             expect_parameters(c, 1, 4);
             // Starts at zero, so parameters the client leaves out are passed as 0; only the
             // first, the 16-bit number, is required.
             DeviceInfo in{};
             if (has_parameter(c, 1)) in.param1 = u32(c, 1);
             if (has_parameter(c, 2)) in.param2 = u32(c, 2);
             if (has_parameter(c, 3)) in.param3 = u32(c, 3);
             const DeviceInfo out = c.instrument.device().device_info(u16(c, 0), in);
             c.response = std::to_string(out.param1) + "," + std::to_string(out.param2) + "," +
                          std::to_string(out.param3);
         },
     .access = Access::Board},
});

}  // namespace

// The span refers to the constant table above, which lives as long as the program, so callers may
// keep it.
std::span<const Command> board_commands() { return commands; }

}  // namespace vlcr::scpi
