// The device table: one record per declared device, built once per process
// from the configuration file under mutex_flag. Records never move; only
// their open state (fd, open_count) changes after the build.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "config/config_file.h"
#include "config/limits.h"

namespace vlcr {

inline constexpr int max_devices = config::max_blocks;
inline constexpr int device_kind_size = config::device_kind_size;
inline constexpr int device_name_size = config::list_name_size;
inline constexpr int file_node_size = config::list_file_node_size;
using config::first_id;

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

// Fills one record per entry of `list` as the device table holds it (the
// records beyond are left alone): duplicate names take every value from the
// first block of that name. The library fills its own table with it, and a
// tool that reads a file fills its own records the same way.
inline void fill_records(const config::DeviceList& list, DeviceData* records, std::int32_t pid) {
    for (int i = 0; i < list.entry_count; ++i) {
        DeviceData& record = records[i];
        std::memcpy(record.name, list.entries[i].name, sizeof record.name);
        const config::DeviceListEntry* first = config::first_named(list, record.name);
        config::Lookup values{first->block, {}};
        values.text("Device", record.device);
        values.text("FileNode", record.file_node);
        record.device_id = static_cast<std::int16_t>(values.number("DeviceID", 2));
        record.board_id = static_cast<std::int32_t>(values.number("BoardID", 4));
        record.device_type = values.number("DeviceType", 4);
        record.fd = -1;
        record.id = first->id;
        record.pid = pid;
    }
}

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
using config::config_path;
// Builds the table unless it is built; the caller holds mutex_flag.
void ensure_device_table();

// Every device function runs these; they are inline so that a call makes no
// calls of its own on the way to the driver.

// The flag is published last by the build, so a function that sees it set
// sees the whole table.
inline bool device_table_built() noexcept {
    return std::atomic_ref<std::uint16_t>(g_init_device).load(std::memory_order_acquire) != 0;
}

// Ids are 10 plus the position of the first block with the record's name,
// so the first record that carries an id, if any, sits at that position:
// one look finds it, however many devices are declared.
inline DeviceData* device_with_id(std::int16_t id) noexcept {
    if (id <= 0 || !device_table_built()) return nullptr;
    const int position = id - first_id;
    if (position < 0 || position >= g_device_data_num) return nullptr;
    DeviceData& record = g_device_data[position];
    return record.id == id ? &record : nullptr;
}

// The record's descriptor as the device functions see it, and its update
// under the lock (atomic, since device functions read it without the lock).
inline std::int32_t load_fd(const DeviceData& record) noexcept {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(record.fd)).load(std::memory_order_acquire);
}
inline void store_fd(DeviceData& record, std::int32_t fd) noexcept {
    std::atomic_ref<std::int32_t>(record.fd).store(fd, std::memory_order_release);
}
} // namespace vlcr
