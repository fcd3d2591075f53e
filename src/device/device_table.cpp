// The device table: built once per process from the configuration file, then
// read by every function that takes an id or a name.
#include "device/device_table.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "config/config_file.h"

vlcr::DeviceData g_device_data[vlcr::max_devices];
std::int16_t g_device_data_num;
std::uint16_t g_init_device;

void Vlcrsl_init_g_device_data() {
    Vcomsl_read_file(vlcr::config_path); // a missing file leaves the table empty
    std::memset(g_device_data, 0, sizeof g_device_data);
    const auto& list = vlcr::config::device_list;
    vlcr::fill_records(list, g_device_data, static_cast<std::int32_t>(getpid()));
    g_device_data_num = static_cast<std::int16_t>(list.entry_count);
    // Published last: a device function that sees the flag sees the table.
    std::atomic_ref<std::uint16_t>(g_init_device).store(1, std::memory_order_release);
}

namespace vlcr {

void ensure_device_table() {
    if (!device_table_built()) Vlcrsl_init_g_device_data();
}

} // namespace vlcr

vlcr::DeviceData* Vlcrsl_get_device_data_from_id(std::int16_t id) { return vlcr::device_with_id(id); }

vlcr::DeviceData* Vlcrsl_get_device_data_from_name(const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < g_device_data_num; ++i)
        if (std::strcmp(g_device_data[i].name, name) == 0) return &g_device_data[i];
    return nullptr;
}
