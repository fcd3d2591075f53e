// The request frame's shared steps and the library's one ioctl call.
#include "device/request.h"

#include <sys/ioctl.h>

#include <cstdint>

namespace vlcr {

// The driver's request codes follow the Linux read-and-write ioctl encoding
// with type 0x5A and a size field of 8, whatever the block's real size.
static_assert([] {
    for (const auto& r : wire::requests)
        if (r.code() != static_cast<unsigned long>(_IOWR(0x5A, r.nr, std::uint64_t))) return false;
    return true;
}());
static_assert(LCR_IOC_OPEN == 0xC0085A01UL && LCR_IOC_GET_CURRENT_DEVICE_INFO == 0xC0085A1EUL);

std::int64_t open_device(std::int16_t id, std::initializer_list<const void*> required, DeviceData*& record,
                         std::int32_t& fd) noexcept {
    record = Vlcrsl_get_device_data_from_id(id);
    if (record == nullptr) return LCR_E_INVALID_ID;
    fd = load_fd(*record);
    if (fd == -1) return LCR_E_INVALID_ID;
    for (const void* p : required)
        if (p == nullptr) return LCR_E_BUFFER_ADDRESS;
    return LCR_OK;
}

int call_driver(std::int32_t fd, unsigned long code, void* block) noexcept { return ::ioctl(fd, code, block); }

} // namespace vlcr
