// The scripted driver, for tests only (it is not part of the installed
// stand-in): answers each request as a test told it to, per request code,
// for the next call (a queue) or for every call. Unscripted requests get the
// fallback if one is set; otherwise they are answered as the default
// AnsweringDriver answers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/standin.h"

namespace vlcr::standin {

enum class When : std::uint8_t { next, always };

// What to do with one request.
struct Action {
    enum class Kind : std::uint8_t { answer, fail, pass_through };
    struct Write {
        std::size_t offset;
        Bytes bytes;
    };

    Kind kind = Kind::answer;
    // fail: what ioctl returns and the errno it sets.
    int ret = -1;
    int error = 0;
    // answer: written into `result`, then the fields, then the raw bytes.
    std::int64_t result = 0;
    std::vector<wire::FieldValue> fields;
    std::vector<Write> writes;

    static Action fail(int error, int ret = -1);
    static Action answer(std::int64_t result = 0, std::vector<wire::FieldValue> fields = {});
    static Action pass_through();
    Action& with_bytes(std::size_t offset, Bytes bytes);
};

class ScriptedDriver : public AnsweringDriver {
public:
    // Scripts request `code_or_nr` (a code or a bare request number). Field
    // names are checked here: an unknown name throws std::invalid_argument.
    // A `next` action is used once, in the order given, before any `always`.
    void script(unsigned long code_or_nr, Action action, When when = When::next);
    // What every request without a script of its own gets, instead of the
    // default answer (for instance pass_through, with scripts only for the
    // open and close requests). Unknown codes get it too.
    void set_fallback(Action action);
    // Makes opens of node `path` fail with `error`.
    void refuse_open(const std::string& path, int error, When when = When::next);
    // Forgets every script.
    void clear();

    int open(const std::string& path, int flags) override;
    Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) override;

private:
    template <class T>
    struct Script {
        std::deque<T> next;
        std::optional<T> always;
        std::optional<T> take();
    };
    std::mutex mutex_;
    std::map<unsigned long, Script<Action>> requests_;
    std::optional<Action> fallback_;
    std::map<std::string, Script<int>> opens_;
};

// The one scripted driver of the test program; the test fixture makes it
// the default driver for every test.
ScriptedDriver& scripted();
std::shared_ptr<ScriptedDriver> scripted_driver();

} // namespace vlcr::standin
