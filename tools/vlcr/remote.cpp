// A vlcr-scpi server as the tool's board: one connection, the settings on the VLCR node, and
// each command followed by the server's error queue.
#include "remote.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "values.h"

namespace vlcr::tool {
namespace {

// Empty until set_connect_address is called. Kept inside a function so that it is constructed on
// first use, whatever the order in which other static objects are initialised.
std::optional<std::string>& address_given() {
    static std::optional<std::string> address;
    return address;
}

// The server's header for each setting of the table, by the setting's name; speed and
// average share one header as they share one library call.
struct RemoteSetting {
    std::string_view setting;
    std::string_view header;
};
// header() joins this table to settings() by name, so each name has to be spelled as it is there.
// A setting without a row here makes header() throw.
constexpr RemoteSetting remote_settings[] = {
    {.setting = "frequency", .header = ":VLCR:FREQ:SEL"},  {.setting = "level", .header = ":VLCR:LEV"},
    {.setting = "speed", .header = ":VLCR:SPE"},           {.setting = "average", .header = ":VLCR:SPE"},
    {.setting = "circuit", .header = ":VLCR:CIRC"},        {.setting = "range", .header = ":VLCR:RANG"},
    {.setting = "start-delay", .header = ":VLCR:DEL:STAR"}, {.setting = "output-delay", .header = ":VLCR:DEL:OUTP"},
    {.setting = "trigger-sync", .header = ":VLCR:TRIG:SYNC"}, {.setting = "contact-check", .header = ":VLCR:CONT"},
};

// A value as the server wrote it: the selectors and counts as whole numbers, the delays as
// single-precision numbers; each reader takes the field it knows.
SettingValue value_of(std::string_view text) {
    // The text is tried both ways, since its kind is not known here: "12" gives number 12 and time
    // 12. A parser that refuses the text leaves 0 in its field.
    SettingValue value;
    value.number = static_cast<std::uint32_t>(parse_unsigned(text, UINT32_MAX).value_or(0));
    value.time = parse_float(text).value_or(0);
    return value;
}

// The parts are views into `text`, so the string behind it has to outlive them. There is always at
// least one part: an empty text gives one empty part, and "a," gives "a" and an empty one.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        const auto comma = text.find(',');
        out.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

std::int64_t error_code(std::string_view entry) {
    // A library code in parentheses at the end of the entry is preferred to the entry's own
    // number, being the more exact of the two. For "x (-5)" with its quotes, size is 8 and open is
    // 3, so 8 - 3 - 3 = 2 characters are taken: -5.
    if (entry.ends_with(")\"")) {
        const auto open = entry.rfind('(');
        if (open != std::string_view::npos)
            if (const auto code = parse_code(entry.substr(open + 1, entry.size() - open - 3))) return *code;
    }
    // The entry's number, "-221" of "-221,\"...\"", wherever the entry begins in the text.
    for (auto minus = entry.find('-'); minus != std::string_view::npos; minus = entry.find('-', minus + 1)) {
        // The text may begin with words of context that hold a '-' of their own. If what lies
        // between it and the next comma is not a code, the search moves on to the next '-'.
        const auto comma = entry.find(',', minus);
        // With no comma after this '-' there is none after a later one either.
        if (comma == std::string_view::npos) break;
        if (const auto code = parse_code(entry.substr(minus, comma - minus))) return *code;
    }
    // Not 0, which would read as success: a failure without a recognisable code must still count
    // as one.
    return -1;
}

// The pointer is to the static address, so the caller does not own it. Null means that no server
// was given.
const std::string* connect_address() { return address_given() ? &*address_given() : nullptr; }
void set_connect_address(std::string address) { address_given() = std::move(address); }

Remote::Remote(const std::string& address) : address_(address) {
    // The last colon separates the port. A host that has colons itself, as an IPv6 address does,
    // is written in brackets, and these are removed: [HOST]:PORT.
    std::string host = address, port;
    if (address.starts_with('[')) {
        const auto close = address.find("]:");
        if (close != std::string::npos) host = address.substr(1, close - 1), port = address.substr(close + 2);
    } else if (const auto colon = address.rfind(':'); colon != std::string::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    // Also catches a bracket without "]:" after it, and an address without a colon, since both
    // leave the port empty.
    if (port.empty() || host.empty()) throw RemoteError(fmt::format("--connect {}: expected HOST:PORT", address));
    addrinfo hints{};
    // Without a socket type, getaddrinfo may list each address once per type. The family is left
    // open, so IPv4 and IPv6 are both tried.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw RemoteError(fmt::format("{}: {}", address, gai_strerror(rc)));
    // Frees the list on each way out, including the throw below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    int error = 0;
    // The addresses are tried in the order given until one connects. A failed socket is closed and
    // fd_ set back to -1, which both lets the loop go on and tells the check after it that nothing
    // is connected.
    for (const addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
        fd_ = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd_ < 0) continue;
        if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0) break;
        // Saved before close(), which may change errno.
        error = errno;
        close(fd_);
        fd_ = -1;
    }
    // The destructor does not run when a constructor throws, but at this point fd_ is -1 and there
    // is no socket left to close.
    if (fd_ < 0) throw RemoteError(fmt::format("{}: cannot connect: {}", address, std::strerror(error)));
    const int one = 1;
    // The messages are short and each waits for its answer, so they should go out at once instead
    // of being held back to be joined with later data. A failure costs only time, so the result is
    // not looked at.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Remote::~Remote() {
    if (fd_ >= 0) close(fd_);
}

void Remote::send(std::string_view message) {
    // The newline ends a message for the server, so callers pass the text without one.
    std::string line(message);
    line += '\n';
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error code; by default it
        // raises SIGPIPE, which ends the process. The call may take only part of the line, so the
        // loop goes on from `sent`.
        const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw RemoteError(fmt::format("{}: sending: {}", address_, std::strerror(errno)));
        sent += static_cast<std::size_t>(n);
    }
}

// One query, one line of answer. The two stay in step only if every message that produces an
// answer goes through here; an answer left unread would be returned to the next query.
std::string Remote::ask(std::string_view query) {
    send(query);
    while (true) {
        // Looked for before receiving, because an earlier recv may have brought this line already.
        // What follows the newline stays in pending_ for the next call.
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 is an orderly close by the server and does not set errno, so the system's text is
        // added only for a negative result.
        if (n <= 0)
            throw RemoteError(fmt::format("{}: the server closed the connection{}", address_,
                                          n < 0 ? std::string(": ") + std::strerror(errno) : std::string()));
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string Remote::take_errors() {
    // The first error is the one that stopped the command; the rest are emptied with it.
    std::string first;
    // "0," begins the entry that stands for an empty queue. The bound ends the loop for a server
    // that goes on reporting errors, at the price of leaving the rest in its queue.
    for (int i = 0; i < 64; ++i) {
        const std::string entry = ask("SYST:ERR?");
        if (entry.starts_with("0,")) break;
        if (first.empty()) first = entry;
    }
    return first;
}

void Remote::check(std::string_view context) {
    if (const std::string first = take_errors(); !first.empty())
        throw RemoteError(fmt::format("{}: {}", context, first));
}

std::uint16_t Remote::channel_count() {
    // Asked once per connection and then remembered, since every access to a channel checks its
    // number first.
    if (channels_) return *channels_;
    const std::string answer = ask(":VLCR:CHAN:COUN?");
    const auto count = parse_unsigned(answer, UINT16_MAX);
    if (!count) throw RemoteError(fmt::format("{}: VLCR:CHAN:COUN? answered '{}'", address_, answer));
    channels_ = static_cast<std::uint16_t>(*count);
    return *channels_;
}

void Remote::check_channel(std::uint16_t channel) {
    // With a count of 2 the text is "channels 0 to 1". With 0 every channel is refused, and the
    // separate wording avoids a range that ends at -1.
    if (const auto count = channel_count(); channel >= count)
        throw RemoteError(fmt::format("channel {}: the board of {} has {}", channel, address_,
                                      count == 0 ? "no channels" : fmt::format("channels 0 to {}", count - 1)));
}

// A refusal by the server is returned as a code with `enable` untouched, in the manner of a
// library call, so that this can serve as a CorrectionRead. A channel out of range or a lost
// connection throws instead.
std::int64_t Remote::correction_enabled(std::uint16_t channel, std::uint16_t type, std::uint16_t& enable) {
    check_channel(channel);
    // "ENABLE;1", or "1" alone when the server refused the query.
    const std::string answer = ask(fmt::format(":INST {};:VLCR:CORR:STAT? {};*OPC?", channel, type));
    if (answer.find(';') == std::string::npos) {
        const std::string entry = take_errors();
        // The query gave no value, so the result is not 0 even if the server's queue names no
        // error.
        return entry.empty() ? -1 : error_code(entry);
    }
    enable = static_cast<std::uint16_t>(parse_unsigned(answer.substr(0, answer.find(';')), UINT16_MAX).value_or(0));
    return 0;
}

// The answer to *IDN? is maker, model, serial number and firmware, separated by commas; the second
// is taken. `identity` has to be a variable because `parts` only points into it.
std::string Remote::kind() {
    const std::string identity = ask("*IDN?");
    const auto parts = fields(identity);
    return parts.size() >= 2 ? std::string(parts[1]) : std::string();
}

// Goes from the call to a setting's name and from there to the header. Speed and average have the
// same call, so the first of them settles it, and both lead to the same header.
std::string Remote::header(const SettingCall* call) const {
    for (const auto& setting : settings())
        if (setting.call == call)
            for (const auto& remote : remote_settings)
                if (remote.setting == setting.name) return std::string(remote.header);
    throw RemoteError(fmt::format("{}: no server header for this setting", address_));
}

void Remote::get(const SettingCall* call, std::uint16_t channel, CallValues& values) {
    check_channel(channel);
    const std::string what = header(call);
    // A refused query answers nothing, so *OPC? closes every message: "VALUE;1", or "1" alone.
    const std::string answer = ask(fmt::format(":INST {};{}?;*OPC?", channel, what));
    const auto semicolon = answer.rfind(';');
    if (semicolon == std::string::npos) {
        // Throws with the server's own error if it queued one. The throw after it is for a server
        // that gave neither a value nor an error.
        check(fmt::format("reading {} of channel {}", what, channel));
        throw RemoteError(fmt::format("{}: {}? answered nothing", address_, what));
    }
    const auto parts = fields(std::string_view(answer).substr(0, semicolon));
    // The values go into the slots in the order of the call's arguments: "2,8" fills slot 0 with 2
    // and slot 1 with 8. Slots the answer does not reach keep what the caller put there.
    for (std::size_t slot = 0; slot < parts.size() && slot < values.size(); ++slot) values[slot] = value_of(parts[slot]);
}

void Remote::set(const SettingCall* call, std::uint16_t channel, const CallValues& values) {
    check_channel(channel);
    const auto text = [call](const SettingValue& v) {
        // A delay's own call carries .time; every other value is a whole number.
        for (const auto& setting : settings())
            if (setting.call == call && (setting.name == "start-delay" || setting.name == "output-delay"))
                return float_text(v.time);
        return std::to_string(v.number);
    };
    std::string message = fmt::format(":INST {};{} {}", channel, header(call), text(values[0]));
    // A call with two values sends both, as in ":INST 0;:VLCR:SPE 2,8", so a caller that means to
    // change one has to fill in the other as well.
    if (call->value_count == 2) message += "," + text(values[1]);
    send(message);
    // A set command has no answer, so the error queue is asked to learn whether it was accepted.
    // The context leaves out the :INST part and names the channel in words: ":VLCR:SPE 2,8 on
    // channel 0".
    check(fmt::format("{} on channel {}", message.substr(message.find(';') + 1), channel));
}

std::vector<SettingRead> Remote::read_settings(std::uint16_t channel) {
    std::vector<SettingRead> reads;
    // Settings with the same call that stand next to each other in the table are served by one
    // query: values, code and message are kept for the second one, which only picks another slot.
    const SettingCall* last = nullptr;
    CallValues values{};
    std::int64_t code = 0;
    std::string message;
    for (const auto& setting : settings()) {
        if (setting.call != last) {
            last = setting.call;
            // Cleared so that a failed query leaves zeros, not the values of the setting before
            // it.
            values = {};
            try {
                get(setting.call, channel, values);
                code = 0;
                message.clear();
            } catch (const RemoteError& e) {
                fmt::print(stderr, "vlcr: {}\n", e.what());
                message = e.what();
                // A failure is recorded with its setting and the loop goes on, so the result has a
                // row for every setting. The code is picked out of the full message, context
                // included.
                code = error_code(message);
            }
        }
        reads.push_back({&setting, code, values[static_cast<std::size_t>(setting.slot)], message});
    }
    return reads;
}

Reading Remote::read(std::uint16_t channel) {
    check_channel(channel);
    Reading reading;
    reading.channel = channel;
    // "SELECTOR;C,D,STATUS;1", or "SELECTOR;1" when the reading failed.
    const std::string answer = ask(fmt::format(":INST {};:VLCR:FREQ:SEL?;:READ?;*OPC?", channel));
    // Taken as soon as the answer is in, before any further query for errors.
    reading.time = std::chrono::system_clock::now();
    std::vector<std::string_view> units;
    for (std::string_view rest = answer;;) {
        const auto semicolon = rest.find(';');
        units.push_back(rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    // "7;1.5e-9,0.01,0;1" has three units and "7;1" has two; in both the first is the selector. A
    // lone "1" is just the answer to *OPC?, so the selector stays unset.
    if (units.size() >= 2) reading.frequency_selector = static_cast<std::uint16_t>(value_of(units[0]).number);
    const auto values = units.size() == 3 ? fields(units[1]) : std::vector<std::string_view>();
    // Covers a refused reading as well as an answer with the wrong number of values. The error
    // queue is emptied here, so that an old entry is not blamed on the next command.
    if (values.size() != 3) {
        reading.error_message = take_errors();
        if (reading.error_message.empty()) reading.error_message = fmt::format("READ? answered '{}'", answer);
        // The code is read from the text just stored, and is -1 when that text holds none.
        reading.error_code = error_code(reading.error_message);
        return reading;
    }
    reading.capacitance_f = value_of(values[0]).time;
    reading.loss = value_of(values[1]).time;
    // Parsed as a signed number, unlike the selectors, because the status field is signed.
    reading.status = static_cast<std::int32_t>(parse_code(values[2]).value_or(0));
    return reading;
}

}  // namespace vlcr::tool
