// The inert entry points: they succeed whatever they are given and touch nothing, not even the device table.
#include <vlcr.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <future>

#include "standin_fixture.h"

namespace {

// Whatever the functions could write to, filled with values that no write would leave behind.
struct Variables {
    std::uint16_t u16 = 0xBEEF;
    std::uint32_t u32 = 0xDEADBEEF;
    float value1 = 1.5f;
    float value2 = -2.25f;
    std::array<unsigned char, 64> bytes = filled();

    static std::array<unsigned char, 64> filled() {
        std::array<unsigned char, 64> b{};
        b.fill(0x5A);
        return b;
    }
    bool operator==(const Variables&) const = default;
};

// Each function called with id `id` and its pointers into `v`, or null pointers when `v` is null.
struct Inert {
    const char* name;
    std::int64_t (*call)(std::int16_t id, Variables* v);
};

template <class T>
T* at(Variables* v, T Variables::*member) {
    return v != nullptr ? &(v->*member) : nullptr;
}
void* bytes(Variables* v, std::size_t offset = 0) { return v != nullptr ? v->bytes.data() + offset : nullptr; }

constexpr std::uint16_t ch = 3;

const Inert inert[] = {
    {"LcrSetTrigger", [](std::int16_t id, Variables*) { return LcrSetTrigger(id, ch, 1); }},
    {"LcrGetTrigger", [](std::int16_t id, Variables* v) { return LcrGetTrigger(id, ch, at(v, &Variables::u16)); }},
    {"LcrSetOffsetEnable", [](std::int16_t id, Variables*) { return LcrSetOffsetEnable(id, ch, 1); }},
    {"LcrGetOffsetEnable",
     [](std::int16_t id, Variables* v) { return LcrGetOffsetEnable(id, ch, at(v, &Variables::u16)); }},
    {"LcrSetOffsetValue", [](std::int16_t id, Variables*) { return LcrSetOffsetValue(id, ch, 1, 2, 0.5f, -0.5f); }},
    {"LcrGetOffsetValue",
     [](std::int16_t id, Variables* v) {
         return LcrGetOffsetValue(id, ch, 1, 2, at(v, &Variables::value1), at(v, &Variables::value2));
     }},
    {"LcrSetComparatorMode", [](std::int16_t id, Variables*) { return LcrSetComparatorMode(id, ch, 1); }},
    {"LcrGetComparatorMode",
     [](std::int16_t id, Variables* v) { return LcrGetComparatorMode(id, ch, at(v, &Variables::u16)); }},
    {"LcrSetComparatorParam",
     [](std::int16_t id, Variables*) { return LcrSetComparatorParam(id, ch, 1, 2, 1e-9f, 0.9e-9f, 1.1e-9f, 3, 4); }},
    {"LcrGetComparatorParam",
     [](std::int16_t id, Variables* v) { return LcrGetComparatorParam(id, ch, 1, 2, bytes(v), bytes(v, 32)); }},
    {"LcrStartCMeasure", [](std::int16_t id, Variables*) { return LcrStartCMeasure(id, ch); }},
    {"LcrStopCMeasure", [](std::int16_t id, Variables*) { return LcrStopCMeasure(id, ch); }},
    {"LcrSetEvent", [](std::int16_t id, Variables*) { return LcrSetEvent(id, ch, 0xFFFFFFFFu); }},
    {"LcrGetEvent", [](std::int16_t id, Variables* v) { return LcrGetEvent(id, ch, at(v, &Variables::u32)); }},
    {"LcrSetCallBackProc",
     [](std::int16_t id, Variables* v) { return LcrSetCallBackProc(id, ch, bytes(v), bytes(v, 32)); }},
    {"LcrSetTestOutputSignalEnable",
     [](std::int16_t id, Variables*) { return LcrSetTestOutputSignalEnable(id, ch, 1); }},
    {"LcrGetTestOutputSignalEnable",
     [](std::int16_t id, Variables* v) { return LcrGetTestOutputSignalEnable(id, ch, at(v, &Variables::u16)); }},
    {"LcrGetSamplingData",
     [](std::int16_t id, Variables* v) { return LcrGetSamplingData(id, ch, 8, bytes(v), bytes(v, 32)); }},
    {"LcrGetSamplingCount",
     [](std::int16_t id, Variables* v) { return LcrGetSamplingCount(id, ch, at(v, &Variables::u32)); }},
    {"LcrGetSamplingStatus",
     [](std::int16_t id, Variables* v) { return LcrGetSamplingStatus(id, ch, at(v, &Variables::u32)); }},
    {"LcrResetMemory", [](std::int16_t id, Variables*) { return LcrResetMemory(id, 1); }},
    {"LcrSavePanel", [](std::int16_t id, Variables*) { return LcrSavePanel(id, 1); }},
    {"LcrLoadPanel", [](std::int16_t id, Variables*) { return LcrLoadPanel(id, 1); }},
    {"LcrCheckPanel", [](std::int16_t id, Variables* v) { return LcrCheckPanel(id, 1, bytes(v)); }},
    {"LcrTimInit", [](std::int16_t, Variables*) { return LcrTimInit(1, 2, 3); }},
    {"LcrTimExit", [](std::int16_t, Variables*) { return LcrTimExit(); }},
    {"LcrTimReadCount", [](std::int16_t, Variables*) { return LcrTimReadCount(0); }},
};

// Ids that no LcrInit handed out: the first a device would get, below the first, negative, the largest.
constexpr std::int16_t never_opened[] = {10, 0, -1, INT16_MAX};

class InertEntryPoints : public vlcr::test::StandinTest {};

// Each of these runs first in a fresh process, before any LcrInit.
TEST_F(InertEntryPoints, SucceedWithNullPointersAndUnopenedIds) {
    ASSERT_EQ(std::size(inert), 27u);
    for (const Inert& f : inert)
        for (std::int16_t id : never_opened) EXPECT_EQ(f.call(id, nullptr), LCR_OK) << f.name << " id " << id;
}

TEST_F(InertEntryPoints, LeaveTheCallersVariablesAsTheyWere) {
    for (const Inert& f : inert) {
        Variables v;
        EXPECT_EQ(f.call(10, &v), LCR_OK) << f.name;
        EXPECT_TRUE(v == Variables{}) << f.name << " wrote through a pointer";
    }
}

// Nothing is read or built: the first LcrQueryDeviceName after them is still the one that opens the file.
TEST_F(InertEntryPoints, LeaveTheDeviceTableUnbuilt) {
    config_with_devices({"LCR0"});
    Variables v;
    for (const Inert& f : inert) {
        f.call(10, nullptr);
        f.call(10, &v);
    }
    EXPECT_TRUE(events().empty()) << "no file, node or request may be touched:\n" << record_text();
    char name[LCR_DEVICE_NAME_SIZE] = {};
    char kind[LCR_DEVICE_KIND_SIZE] = {};
    EXPECT_EQ(LcrQueryDeviceName(0, name, kind), LCR_OK);
    EXPECT_STREQ(name, "LCR0");
    EXPECT_EQ(count(vlcr::test::EventKind::config_open), 1u) << record_text();
}

// With the library's lock held by another thread they still return at once.
TEST_F(InertEntryPoints, TakeNoLock) {
    ASSERT_EQ(pthread_mutex_lock(&mutex_flag), 0);
    auto done = std::async(std::launch::async, [] {
        for (const Inert& f : inert) f.call(10, nullptr);
    });
    const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ASSERT_EQ(pthread_mutex_unlock(&mutex_flag), 0);
    EXPECT_TRUE(finished) << "an inert entry point waits for mutex_flag";
    done.wait();
}

} // namespace
