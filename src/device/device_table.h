// The device table: one record per declared device, built once per process
// from the configuration file under mutex_flag. Records never move; only
// their open state (fd, open_count) changes after the build.
#pragma once

#include <cstdint>

namespace vlcr {

inline constexpr int max_devices = 256;
inline constexpr int device_kind_size = 256;
inline constexpr int device_name_size = 50;
inline constexpr int file_node_size = 256;
inline constexpr int first_id = 10;

struct DeviceData {
    char device[device_kind_size];
    char name[device_name_size];
    char file_node[file_node_size];
    std::int16_t device_id;
    std::int32_t board_id;
    std::int32_t fd; // -1 while closed; read without the lock by device functions
    std::int16_t id;
    std::uint16_t open_count; // changed only under mutex_flag
    std::int32_t pid;
    std::uint64_t device_type;
};

} // namespace vlcr

extern vlcr::DeviceData g_device_data[vlcr::max_devices];
extern std::int16_t g_device_data_num;
extern std::uint16_t g_init_device;

// Builds the table; the caller holds mutex_flag and has seen g_init_device 0.
void Vlcrsl_init_g_device_data();
// Null for an id of 0 or less, one that no record carries, or a table that
// is not built yet. Takes no lock.
vlcr::DeviceData* Vlcrsl_get_device_data_from_id(std::int16_t id);
// Null for a null name or one that no record carries. Called under the lock.
vlcr::DeviceData* Vlcrsl_get_device_data_from_name(const char* name);

namespace vlcr {
// The fixed path of the configuration file.
inline constexpr const char* config_path = "/usr/local/etc/veltar_lcr.conf";
// Builds the table unless it is built; the caller holds mutex_flag.
void ensure_device_table();
// The record's descriptor as the device functions see it, and its update
// under the lock (atomic, since device functions read it without the lock).
std::int32_t load_fd(const DeviceData& record);
void store_fd(DeviceData& record, std::int32_t fd);
} // namespace vlcr
