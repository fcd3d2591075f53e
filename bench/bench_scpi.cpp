// Round trips to vlcr-scpi over loopback against the floor of any socket instrument: a minimal
// echo server on the same loopback, measured in the same run, interleaved round by round.
// Runs under vlcr-sim (bench/run.sh does):
//   vlcr-sim bench_scpi VLCR_SCPI [--rounds N] [--load-seconds S]
// The server serves SIM0; the library's own reading is taken on SIM1, which the server does
// not hold. Then, under load, 16 clients at once while one waits on slow readings (a 200 ms
// delay fault) on a second server: the p99 of the others' *IDN? round trips.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vlcr.hpp>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_scpi: %s\n", what.c_str());
    std::exit(1);
}

// A child process and the port it printed as "listening on 127.0.0.1:PORT".
struct Child {
    pid_t pid = -1;
    int port = 0;
};

// Starts argv[0] with its stdout on a pipe and blocks until it prints its first line, so on return
// the child has announced its port. argv[0] must be a path, since execv does not search PATH. The
// caller has to end and reap the child.
Child spawn(const std::vector<std::string>& argv, const std::string& faults) {
    int out[2];
    if (pipe(out) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // Set after the fork, so the faults reach this child alone and not the library calls made
        // in the benchmark's own process.
        if (!faults.empty()) setenv("VLCR_SIM_FAULTS", faults.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the parent's copied stdio buffers and exit
        // handlers, and the parent then reads an empty line and dies.
        _exit(127);
    }
    // The parent must drop its copy of the write end. Otherwise a child that exits without
    // printing would never give end of file, and the read below would hang.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (!line.starts_with("listening on ") || colon == std::string::npos) die("no port from " + argv[0] + ": " + line);
    return {pid, std::atoi(line.c_str() + colon + 1)};
}

// Accepts only a normal exit with status 0. A child killed by the SIGTERM itself counts as a
// failure, so the server has to catch the signal and exit on its own.
void stop(const Child& child) {
    kill(child.pid, SIGTERM);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a server did not stop cleanly");
}

// The floor: echoes what it reads, with no parsing at all.
[[noreturn]] void echo_server() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back for
    // the line that spawn waits for.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        _exit(1);
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    // stdout is a pipe here and therefore fully buffered. Without the flush the line would stay in
    // this process while the parent waits for it.
    std::fflush(stdout);
    // Serves one client only and exits when that client closes its connection.
    const int client = accept(listener, nullptr, nullptr);
    const int one = 1;
    // Turns off Nagle's algorithm so that a small reply is not held back waiting for an
    // acknowledgement. Connection does the same on its side, which keeps such delays out of the
    // measured times.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = read(client, buffer.data(), buffer.size());
        if (n <= 0) _exit(0);
        if (write(client, buffer.data(), static_cast<std::size_t>(n)) != n) _exit(1);
    }
}

// One blocking client socket. It owns the descriptor and closes it in the destructor, hence no
// copying. Each thread uses a Connection of its own, as pending_ has no lock.
class Connection {
public:
    explicit Connection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("connect");
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() { close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends a line and reads one back; returns the line.
    std::string ask(const std::string& message) {
        // The newline is added here, so the message must come without one. It must also be a
        // message that gets an answer, or the loop below waits forever.
        const std::string line = message + "\n";
        if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) die("write");
        std::string answer;
        // TCP keeps no line boundaries: an answer may arrive in pieces, or with bytes of the next
        // one behind it. Whatever follows the newline stays in pending_ for the next call.
        for (;;) {
            const auto newline = pending_.find('\n');
            if (newline != std::string::npos) {
                answer = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return answer;
            }
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) die("connection closed");
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string pending_;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

template <typename F>
double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return micros(Clock::now() - start);
}

struct Stats {
    double median, p99;
};
// Takes a copy, because it sorts. It needs at least one value. With 3000 values the median is the
// element at index 1500 and the p99 the one at index 2970; no interpolation is done.
Stats stats(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))]; };
    return {at(0.5), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmark starts itself again with --echo to get the floor server as a separate process,
    // like the server it is compared with.
    if (argc == 2 && std::strcmp(argv[1], "--echo") == 0) echo_server();
    if (argc < 2) die("usage: vlcr-sim bench_scpi VLCR_SCPI [--rounds N] [--load-seconds S]");
    const std::string server_program = argv[1];
    int rounds = 3000;
    double load_seconds = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
        // At least 10 rounds, so the lists given to stats() are never empty.
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(10, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--load-seconds") == 0) load_seconds = std::atof(argv[i + 1]);
        else die(std::string("unknown option ") + argv[i]);
    }

    // ---- Round trips, interleaved: every round takes each measure once, in turn.
    const Child echo = spawn({"/proc/self/exe", "--echo"}, "");
    const Child server = spawn({server_program, "--device", "SIM0", "--listen", "127.0.0.1:0"}, "");
    std::vector<double> echo_rt, idn_rt, fetch_rt, read_rt, library_call, echo_plus_library;
    {
        // This block closes both connections before the servers are stopped, and ends
        // library_board's life before the second server is started on SIM1.
        Connection to_echo(echo.port), to_server(server.port);
        vlcr::Device library_board("SIM1");
        const vlcr::Channel channel = library_board.channel(0);
        if (to_server.ask("READ?").empty()) die("no reading");  // for FETC? to answer
        // Each round takes every measure once, in an order shuffled round by round, so that
        // no measure always follows an idle gap or a busy one.
        std::mt19937 order_random(1);
        // The fixed seed gives the same sequence of orders on every run.
        std::array<int, 5> order = {0, 1, 2, 3, 4};
        for (int round = 0; round < rounds; ++round) {
            std::shuffle(order.begin(), order.end(), order_random);
            // Kept until the round ends, because the floor for READ? is the sum of both times from
            // the same round. With e = 20 and l = 5 the floor is 25, so a READ? of 30 would be 1.2
            // times it.
            double e = 0, l = 0;
            for (int measure : order) {
                switch (measure) {
                case 0: e = timed([&] { to_echo.ask("*IDN?"); }); break;
                case 1: idn_rt.push_back(timed([&] { to_server.ask("*IDN?"); })); break;
                case 2: fetch_rt.push_back(timed([&] { to_server.ask("FETC?"); })); break;
                case 3: l = timed([&] { channel.measure(); }); break;
                case 4: read_rt.push_back(timed([&] { to_server.ask("READ?"); })); break;
                }
            }
            echo_rt.push_back(e);
            library_call.push_back(l);
            echo_plus_library.push_back(e + l);
        }
        // An error queued by any request would mean that some of the timings are of refusals, so
        // the run is dropped.
        if (to_server.ask("SYST:ERR?") != "0,\"No error\"") die("the server reported an error");
    }
    stop(server);
    // Not stop(): the echo server has no SIGTERM handler and may be killed by the signal or
    // already gone after its client closed. Its status is ignored, but it is still reaped.
    kill(echo.pid, SIGTERM);
    waitpid(echo.pid, nullptr, 0);

    // ---- Under load: one client's readings take 200 ms each; 15 others ask *IDN?.
    const Child loaded = spawn({server_program, "--device", "SIM1", "--listen", "127.0.0.1:0"},
                               "SINGLE_C_MEASURE delay=200");
    // One list per thread, and the outer vector is not resized while they run, so no lock is
    // needed.
    std::vector<std::vector<double>> others(15);
    std::atomic<bool> done{false};
    // Written by the slow thread alone and read only after its join, so it need not be atomic.
    int slow_readings = 0;
    {
        std::thread slow([&] {
            Connection c(loaded.port);
            while (!done.load()) {
                c.ask("READ?");
                ++slow_readings;
            }
        });
        std::vector<std::thread> threads;
        const auto until = Clock::now() + std::chrono::duration<double>(load_seconds);
        for (auto& samples : others)
            threads.emplace_back([&samples, &loaded, until] {
                Connection c(loaded.port);
                while (Clock::now() < until) samples.push_back(timed([&] { c.ask("*IDN?"); }));
            });
        for (auto& t : threads) t.join();
        // Set only after the 15 clients have finished, so slow readings go on during all of their
        // samples. The slow thread then completes its current reading before it ends.
        done = true;
        slow.join();
    }
    stop(loaded);
    std::vector<double> loaded_idn;
    for (const auto& samples : others) loaded_idn.insert(loaded_idn.end(), samples.begin(), samples.end());

    const Stats echo_s = stats(echo_rt), idn_s = stats(idn_rt), fetch_s = stats(fetch_rt), read_s = stats(read_rt),
                lib_s = stats(library_call), floor_s = stats(echo_plus_library), load_s = stats(loaded_idn);
    // The targets are only printed. A missed one does not change the exit status.
    std::printf("| round trip over loopback (%d interleaved rounds) | median | p99 | median ratio | target |\n", rounds);
    std::printf("|---|---|---|---|---|\n");
    std::printf("| echo server (the floor) | %.1f us | %.1f us | | |\n", echo_s.median, echo_s.p99);
    std::printf("| `*IDN?` | %.1f us | %.1f us | %.2f x echo | <= 1.3 |\n", idn_s.median, idn_s.p99, idn_s.median / echo_s.median);
    std::printf("| `FETC?` | %.1f us | %.1f us | %.2f x echo | <= 1.3 |\n", fetch_s.median, fetch_s.p99, fetch_s.median / echo_s.median);
    std::printf("| library `LcrSingleCMeasure` in-process | %.1f us | %.1f us | | |\n", lib_s.median, lib_s.p99);
    std::printf("| `READ?` | %.1f us | %.1f us | %.2f x (echo + library) | <= 1.3 |\n", read_s.median, read_s.p99,
                read_s.median / floor_s.median);
    std::printf("| `*IDN?` of 15 clients while a 16th waits on 200 ms readings (%zu round trips, %d slow readings) "
                "| %.1f us | %.1f us | | p99 < 10 ms |\n",
                loaded_idn.size(), slow_readings, load_s.median, load_s.p99);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
