// The entry points of features this library does not carry out: each succeeds at once and does nothing.
//
// They keep no state, take no lock, look no id up and never touch what their
// pointers point to, so they are safe before LcrInit, after LcrExit and from
// any thread, and they leave the device table unbuilt. Parameters are unnamed
// because none of them is used.
#include <vlcr.h>

#include <cstdint>

#include "export.h"

using std::int16_t;
using std::int64_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;

extern "C" {

// Trigger selection.
VLCR_EXPORT int64_t LcrSetTrigger(int16_t, uint16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetTrigger(int16_t, uint16_t, uint16_t*) noexcept { return LCR_OK; }

// Offset.
VLCR_EXPORT int64_t LcrSetOffsetEnable(int16_t, uint16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetOffsetEnable(int16_t, uint16_t, uint16_t*) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrSetOffsetValue(int16_t, uint16_t, uint16_t, uint16_t, float, float) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetOffsetValue(int16_t, uint16_t, uint16_t, uint16_t, float*, float*) noexcept { return LCR_OK; }

// Comparator.
VLCR_EXPORT int64_t LcrSetComparatorMode(int16_t, uint16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetComparatorMode(int16_t, uint16_t, uint16_t*) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrSetComparatorParam(int16_t, uint16_t, uint16_t, uint16_t, float, float, float, uint16_t,
                                          uint16_t) noexcept {
    return LCR_OK;
}
VLCR_EXPORT int64_t LcrGetComparatorParam(int16_t, uint16_t, uint16_t, uint16_t, void*, void*) noexcept {
    return LCR_OK;
}

// Starting and stopping a measurement.
VLCR_EXPORT int64_t LcrStartCMeasure(int16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrStopCMeasure(int16_t, uint16_t) noexcept { return LCR_OK; }

// Events and the callback.
VLCR_EXPORT int64_t LcrSetEvent(int16_t, uint16_t, uint32_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetEvent(int16_t, uint16_t, uint32_t*) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrSetCallBackProc(int16_t, uint16_t, void*, void*) noexcept { return LCR_OK; }

// Test output signal.
VLCR_EXPORT int64_t LcrSetTestOutputSignalEnable(int16_t, uint16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetTestOutputSignalEnable(int16_t, uint16_t, uint16_t*) noexcept { return LCR_OK; }

// Sampling.
VLCR_EXPORT int64_t LcrGetSamplingData(int16_t, uint16_t, uint32_t, void*, void*) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetSamplingCount(int16_t, uint16_t, uint32_t*) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrGetSamplingStatus(int16_t, uint16_t, uint32_t*) noexcept { return LCR_OK; }

// Memory and panels.
VLCR_EXPORT int64_t LcrResetMemory(int16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrSavePanel(int16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrLoadPanel(int16_t, uint16_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrCheckPanel(int16_t, uint16_t, void*) noexcept { return LCR_OK; }

// Timer.
VLCR_EXPORT int64_t LcrTimInit(uint64_t, uint64_t, uint64_t) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrTimExit(void) noexcept { return LCR_OK; }
VLCR_EXPORT int64_t LcrTimReadCount(uint64_t) noexcept { return LCR_OK; }

} // extern "C"
