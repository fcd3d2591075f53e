// LcrSingleCMeasure: one capacitance measurement, with the loss value of
// 1 kHz readings in ranges 3 to 7 replaced by its compensated value.
#include <vlcr.h>

#include <bit>
#include <cstdint>

#include "device/blocks.h"
#include "device/request.h"
#include "export.h"
#include "measure/loss_compensation.h"

using namespace vlcr;

VLCR_EXPORT std::int64_t LcrSingleCMeasure(std::int16_t Id, std::uint16_t ChNo, float* Capacitance, float* Loss,
                                           std::int32_t* Status) noexcept {
    float capacitance = 0.0f;
    float loss = 0.0f;
    std::uint16_t range = 0;
    const auto rc = request<LCR_IOC_SINGLE_C_MEASURE, MeasureBlock>(
        Id, {Capacitance, Loss, Status}, [&](MeasureBlock& block) { block.ch_no = ChNo; },
        [&](const MeasureBlock& block) {
            capacitance = std::bit_cast<float>(block.capacitance);
            loss = std::bit_cast<float>(block.loss);
            range = block.range;
            *Capacitance = capacitance;
            *Loss = loss;
            *Status = block.status;
        });
    if (rc != LCR_OK) return rc;

    // The measurement stands even when the frequency cannot be read; it is
    // then returned as received.
    std::uint16_t selector = 0;
    if (LcrGetFrequency(Id, ChNo, &selector) != LCR_OK) return LCR_OK;
    if (selector == LCR_FREQUENCY_1KHZ && range >= first_compensated_range && range <= last_compensated_range)
        *Loss = compensate_loss(capacitance, loss, range - first_compensated_range);
    return LCR_OK;
}
