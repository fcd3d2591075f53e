// The IEEE 488.2 common commands and the SCPI system and status subsystems: everything about
// the instrument that is not the board itself. *RST and *TRG act on the board and live with
// the board's commands.
#include <array>
#include <string>

#include "errors.h"
#include "instrument.h"
#include "parameters.h"

namespace vlcr::scpi {
namespace {

// Builds the rows for commands that act on a client's status registers and error queue, on the
// identity text and on the lock that clients share. `Instrument::execute` picks a row's set or
// query handler, runs it with a Context and sends what it left in `response`. Handlers check their
// parameters before they touch state, so a check that throws leaves registers and lock as they
// were. Errors leave as exceptions, which `execute` queues for the client.
void answer(Context& c, std::string text) { c.response = std::move(text); }
void answer(Context& c, unsigned value) { c.response = std::to_string(value); }

// The bounds handed to `whole` are those of the return type, which lets the cast keep the value:
// 255 fits, while 256 would wrap to 0.
std::uint8_t byte_value(Context& c) {
    expect_parameters(c, 1);
    return static_cast<std::uint8_t>(whole(c, 0, 0, 255));
}
std::uint16_t register_value(Context& c) {
    expect_parameters(c, 1);
    return static_cast<std::uint16_t>(whole(c, 0, 0, 65535));
}

// Has a handler's signature, so *WAI uses it directly. Elsewhere it stands left of a comma
// operator, which finishes it first: if it throws, a read such as `take_esr` or `pop_error` never
// runs and nothing is lost from the status.
void no_parameters(Context& c) { expect_parameters(c, 0); }

// `Instrument` keeps pointers to these rows, so they need static storage. A form without a handler
// is queued as -113, as for `*CLS?`. The `indefinite` mark on *IDN makes `execute` refuse a later
// query: `*IDN?;*STB?` answers the identity alone and queues -440.
constexpr auto commands = std::to_array<Command>({
    {.header = "*IDN",
     .query = [](Context& c) { no_parameters(c), answer(c, c.instrument.identity()); },
     .indefinite = true},
    {.header = "*CLS", .set = [](Context& c) { no_parameters(c), c.client.status.clear(); }},
    {.header = "*ESE",
     .set = [](Context& c) { c.client.status.ese = byte_value(c); },
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.ese); }},
    {.header = "*ESR", .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.take_esr()); }},
    {.header = "*SRE",
     // Bit 6 is the summary itself and cannot be enabled.
     .set = [](Context& c) { c.client.status.sre = static_cast<std::uint8_t>(byte_value(c) & ~64); },
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.sre); }},
    {.header = "*STB", .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.stb()); }},
    // Messages run one after another, so an operation is complete when its command returns.
    {.header = "*OPC",
     .set = [](Context& c) { no_parameters(c), c.client.status.set_event(esr::operation_complete); },
     .query = [](Context& c) { no_parameters(c), answer(c, "1"); }},
    {.header = "*WAI", .set = no_parameters},
    // The self-test asks the board for its channel count: 0 when it answers.
    {.header = "*TST",
     .query =
         [](Context& c) {
             no_parameters(c);
             try {
                 c.instrument.device().channel_count();
                 answer(c, "0");
             } catch (const Error&) {
                 // Caught here because `execute` would queue an error and send no answer, leaving
                 // the controller without its result.
                 answer(c, "1");
             }
         },
     .access = Access::Board},

    {.header = ":SYSTem:ERRor[:NEXT]",
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.pop_error()); }},
    {.header = ":SYSTem:ERRor:COUNt",
     .query = [](Context& c) { no_parameters(c), answer(c, static_cast<unsigned>(c.client.status.error_count())); }},
    {.header = ":SYSTem:VERSion", .query = [](Context& c) { no_parameters(c), answer(c, "1999.0"); }},
    // The lock: 1 when this client holds it now (it may ask again), 0 when another does.
    {.header = ":SYSTem:LOCK:REQuest",
     .query =
         [](Context& c) {
             no_parameters(c);
             auto& holder = c.instrument.lock_holder;
             // 0 means a free lock, so client ids must not be 0. If client 3 asks first, the
             // holder becomes 3; client 5 then changes nothing and reads 0.
             if (holder == 0) holder = c.client.id;
             answer(c, holder == c.client.id ? "1" : "0");
         },
     .access = Access::Lock},
    {.header = ":SYSTem:LOCK:RELease",
     .set =
         [](Context& c) {
             no_parameters(c);
             auto& holder = c.instrument.lock_holder;
             // A free lock is refused too, so releasing twice in a row queues -221 the second
             // time.
             if (holder != c.client.id) throw CommandError(-221, "this client does not hold the lock");
             holder = 0;
         },
     .access = Access::Lock},
    {.header = ":SYSTem:LOCK:OWNer",
     .query =
         [](Context& c) {
             no_parameters(c);
             const auto holder = c.instrument.lock_holder;
             answer(c, holder == 0 ? "NONE" : holder == c.client.id ? "THIS" : "OTHER");
         },
     .access = Access::Lock},

    {.header = ":STATus:OPERation[:EVENt]",
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.operation.take_event()); }},
    {.header = ":STATus:OPERation:CONDition",
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.operation.condition); }},
    {.header = ":STATus:OPERation:ENABle",
     .set = [](Context& c) { c.client.status.operation.enable = register_value(c); },
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.operation.enable); }},
    {.header = ":STATus:QUEStionable[:EVENt]",
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.questionable.take_event()); }},
    {.header = ":STATus:QUEStionable:CONDition",
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.questionable.condition); }},
    {.header = ":STATus:QUEStionable:ENABle",
     .set = [](Context& c) { c.client.status.questionable.enable = register_value(c); },
     .query = [](Context& c) { no_parameters(c), answer(c, c.client.status.questionable.enable); }},
    {.header = ":STATus:PRESet", .set = [](Context& c) { no_parameters(c), c.client.status.preset(); }},
});

}  // namespace

// `find` takes the first match and the constructor adds this table before the board's, so a row
// here wins if both match.
std::span<const Command> common_commands() { return commands; }

}  // namespace vlcr::scpi
