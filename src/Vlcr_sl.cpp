// The library's entry into the device table: the process-wide lock, listing
// the declared devices, and opening, closing and resetting a device.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "device/blocks.h"
#include "device/device_table.h"
#include "device/request.h"
#include "export.h"
#include "vlcr.h"

VLCR_EXPORT pthread_mutex_t mutex_flag = PTHREAD_MUTEX_INITIALIZER;

// The buffer sizes promised to callers are the device table's fields.
static_assert(LCR_DEVICE_NAME_SIZE == vlcr::device_name_size);
static_assert(LCR_DEVICE_KIND_SIZE == vlcr::device_kind_size);

namespace {

class FlagLock {
  public:
    FlagLock() { pthread_mutex_lock(&mutex_flag); }
    ~FlagLock() { pthread_mutex_unlock(&mutex_flag); }
    FlagLock(const FlagLock&) = delete;
    FlagLock& operator=(const FlagLock&) = delete;
};

// The driver's open and close requests carry the process id taken when the
// table was built.
int call_with_pid(std::int32_t fd, unsigned long code, const vlcr::DeviceData& record, std::int64_t& result) {
    vlcr::PidBlock block{};
    block.pid = record.pid;
    const int rc = vlcr::call_driver(fd, code, &block);
    result = block.result;
    return rc;
}

} // namespace

VLCR_EXPORT int64_t LcrQueryDeviceName(int16_t Index, char* DeviceName, char* Device) noexcept {
    {
        FlagLock lock;
        vlcr::ensure_device_table();
    }
    if (Index >= g_device_data_num) return LCR_E_NO_DEVICE;
    if (DeviceName == nullptr || Device == nullptr) return LCR_E_BUFFER_ADDRESS;
    // Records without a name are not listed; a negative Index is never reached.
    int named = 0;
    for (const auto& record : g_device_data) {
        if (record.name[0] == '\0') continue;
        if (named++ != Index) continue;
        std::memcpy(DeviceName, record.name, std::strlen(record.name) + 1);
        std::memcpy(Device, record.device, std::strlen(record.device) + 1);
        return LCR_OK;
    }
    return LCR_E_NO_DEVICE;
}

VLCR_EXPORT int64_t LcrInit(const char* DeviceName, int16_t* Id) noexcept {
    FlagLock lock;
    vlcr::ensure_device_table();
    if (DeviceName == nullptr) return LCR_E_UNREGISTERED_NAME;
    if (Id == nullptr) return LCR_E_BUFFER_ADDRESS;
    vlcr::DeviceData* record = Vlcrsl_get_device_data_from_name(DeviceName);
    // A record with id 0 (its block lacks DeviceName, FileNode or Minor)
    // could be opened but never closed again, since no call accepts id 0.
    if (record == nullptr || record->id == 0) {
        *Id = -1;
        return LCR_E_UNREGISTERED_NAME;
    }
    if (record->open_count != 0) {
        if (record->open_count == std::numeric_limits<std::uint16_t>::max()) return LCR_E_RESOURCE;
        record->open_count += 1;
        *Id = record->id;
        return LCR_OK;
    }
    if (record->device_type != 1) return LCR_E_RESOURCE;

    const int fd = ::open(record->file_node, O_RDONLY);
    if (fd == -1) {
        *Id = -1;
        return LCR_E_FILE_CREATE;
    }
    std::int64_t result = 0;
    const int rc = call_with_pid(fd, LCR_IOC_OPEN, *record, result);
    if (rc != 0 || result != 0) {
        ::close(fd);
        *Id = -1;
        return rc != 0 ? LCR_E_DRIVER_CALL : result;
    }
    // Published only once the driver took the device, so a device function
    // never sees a descriptor that is about to be closed again.
    vlcr::store_fd(*record, fd);
    record->open_count = 1;
    *Id = record->id;
    return LCR_OK;
}

VLCR_EXPORT int64_t LcrExit(int16_t Id) noexcept {
    FlagLock lock;
    vlcr::DeviceData* record = Vlcrsl_get_device_data_from_id(Id);
    const std::int32_t fd = record != nullptr ? vlcr::load_fd(*record) : -1;
    if (fd == -1) return LCR_E_INVALID_ID;
    if (record->open_count > 1) {
        record->open_count -= 1;
        return LCR_OK;
    }
    std::int64_t result = 0;
    if (call_with_pid(fd, LCR_IOC_CLOSE, *record, result) != 0) return LCR_E_DRIVER_CALL;
    // Whatever the driver answered, the device is closed now.
    vlcr::store_fd(*record, -1);
    record->open_count = 0;
    ::close(fd);
    return LCR_OK;
}

VLCR_EXPORT int64_t LcrResetDevice(int16_t Id) noexcept {
    vlcr::DeviceData* record = nullptr;
    std::int32_t fd = -1;
    if (const auto rc = vlcr::open_device(Id, {}, record, fd); rc != LCR_OK) return rc;
    vlcr::PidBlock block{};
    block.pid = record->pid;
    return vlcr::send<LCR_IOC_RESET>(fd, block);
}
