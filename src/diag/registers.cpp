// Raw board access: register reads and writes of 8, 16 and 32 bits, all
// through the one port-io request told apart by its operation code, and the
// exchange of device information values.
#include <vlcr.h>

#include <concepts>
#include <cstdint>

#include "device/blocks.h"
#include "device/request.h"
#include "export.h"

using namespace vlcr;

namespace {

// Stores the low bits of the 32-bit `value` that fit in T.
template <wire::PortOperation Operation, std::unsigned_integral T>
std::int64_t port_in(std::int16_t id, std::uint16_t address1, std::uint32_t address2, T* data) noexcept {
    return request<LCR_IOC_PORT_IO, PortIoBlock>(
        id, {data},
        [&](PortIoBlock& block) {
            block.operation = Operation;
            block.address1 = address1;
            block.address2 = address2;
        },
        [&](const PortIoBlock& block) { *data = static_cast<T>(block.value); });
}

// T is unsigned, so `value` is zero-extended, never sign-extended.
template <wire::PortOperation Operation, std::unsigned_integral T>
std::int64_t port_out(std::int16_t id, std::uint16_t address1, std::uint32_t address2, T data) noexcept {
    return request<LCR_IOC_PORT_IO, PortIoBlock>(
        id, {},
        [&](PortIoBlock& block) {
            block.operation = Operation;
            block.address1 = address1;
            block.address2 = address2;
            block.value = data;
        },
        no_output);
}

} // namespace

VLCR_EXPORT std::int64_t LcrInpB(std::int16_t Id, std::uint16_t Address1, std::uint32_t Address2,
                                 std::uint8_t* Data) noexcept {
    return port_in<wire::port_in_b>(Id, Address1, Address2, Data);
}

VLCR_EXPORT std::int64_t LcrInpW(std::int16_t Id, std::uint16_t Address1, std::uint32_t Address2,
                                 std::uint16_t* Data) noexcept {
    return port_in<wire::port_in_w>(Id, Address1, Address2, Data);
}

VLCR_EXPORT std::int64_t LcrInpD(std::int16_t Id, std::uint16_t Address1, std::uint32_t Address2,
                                 std::uint32_t* Data) noexcept {
    return port_in<wire::port_in_d>(Id, Address1, Address2, Data);
}

VLCR_EXPORT std::int64_t LcrOutB(std::int16_t Id, std::uint16_t Address1, std::uint32_t Address2,
                                 std::uint8_t Data) noexcept {
    return port_out<wire::port_out_b>(Id, Address1, Address2, Data);
}

VLCR_EXPORT std::int64_t LcrOutW(std::int16_t Id, std::uint16_t Address1, std::uint32_t Address2,
                                 std::uint16_t Data) noexcept {
    return port_out<wire::port_out_w>(Id, Address1, Address2, Data);
}

VLCR_EXPORT std::int64_t LcrOutD(std::int16_t Id, std::uint16_t Address1, std::uint32_t Address2,
                                 std::uint32_t Data) noexcept {
    return port_out<wire::port_out_d>(Id, Address1, Address2, Data);
}

// Every pointer is optional: a given one sends its variable and receives the
// driver's value, a null one sends 0 and receives nothing.
VLCR_EXPORT std::int64_t LcrGetCurrentDeviceInfo(std::int16_t Id, std::uint16_t InfoType, std::uint32_t* Param1,
                                                 std::uint32_t* Param2, std::uint32_t* Param3) noexcept {
    static constexpr std::uint32_t DeviceInfoBlock::*fields[] = {&DeviceInfoBlock::param1, &DeviceInfoBlock::param2,
                                                                 &DeviceInfoBlock::param3};
    std::uint32_t* const params[] = {Param1, Param2, Param3};
    return request<LCR_IOC_GET_CURRENT_DEVICE_INFO, DeviceInfoBlock>(
        Id, {},
        [&](DeviceInfoBlock& block) {
            block.info_type = InfoType;
            for (int i = 0; i < 3; ++i)
                if (params[i] != nullptr) block.*fields[i] = *params[i];
        },
        [&](const DeviceInfoBlock& block) {
            for (int i = 0; i < 3; ++i)
                if (params[i] != nullptr) *params[i] = block.*fields[i];
        });
}
