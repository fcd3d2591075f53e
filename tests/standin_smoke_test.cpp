// The stand-in and its fixture end to end: the configuration path by every
// C library route, scripted nodes through direct calls and through the
// library, the record, the observer, and many threads at once.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/limits.h"
#include "device/blocks.h"
#include "standin_fixture.h"
#include "vlcr.h"

// glibc's fortified headers call these in place of `open` and its relatives when the flags are not
// known at compile time. They take no mode argument. Declaring them here lets the route table call
// them directly, whatever the build's fortify setting.
extern "C" int __open_2(const char*, int);
extern "C" int __open64_2(const char*, int);
extern "C" int __openat_2(int, const char*, int);
extern "C" int __openat64_2(int, const char*, int);

namespace {

using vlcr::standin::Route;
using vlcr::test::EventKind;
using vlcr::test::StandinTest;
using vlcr::test::When;
namespace standin = vlcr::standin;

// Taken from the library's own constant, so the direct calls below and the library's reads mean
// the same path.
constexpr const char* conf = vlcr::config::config_path;

// The plug-in hook, as a simulator would define it. It stays idle unless
// the one case that tests it arms it first.
std::atomic<int> hook_calls{0};
std::atomic<bool> hook_armed{false};
// The text the hook read from the configuration path while it was itself running.
std::string hook_saw;

// Reads everything from a descriptor or a stream, closing it.
std::string drain(int fd) {
    std::string text;
    char buffer[256];
    // Signed, because `read` returns -1 on failure. The loop ends on that as it does on end of
    // file, so a failed open passed in as -1 yields an empty string and the comparison in the test
    // fails.
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}
// The stream must not be null; `by_stream` checks that before it calls this.
std::string drain(std::FILE* file) {
    std::string text;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Every route by which a program can open the configuration file, opened
// read-only; returns the text read, or sets `error` on failure.
struct OpenRoute {
    // The route the record must name when the file is opened this way.
    Route route;
    // Sets `error` on both outcomes: to 0 after a successful open, to errno after a failed one.
    std::function<std::string(int& error)> open_and_read;
};
// Adapts a callable that returns a descriptor to the form of `open_and_read`. The callable is
// copied into the closure, which outlives this call.
template <class Open>
std::function<std::string(int&)> by_fd(Open open) {
    return [open](int& error) {
        // Cleared first, so that a value left by an earlier call cannot pass for this one's error.
        errno = 0;
        const int fd = open();
        // Errno is saved before `drain`, whose `read` and `close` may change it.
        error = fd < 0 ? errno : 0;
        return fd < 0 ? std::string() : drain(fd);
    };
}
// The same adapter for calls that return a stream, where null is the failure.
template <class Open>
std::function<std::string(int&)> by_stream(Open open) {
    return [open](int& error) {
        errno = 0;
        std::FILE* file = open();
        error = file == nullptr ? errno : 0;
        return file == nullptr ? std::string() : drain(file);
    };
}
// The order of the rows matters: the test below matches recorded opens to routes by position. The
// table is built at the first call and shared afterwards.
const std::vector<OpenRoute>& all_routes() {
    static const std::vector<OpenRoute> routes = {
        {Route::fopen, by_stream([] { return std::fopen(conf, "r"); })},
        {Route::fopen64, by_stream([] { return ::fopen64(conf, "r"); })},
        {Route::open, by_fd([] { return ::open(conf, O_RDONLY); })},
        {Route::open64, by_fd([] { return ::open64(conf, O_RDONLY); })},
        {Route::openat, by_fd([] { return ::openat(AT_FDCWD, conf, O_RDONLY); })},
        {Route::openat64, by_fd([] { return ::openat64(AT_FDCWD, conf, O_RDONLY); })},
        {Route::open_2, by_fd([] { return ::__open_2(conf, O_RDONLY); })},
        {Route::open64_2, by_fd([] { return ::__open64_2(conf, O_RDONLY); })},
        {Route::openat_2, by_fd([] { return ::__openat_2(AT_FDCWD, conf, O_RDONLY); })},
        {Route::openat64_2, by_fd([] { return ::__openat64_2(AT_FDCWD, conf, O_RDONLY); })},
    };
    return routes;
}

TEST_F(StandinTest, ConfigurationIsMissingByEveryRouteUntilATextIsServed) {
    for (const auto& route : all_routes()) {
        // Starts at 0 so that ENOENT must come from the route; the second pass starts at -1 so
        // that the 0 must be written too.
        int error = 0;
        EXPECT_EQ(route.open_and_read(error), "") << standin::route_name(route.route);
        EXPECT_EQ(error, ENOENT) << standin::route_name(route.route);
    }
    const std::string text = "{\nDeviceName:String:DEV0\n}\n";
    write_config(text);
    for (const auto& route : all_routes()) {
        int error = -1;
        EXPECT_EQ(route.open_and_read(error), text) << standin::route_name(route.route);
        EXPECT_EQ(error, 0) << standin::route_name(route.route);
    }
    const auto opens = events_of(EventKind::config_open);
    ASSERT_EQ(opens.size(), 2 * all_routes().size()) << record_text();
    for (std::size_t i = 0; i < opens.size(); ++i) {
        // Both passes walk the ten routes in table order, so the record holds 20 opens. Event 13
        // is route 13 % 10 = 3, `open64`, and as 13 is not below 10 it belongs to the second pass,
        // which must succeed.
        const auto& route = all_routes()[i % all_routes().size()];
        EXPECT_EQ(opens[i].route, route.route) << opens[i];
        EXPECT_EQ(opens[i].path, conf);
        EXPECT_EQ(opens[i].error, i < all_routes().size() ? ENOENT : 0) << opens[i];
    }
}

TEST_F(StandinTest, ConfigurationCanBeServedFromAFileAndOtherPathsPassThrough) {
    // A writable array, since `mkstemp` replaces the X's in place with the name it chose.
    char path[] = "/tmp/standin-smoke-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "from a file\n", 12), 12);
    ::close(fd);
    standin::serve_config_file(path);
    EXPECT_EQ(drain(std::fopen(conf, "r")), "from a file\n");
    // The file itself opens as itself, unrecorded.
    EXPECT_EQ(drain(::open(path, O_RDONLY)), "from a file\n");
    ::unlink(path);
    EXPECT_EQ(count(EventKind::config_open), 1u);
    // One event in total: neither opening the temporary file by its own name nor closing its
    // descriptors is recorded.
    EXPECT_EQ(events().size(), 1u) << record_text();
}

TEST_F(StandinTest, ScriptedNodeAnswersQueuedThenStandingThenDefault) {
    add_node("/dev/fake-lcr0");
    // Three scripts for one request. The two without `When::always` are used up in order, and the
    // standing one answers once they are gone, so the four calls below see value 7, result 20101,
    // value 3 and value 3.
    answer_fields(LCR_IOC_GET_FREQUENCY, {{"value", 7}});
    answer_result(0x06, 20101);                        // by bare number, queued behind the first
    answer_fields(LCR_IOC_GET_FREQUENCY, {{"value", 3}}, When::always);

    const int fd = ::open("/dev/fake-lcr0", O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<vlcr::ChannelValueBlock> answers;
    for (int call = 0; call < 4; ++call) {
        // A fresh block for each call, so that a field the answer does not set stays 0, as `value`
        // does beside result 20101.
        vlcr::ChannelValueBlock block{};
        block.ch_no = 2;
        EXPECT_EQ(::ioctl(fd, LCR_IOC_GET_FREQUENCY, &block), 0);
        answers.push_back(block);
    }
    EXPECT_EQ(answers[0].value, 7);
    EXPECT_EQ(answers[0].result, 0);
    EXPECT_EQ(answers[1].value, 0);
    EXPECT_EQ(answers[1].result, 20101);
    EXPECT_EQ(answers[2].value, 3);
    EXPECT_EQ(answers[3].value, 3);

    // An unscripted request comes back with result 0 and its inputs intact.
    vlcr::ChannelValueBlock set{};
    set.ch_no = 1;
    set.value = 9;
    // A leftover value, to show that the default answer writes 0 into `result` and does not merely
    // leave it alone.
    set.result = 55;
    EXPECT_EQ(::ioctl(fd, LCR_IOC_SET_LEVEL, &set), 0);
    EXPECT_EQ(set.value, 9);
    EXPECT_EQ(set.result, 0);
    EXPECT_EQ(::close(fd), 0);

    ASSERT_EQ(count_requests(LCR_IOC_GET_FREQUENCY), 4u);
    const auto first = requests(LCR_IOC_GET_FREQUENCY).front();
    EXPECT_EQ(first.fd, fd);
    EXPECT_EQ(first.sent_field("ch_no"), 2);
    // The sent bytes are copied before the answer is written: the record keeps 0 here although the
    // same block came back with 7.
    EXPECT_EQ(first.sent_field("value"), 0);
    EXPECT_EQ(first.answered_field("value"), 7);
    EXPECT_EQ(first.sent.size(), 16u);
    EXPECT_EQ(only_request(LCR_IOC_SET_LEVEL).sent_field("result"), 55);
    const auto kinds = events();
    // One open, four frequency requests, one level request and one close.
    ASSERT_EQ(kinds.size(), 7u) << record_text();
    EXPECT_EQ(kinds.front().kind, EventKind::node_open);
    EXPECT_EQ(kinds.front().flags, O_RDONLY);
    EXPECT_EQ(kinds.back().kind, EventKind::close);
    EXPECT_EQ(kinds.back().path, "/dev/fake-lcr0");
}

TEST_F(StandinTest, FailuresFloatsBytesAndUnknownCodes) {
    add_node("/dev/fake-lcr0");
    // Four answers queued for one code, taken in this order by the four calls below: a failure
    // with -1, a return of 1 with EAGAIN, a set of fields, and raw bytes.
    fail_request(LCR_IOC_SINGLE_C_MEASURE, EIO);
    fail_request_with(LCR_IOC_SINGLE_C_MEASURE, 1, EAGAIN);
    answer_fields(LCR_IOC_SINGLE_C_MEASURE, {{"capacitance", 1.5f}, {"loss", 0.25}, {"status", -2}, {"range", 5}});
    answer_bytes(LCR_IOC_SINGLE_C_MEASURE, 16, {0xAA, 0xBB});
    // A field name the request's layout lacks is refused when the script is written, not when the
    // request arrives.
    EXPECT_THROW(answer_fields(LCR_IOC_SINGLE_C_MEASURE, {{"no_such_field", 1}}), std::invalid_argument);
    // Five bytes from offset 12 would end at 17, beyond what this block can hold.
    EXPECT_THROW(answer_bytes(LCR_IOC_OPEN, 12, {1, 2, 3, 4, 5}), std::invalid_argument);

    const int fd = ::open("/dev/fake-lcr0", O_RDONLY);
    ASSERT_GE(fd, 0);
    vlcr::MeasureBlock block{};
    errno = 0;
    EXPECT_EQ(::ioctl(fd, LCR_IOC_SINGLE_C_MEASURE, &block), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(::ioctl(fd, LCR_IOC_SINGLE_C_MEASURE, &block), 1);
    // Errno is set although the call returned 1 and not -1; `fail_request_with` scripts the two
    // separately.
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(::ioctl(fd, LCR_IOC_SINGLE_C_MEASURE, &block), 0);
    // The block carries floats as 32-bit words, so the bits are reinterpreted; a plain conversion
    // would turn the bit pattern into a large number.
    EXPECT_EQ(std::bit_cast<float>(block.capacitance), 1.5f);
    EXPECT_EQ(std::bit_cast<float>(block.loss), 0.25f);
    EXPECT_EQ(block.status, -2);
    EXPECT_EQ(block.range, 5);
    // Raw bytes in place of the block type, so the scripted offset 16 can be checked directly as
    // `raw[16]` and `raw[17]`.
    std::array<unsigned char, 32> raw{};
    EXPECT_EQ(::ioctl(fd, LCR_IOC_SINGLE_C_MEASURE, raw.data()), 0);
    EXPECT_EQ(raw[16], 0xAA);
    EXPECT_EQ(raw[17], 0xBB);

    // Codes the wire tables lack are refused; so is a null block.
    errno = 0;
    EXPECT_EQ(::ioctl(fd, 0xC0085A00UL + 0x1F, raw.data()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::ioctl(fd, LCR_IOC_OPEN, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    ::close(fd);

    const auto measured = requests(LCR_IOC_SINGLE_C_MEASURE);
    ASSERT_EQ(measured.size(), 4u);
    EXPECT_EQ(measured[0].ret, -1);
    EXPECT_EQ(measured[0].error, EIO);
    EXPECT_EQ(measured[1].ret, 1);
    EXPECT_EQ(measured[2].answered_float("capacitance"), 1.5f);
    EXPECT_EQ(measured[2].answered_field("status"), -2);
    // This is the unknown code from above, 0xC0085A00 + 0x1F. The refused request is recorded, but
    // without a layout there is no size to copy by, so its sent bytes are empty.
    EXPECT_EQ(requests(0xC0085A1FUL).front().sent.size(), 0u);
}

TEST_F(StandinTest, NodeOpensCanBeRefusedAndClosedDescriptorsAreNoLongerNodes) {
    add_node("/dev/fake-lcr0");
    // Refuses one open: the first attempt gets EACCES, the second goes through.
    fail_node_open("/dev/fake-lcr0", EACCES);
    errno = 0;
    EXPECT_EQ(::open("/dev/fake-lcr0", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    const int fd = ::open("/dev/fake-lcr0", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(standin::node_of(fd), "/dev/fake-lcr0");
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(standin::node_of(fd), "");
    vlcr::PidBlock block{};
    errno = 0;
    EXPECT_EQ(::ioctl(fd, LCR_IOC_OPEN, &block), -1); // the real ioctl on a closed descriptor
    EXPECT_EQ(errno, EBADF);
    const auto opens = events_of(EventKind::node_open);
    ASSERT_EQ(opens.size(), 2u);
    // A refused open is recorded as well, with descriptor -1 and the error the caller saw.
    EXPECT_EQ(opens[0].fd, -1);
    EXPECT_EQ(opens[0].error, EACCES);
    EXPECT_EQ(opens[1].fd, fd);
    // The ioctl on the closed descriptor went to the real call, so it left no event.
    EXPECT_EQ(count(EventKind::request), 0u);
    EXPECT_EQ(count(EventKind::close), 1u);
}

TEST_F(StandinTest, PassThroughReachesTheRealDescriptor) {
    add_node("/dev/fake-lcr0");
    pass_through(LCR_IOC_RESET);
    const int fd = ::open("/dev/fake-lcr0", O_RDONLY);
    vlcr::PidBlock block{};
    errno = 0;
    EXPECT_EQ(::ioctl(fd, LCR_IOC_RESET, &block), -1); // /dev/null knows no such request
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(::ioctl(fd, LCR_IOC_OPEN, &block), 0);   // others stay scripted
    ::close(fd);
    // The record holds the errno of the real call, not a scripted one.
    EXPECT_EQ(only_request(LCR_IOC_RESET).error, ENOTTY);
}

// Counts what an observer is told. The counters separate the two callbacks, and `after_requests`
// rises only when the answered block holds the scripted value, which shows that `after` runs with
// the answer already in place.
struct CountingObserver : standin::Observer {
    std::atomic<int> before{0};
    std::atomic<int> after_requests{0};
    std::atomic<int> after_all{0};
    void before_request(int, unsigned long code, std::span<const std::uint8_t> sent) override {
        // Checking for 16 bytes confirms that the observer is given the whole block as it was
        // sent.
        if (code == LCR_IOC_GET_RANGE && sent.size() == 16) ++before;
    }
    void after(const standin::Event& event) override {
        ++after_all;
        // The kind is tested first, so that an answer field is looked up on request events and not
        // on opens or closes.
        if (event.kind == EventKind::request && event.answered_field("value") == 4) ++after_requests;
    }
};

TEST_F(StandinTest, ObserverSeesRequestsEvenWithRecordingOff) {
    // The test keeps its own share of the observer, to read the counters after the calls.
    auto observer = std::make_shared<CountingObserver>();
    standin::set_observer(observer);
    // Switches the record off but not the observer, so the counts below must be reached while
    // `events()` stays empty.
    standin::set_recording(false);
    add_node("/dev/fake-lcr0");
    answer_fields(LCR_IOC_GET_RANGE, {{"value", 4}}, When::always);
    const int fd = ::open("/dev/fake-lcr0", O_RDONLY);
    vlcr::ChannelValueBlock block{};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(::ioctl(fd, LCR_IOC_GET_RANGE, &block), 0);
    ::close(fd);
    EXPECT_EQ(observer->before, 3);
    EXPECT_EQ(observer->after_requests, 3);
    EXPECT_EQ(observer->after_all, 5); // open, three requests, close
    EXPECT_TRUE(events().empty());
}

TEST_F(StandinTest, ManyThreadsOpenRequestAndClose) {
    constexpr int threads = 8;
    constexpr int rounds = 200;
    add_node("/dev/fake-lcr0");
    add_node("/dev/fake-lcr1");
    // A standing answer, because all 8 * 200 = 1600 requests need it; a queued one would serve a
    // single call.
    answer_fields(LCR_IOC_GET_LEVEL, {{"value", 2}}, When::always);
    // Threads count their failures here, and the main thread checks the sum after joining them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &wrong] {
            // Even threads use the first node and odd ones the second, so each node is shared by
            // four threads. `t` is captured by value because the loop goes on changing it.
            const std::string node = t % 2 ? "/dev/fake-lcr1" : "/dev/fake-lcr0";
            for (int r = 0; r < rounds; ++r) {
                const int fd = ::open(node.c_str(), O_RDONLY);
                vlcr::ChannelValueBlock block{};
                block.ch_no = static_cast<std::uint16_t>(t);
                // The order of the conditions matters: the ioctl is skipped when the open failed,
                // and `value` is read only after a successful call.
                if (fd < 0 || ::ioctl(fd, LCR_IOC_GET_LEVEL, &block) != 0 || block.value != 2) ++wrong;
                if (::close(fd) != 0) ++wrong;
            }
        });
    for (auto& thread : pool) thread.join();
    EXPECT_EQ(wrong, 0);
    const auto all = events();
    // Each round leaves an open, a request and a close: 3 * 8 * 200 = 4800 events.
    ASSERT_EQ(all.size(), std::size_t{3} * threads * rounds);
    // Sequence numbers must equal positions, so none is lost, repeated or out of order although
    // eight threads were recording.
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].seq, i);
    EXPECT_EQ(count(EventKind::node_open), std::size_t{threads} * rounds);
    EXPECT_EQ(count(EventKind::close), std::size_t{threads} * rounds);
}

// ---- Through the library --------------------------------------------------

TEST_F(StandinTest, LibraryListsOpensAndClosesDevicesFromTheServedConfiguration) {
    config_with_devices({"DEV0", "DEV1"});
    char name[LCR_DEVICE_NAME_SIZE] = {};
    char kind[LCR_DEVICE_KIND_SIZE] = {};
    ASSERT_EQ(LcrQueryDeviceName(1, name, kind), LCR_OK);
    EXPECT_STREQ(name, "DEV1");
    EXPECT_STREQ(kind, "BOARD-B");
    // Indexes count from 0, so with two devices 2 is the first one past the end.
    EXPECT_EQ(LcrQueryDeviceName(2, name, kind), LCR_E_NO_DEVICE);

    answer_fields(LCR_IOC_GET_FREQUENCY, {{"value", 1}});
    std::int16_t id = 0;
    ASSERT_EQ(LcrInit("DEV1", &id), LCR_OK);
    EXPECT_EQ(id, 11);
    std::uint16_t frequency = 0;
    EXPECT_EQ(LcrGetFrequency(id, 3, &frequency), LCR_OK);
    EXPECT_EQ(frequency, 1);
    EXPECT_EQ(LcrExit(id), LCR_OK);

    // Exactly these three requests: looking up device names sends nothing to a driver.
    EXPECT_EQ(request_codes(), (std::vector<unsigned long>{LCR_IOC_OPEN, LCR_IOC_GET_FREQUENCY, LCR_IOC_CLOSE}));
    EXPECT_EQ(only_request(LCR_IOC_OPEN).sent_field("pid"), ::getpid());
    EXPECT_EQ(only_request(LCR_IOC_GET_FREQUENCY).sent_field("ch_no"), 3);
    const auto opens = events_of(EventKind::node_open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, fake_node(1));
    EXPECT_EQ(opens[0].flags, O_RDONLY);
    // Two name queries and one `LcrInit` needed the configuration, yet the file was opened once;
    // the library keeps what it read.
    EXPECT_EQ(count(EventKind::config_open), 1u);
    EXPECT_EQ(count(EventKind::close), 1u);
}

TEST_F(StandinTest, LibraryPassesTheDriversOpenRefusalOnAndClosesTheNode) {
    config_with_devices({"DEV0"});
    // The ioctl itself succeeds and the refusal travels in the block's `result`, which `LcrInit`
    // must hand on unchanged.
    answer_result(LCR_IOC_OPEN, LCR_E_OTHER_PROCESS);
    std::int16_t id = 0;
    EXPECT_EQ(LcrInit("DEV0", &id), LCR_E_OTHER_PROCESS);
    // The id started at 0, so the -1 was written by the failing call.
    EXPECT_EQ(id, -1);
    // The node was already open when the driver refused. Without a close on this path the
    // descriptor would leak, and the close count below shows it is closed once.
    EXPECT_EQ(open_node_count(), 0u);
    EXPECT_EQ(count(EventKind::close), 1u) << record_text();
}

TEST_F(StandinTest, LibraryReportsAMissingNodeAndAFailingDriverCall) {
    config_with_devices({"DEV0"});
    // Holds for one open, so the second `LcrInit` succeeds and shows that the first failure left
    // nothing behind.
    fail_node_open(fake_node(0), ENOENT);
    std::int16_t id = 0;
    EXPECT_EQ(LcrInit("DEV0", &id), LCR_E_FILE_CREATE);
    ASSERT_EQ(LcrInit("DEV0", &id), LCR_OK);
    fail_request(LCR_IOC_GET_RANGE, EIO);
    // A marker value: after a failed driver call the caller's variable must still hold it.
    std::uint16_t range = 77;
    EXPECT_EQ(LcrGetRange(id, 0, &range), LCR_E_DRIVER_CALL);
    EXPECT_EQ(range, 77);
    EXPECT_EQ(LcrExit(id), LCR_OK);
}

TEST_F(StandinTest, LibraryOverDevNullWithOnlyOpenAndCloseAnswered) {
    // The benchmarks' setup: every other request makes a real system call.
    config_with({{"DEV0", "BOARD-A", "/dev/null"}});
    // Requests without a script of their own now go to the real descriptor. Open and close need
    // standing answers, since /dev/null would refuse them with ENOTTY and `LcrInit` would fail.
    set_fallback(standin::Action::pass_through());
    answer_result(LCR_IOC_OPEN, 0, When::always);
    answer_result(LCR_IOC_CLOSE, 0, When::always);
    std::int16_t id = 0;
    ASSERT_EQ(LcrInit("DEV0", &id), LCR_OK);
    std::uint16_t frequency = 9;
    EXPECT_EQ(LcrGetFrequency(id, 0, &frequency), LCR_E_DRIVER_CALL);
    EXPECT_EQ(frequency, 9);
    EXPECT_EQ(LcrExit(id), LCR_OK);
    EXPECT_EQ(only_request(LCR_IOC_GET_FREQUENCY).error, ENOTTY);
}

// ---- The faces for other programs -------------------------------------------

TEST_F(StandinTest, HookRunsOnceAtTheFirstConfigurationOpenAndMayUseTheStandin) {
    // The hook runs once per process. If an earlier case in the same process has opened the
    // configuration, that run is used up and cannot be observed here.
    if (hook_calls > 0) GTEST_SKIP() << "the hook already ran in this process";
    // Must be set before the first open of the configuration path below, which is what triggers
    // the hook.
    hook_armed = true;
    write_config("served\n");
    ::close(::open("/dev/null", O_RDONLY)); // other paths do not run it
    EXPECT_EQ(hook_calls, 0);
    EXPECT_EQ(drain(std::fopen(conf, "r")), "served\n");
    EXPECT_EQ(drain(::open(conf, O_RDONLY)), "served\n");
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_saw, "served\n"); // its own open of the path did not wait for itself
    EXPECT_EQ(standin::node_paths(), std::vector<std::string>{"/dev/hook-node"});
    // Two opens by this test and one made by the hook from inside the first.
    EXPECT_EQ(count(EventKind::config_open), 3u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant instead of an `#if` around the test, so that its body is compiled in both kinds of
// build. GCC defines these macros under its address and thread sanitizers.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST_F(StandinTest, PreloadedIntoAnotherProgramItServesTheFileNamedByTheEnvironment) {
    if (sanitized) GTEST_SKIP() << "an instrumented stand-in cannot be preloaded into an uninstrumented program";
    char dir[] = "/tmp/standin-preload-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string served = std::string(dir) + "/served.conf";
    const std::string log = std::string(dir) + "/events.log";
    {
        std::FILE* file = std::fopen(served.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("{\nDeviceName:String:DEV0\n}\n", file);
        // The file is closed before the child starts, which flushes the text to where the child
        // can read it.
        std::fclose(file);
    }
    // The assignments stand before `cat` on the command line, so the shell gives them to `cat`
    // alone and is not itself preloaded.
    const std::string command = std::string("LD_PRELOAD=") + VLCR_STANDIN_FILE + " VLCR_STANDIN_CONFIG=" + served +
                                " VLCR_STANDIN_LOG=" + log + " cat " + conf;
    std::FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, child)) > 0) output.append(buffer, n);
    // Read to the end first, then closed: `pclose` waits for the child and returns its status, 0
    // when `cat` succeeded.
    EXPECT_EQ(::pclose(child), 0);
    EXPECT_EQ(output, "{\nDeviceName:String:DEV0\n}\n");
    std::FILE* log_file = std::fopen(log.c_str(), "r");
    ASSERT_NE(log_file, nullptr);
    const std::string logged = drain(log_file);
    EXPECT_NE(logged.find("config_open"), std::string::npos) << logged;
    EXPECT_NE(logged.find(conf), std::string::npos) << logged;
    ::unlink(served.c_str());
    ::unlink(log.c_str());
    ::rmdir(dir);
}

} // namespace

extern "C" void vlcr_standin_configure(void) {
    ++hook_calls;
    if (!hook_armed) return;
    vlcr::standin::add_node("/dev/hook-node");
    // Opens the same path whose opening started this hook. The nested open must be served without
    // running the hook again or waiting for it to finish.
    if (std::FILE* file = std::fopen(conf, "r")) hook_saw = drain(file);
}
