// Start and signal-output delays, trigger synchronisation and the contact
// check of a channel. The delays are converted to and from the driver's
// tenths; the other two settings pass unchanged.
#include <vlcr.h>

#include <cstdint>

#include "device/blocks.h"
#include "device/request.h"
#include "export.h"
#include "measure/channel_value.h"
#include "measure/delay.h"

using namespace vlcr;

namespace {

// Converts the two delays between the caller's float and the block's tenths, and passes the
// trigger and contact settings on as they are. Each exported function fixes its request code at
// compile time: the delay functions share set_delay and get_delay, the others go straight to
// set_channel_value and get_channel_value. Nothing is kept between calls, and the result of the
// request is returned unchanged.
template <unsigned long Code>
std::int64_t set_delay(std::int16_t id, std::uint16_t ch_no, float time) noexcept {
    return request<Code, DelayBlock>(
        id, {},
        [&](DelayBlock& block) {
            block.ch_no = ch_no;
            block.time = delay_tenths_from_time(time);
        },
        no_output);
}

// Only the channel goes into the block here; the time comes back in the same DelayBlock. `time` is
// listed in the braces as the output pointer, where set_delay, which has no output, passes an
// empty list.
template <unsigned long Code>
std::int64_t get_delay(std::int16_t id, std::uint16_t ch_no, float* time) noexcept {
    return request<Code, DelayBlock>(
        id, {time}, [&](DelayBlock& block) { block.ch_no = ch_no; },
        [&](const DelayBlock& block) { *time = delay_time_from_tenths(block.time); });
}

} // namespace

VLCR_EXPORT std::int64_t LcrSetStartDelay(std::int16_t Id, std::uint16_t ChNo, float Time) noexcept {
    return set_delay<LCR_IOC_SET_START_DELAY>(Id, ChNo, Time);
}

VLCR_EXPORT std::int64_t LcrGetStartDelay(std::int16_t Id, std::uint16_t ChNo, float* Time) noexcept {
    return get_delay<LCR_IOC_GET_START_DELAY>(Id, ChNo, Time);
}

VLCR_EXPORT std::int64_t LcrSetSignalOutputDelay(std::int16_t Id, std::uint16_t ChNo, float Time) noexcept {
    return set_delay<LCR_IOC_SET_SIGNAL_OUTPUT_DELAY>(Id, ChNo, Time);
}

VLCR_EXPORT std::int64_t LcrGetSignalOutputDelay(std::int16_t Id, std::uint16_t ChNo, float* Time) noexcept {
    return get_delay<LCR_IOC_GET_SIGNAL_OUTPUT_DELAY>(Id, ChNo, Time);
}

VLCR_EXPORT std::int64_t LcrSetTriggerSyncEnable(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Enable) noexcept {
    return set_channel_value<LCR_IOC_SET_TRIGGER_SYNC_ENABLE>(Id, ChNo, Enable);
}

VLCR_EXPORT std::int64_t LcrGetTriggerSyncEnable(std::int16_t Id, std::uint16_t ChNo, std::uint16_t* Enable) noexcept {
    return get_channel_value<LCR_IOC_GET_TRIGGER_SYNC_ENABLE>(Id, ChNo, Enable);
}

VLCR_EXPORT std::int64_t LcrSetContactCheck(std::int16_t Id, std::uint16_t ChNo, std::uint16_t ContactCheck) noexcept {
    return set_channel_value<LCR_IOC_SET_CONTACT_CHECK>(Id, ChNo, ContactCheck);
}

VLCR_EXPORT std::int64_t LcrGetContactCheck(std::int16_t Id, std::uint16_t ChNo,
                                            std::uint16_t* ContactCheck) noexcept {
    return get_channel_value<LCR_IOC_GET_CONTACT_CHECK>(Id, ChNo, ContactCheck);
}
