// Locating the shipped files and starting the program under the preloads.
#include "launch.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifndef VLCR_SIM_BUILD_STANDIN_DIR
#error "VLCR_SIM_BUILD_STANDIN_DIR: the stand-in's build directory, relative to this program's"
#endif
#ifndef VLCR_SIM_INSTALL_LIB_DIR
#error "VLCR_SIM_INSTALL_LIB_DIR: the installed library directory, relative to the installed program's"
#endif
#ifndef VLCR_SIM_INSTALL_DATA_DIR
#error "VLCR_SIM_INSTALL_DATA_DIR: the installed data directory, relative to the installed program's"
#endif

namespace vlcr::sim {
namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// readlink writes no terminating NUL, so the string is built from the length n. The kernel's link
// names the real executable, so starting the tool through a symlink still gives the directory of
// the actual file.
std::string executable_dir() {
    char path[PATH_MAX];
    const auto n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

[[noreturn]] void fail(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    std::exit(2);
}

} // namespace

// i_ starts at 0, so the first call looks at argv[1]. Once this has returned false, i_ marks
// PROGRAM (or argc) and another call would move past it. A lone "-" counts as an option, while an
// empty word ends them.
bool OptionReader::next() {
    if (++i_ >= argc_) return false;
    arg_ = argv_[i_];
    if (arg_ == "--") {
        ++i_;
        return false;
    }
    return !arg_.empty() && arg_.front() == '-';
}

// The separate form takes the next word whatever it is: in "-c --check" the value is "--check".
// The attached form works with `name` only: for "--config=a.conf" name.size() is 8, position 8
// holds "=" and the value starts at 9. "--config=" gives an empty value and still returns true.
bool OptionReader::value(std::string_view shorthand, std::string_view name, std::string& value) {
    if (arg_ == shorthand || arg_ == name) {
        if (i_ + 1 >= argc_) fail(tool_, std::string(arg_) + " needs a value");
        value = argv_[++i_];
        return true;
    }
    if (arg_.starts_with(name) && arg_.size() > name.size() && arg_[name.size()] == '=') {
        value = arg_.substr(name.size() + 1);
        return true;
    }
    return false;
}

void OptionReader::unknown() const {
    fail(tool_, "unknown option " + std::string(arg_) + " (see " + tool_ + " --help)");
}

void print_version(const char* tool) {
    std::printf("%s %s (libvlcr %s)\n", tool, VLCR_VERSION, VLCR_VERSION);
    // Flushing here, rather than leaving it to exit, lets a full disk show up as status 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: write error: %s\n", tool, std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

std::string prepare_trace(const char* tool, const std::string& destination, bool fresh) {
    if (destination.empty() || destination == "-" || destination == "stderr") return destination;
    const std::string path = absolute_path(destination);
    // Opened and closed at once: this shows early that the file can be written, and a fresh trace
    // is emptied a single time, before the program starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0644);
    if (fd < 0) fail(tool, "cannot write the trace " + path + ": " + std::strerror(errno));
    ::close(fd);
    return path;
}

Installation find_installation() {
    const std::string dir = executable_dir();
    Installation found;
    // This one library beside the executable decides the layout for the whole set of paths.
    if (exists(dir + "/libvlcr-sim.so")) { // the build tree
        found.standin_library = dir + "/" VLCR_SIM_BUILD_STANDIN_DIR "/libvlcr-standin.so";
        found.sim_library = dir + "/libvlcr-sim.so";
        found.trace_library = dir + "/libvlcr-trace.so";
        found.replay_library = dir + "/libvlcr-replay.so";
        found.default_config = dir + "/default.conf";
    } else {
        const std::string lib = dir + "/" VLCR_SIM_INSTALL_LIB_DIR;
        found.standin_library = lib + "/libvlcr-standin.so";
        found.sim_library = lib + "/libvlcr-sim.so";
        found.trace_library = lib + "/libvlcr-trace.so";
        found.replay_library = lib + "/libvlcr-replay.so";
        found.default_config = dir + "/" VLCR_SIM_INSTALL_DATA_DIR "/default.conf";
    }
    // realpath fails for a file that does not exist, and the path then stays as it was built, so a
    // missing file is not reported here.
    for (auto* path : {&found.standin_library, &found.sim_library, &found.trace_library, &found.replay_library,
                       &found.default_config})
        if (char* real = ::realpath(path->c_str(), nullptr)) {
            *path = real;
            std::free(real);
        }
    return found;
}

std::string sibling_program(const std::string& name) { return executable_dir() + "/" + name; }

// Joins text only: ".." and symlinks stay in the result, and the file need not exist. An empty
// path stays empty, and the path comes back relative if the working directory cannot be read.
std::string absolute_path(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

void put_in_front_of_preload(const std::vector<std::string>& libraries) {
#if defined(__SANITIZE_ADDRESS__)
    // In a sanitizer build the preloads come ahead of the runtime that the
    // program links, which AddressSanitizer would refuse at start.
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (asan.empty() ? asan : asan + ":").append("verify_asan_link_order=0").c_str(), 1);
#endif
    std::string value;
    for (const auto& library : libraries) value += (value.empty() ? "" : " ") + library;
    if (const char* before = std::getenv("LD_PRELOAD"); before != nullptr && *before != '\0')
        value += std::string(" ") + before;
    ::setenv("LD_PRELOAD", value.c_str(), 1);
}

bool preloaded(const std::string& file_name) {
    const char* list = std::getenv("LD_PRELOAD");
    if (list == nullptr) return false;
    std::string_view rest = list;
    while (!rest.empty()) {
        // The loader takes blanks and colons as separators.
        const auto end = std::min(rest.find_first_of(" :"), rest.size());
        const auto entry = rest.substr(0, end);
        // The last path component must match whole: "/l/libvlcr-sim.so" counts for
        // "libvlcr-sim.so", but "/l/my-libvlcr-sim.so" does not.
        if (entry == file_name || entry.ends_with("/" + file_name)) return true;
        // The last entry has no separator after it, so end + 1 is capped at what is left.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

int run_program(const char* tool, char** argv) {
    if (!loader_finds_libvlcr(tool, argv[0])) return 127;
    ::execvp(argv[0], argv);
    // Saved first, because fprintf may change errno before the status is chosen from it.
    const int error = errno;
    std::fprintf(stderr, "%s: cannot run %s: %s\n", tool, argv[0], std::strerror(error));
    return error == ENOENT ? 127 : 126;
}

namespace {
// Read inside a signal handler, hence the type. 0 stands for no child, and the handler must not
// pass it on: kill with pid 0 signals the caller's whole process group.
volatile sig_atomic_t child_pid = 0;
void pass_on(int signal) {
    if (child_pid > 0) ::kill(child_pid, signal);
}
} // namespace

int run_as_child(const char* tool, char** argv) {
    struct sigaction ignore {}, forward {}, old_int {}, old_quit {}, old_term {}, old_hup {};
    ignore.sa_handler = SIG_IGN;
    forward.sa_handler = pass_on;
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    // Taken before the fork so that the child can compare it with getppid: if the launcher died
    // before prctl took effect, no death signal would come, and the child ends itself instead.
    const pid_t launcher = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
        // As if the launcher had handed over to the program: killing it ends the program.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != launcher) ::_exit(126);
        ::_exit(run_program(tool, argv));
    }
    if (child < 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", tool, argv[0], std::strerror(errno));
        return 126;
    }
    // Set before the forwarding handlers are installed, so that they find a real pid from the
    // first signal on.
    child_pid = child;
    ::sigaction(SIGTERM, &forward, &old_term);
    ::sigaction(SIGHUP, &forward, &old_hup);
    int status = 0;
    pid_t waited;
    // The handlers are installed without SA_RESTART, so a forwarded signal interrupts the wait
    // with EINTR; the loop then resumes waiting for the same child.
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    ::sigaction(SIGTERM, &old_term, nullptr);
    ::sigaction(SIGHUP, &old_hup, nullptr);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    child_pid = 0;
    if (waited < 0) return 127;
    // An exit with 3 gives 3; a child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace vlcr::sim
