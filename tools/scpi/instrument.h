// The board as an instrument: the state every client shares (the open device, its identity,
// the lock, how often its settings changed) and each client's own view of it (channel, trigger,
// readings, status). Runs parsed messages through the command table; knows nothing of sockets.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vlcr.hpp>
#include <vlcr_board.hpp>

#include "header.h"
#include "message.h"
#include "status.h"

namespace vlcr::scpi {

struct Reading {
    Measurement value;
    std::uint64_t generation;  // the board's settings generation when it was taken
};

enum class TriggerSource { Internal, Bus, Hold };

// One connection's instrument: what SCPI keeps per session.
struct Client {
    std::uint64_t id = 0;  // unique for the server's run, never 0
    Status status;
    std::uint16_t channel = 0;
    TriggerSource trigger = TriggerSource::Internal;
    bool armed = false;
    std::map<std::uint16_t, Reading> readings;  // the last one per channel
};

class Instrument;

// What a command's handler sees.
struct Context {
    Instrument& instrument;
    Client& client;
    const ProgramUnit& unit;
    std::string& response;  // a query appends its answer
};

using Handler = void (*)(Context&);

// Where a command runs. Client commands touch only the client's own state and what never
// changes while the server runs, so they answer at once, even while the board is busy; Board
// commands wait their turn for the board and are refused to others while one client holds the
// lock; Lock commands wait their turn too but are never refused.
enum class Access { Client, Board, Lock };

// One row of the command table.
struct Command {
    std::string_view header;        // e.g. "[:SOURce]:FREQuency[:CW]"
    Handler set = nullptr;          // the command form, if there is one
    Handler query = nullptr;        // the query form, if there is one
    Access access = Access::Client;
    // The answer is arbitrary ASCII (*IDN?), which only the line's end terminates: no query may
    // follow it in the same message (-440).
    bool indefinite = false;
};

std::span<const Command> common_commands();
std::span<const Command> board_commands();

struct InstrumentOptions {
    bool allow_register_writes = false;
};

class Instrument {
public:
    // `description`: what the board's kind means in hertz, volts and seconds, when a board
    // description gives it; without one only the library's own meanings are served.
    Instrument(Device& device, std::string kind, std::optional<board::Description> description,
               InstrumentOptions options);

    // True when some unit of the message needs the board (and must wait its turn for it).
    bool needs_board(const Message& message) const;
    // Runs the message's units in order for the client and returns the response line with its
    // newline, or "" when no query answered. Errors go to the client's queue.
    std::string execute(Client& client, const Message& message);
    // The client is gone: its lock, if it held one, is released.
    void disconnect(std::uint64_t client_id);

    // ---- For the commands
    Device& device() { return device_; }
    const std::string& identity() const { return identity_; }
    const std::string& kind() const { return kind_; }
    const board::Description* description() const { return description_ ? &*description_ : nullptr; }
    std::uint16_t channel_count() const { return channel_count_; }
    const InstrumentOptions& options() const { return options_; }
    // Every setting and reset counts up; a reading taken at an older count is stale.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    void settings_changed() { generation_.fetch_add(1, std::memory_order_acq_rel); }
    // The lock: 0 when nobody holds it. Read and written only by messages that touch the board,
    // which run one at a time.
    std::uint64_t lock_holder = 0;

private:
    struct Row {
        HeaderPattern pattern;
        const Command* command;
    };
    const Command* find(const ProgramUnit& unit) const;

    Device& device_;
    InstrumentOptions options_;
    std::string kind_;
    std::optional<board::Description> description_;
    std::string identity_;
    std::uint16_t channel_count_ = 0;
    std::atomic<std::uint64_t> generation_{1};
    std::vector<Row> rows_;
};

}  // namespace vlcr::scpi
