// Listening, sessions and their bounds, and the board's worker.
#include "server.h"

#include <array>
#include <charconv>
#include <deque>
#include <functional>

#include "errors.h"
#include "message.h"

namespace vlcr::scpi {

using asio::ip::tcp;

bool Network::contains(const asio::ip::address& peer_in) const {
    asio::ip::address peer = peer_in;
    if (peer.is_v6() && peer.to_v6().is_v4_mapped())
        peer = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
    if (peer.is_v4() != address.is_v4()) return false;
    auto bytes = [](const asio::ip::address& a) {
        if (a.is_v4()) {
            const auto b = a.to_v4().to_bytes();
            return std::vector<unsigned char>(b.begin(), b.end());
        }
        const auto b = a.to_v6().to_bytes();
        return std::vector<unsigned char>(b.begin(), b.end());
    };
    const auto want = bytes(address), have = bytes(peer);
    for (unsigned bit = 0; bit < prefix; ++bit) {
        const unsigned mask = 0x80u >> (bit % 8);
        if ((want[bit / 8] & mask) != (have[bit / 8] & mask)) return false;
    }
    return true;
}

std::optional<Network> parse_network(std::string_view text) {
    const auto slash = text.find('/');
    asio::error_code ec;
    const auto address = asio::ip::make_address(std::string(text.substr(0, slash)), ec);
    if (ec) return std::nullopt;
    const unsigned bits = address.is_v4() ? 32 : 128;
    unsigned prefix = bits;
    if (slash != std::string_view::npos) {
        const auto digits = text.substr(slash + 1);
        const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || err != std::errc() || end != digits.data() + digits.size() || prefix > bits)
            return std::nullopt;
    }
    return Network{.address = address, .prefix = prefix};
}

std::optional<tcp::endpoint> parse_endpoint(std::string_view text) {
    std::string_view host, port;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned number = 0;
    const auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || err != std::errc() || end != port.data() + port.size() || number > 65535) return std::nullopt;
    asio::error_code ec;
    const auto address = asio::ip::make_address(std::string(host), ec);
    if (ec) return std::nullopt;
    return tcp::endpoint(address, static_cast<unsigned short>(number));
}

// One client: reads messages line by line, runs each in turn (on the board's worker when it
// touches the board), and writes the responses. Nothing is read while a message runs, so
// what a client can make the server hold is one message and its bounded unread output.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server& server, tcp::socket socket, std::uint64_t id)
        : server_(server), socket_(std::move(socket)), idle_(socket_.get_executor()) {
        client_.id = id;
    }

    asio::any_io_executor executor() { return socket_.get_executor(); }

    void start() {
        arm_idle();
        read();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        idle_.cancel();
        --server_.active_;
        // After whatever this client has running on the board, so that its lock outlives
        // no message of its own.
        server_.on_board([&instrument = server_.instrument_, id = client_.id] { instrument.disconnect(id); });
    }

private:
    void arm_idle() {
        const auto timeout = server_.options_.idle_timeout;
        if (timeout.count() == 0 || closed_) return;
        idle_.expires_after(timeout);
        idle_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (ec || self->closed_) return;
            if (self->busy_) return self->arm_idle();  // a long reading is not idleness
            // Re-armed after it fired, by a message that ran here meanwhile: not idle either.
            if (self->idle_.expiry() > std::chrono::steady_clock::now()) return;
            self->close();
        });
    }

    void read() {
        if (closed_ || reading_ || busy_) return;
        reading_ = true;
        socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            self->reading_ = false;
            if (ec || self->closed_) return self->close();
            self->arm_idle();
            self->take(std::string_view(self->chunk_.data(), n));
            self->run_lines();
        });
    }

    // Adds what arrived to the pending input; past the bound without a line end, the message
    // is answered -223 and the rest of it, up to its newline, skipped.
    void take(std::string_view data) {
        for (;;) {
            if (skipping_) {
                const auto end = data.find('\n');
                if (end == std::string_view::npos) return;
                data.remove_prefix(end + 1);
                skipping_ = false;
                continue;
            }
            const auto end = data.find('\n');
            const std::size_t piece = end == std::string_view::npos ? data.size() : end + 1;
            const std::size_t line_length = pending_ + (end == std::string_view::npos ? piece : end);
            if (line_length > server_.options_.max_message) {
                // Drop the over-long line's part already kept: it is the tail of input_.
                input_.resize(input_.size() - pending_);
                pending_ = 0;
                too_long_.push_back(input_.size());
                skipping_ = end == std::string_view::npos;
                data.remove_prefix(piece);
                if (skipping_) return;
                continue;
            }
            input_.append(data.substr(0, piece));
            pending_ = end == std::string_view::npos ? pending_ + piece : 0;
            data.remove_prefix(piece);
            if (data.empty()) return;
        }
    }

    // Runs complete lines until one needs the board; reads on once all have run.
    void run_lines() {
        while (!closed_ && !busy_) {
            // An over-long message is reported where it stood among the others.
            if (!too_long_.empty() && too_long_.front() == consumed_) {
                too_long_.pop_front();
                client_.status.push_error(-223, "a message is longer than " +
                                                    std::to_string(server_.options_.max_message) + " bytes");
                continue;
            }
            const auto end = input_.find('\n', consumed_);
            if (end == std::string::npos) break;
            std::string_view line(input_.data() + consumed_, end - consumed_);
            consumed_ = end + 1;
            Message message = parse_message(line);
            if (server_.instrument_.needs_board(message)) {
                std::unique_lock board(server_.board_mutex_, std::try_to_lock);
                if (board.owns_lock()) {  // the board is free: run it here
                    deliver(server_.instrument_.execute(client_, message));
                    board.unlock();
                    arm_idle();  // silence is counted from the end of a reading
                    continue;
                }
                busy_ = true;
                server_.on_board([self = shared_from_this(), message = std::move(message)] {
                    std::string response = self->server_.instrument_.execute(self->client_, message);
                    asio::post(self->socket_.get_executor(), [self, response = std::move(response)] {
                        self->busy_ = false;
                        self->deliver(response);
                        self->arm_idle();
                        self->run_lines();
                    });
                });
                break;
            }
            deliver(server_.instrument_.execute(client_, message));
        }
        if (busy_ || closed_) return;
        compact();
        read();
    }

    void compact() {
        input_.erase(0, consumed_);
        for (auto& at : too_long_) at -= consumed_;
        consumed_ = 0;
    }

    void deliver(std::string text) {
        if (closed_ || text.empty()) return;
        unread_ += text.size();
        if (unread_ > server_.options_.max_output) return close();  // it stopped reading
        output_.push_back(std::move(text));
        if (output_.size() == 1) write();
    }

    void write() {
        asio::async_write(socket_, asio::buffer(output_.front()),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                              if (ec || self->closed_) return self->close();
                              self->unread_ -= self->output_.front().size();
                              self->output_.pop_front();
                              if (!self->output_.empty()) self->write();
                          });
    }

    Server& server_;
    tcp::socket socket_;
    asio::steady_timer idle_;
    Client client_;
    std::array<char, 4096> chunk_{};
    std::string input_;                // complete lines from consumed_, then a partial one
    std::size_t consumed_ = 0;
    std::size_t pending_ = 0;          // length of the partial line at the end of input_
    std::deque<std::size_t> too_long_; // where in input_ each over-long message stood
    bool skipping_ = false;
    bool reading_ = false;
    bool busy_ = false;
    bool closed_ = false;
    std::deque<std::string> output_;
    std::size_t unread_ = 0;
};

Server::Server(asio::io_context& io, Instrument& instrument, ServerOptions options)
    : io_(io), strand_(asio::make_strand(io)), instrument_(instrument), options_(std::move(options)), board_work_(board_io_.get_executor()) {
    for (const auto& endpoint : options_.listen) {
        auto& acceptor = acceptors_.emplace_back(strand_);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true));
        acceptor.bind(endpoint);
        acceptor.listen();
    }
    board_thread_ = std::thread([this] { board_io_.run(); });
}

Server::~Server() {
    board_work_.reset();
    stopping_ = true;
    if (board_thread_.joinable()) board_thread_.join();
}

std::vector<tcp::endpoint> Server::local_endpoints() const {
    std::vector<tcp::endpoint> endpoints;
    for (const auto& acceptor : acceptors_) endpoints.push_back(acceptor.local_endpoint());
    return endpoints;
}

void Server::start() {
    asio::dispatch(strand_, [this] {
        for (auto& acceptor : acceptors_) accept(acceptor);
    });
}

void Server::accept(tcp::acceptor& acceptor) {
    // Each client's socket, timer and handlers on a strand of its own: its handlers never run
    // at once, while different clients are served on different threads.
    acceptor.async_accept(asio::make_strand(io_), asio::bind_executor(strand_, [this, &acceptor](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping_) return;
        if (ec) {
            // Out of descriptors or memory: try again shortly rather than spin on the error.
            auto pause = std::make_shared<asio::steady_timer>(strand_, std::chrono::milliseconds(100));
            pause->async_wait([this, &acceptor, pause](const asio::error_code& waited) {
                if (!waited && !stopping_) accept(acceptor);
            });
            return;
        }
        {
            asio::error_code peer_error;
            const auto peer = socket.remote_endpoint(peer_error);
            // Refused peers and connections beyond the limit are closed before a byte is read.
            if (!peer_error && allowed(peer.address()) && active_ < options_.max_clients) {
                socket.set_option(tcp::no_delay(true), peer_error);
                ++active_;
                auto session = std::make_shared<Session>(*this, std::move(socket), next_client_++);
                {
                    std::lock_guard lock(sessions_mutex_);
                    std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
                    sessions_.push_back(session);
                }
                asio::dispatch(session->executor(), [session] { session->start(); });
            }
        }
        accept(acceptor);
    }));
}

bool Server::allowed(const asio::ip::address& peer) const {
    if (options_.allow.empty()) return true;
    for (const auto& network : options_.allow)
        if (network.contains(peer)) return true;
    return false;
}

void Server::on_board(std::function<void()> job) {
    asio::post(board_io_, [this, job = std::move(job)] {
        if (stopping_) return;
        std::lock_guard board(board_mutex_);
        job();
    });
}

void Server::stop() {
    asio::dispatch(strand_, [this] { stop_here(); });
}

void Server::stop_here() {
    stopping_ = true;
    for (auto& acceptor : acceptors_) {
        asio::error_code ignored;
        acceptor.close(ignored);
    }
    {
        std::lock_guard lock(sessions_mutex_);
        for (auto& weak : sessions_)
            if (auto session = weak.lock()) asio::dispatch(session->executor(), [session] { session->close(); });
        sessions_.clear();
    }
    board_work_.reset();
    if (board_thread_.joinable()) board_thread_.join();
}

}  // namespace vlcr::scpi
