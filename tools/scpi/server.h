// The network side of vlcr-scpi: listening sockets, one session per client with its bounds
// (message length, unread output, idle time), the address allow-list and the client limit.
// Messages that touch the board run one at a time under the board's mutex: on the network
// thread that read them when the board is free (no hand-over to pay), else queued for the
// board's worker thread. So at most one network thread is ever held by the board, and with
// two of them a slow reading holds up no other client's connection or queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "instrument.h"

namespace vlcr::scpi {

// An address range of --allow: an address with a prefix length.
struct Network {
    asio::ip::address address;
    unsigned prefix = 0;
    bool contains(const asio::ip::address& peer) const;
};

// "127.0.0.1/32", "10.0.0.0/8", "::1/128" or a bare address (one host). nullopt if unreadable.
std::optional<Network> parse_network(std::string_view text);
// "ADDR:PORT", with an IPv6 address in brackets ("[::1]:5025").
std::optional<asio::ip::tcp::endpoint> parse_endpoint(std::string_view text);

struct ServerOptions {
    std::vector<asio::ip::tcp::endpoint> listen;
    std::vector<Network> allow;                 // empty: every peer
    std::size_t max_clients = 32;
    std::chrono::milliseconds idle_timeout{0};  // 0: never
    std::size_t max_message = 64 * 1024;        // longer ones are -223 and skipped
    std::size_t max_output = 1024 * 1024;       // unread output beyond this drops the client
};

class Session;

class Server {
public:
    // Binds every listening address (throws asio::system_error when one cannot be bound).
    // `io` is to be run by at least two threads.
    Server(asio::io_context& io, Instrument& instrument, ServerOptions options);
    ~Server();

    std::vector<asio::ip::tcp::endpoint> local_endpoints() const;
    void start();
    // Stops listening, closes every client, and lets the message that is running on the
    // board finish (none queued after it starts); io's threads then run out of work.
    void stop();

private:
    friend class Session;
    void accept(asio::ip::tcp::acceptor& acceptor);
    bool allowed(const asio::ip::address& peer) const;
    // Runs `job` on the board's worker under the board's mutex, in the order given.
    void on_board(std::function<void()> job);

    void stop_here();

    asio::io_context& io_;
    // The acceptors and stopping, on one strand, so that a stop never meets an accept.
    asio::strand<asio::io_context::executor_type> strand_;
    Instrument& instrument_;
    ServerOptions options_;
    std::list<asio::ip::tcp::acceptor> acceptors_;
    std::mutex sessions_mutex_;
    std::list<std::weak_ptr<Session>> sessions_;
    std::atomic<std::size_t> active_{0};
    std::atomic<std::uint64_t> next_client_{1};

    // Held while a message that touches the board runs, wherever it runs.
    std::mutex board_mutex_;

    asio::io_context board_io_;
    asio::executor_work_guard<asio::io_context::executor_type> board_work_;
    std::thread board_thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace vlcr::scpi
