// Running messages: finding each unit's command, the lock, and library errors as SCPI errors.
#include "instrument.h"


#include "errors.h"

namespace vlcr::scpi {
namespace {

// A library or driver code as the SCPI error an instrument would give: a value the board
// refuses is out of range, a setting it cannot take now conflicts, a failed call is hardware.
int scpi_code(std::int64_t code) {
    if (code >= LCR_E_CHANNEL && code <= LCR_E_FORMAT) return -222;
    switch (code) {
    case LCR_E_CONTACT_CHECK_ENABLED:
    case LCR_E_FREQUENCY_SELECTOR:
    case LCR_E_DEVICE_BUSY:
    case LCR_E_OTHER_PROCESS:
    case LCR_E_UNSUPPORTED:
        return -221;
    default:
        return -240;
    }
}

// A field of *IDN? may hold no comma and no line end.
std::string idn_field(std::string text) {
    for (char& c : text)
        if (c == ',' || c == ';' || c == '\n' || c == '\r') c = ' ';
    return text.empty() ? "0" : text;
}

std::string path_text(const ProgramUnit& unit) {
    std::string text;
    for (const auto& node : unit.path) text += (text.empty() && unit.common ? "" : ":") + node;
    return text + (unit.query ? "?" : "");
}

}  // namespace

Instrument::Instrument(Device& device, std::string kind, std::optional<board::Description> description,
                       InstrumentOptions options)
    : device_(device), options_(options), kind_(kind), description_(std::move(description)) {
    channel_count_ = device_.channel_count();
    // The board's own words for who it is, where its description says which device information
    // holds them; IEEE 488.2 gives 0 for a field the instrument cannot fill, and so does a board
    // that does not answer.
    std::string serial = "0", firmware = "0";
    const auto field = [&](const std::optional<board::Information>& which, std::string& out) {
        if (!which) return;
        try {
            out = which->field(device_.information(*which));
        } catch (const Error&) {
        }
    };
    if (description_) {
        field(description_->identity, serial);
        field(description_->firmware, firmware);
    }
    identity_ = "libvlcr," + idn_field(std::move(kind)) + "," + idn_field(serial) + "," + idn_field(firmware);
    for (auto table : {common_commands(), board_commands()})
        for (const Command& command : table) rows_.push_back({.pattern = HeaderPattern(command.header), .command = &command});
}

const Command* Instrument::find(const ProgramUnit& unit) const {
    for (const Row& row : rows_)
        if (row.pattern.matches(unit.path)) return row.command;
    return nullptr;
}

bool Instrument::needs_board(const Message& message) const {
    for (const auto& unit : message.units) {
        const Command* command = find(unit);
        if (command && command->access != Access::Client) return true;
    }
    return false;
}

std::string Instrument::execute(Client& client, const Message& message) {
    std::string response;
    bool after_indefinite = false;
    for (const auto& unit : message.units) {
        const Command* command = find(unit);
        const Handler handler = command ? (unit.query ? command->query : command->set) : nullptr;
        if (!handler) {
            // Like a syntax error, an unknown header ends the message.
            client.status.push_error(-113, path_text(unit));
            return response.empty() ? response : response + '\n';
        }
        if (command->access == Access::Board && lock_holder != 0 && lock_holder != client.id) {
            client.status.push_error(-221, "another client holds the lock");
            continue;
        }
        // A query after an answer that only the line's end terminates would run into it: it is
        // not run (a command after it still is).
        if (unit.query && after_indefinite) {
            client.status.push_error(-440, path_text(unit) + " after an answer that ends only with the line");
            continue;
        }
        std::string answer;
        Context context{.instrument = *this, .client = client, .unit = unit, .response = answer};
        try {
            handler(context);
        } catch (const CommandError& e) {
            client.status.push_error(e.code(), e.detail());
            answer.clear();
        } catch (const Error& e) {
            client.status.push_error(scpi_code(e.code()), e.what());
            answer.clear();
        }
        if (!answer.empty()) {
            if (!response.empty()) response += ';';
            response += answer;
            after_indefinite = command->indefinite;
        }
    }
    if (message.error) client.status.push_error(message.error->code, message.error->detail);
    return response.empty() ? response : response + '\n';
}

void Instrument::disconnect(std::uint64_t client_id) {
    if (lock_holder == client_id) lock_holder = 0;
}

}  // namespace vlcr::scpi
