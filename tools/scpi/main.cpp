// vlcr-scpi: one board as a SCPI instrument on a TCP socket, for as long as it runs.
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <asio.hpp>
#include <vlcr.hpp>

#include "board_path.h"
#include "instrument.h"
#include "server.h"

namespace {

// An IPv6 address gets square brackets so that its colons stay apart from the port's: ::1 with
// port 5025 becomes [::1]:5025, a form that parse_endpoint reads back.
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
}

// Returns the process status: 0 after an orderly stop, 2 for a bad --listen or --allow, 1 when the
// device, the sockets or stdout fail, and the option parser's own status when parsing ends the
// run.
int run(int argc, char** argv) {
    CLI::App app{"Serves one board as a SCPI instrument over TCP (raw socket, newline-terminated messages)."};
    app.set_version_flag("--version", "vlcr-scpi " VLCR_SCPI_VERSION);
    std::string device_name;
    std::vector<std::string> listen_texts, allow_texts;
    std::size_t max_clients = 32;
    unsigned idle_seconds = 600;
    bool allow_register_writes = false;
    app.add_option("-d,--device", device_name, "device name (default: the first declared device)");
    app.add_option("-l,--listen", listen_texts, "ADDR:PORT to listen on, repeatable (default 127.0.0.1:5025; port 0: any free port)");
    app.add_option("-a,--allow", allow_texts, "accept only clients in this address range (CIDR), repeatable");
    app.add_option("--max-clients", max_clients, "clients served at once; more are refused (default 32)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{4096}));
    app.add_option("--idle-timeout", idle_seconds, "seconds of silence before a client is dropped; 0: never (default 600)");
    app.add_flag("--allow-register-writes", allow_register_writes, "let clients write board registers (VLCR:REGister)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as well: CLI11 throws them as ParseError, and exit()
        // prints the text and picks the status.
        return app.exit(e);
    }

    vlcr::scpi::ServerOptions options;
    // The default applies only when no --listen was given, so a single --listen replaces the
    // loopback address instead of adding to it.
    if (listen_texts.empty()) listen_texts.push_back("127.0.0.1:5025");
    for (const auto& text : listen_texts) {
        const auto endpoint = vlcr::scpi::parse_endpoint(text);
        if (!endpoint) {
            std::fprintf(stderr, "vlcr-scpi: --listen %s: not ADDR:PORT\n", text.c_str());
            return 2;
        }
        options.listen.push_back(*endpoint);
    }
    for (const auto& text : allow_texts) {
        const auto network = vlcr::scpi::parse_network(text);
        if (!network) {
            std::fprintf(stderr, "vlcr-scpi: --allow %s: not an address range (ADDR/BITS)\n", text.c_str());
            return 2;
        }
        // If this list stays empty the server admits every peer; the first range added turns it
        // into a filter.
        options.allow.push_back(*network);
    }
    options.max_clients = max_clients;
    options.idle_timeout = std::chrono::seconds(idle_seconds);

    std::string kind;
    try {
        const auto entries = vlcr::devices();
        // With no name asked for, the first entry matches and gives its name. A name found nowhere
        // leaves kind empty and goes on to the Device constructor below.
        for (const auto& entry : entries)
            if (device_name.empty() || entry.name == device_name) {
                device_name = entry.name;
                kind = entry.kind;
                break;
            }
        if (device_name.empty()) {
            std::fprintf(stderr, "vlcr-scpi: the configuration declares no device\n");
            return 1;
        }
    } catch (const vlcr::Error& e) {
        std::fprintf(stderr, "vlcr-scpi: %s\n", e.what());
        return 1;
    }

    // Declared ahead of the io context, the instrument and the server, so it is destroyed after
    // them: the instrument keeps a reference to it.
    std::optional<vlcr::Device> device;
    try {
        device.emplace(device_name);
    } catch (const vlcr::Error& e) {
        std::fprintf(stderr, "vlcr-scpi: cannot open %s: %s\n", device_name.c_str(), e.what());
        return 1;
    }

    // With SIGPIPE ignored, writing to a closed pipe returns an error, which the output checks
    // below can report, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context io;
    std::optional<vlcr::scpi::Instrument> instrument;
    std::optional<vlcr::scpi::Server> server;
    try {
        // A kind without a description is served with the library's meanings only; a file
        // that could not be read is said, so that a missing header has its reason.
        auto lookup = vlcr::board::find(kind, vlcr::tool::board_search_path());
        for (const auto& problem : lookup.problems) std::fprintf(stderr, "vlcr-scpi: %s\n", problem.c_str());
        instrument.emplace(*device, kind, std::move(lookup.description),
                           vlcr::scpi::InstrumentOptions{.allow_register_writes = allow_register_writes});
        // The constructor binds and listens on each endpoint and starts the board's thread, but no
        // client is accepted until start().
        server.emplace(io, *instrument, options);
    } catch (const vlcr::Error& e) {
        std::fprintf(stderr, "vlcr-scpi: %s: %s\n", device_name.c_str(), e.what());
        return 1;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "vlcr-scpi: cannot listen: %s\n", e.what());
        return 1;
    }
    // Caught before it says it listens: whoever waits for that line may stop it at once, and
    // a stop that early is still a clean one (the device closed, status 0).
    asio::signal_set signals(io, SIGTERM, SIGINT);
    // The handler runs on a thread inside io.run(), not in signal context, so it may take locks
    // and close sockets.
    signals.async_wait([&](const asio::error_code& ec, int) {
        if (!ec) server->stop();
    });
    // The endpoints are asked from the bound sockets, so a request for port 0 prints the port
    // really assigned.
    for (const auto& endpoint : server->local_endpoints())
        if (std::printf("listening on %s\n", endpoint_text(endpoint).c_str()) < 0) return 1;
    // Stdout to a pipe is normally block-buffered; without the flush, a program waiting for the
    // line would not see it while the server runs.
    if (std::fflush(stdout) != 0) {
        std::perror("vlcr-scpi: stdout");
        return 1;
    }
    server->start();
    // Two network threads: the board holds at most one of them at a time.
    std::thread second([&io] { io.run(); });
    // Both run() calls return once stop() has closed the acceptors and sessions and no handler is
    // left.
    io.run();
    // Joined before the server goes, since a handler still running on the second thread would use
    // it.
    second.join();
    // The destructor joins the board's thread if it still runs, so no job can touch the device
    // when it is closed next.
    server.reset();

    try {
        // Closed by hand rather than left to the destructor, so that a failure is reported and
        // gives status 1.
        device->close();
    } catch (const vlcr::Error& e) {
        std::fprintf(stderr, "vlcr-scpi: closing %s: %s\n", device_name.c_str(), e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vlcr-scpi: %s\n", e.what());
        return 1;
    }
}
