// Each exported function's pointer parameters, written once: how many it
// has, how to call it with its pointer `n` null and the others pointing into
// the caller's variables, and what it then returns. The null-pointer test
// runs every row; the device-function test takes the rows of the functions
// it covers.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vlcr.h"

namespace vlcr::test {

// The caller's variables, side by side without padding, so that a
// comparison of all bytes shows any byte written that should not have been.
struct CallerVariables {
    // Members run from the widest alignment to the narrowest, 4-byte ones first, then 2-byte ones
    // and bytes, so no gap opens between them. The arrays are long enough to give each pointer of
    // a typed call its own element, so a write through the wrong pointer shows up.
    float f[2];
    std::uint32_t u32[3];
    std::int32_t i32;
    std::uint16_t u16[2];
    // Four bytes, an even number, so that `i16` after it starts on a 2-byte boundary.
    std::uint8_t u8[4];
    std::int16_t i16[2];
    char name[LCR_DEVICE_NAME_SIZE];
    char kind[LCR_DEVICE_KIND_SIZE];
    // Rounds the total up to a multiple of 4. Without these two bytes the compiler would add two
    // of tail padding, whose contents a comparison of all bytes cannot rely on.
    char spare[2];
};
// Adds up the members one by one. A new member, or a change to the name or kind size, has to be
// matched here and, where the total is no longer a multiple of 4, in `spare`.
static_assert(sizeof(CallerVariables) == sizeof(float[2]) + sizeof(std::uint32_t[3]) + sizeof(std::int32_t) +
                                              sizeof(std::uint16_t[2]) + sizeof(std::uint8_t[4]) +
                                              sizeof(std::int16_t[2]) + LCR_DEVICE_NAME_SIZE + LCR_DEVICE_KIND_SIZE + 2,
              "no padding");

// One row of the table. A function without pointers gives just its name and leaves `call` empty,
// and calling an empty `std::function` throws, so check `pointers` first. For the other rows `n`
// runs from 0 to `pointers` - 1. The default `when_null` expects LCR_E_BUFFER_ADDRESS, so rows
// name it only where the result differs.
struct PointerFacts {
    // The exported name as text; `pointer_facts_of` finds the row by it.
    const char* function;
    int pointers = 0; // how many pointer parameters; rows with none only show coverage
    // Calls the function on an open device's id with pointer `n` null.
    std::function<std::int64_t(std::int16_t id, int n, CallerVariables& v)> call = nullptr;
    // The result when pointer `n` is null.
    std::function<std::int64_t(int n)> when_null = [](int) -> std::int64_t { return LCR_E_BUFFER_ADDRESS; };
    // Set where a null pointer is accepted and the request is still sent. Where it is false, a
    // test can expect the driver to see nothing.
    bool sends_anyway = false; // the call still reaches the driver
};

// The argument for pointer `index` of a call: null when it is pointer `n`,
// the one under test, otherwise the caller's variable.
template <class T>
T* arg(int n, int index, T& variable) {
    // Takes the variable by reference, so passing the first element of an array, such as
    // `v.name[0]`, gives a pointer to the start of that array. The return type follows the
    // variable, so the null has the right pointer type as well.
    return n == index ? nullptr : &variable;
}

// The function is inline, so all sources that include this header share one table, built at the
// first call. A new exported function gets a row here even when it has no pointers.
inline const std::vector<PointerFacts>& pointer_facts() {
    using V = CallerVariables;
    using Id = std::int16_t;
    // For functions that take a null pointer without complaint: the expected result is LCR_OK
    // whichever pointer is null.
    const auto accepted = [](int) -> std::int64_t { return LCR_OK; };
    // For `void*` parameters, which have no variable of a matching type: they point at the whole
    // struct, so a write through one of them lands in bytes the caller can compare. Both pointers
    // of such a call get the same address.
    const auto opaque = [](int n, int index, V& v) -> void* { return n == index ? nullptr : &v; };
    // Rows copy `accepted` and `opaque`, because the table outlives this call's locals. Calls with
    // a single pointer ignore `n` and pass null outright, as 0 is the one value it can have.
    // `LcrInit` is the row whose result depends on `n`: a null name (0) gives
    // LCR_E_UNREGISTERED_NAME, a null id pointer (1) LCR_E_BUFFER_ADDRESS.
    static const std::vector<PointerFacts> facts = {
        // Enumeration, opening, messages.
        {.function = "LcrQueryDeviceName",
         .pointers = 2,
         .call = [](Id, int n, V& v) { return LcrQueryDeviceName(0, arg(n, 0, v.name[0]), arg(n, 1, v.kind[0])); }},
        {.function = "LcrInit",
         .pointers = 2,
         .call = [](Id, int n, V& v) { return LcrInit(n == 0 ? nullptr : "DEV0", arg(n, 1, v.i16[0])); },
         .when_null = [](int n) -> std::int64_t { return n == 0 ? LCR_E_UNREGISTERED_NAME : LCR_E_BUFFER_ADDRESS; }},
        {.function = "LcrExit"},
        {.function = "LcrResetDevice"},
        {.function = "LcrGetErrorString", .pointers = 1, .call = [](Id, int, V&) { return LcrGetErrorString(LCR_OK, nullptr); }},
        // Measurement conditions.
        {.function = "LcrGetMaxChannels", .pointers = 1, .call = [](Id id, int, V&) { return LcrGetMaxChannels(id, nullptr); }},
        {.function = "LcrSetFrequency"},
        {.function = "LcrGetFrequency", .pointers = 1, .call = [](Id id, int, V&) { return LcrGetFrequency(id, 0, nullptr); }},
        {.function = "LcrSetLevel"},
        {.function = "LcrGetLevel", .pointers = 1, .call = [](Id id, int, V&) { return LcrGetLevel(id, 0, nullptr); }},
        {.function = "LcrSetSpeed"},
        {.function = "LcrGetSpeed",
         .pointers = 2,
         .call = [](Id id, int n, V& v) { return LcrGetSpeed(id, 0, arg(n, 0, v.u16[0]), arg(n, 1, v.u32[0])); }},
        {.function = "LcrSetCircuit"},
        {.function = "LcrGetCircuit", .pointers = 1, .call = [](Id id, int, V&) { return LcrGetCircuit(id, 0, nullptr); }},
        {.function = "LcrSetRange"},
        {.function = "LcrGetRange", .pointers = 1, .call = [](Id id, int, V&) { return LcrGetRange(id, 0, nullptr); }},
        // Correction.
        {.function = "LcrCorrection"},
        {.function = "LcrSetCorrectionEnable"},
        {.function = "LcrGetCorrectionEnable",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetCorrectionEnable(id, 0, 0, nullptr); }},
        {.function = "LcrSetCorrectionValue"},
        {.function = "LcrGetCorrectionValue",
         .pointers = 2,
         .call = [](Id id, int n, V& v) { return LcrGetCorrectionValue(id, 0, 0, arg(n, 0, v.f[0]), arg(n, 1, v.f[1]), 0); }},
        // Timing and checks.
        {.function = "LcrSetStartDelay"},
        {.function = "LcrGetStartDelay", .pointers = 1, .call = [](Id id, int, V&) { return LcrGetStartDelay(id, 0, nullptr); }},
        {.function = "LcrSetSignalOutputDelay"},
        {.function = "LcrGetSignalOutputDelay",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetSignalOutputDelay(id, 0, nullptr); }},
        {.function = "LcrSetTriggerSyncEnable"},
        {.function = "LcrGetTriggerSyncEnable",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetTriggerSyncEnable(id, 0, nullptr); }},
        {.function = "LcrSetContactCheck"},
        {.function = "LcrGetContactCheck", .pointers = 1, .call = [](Id id, int, V&) { return LcrGetContactCheck(id, 0, nullptr); }},
        // Measuring.
        {.function = "LcrSingleCMeasure",
         .pointers = 3,
         .call = [](Id id, int n, V& v) {
             // With `n` = 1 the call gets the address of `v.f[0]`, null, and the address of
             // `v.i32`. Each output has its own variable, so the bytes show whether one of the
             // other two was written although the call was refused.
             return LcrSingleCMeasure(id, 0, arg(n, 0, v.f[0]), arg(n, 1, v.f[1]), arg(n, 2, v.i32));
         }},
        // Registers and information; the information pointers are optional.
        {.function = "LcrInpB", .pointers = 1, .call = [](Id id, int, V&) { return LcrInpB(id, 0, 0, nullptr); }},
        {.function = "LcrInpW", .pointers = 1, .call = [](Id id, int, V&) { return LcrInpW(id, 0, 0, nullptr); }},
        {.function = "LcrInpD", .pointers = 1, .call = [](Id id, int, V&) { return LcrInpD(id, 0, 0, nullptr); }},
        {.function = "LcrOutB"},
        {.function = "LcrOutW"},
        {.function = "LcrOutD"},
        {.function = "LcrGetCurrentDeviceInfo",
         .pointers = 3,
         .call = [](Id id, int n, V& v) {
             // Three separate words, which is why `u32` has three elements. With one pointer null
             // the call still returns LCR_OK and sends its request, so this row sets both
             // `when_null` and `sends_anyway`.
             return LcrGetCurrentDeviceInfo(id, 0, arg(n, 0, v.u32[0]), arg(n, 1, v.u32[1]), arg(n, 2, v.u32[2]));
         },
         .when_null = accepted,
         .sends_anyway = true},
        // Inert entry points: pointers are never looked at.
        {.function = "LcrSetTrigger"},
        {.function = "LcrGetTrigger",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetTrigger(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrSetOffsetEnable"},
        {.function = "LcrGetOffsetEnable",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetOffsetEnable(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrSetOffsetValue"},
        {.function = "LcrGetOffsetValue",
         .pointers = 2,
         .call = [](Id id, int n, V& v) { return LcrGetOffsetValue(id, 0, 0, 0, arg(n, 0, v.f[0]), arg(n, 1, v.f[1])); },
         .when_null = accepted},
        {.function = "LcrSetComparatorMode"},
        {.function = "LcrGetComparatorMode",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetComparatorMode(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrSetComparatorParam"},
        {.function = "LcrGetComparatorParam",
         .pointers = 2,
         .call = [opaque](Id id, int n, V& v) { return LcrGetComparatorParam(id, 0, 0, 0, opaque(n, 0, v), opaque(n, 1, v)); },
         .when_null = accepted},
        {.function = "LcrStartCMeasure"},
        {.function = "LcrStopCMeasure"},
        {.function = "LcrSetEvent"},
        {.function = "LcrGetEvent",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetEvent(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrSetCallBackProc",
         .pointers = 2,
         .call = [opaque](Id id, int n, V& v) { return LcrSetCallBackProc(id, 0, opaque(n, 0, v), opaque(n, 1, v)); },
         .when_null = accepted},
        {.function = "LcrSetTestOutputSignalEnable"},
        {.function = "LcrGetTestOutputSignalEnable",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetTestOutputSignalEnable(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrGetSamplingData",
         .pointers = 2,
         .call = [opaque](Id id, int n, V& v) { return LcrGetSamplingData(id, 0, 1, opaque(n, 0, v), opaque(n, 1, v)); },
         .when_null = accepted},
        {.function = "LcrGetSamplingCount",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetSamplingCount(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrGetSamplingStatus",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrGetSamplingStatus(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrResetMemory"},
        {.function = "LcrSavePanel"},
        {.function = "LcrLoadPanel"},
        {.function = "LcrCheckPanel",
         .pointers = 1,
         .call = [](Id id, int, V&) { return LcrCheckPanel(id, 0, nullptr); },
         .when_null = accepted},
        {.function = "LcrTimInit"},
        {.function = "LcrTimExit"},
        {.function = "LcrTimReadCount"},
    };
    // A reference to the static table, so pointers to its rows stay valid after the call.
    return facts;
}

// The row of `function`; null if the table has none.
inline const PointerFacts* pointer_facts_of(std::string_view function) {
    // Compares text, not addresses, as `function` is a `string_view`. Names are case-sensitive and
    // must match in full.
    for (const auto& facts : pointer_facts())
        if (facts.function == function) return &facts;
    // Callers must check for null before using the row; a misspelt name ends here.
    return nullptr;
}

} // namespace vlcr::test
