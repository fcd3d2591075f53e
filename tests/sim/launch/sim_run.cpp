// Running the launchers in child processes for the simulator's tests.
#include "sim_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vlcr::sim::test {
namespace {

// The pointers lead into argv's own strings, so argv has to outlive the result unchanged. execv
// finds the end by the null pointer.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

int wait_for(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A death by signal maps above 128, as in a shell: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string slurp(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::vector<std::string> Outcome::lines() const {
    std::vector<std::string> out;
    std::istringstream text(this->out);
    for (std::string line; std::getline(text, line);) out.push_back(line);
    return out;
}

Background::Background(const std::vector<std::string>& argv) {
    int in[2], out[2];
    // O_CLOEXEC drops the original pipe ends at execv, while the dup2 copies on 0 and 1 stay open.
    // Without it the child would hold the write end of its own input and never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    auto args = c_argv(argv);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

Background::~Background() {
    // pid_ is positive only until finish() has waited, so a test that stops halfway leaves no
    // program running.
    if (pid_ > 0) kill();
    if (out_ >= 0) ::close(out_);
}

std::string Background::read_line() {
    for (;;) {
        if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            // One read may bring several lines; what follows the newline stays in buffered_ for
            // the next call.
            buffered_.erase(0, newline + 1);
            return line;
        }
        char chunk[256];
        const auto n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return {};
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

int Background::finish() {
    // Closing comes before waiting: a program that reads to the end of its input, as "hold" does,
    // would otherwise never exit.
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    const int status = wait_for(pid_);
    // Once waited for, the number may go to another process, so the destructor must not signal it.
    pid_ = -1;
    return status;
}

int Background::kill() {
    ::kill(pid_, SIGKILL);
    return finish();
}

void SimRun::SetUp() {
    // Nothing of a user's session may reach the tests.
    for (const char* name : {"VLCR_SIM_CONFIG", "VLCR_SIM_FAULTS", "VLCR_TRACE", "VLCR_SIM_STATE_DIR", "LD_PRELOAD"})
        ::unsetenv(name);
    std::string pattern = (std::filesystem::temp_directory_path() / "vlcr-sim-test-XXXXXX").string();
    // mkdtemp writes the real name over the X's in pattern, so state_dir is copied only
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    state_dir = pattern;
}

void SimRun::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(state_dir, ignored);
}

std::vector<std::string> SimRun::sim(std::vector<std::string> args) const {
    std::vector<std::string> argv{VLCR_SIM_EXE, "--state-dir", state_dir, "--config", VLCR_SIM_TEST_CONFIG};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> SimRun::probe(std::vector<std::string> words, std::vector<std::string> options) const {
    options.push_back(VLCR_SIM_PROBE);
    options.insert(options.end(), words.begin(), words.end());
    return sim(options);
}

Outcome SimRun::run(const std::vector<std::string>& argv) {
    // Files rather than pipes, because the parent reads only after the child has ended, and a full
    // pipe would block a child that prints much.
    char out_path[] = "/tmp/vlcr-sim-out-XXXXXX";
    char err_path[] = "/tmp/vlcr-sim-err-XXXXXX";
    const int out = ::mkstemp(out_path);
    const int err = ::mkstemp(err_path);
    auto args = c_argv(argv);
    const int pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        // A descriptor of 0 to 2 is spared, since closing it would close one of the streams just
        // set up.
        for (const int fd : {out, err, null})
            if (fd > 2) ::close(fd);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    Outcome outcome;
    outcome.status = wait_for(pid);
    outcome.out = slurp(out_path);
    outcome.err = slurp(err_path);
    ::unlink(out_path);
    ::unlink(err_path);
    return outcome;
}

std::vector<std::string> SimRun::probe_lines(const Outcome& outcome) {
    // EXPECT records a failure and carries on, so the lines come back even then, and there may be
    // fewer than the test expects.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    return outcome.lines();
}

} // namespace vlcr::sim::test
