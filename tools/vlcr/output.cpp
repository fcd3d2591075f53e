// Checked writes to stdout and to files, and the check of stdout at exit.
#include "output.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlcr::tool {
namespace {

// Shared by report_write_error and finish_stdout, so that a failure already reported is not
// printed a second time at exit.
bool write_error_reported = false;

// Error 0 means no errno is known, and the reason is then `what` alone. With ENOSPC and the file
// "a.log" the result is "a.log: write error: No space left on device".
std::string describe(int error, std::string_view file, std::string_view what = "write error") {
    const std::string reason = error != 0 ? fmt::format("{}: {}", what, std::strerror(error)) : std::string(what);
    return file.empty() ? reason : fmt::format("{}: {}", file, reason);
}

} // namespace

WriteError::WriteError(int error, std::string_view file, std::string_view what)
    : std::runtime_error(describe(error, file, what)) {}

Output::Output() : file_(stdout), fresh_(true) {}

Output::Output(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) { open(); }

// A file still open here was never completed by close(), so its temporary is removed and the
// target stays untouched. Stdout is left to finish_stdout.
Output::~Output() {
    if (!is_file() || file_ == nullptr) return;
    std::fclose(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void Output::open() {
    if (mode_ == Mode::replace) {
        // Beside the file, so that the rename stays within one file system.
        temporary_ = path_ + ".XXXXXX";
        // mkstemp replaces the X's in place, so temporary_ holds the real name afterwards.
        const int fd = ::mkstemp(temporary_.data());
        if (fd < 0) {
            const int error = errno;
            temporary_.clear();
            fail(error, "cannot create its replacement");
        }
        // The mode the file has, or a new file's under the umask (mkstemp's is 0600).
        struct stat existing {};
        if (::stat(path_.c_str(), &existing) == 0) {
            ::fchmod(fd, existing.st_mode & 07777);
        } else {
            // The umask can only be read by setting it, so it is put back at once. A mask of 022
            // gives a new file mode 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
        file_ = ::fdopen(fd, "w");
        if (file_ == nullptr) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary_.c_str());
            // When the constructor throws, the destructor does not run, so open() has to clean up
            // before fail().
            temporary_.clear();
            fail(error, "cannot be opened");
        }
        fresh_ = true;
        return;
    }
    file_ = std::fopen(path_.c_str(), "ae");
    if (file_ == nullptr) fail(errno, "cannot be opened");
    struct stat status {};
    // If the size cannot be read, the file counts as not fresh.
    fresh_ = ::fstat(::fileno(file_), &status) == 0 && status.st_size == 0;
}

void Output::fail(int error, std::string_view what) const { throw WriteError(error, path_, what); }

void Output::write(std::string_view text) {
    if (text.empty()) return;
    // Clearing errno keeps an older, unrelated error out of the message.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(errno);
}

void Output::flush() {
    errno = 0;
    // ferror also catches an earlier write that failed, even when this flush has nothing left to
    // do.
    if (std::fflush(file_) != 0 || std::ferror(file_)) fail(errno);
}

void Output::close() {
    flush();
    if (!is_file()) return;
    // The stream is gone even when fclose fails, so file_ is cleared first. The destructor then
    // returns early, which is why the failure paths below unlink the temporary themselves.
    std::FILE* file = std::exchange(file_, nullptr);
    errno = 0;
    if (std::fclose(file) != 0) {
        const int error = errno;
        if (!temporary_.empty()) ::unlink(std::exchange(temporary_, {}).c_str());
        fail(error);
    }
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
            const int error = errno;
            ::unlink(std::exchange(temporary_, {}).c_str());
            fail(error, "cannot be replaced");
        }
        temporary_.clear();
    }
}

void Output::reopen() {
    // In replace mode, closing would put an unfinished document in place.
    if (!is_file() || mode_ != Mode::append) return;
    close();
    open();
}

void hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free number, normally fd itself as the lower ones are already
        // held; dup2 covers any other result.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

void report_write_error(std::string_view message) {
    if (write_error_reported) return;
    write_error_reported = true;
    fmt::print(stderr, "vlcr: {}\n", message);
}

bool finish_stdout() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // Kept before fclose can change errno. It stays 0 when only an earlier write failed, and the
    // message is then a plain "write error".
    const int flush_error = errno;
    const bool clean = flushed && !std::ferror(stdout);
    errno = 0;
    // A descriptor closed with nothing left to write is no loss.
    const bool closed = std::fclose(stdout) == 0 || errno == EBADF;
    const int close_error = errno;
    if (clean && closed) return true;
    report_write_error(describe(!clean ? flush_error : close_error, {}));
    return false;
}

} // namespace vlcr::tool
