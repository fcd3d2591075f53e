// Corrections of a channel: run one, switch it on and off, and write and read
// its two values. The values travel as raw bit patterns and may be written or
// read only on a channel set to 120 Hz or 1 kHz.
#include <vlcr.h>

#include <bit>
#include <cstdint>

#include "device/blocks.h"
#include "device/request.h"
#include "export.h"

using namespace vlcr;

namespace {

// Asks the driver for the channel's frequency selector with the exported
// LcrGetFrequency: its code if it fails, LCR_E_FREQUENCY_SELECTOR for a
// selector other than 120 Hz and 1 kHz.
std::int64_t require_value_frequency(std::int16_t id, std::uint16_t ch_no) noexcept {
    std::uint16_t selector = 0;
    if (const auto rc = LcrGetFrequency(id, ch_no, &selector); rc != LCR_OK) return rc;
    if (selector != LCR_FREQUENCY_120HZ && selector != LCR_FREQUENCY_1KHZ) return LCR_E_FREQUENCY_SELECTOR;
    return LCR_OK;
}

} // namespace

VLCR_EXPORT std::int64_t LcrCorrection(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Type) noexcept {
    return request<LCR_IOC_CORRECTION, CorrectionBlock>(
        Id, {},
        [&](CorrectionBlock& block) {
            block.ch_no = ChNo;
            block.type = Type;
        },
        no_output);
}

VLCR_EXPORT std::int64_t LcrSetCorrectionEnable(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Type,
                                                std::uint16_t Enable) noexcept {
    return request<LCR_IOC_SET_CORRECTION_ENABLE, CorrectionBlock>(
        Id, {},
        [&](CorrectionBlock& block) {
            block.ch_no = ChNo;
            block.type = Type;
            block.enable = Enable;
        },
        no_output);
}

VLCR_EXPORT std::int64_t LcrGetCorrectionEnable(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Type,
                                                std::uint16_t* Enable) noexcept {
    return request<LCR_IOC_GET_CORRECTION_ENABLE, CorrectionBlock>(
        Id, {Enable},
        [&](CorrectionBlock& block) {
            block.ch_no = ChNo;
            block.type = Type;
        },
        [&](const CorrectionBlock& block) { *Enable = block.enable; });
}

// The frequency is checked after the open test and before anything is sent,
// so a channel at another frequency sees only the frequency query.
VLCR_EXPORT std::int64_t LcrSetCorrectionValue(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Type, float Value1,
                                               float Value2, std::uint16_t Format) noexcept {
    CorrectionValueBlock block{};
    DeviceData* record = nullptr;
    std::int32_t fd = -1;
    if (const auto rc = open_device(Id, {}, record, fd); rc != LCR_OK) return rc;
    if (const auto rc = require_value_frequency(Id, ChNo); rc != LCR_OK) return rc;
    block.ch_no = ChNo;
    block.type = Type;
    block.value1 = std::bit_cast<std::uint32_t>(Value1);
    block.value2 = std::bit_cast<std::uint32_t>(Value2);
    block.format = Format;
    return send<LCR_IOC_SET_CORRECTION_VALUE>(fd, block);
}

// The values are read first and the frequency checked afterwards; they reach
// the caller only when both succeed.
VLCR_EXPORT std::int64_t LcrGetCorrectionValue(std::int16_t Id, std::uint16_t ChNo, std::uint16_t Type, float* Value1,
                                               float* Value2, std::uint16_t Format) noexcept {
    CorrectionValueBlock block{};
    DeviceData* record = nullptr;
    std::int32_t fd = -1;
    if (const auto rc = open_device(Id, {Value1, Value2}, record, fd); rc != LCR_OK) return rc;
    block.ch_no = ChNo;
    block.type = Type;
    block.format = Format;
    if (const auto rc = send<LCR_IOC_GET_CORRECTION_VALUE>(fd, block); rc != LCR_OK) return rc;
    if (const auto rc = require_value_frequency(Id, ChNo); rc != LCR_OK) return rc;
    *Value1 = std::bit_cast<float>(block.value1);
    *Value2 = std::bit_cast<float>(block.value2);
    return LCR_OK;
}
