// The request frame that every device function runs: find the open record,
// refuse null required pointers, fill the block, send it, pass the driver's
// result on, and only then copy the outputs to the caller. Functions that put
// a step of their own inside the frame compose it from open_device and send.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>
#include <initializer_list>

#include "device/device_table.h"
#include "wire/protocol.h"
#include "vlcr.h"

namespace vlcr {

// The driver's request codes follow the Linux read-and-write ioctl encoding
// with type 0x5A and a size field of 8, whatever the block's real size.
static_assert([] {
    for (const auto& r : wire::requests)
        if (r.code() != static_cast<unsigned long>(_IOWR(0x5A, r.nr, std::uint64_t))) return false;
    return true;
}());
static_assert(LCR_IOC_OPEN == 0xC0085A01UL && LCR_IOC_GET_CURRENT_DEVICE_INFO == 0xC0085A1EUL);

// Everything here is inline: a device function then reaches the driver with
// no call between its entry and the ioctl. (Each return after a system call
// is costly on machines that refill the return predictor on kernel exit.)

// The record of an open device for `id`, with its descriptor, or
// LCR_E_INVALID_ID; then LCR_E_BUFFER_ADDRESS for the first null pointer of
// `required`, in parameter order.
inline std::int64_t open_device(std::int16_t id, std::initializer_list<const void*> required, DeviceData*& record,
                                std::int32_t& fd) noexcept {
    record = device_with_id(id);
    if (record == nullptr) return LCR_E_INVALID_ID;
    fd = load_fd(*record);
    if (fd == -1) return LCR_E_INVALID_ID;
    for (const void* p : required)
        if (p == nullptr) return LCR_E_BUFFER_ADDRESS;
    return LCR_OK;
}

// The one place the library calls the driver; returns what ioctl returns.
inline int call_driver(std::int32_t fd, unsigned long code, void* block) noexcept { return ::ioctl(fd, code, block); }

// Sends a filled block: LCR_E_DRIVER_CALL when ioctl fails, otherwise the
// driver's `result`, unchanged.
template <unsigned long Code, class Block>
std::int64_t send(std::int32_t fd, Block& block) noexcept {
    static_assert(sizeof(Block) == wire::find_request(Code)->layout->size, "block does not fit this request");
    block.result = 0;
    if (call_driver(fd, Code, &block) != 0) return LCR_E_DRIVER_CALL;
    return block.result;
}

// The whole frame for a function that adds no step of its own.
template <unsigned long Code, class Block, class Fill, class CopyOut>
std::int64_t request(std::int16_t id, std::initializer_list<const void*> required, Fill&& fill,
                     CopyOut&& copy_out) noexcept {
    Block block{};
    DeviceData* record = nullptr;
    std::int32_t fd = -1;
    if (const auto rc = open_device(id, required, record, fd); rc != LCR_OK) return rc;
    fill(block);
    if (const auto rc = send<Code>(fd, block); rc != LCR_OK) return rc;
    copy_out(block);
    return LCR_OK;
}

// For requests that send nothing back but the result.
inline constexpr auto no_output = [](const auto&) {};

} // namespace vlcr
