// Whether the system's loader finds libvlcr for the program about to run,
// asked of the loader itself before the program starts, so that a launcher
// can say why the program would not start and how to fix it.
#include "launch.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vlcr::sim {
namespace {

constexpr const char* library = "libvlcr.so.1.0";

// The file execvp would run for `name`: as given when it holds a slash,
// else the first executable of that name in PATH.
std::string resolve(const char* name) {
    if (std::strchr(name, '/') != nullptr) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t begin = 0; begin <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
        const std::string dir = end > begin ? dirs.substr(begin, end - begin) : ".";
        const std::string file = dir + "/" + name;
        if (::access(file.c_str(), X_OK) == 0) return file;
        begin = end + 1;
    }
    return {};
}

// The program's loader (its PT_INTERP) when it is a dynamically linked ELF
// file of this machine's class; empty for a script or a static program,
// which the check leaves alone.
std::string interpreter(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string found;
    Elf64_Ehdr header;
    if (::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr segment;
            const off_t at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
            if (::pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) break;
            if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > 4096) continue;
            std::string path(segment.p_filesz, '\0');
            if (::pread(fd, path.data(), path.size(), static_cast<off_t>(segment.p_offset)) ==
                static_cast<ssize_t>(path.size()))
                found = path.c_str(); // up to its NUL
            break;
        }
    }
    ::close(fd);
    return found;
}

// The loader's list of what the program needs, as ldd asks for it: the
// loader run on the file in trace mode maps the libraries, marks those it
// does not find, and runs none of the program's code.
std::string loader_list(const std::string& loader, const std::string& file) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        ::unsetenv("LD_PRELOAD");
        ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
        ::execl(loader.c_str(), loader.c_str(), file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; text.size() < (1 << 20) && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return text;
}

} // namespace

bool loader_finds_libvlcr(const char* tool, const char* program) {
    const std::string file = resolve(program);
    if (file.empty()) return true;
    const std::string loader = interpreter(file);
    if (loader.empty()) return true;
    const std::string missing = std::string(library) + " => not found";
    if (loader_list(loader, file).find(missing) == std::string::npos) return true;
    std::fprintf(stderr,
                 "%s: %s cannot start: the system's loader does not find %s.\n"
                 "%s sets no library path, so a program finds libvlcr here as it will on a station:\n"
                 "run ldconfig after installing libvlcr to a prefix the loader searches, or link the\n"
                 "program with -Wl,-rpath,$(pkg-config --variable=libdir vlcr) (see vlcr-sim(1), LIBRARY PATH).\n",
                 tool, program, library, tool);
    return false;
}

} // namespace vlcr::sim
