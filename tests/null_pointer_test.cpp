// Every exported function, called with each of its pointers null in turn:
// the documented result, never a crash, and no request for a refused call.
// The table is checked against the library's exported symbols, so a new
// function without a row here fails the test.
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "standin_fixture.h"
#include "vlcr.h"

namespace vlcr::test {
namespace {

// The argument for pointer number `index` of a call: null when it is the one
// under test, otherwise a valid variable.
template <class T>
T* arg(int null_index, int index, T& storage) {
    return null_index == index ? nullptr : &storage;
}

struct Row {
    const char* function;
    int pointers; // how many pointer parameters; 0 rows only prove coverage
    // Calls the function on an open device's id with pointer `n` null.
    std::function<std::int64_t(std::int16_t id, int n)> call;
    // The result when pointer `n` is null.
    std::function<std::int64_t(int n)> expected;
    bool sends_anyway = false; // the call still reaches the driver
};

const auto refused = [](int) -> std::int64_t { return LCR_E_BUFFER_ADDRESS; };
const auto accepted = [](int) -> std::int64_t { return LCR_OK; };

std::vector<Row> rows() {
    // Storage is static for the calls below: the lambdas outlive this frame.
    static struct {
        std::uint16_t u16;
        std::uint32_t u32;
        std::int16_t i16;
        std::int32_t i32;
        float f1, f2, f3;
        char name[LCR_DEVICE_NAME_SIZE];
        char kind[LCR_DEVICE_KIND_SIZE];
    } s;
    void* some = &s;
    const auto opaque = [some](int n, int i) -> void* { return n == i ? nullptr : some; };

    return {
        // Enumeration, opening, messages.
        {"LcrQueryDeviceName", 2, [](std::int16_t, int n) { return LcrQueryDeviceName(0, arg(n, 0, s.name[0]), arg(n, 1, s.kind[0])); }, refused},
        {"LcrInit", 2,
         [](std::int16_t, int n) { return LcrInit(n == 0 ? nullptr : "DEV0", arg(n, 1, s.i16)); },
         [](int n) -> std::int64_t { return n == 0 ? LCR_E_UNREGISTERED_NAME : LCR_E_BUFFER_ADDRESS; }},
        {"LcrExit", 0, nullptr, nullptr},
        {"LcrResetDevice", 0, nullptr, nullptr},
        {"LcrGetErrorString", 1, [](std::int16_t, int) { return LcrGetErrorString(LCR_OK, nullptr); }, refused},
        // Measurement conditions.
        {"LcrGetMaxChannels", 1, [](std::int16_t id, int) { return LcrGetMaxChannels(id, nullptr); }, refused},
        {"LcrSetFrequency", 0, nullptr, nullptr},
        {"LcrGetFrequency", 1, [](std::int16_t id, int) { return LcrGetFrequency(id, 0, nullptr); }, refused},
        {"LcrSetLevel", 0, nullptr, nullptr},
        {"LcrGetLevel", 1, [](std::int16_t id, int) { return LcrGetLevel(id, 0, nullptr); }, refused},
        {"LcrSetSpeed", 0, nullptr, nullptr},
        {"LcrGetSpeed", 2, [](std::int16_t id, int n) { return LcrGetSpeed(id, 0, arg(n, 0, s.u16), arg(n, 1, s.u32)); }, refused},
        {"LcrSetCircuit", 0, nullptr, nullptr},
        {"LcrGetCircuit", 1, [](std::int16_t id, int) { return LcrGetCircuit(id, 0, nullptr); }, refused},
        {"LcrSetRange", 0, nullptr, nullptr},
        {"LcrGetRange", 1, [](std::int16_t id, int) { return LcrGetRange(id, 0, nullptr); }, refused},
        // Correction.
        {"LcrCorrection", 0, nullptr, nullptr},
        {"LcrSetCorrectionEnable", 0, nullptr, nullptr},
        {"LcrGetCorrectionEnable", 1, [](std::int16_t id, int) { return LcrGetCorrectionEnable(id, 0, 0, nullptr); }, refused},
        {"LcrSetCorrectionValue", 0, nullptr, nullptr},
        {"LcrGetCorrectionValue", 2, [](std::int16_t id, int n) { return LcrGetCorrectionValue(id, 0, 0, arg(n, 0, s.f1), arg(n, 1, s.f2), 0); }, refused},
        // Timing and checks.
        {"LcrSetStartDelay", 0, nullptr, nullptr},
        {"LcrGetStartDelay", 1, [](std::int16_t id, int) { return LcrGetStartDelay(id, 0, nullptr); }, refused},
        {"LcrSetSignalOutputDelay", 0, nullptr, nullptr},
        {"LcrGetSignalOutputDelay", 1, [](std::int16_t id, int) { return LcrGetSignalOutputDelay(id, 0, nullptr); }, refused},
        {"LcrSetTriggerSyncEnable", 0, nullptr, nullptr},
        {"LcrGetTriggerSyncEnable", 1, [](std::int16_t id, int) { return LcrGetTriggerSyncEnable(id, 0, nullptr); }, refused},
        {"LcrSetContactCheck", 0, nullptr, nullptr},
        {"LcrGetContactCheck", 1, [](std::int16_t id, int) { return LcrGetContactCheck(id, 0, nullptr); }, refused},
        // Measuring.
        {"LcrSingleCMeasure", 3, [](std::int16_t id, int n) { return LcrSingleCMeasure(id, 0, arg(n, 0, s.f1), arg(n, 1, s.f2), arg(n, 2, s.i32)); }, refused},
        // Registers and information; the information pointers are optional.
        {"LcrInpB", 1, [](std::int16_t id, int) { return LcrInpB(id, 0, 0, nullptr); }, refused},
        {"LcrInpW", 1, [](std::int16_t id, int) { return LcrInpW(id, 0, 0, nullptr); }, refused},
        {"LcrInpD", 1, [](std::int16_t id, int) { return LcrInpD(id, 0, 0, nullptr); }, refused},
        {"LcrOutB", 0, nullptr, nullptr},
        {"LcrOutW", 0, nullptr, nullptr},
        {"LcrOutD", 0, nullptr, nullptr},
        {"LcrGetCurrentDeviceInfo", 3, [](std::int16_t id, int n) { return LcrGetCurrentDeviceInfo(id, 0, arg(n, 0, s.u32), arg(n, 1, s.u32), arg(n, 2, s.u32)); }, accepted, true},
        // Inert entry points: pointers are never looked at.
        {"LcrSetTrigger", 0, nullptr, nullptr},
        {"LcrGetTrigger", 1, [](std::int16_t id, int) { return LcrGetTrigger(id, 0, nullptr); }, accepted},
        {"LcrSetOffsetEnable", 0, nullptr, nullptr},
        {"LcrGetOffsetEnable", 1, [](std::int16_t id, int) { return LcrGetOffsetEnable(id, 0, nullptr); }, accepted},
        {"LcrSetOffsetValue", 0, nullptr, nullptr},
        {"LcrGetOffsetValue", 2, [](std::int16_t id, int n) { return LcrGetOffsetValue(id, 0, 0, 0, arg(n, 0, s.f1), arg(n, 1, s.f2)); }, accepted},
        {"LcrSetComparatorMode", 0, nullptr, nullptr},
        {"LcrGetComparatorMode", 1, [](std::int16_t id, int) { return LcrGetComparatorMode(id, 0, nullptr); }, accepted},
        {"LcrSetComparatorParam", 0, nullptr, nullptr},
        {"LcrGetComparatorParam", 2, [opaque](std::int16_t id, int n) { return LcrGetComparatorParam(id, 0, 0, 0, opaque(n, 0), opaque(n, 1)); }, accepted},
        {"LcrStartCMeasure", 0, nullptr, nullptr},
        {"LcrStopCMeasure", 0, nullptr, nullptr},
        {"LcrSetEvent", 0, nullptr, nullptr},
        {"LcrGetEvent", 1, [](std::int16_t id, int) { return LcrGetEvent(id, 0, nullptr); }, accepted},
        {"LcrSetCallBackProc", 2, [opaque](std::int16_t id, int n) { return LcrSetCallBackProc(id, 0, opaque(n, 0), opaque(n, 1)); }, accepted},
        {"LcrSetTestOutputSignalEnable", 0, nullptr, nullptr},
        {"LcrGetTestOutputSignalEnable", 1, [](std::int16_t id, int) { return LcrGetTestOutputSignalEnable(id, 0, nullptr); }, accepted},
        {"LcrGetSamplingData", 2, [opaque](std::int16_t id, int n) { return LcrGetSamplingData(id, 0, 1, opaque(n, 0), opaque(n, 1)); }, accepted},
        {"LcrGetSamplingCount", 1, [](std::int16_t id, int) { return LcrGetSamplingCount(id, 0, nullptr); }, accepted},
        {"LcrGetSamplingStatus", 1, [](std::int16_t id, int) { return LcrGetSamplingStatus(id, 0, nullptr); }, accepted},
        {"LcrResetMemory", 0, nullptr, nullptr},
        {"LcrSavePanel", 0, nullptr, nullptr},
        {"LcrLoadPanel", 0, nullptr, nullptr},
        {"LcrCheckPanel", 1, [](std::int16_t id, int) { return LcrCheckPanel(id, 0, nullptr); }, accepted},
        {"LcrTimInit", 0, nullptr, nullptr},
        {"LcrTimExit", 0, nullptr, nullptr},
        {"LcrTimReadCount", 0, nullptr, nullptr},
    };
}

std::set<std::string> exported_functions() {
    std::set<std::string> names;
    FILE* pipe = popen("nm -D --defined-only --format=posix " VLCR_LIBRARY_FILE, "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        if (type == "T" || type == "t") names.insert(name);
    }
    pclose(pipe);
    return names;
}

class NullPointerTest : public StandinTest {};

TEST_F(NullPointerTest, EveryExportedFunctionHasARow) {
    std::set<std::string> covered;
    for (const Row& row : rows()) EXPECT_TRUE(covered.insert(row.function).second) << "twice: " << row.function;
    const std::set<std::string> exported = exported_functions();
    ASSERT_EQ(exported.size(), 64u);
    EXPECT_EQ(covered, exported);
}

TEST_F(NullPointerTest, EachPointerNullInTurn) {
    config_with_devices({"DEV0"});
    std::int16_t id = -1;
    ASSERT_EQ(LcrInit("DEV0", &id), LCR_OK);
    for (const Row& row : rows()) {
        for (int n = 0; n < row.pointers; ++n) {
            SCOPED_TRACE(std::string(row.function) + " with pointer " + std::to_string(n) + " null");
            clear_record();
            EXPECT_EQ(row.call(id, n), row.expected(n));
            EXPECT_EQ(count(EventKind::request), row.sends_anyway ? 1u : 0u) << record_text();
        }
    }
    EXPECT_EQ(LcrExit(id), LCR_OK);
}

} // namespace
} // namespace vlcr::test
