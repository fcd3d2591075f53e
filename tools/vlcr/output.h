// The tool's output, every write of it checked: a full disk, a closed stdout
// or a broken file ends the command with "write error: ..." and exit code 4,
// never with lost readings and a status of 0.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace vlcr::tool {

// A write, flush or close that failed. what() is the whole message, worded
// as coreutils word it ("write error: No space left on device"), with the
// file's name in front when the output is not stdout.
struct WriteError : std::runtime_error {
    WriteError(int error, std::string_view file, std::string_view what = "write error");
};

// stdout, or a file named with -o.
class Output {
public:
    // Appended to (a log that grows), or written beside and put in place of
    // the file only by close(), so that a reader never sees half a document
    // and a failed run leaves the old file as it was.
    enum class Mode { append, replace };

    Output(); // stdout
    Output(std::string path, Mode mode);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(std::string_view text);
    template <class... Args>
    void print(fmt::format_string<Args...> format, Args&&... args) {
        write(fmt::format(format, std::forward<Args>(args)...));
    }
    // Hands what was written to the kernel, so that `tail -f` and a run
    // killed the next moment keep it.
    void flush();
    void close();
    // Log rotation: closes the file and opens its name again (append mode).
    void reopen();

    // Whether nothing was in the file when it was (re)opened, so that a
    // header is written once per file, not again on every appending run.
    bool fresh() const { return fresh_; }
    bool is_file() const { return !path_.empty(); }

private:
    void open();
    [[noreturn]] void fail(int error, std::string_view what = "write error") const;

    std::FILE* file_ = nullptr;
    std::string path_; // empty for stdout
    std::string temporary_;
    Mode mode_ = Mode::append;
    bool fresh_ = true;
};

// At the start of main: a standard descriptor that is closed is held by
// /dev/null opened read-only, so that no device node or file the library
// opens can take its number, and writes to a closed stdout still fail.
void hold_standard_descriptors();

// At the end of main: flushes and closes stdout and reports the first error
// that any write to it met, unless it was reported already. False when the
// output was not all written.
bool finish_stdout();

// Reports a failed write once on stderr ("vlcr: write error: ...").
void report_write_error(std::string_view message);

} // namespace vlcr::tool
