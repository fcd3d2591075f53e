// Many threads at once: openings and closings of shared devices racing with
// device functions on devices held open, and where mutex_flag is held. Run
// under ThreadSanitizer in CI (ci/tsan.sh).
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "standin_fixture.h"
#include "vlcr.h"

namespace {

using vlcr::test::Event;
using vlcr::test::EventKind;
using vlcr::test::StandinTest;
namespace standin = vlcr::standin;

constexpr int device_count = 5;
const std::vector<std::string> device_names = {"DEV0", "DEV1", "DEV2", "DEV3", "DEV4"};

// Counts the calls that did not return what they should and keeps the
// first few of them.
class Failures {
public:
    void check(std::int64_t result, const std::string& what, std::int64_t expected = LCR_OK) {
        if (result != expected) note(what + " returned " + std::to_string(result));
    }
    void note(const std::string& what) {
        std::lock_guard lock(mutex_);
        if (++count_ <= 5) first_ += what + "\n";
    }
    int count() const { return count_; }
    const std::string& first() const { return first_; }

private:
    std::mutex mutex_;
    int count_ = 0;
    std::string first_;
};

// Replays the record for each device and checks that its life is a
// sequence of whole openings: node opened, open request, then requests,
// close request, node closed, and only then the next opening.
struct DeviceLife {
    enum class State { closed, opening, open, closing };
    State state = State::closed;
    std::size_t node_opens = 0, open_requests = 0, other_requests = 0, close_requests = 0, closes = 0;
};

std::vector<DeviceLife> replay(const std::vector<Event>& events, std::string& violations) {
    std::vector<DeviceLife> devices(device_count);
    std::map<int, int> device_of_fd; // descriptors are reused once closed
    auto violation = [&](const Event& e, const char* why) {
        if (violations.size() < 2000) violations += std::string(why) + ": " + standin::describe(e) + "\n";
    };
    for (const Event& e : events) {
        if (e.kind == EventKind::config_open) continue;
        if (e.kind == EventKind::node_open) {
            int d = 0;
            while (d < device_count && e.path != StandinTest::fake_node(static_cast<std::size_t>(d))) ++d;
            if (d == device_count || e.fd < 0) {
                violation(e, "unexpected node open");
                continue;
            }
            DeviceLife& life = devices[static_cast<std::size_t>(d)];
            if (life.state != DeviceLife::State::closed) violation(e, "node opened while the device is open");
            life.state = DeviceLife::State::opening;
            ++life.node_opens;
            device_of_fd[e.fd] = d;
            continue;
        }
        const auto found = device_of_fd.find(e.fd);
        if (found == device_of_fd.end()) {
            violation(e, "event on a descriptor of no open node");
            continue;
        }
        DeviceLife& life = devices[static_cast<std::size_t>(found->second)];
        if (e.kind == EventKind::close) {
            if (life.state != DeviceLife::State::closing) violation(e, "node closed without a close request");
            life.state = DeviceLife::State::closed;
            ++life.closes;
            device_of_fd.erase(found);
        } else if (e.code == LCR_IOC_OPEN) {
            if (life.state != DeviceLife::State::opening) violation(e, "open request on an open device");
            life.state = DeviceLife::State::open;
            ++life.open_requests;
        } else if (e.code == LCR_IOC_CLOSE) {
            if (life.state != DeviceLife::State::open) violation(e, "close request on a device not open");
            life.state = DeviceLife::State::closing;
            ++life.close_requests;
        } else {
            if (life.state != DeviceLife::State::open) violation(e, "request on a device not open");
            ++life.other_requests;
        }
    }
    return devices;
}

class Concurrency : public StandinTest {};

// Sixteen threads and two more:
// - four holders keep DEV0 (two of them), DEV1 and DEV4 open throughout and
//   run device functions on them;
// - twelve openers open and close: six only DEV2 and DEV3, so those are
//   opened and closed again and again, six DEV0 to DEV3 in turn; each also
//   calls a device function while it holds its opening;
// - two strangers call functions without opening: on DEV4's id, which may
//   or may not be open yet, and on an id that no record carries.
// All start at once, so the first calls race to build the table too. The
// holder of DEV4 closes it only after the strangers are done, as a caller
// must.
TEST_F(Concurrency, OpeningsClosingsAndDeviceFunctionsInManyThreads) {
    config_with_devices(device_names);
    constexpr int holder_devices[] = {0, 0, 1, 4};
    constexpr int holder_threads = 4;
    constexpr int opener_threads = 12;
    constexpr int stranger_threads = 2;
    constexpr int rounds = 1000;

    Failures failures;
    std::latch start(holder_threads + opener_threads + stranger_threads);
    std::latch strangers_done(stranger_threads);
    std::atomic<std::size_t> stranger_requests{0}, stranger_frequency_reads{0};
    std::atomic<bool> dev4_unavailable{false}; // its holder could not open it
    std::vector<std::thread> threads;

    for (int t = 0; t < holder_threads; ++t) {
        threads.emplace_back([&, t] {
            const int d = holder_devices[t];
            const std::string& name = device_names[static_cast<std::size_t>(d)];
            start.arrive_and_wait();
            std::int16_t id = -1;
            failures.check(LcrInit(name.c_str(), &id), "holder LcrInit " + name);
            if (id != 10 + d) {
                failures.note("holder got id " + std::to_string(id) + " for " + name);
                dev4_unavailable = true;
                return;
            }
            const auto ch = static_cast<std::uint16_t>(t);
            for (int round = 0; round < rounds; ++round) {
                std::uint16_t frequency = 0;
                failures.check(LcrGetFrequency(id, ch, &frequency), "LcrGetFrequency " + name);
                failures.check(LcrSetSpeed(id, ch, 1, static_cast<std::uint32_t>(round)), "LcrSetSpeed " + name);
                float capacitance = 0, loss = 0;
                std::int32_t status = 0;
                failures.check(LcrSingleCMeasure(id, ch, &capacitance, &loss, &status), "LcrSingleCMeasure " + name);
            }
            if (d == 4) strangers_done.wait();
            failures.check(LcrExit(id), "holder LcrExit " + name);
        });
    }
    for (int t = 0; t < opener_threads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            char name[LCR_DEVICE_NAME_SIZE];
            char kind[LCR_DEVICE_KIND_SIZE];
            const auto index = static_cast<std::int16_t>(t % 5);
            failures.check(LcrQueryDeviceName(index, name, kind), "LcrQueryDeviceName");
            if (device_names[static_cast<std::size_t>(index)] != name) failures.note("listed " + std::string(name));
            for (int round = 0; round < rounds; ++round) {
                const int d = t < opener_threads / 2 ? 2 + t % 2 : (t + round) % 4;
                const std::string& device = device_names[static_cast<std::size_t>(d)];
                std::int16_t id = -1;
                failures.check(LcrInit(device.c_str(), &id), "opener LcrInit " + device);
                if (id != 10 + d) {
                    failures.note("opener got id " + std::to_string(id) + " for " + device);
                    continue;
                }
                std::uint16_t frequency = 0;
                failures.check(LcrGetFrequency(id, 0, &frequency), "opener LcrGetFrequency " + device);
                failures.check(LcrExit(id), "opener LcrExit " + device);
            }
        });
    }
    for (int t = 0; t < stranger_threads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::uint16_t frequency = 0;
            if (t == 0) {
                // DEV4's id is refused until its holder has opened it, then
                // served; go on until it was served a while.
                std::size_t served = 0;
                while (served < rounds && !dev4_unavailable) {
                    const std::int64_t read = LcrGetFrequency(14, 0, &frequency);
                    const std::int64_t reset = LcrResetDevice(14);
                    for (const auto result : {read, reset})
                        if (result != LCR_OK && result != LCR_E_INVALID_ID)
                            failures.note("stranger on DEV4 got " + std::to_string(result));
                    stranger_frequency_reads += read == LCR_OK ? 1 : 0;
                    served += (read == LCR_OK ? 1 : 0) + (reset == LCR_OK ? 1 : 0);
                }
                stranger_requests += served;
            } else {
                for (int round = 0; round < rounds; ++round) {
                    failures.check(LcrGetFrequency(20, 0, &frequency), "LcrGetFrequency(20)", LCR_E_INVALID_ID);
                    failures.check(LcrResetDevice(20), "LcrResetDevice(20)", LCR_E_INVALID_ID);
                    failures.check(LcrExit(20), "LcrExit(20)", LCR_E_INVALID_ID);
                }
            }
            strangers_done.count_down();
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures.count(), 0) << failures.first();
    const auto all = events();
    std::size_t config_opens = 0;
    for (const auto& e : all) config_opens += e.kind == EventKind::config_open ? 1 : 0;
    EXPECT_EQ(config_opens, 1u) << "the table is built once";

    std::string violations;
    const auto devices = replay(all, violations);
    EXPECT_EQ(violations, "");
    std::size_t requests_on_devices = 0;
    for (int d = 0; d < device_count; ++d) {
        const DeviceLife& life = devices[static_cast<std::size_t>(d)];
        SCOPED_TRACE(device_names[static_cast<std::size_t>(d)]);
        EXPECT_EQ(life.state, DeviceLife::State::closed) << "every device is closed at the end";
        EXPECT_GE(life.node_opens, 1u);
        EXPECT_EQ(life.open_requests, life.node_opens);
        EXPECT_EQ(life.close_requests, life.node_opens);
        EXPECT_EQ(life.closes, life.node_opens);
        requests_on_devices += life.other_requests;
    }
    EXPECT_EQ(open_node_count(), 0u);
    EXPECT_EQ(devices[4].node_opens, 1u) << "DEV4 stayed open from its first opening to its last";
    EXPECT_GE(stranger_requests, std::size_t{rounds});
    // Each device function sent what it should, and nothing was lost:
    // LcrSingleCMeasure reads the frequency selector as well.
    constexpr std::size_t holder_calls = std::size_t{holder_threads} * rounds;
    constexpr std::size_t opener_calls = std::size_t{opener_threads} * rounds;
    EXPECT_EQ(count_requests(LCR_IOC_SET_SPEED), holder_calls);
    EXPECT_EQ(count_requests(LCR_IOC_SINGLE_C_MEASURE), holder_calls);
    EXPECT_EQ(count_requests(LCR_IOC_GET_FREQUENCY), holder_calls * 2 + opener_calls + stranger_frequency_reads);
    EXPECT_EQ(requests_on_devices, holder_calls * 4 + opener_calls + stranger_requests);
    for (int d = 0; d < device_count; ++d) EXPECT_EQ(LcrExit(static_cast<std::int16_t>(10 + d)), LCR_E_INVALID_ID);
}

// Tries mutex_flag wherever the stand-in sees the library reach the
// platform: before every request, and when the configuration file is opened.
class LockProbe : public standin::Observer {
public:
    struct Sighting {
        unsigned long code; // 0: the configuration file
        bool lock_held;
    };
    void before_request(int, unsigned long code, std::span<const std::uint8_t>) override { note(code); }
    void after(const Event& event) override {
        if (event.kind == EventKind::config_open) note(0);
    }
    std::vector<Sighting> sightings() {
        std::lock_guard lock(mutex_);
        return sightings_;
    }

private:
    void note(unsigned long code) {
        const int tried = pthread_mutex_trylock(&mutex_flag);
        if (tried == 0) pthread_mutex_unlock(&mutex_flag);
        std::lock_guard lock(mutex_);
        sightings_.push_back({code, tried == EBUSY});
    }
    std::mutex mutex_;
    std::vector<Sighting> sightings_;
};

// The lock serialises opening, closing and the table build and nothing
// else: device functions and resets run without it, so they never wait for
// one another or for an LcrInit of another device.
TEST_F(Concurrency, MutexFlagIsHeldByTheBuildOpeningAndClosingOnly) {
    config_with_devices({"DEV0"});
    auto probe = std::make_shared<LockProbe>();
    standin::set_observer(probe);

    char name[LCR_DEVICE_NAME_SIZE];
    char kind[LCR_DEVICE_KIND_SIZE];
    ASSERT_EQ(LcrQueryDeviceName(0, name, kind), LCR_OK);
    std::int16_t id = -1;
    ASSERT_EQ(LcrInit("DEV0", &id), LCR_OK);
    std::uint16_t frequency = 0;
    EXPECT_EQ(LcrGetFrequency(id, 0, &frequency), LCR_OK);
    EXPECT_EQ(LcrSetSpeed(id, 0, 1, 4), LCR_OK);
    EXPECT_EQ(LcrResetDevice(id), LCR_OK);
    EXPECT_EQ(LcrExit(id), LCR_OK);
    standin::set_observer(nullptr);
    EXPECT_EQ(pthread_mutex_trylock(&mutex_flag), 0) << "every call released the lock";
    pthread_mutex_unlock(&mutex_flag);

    const std::vector<std::pair<unsigned long, bool>> expected = {
        {0, true},
        {LCR_IOC_OPEN, true},
        {LCR_IOC_GET_FREQUENCY, false},
        {LCR_IOC_SET_SPEED, false},
        {LCR_IOC_RESET, false},
        {LCR_IOC_CLOSE, true},
    };
    std::vector<std::pair<unsigned long, bool>> seen;
    for (const auto& s : probe->sightings()) seen.emplace_back(s.code, s.lock_held);
    EXPECT_EQ(seen, expected);
}

} // namespace
