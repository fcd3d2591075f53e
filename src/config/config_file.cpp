// The library's own configuration: the device list and the block being read,
// static, filled by the one reader.
#include "config/config_file.h"

#include "config/reader.h"

namespace vlcr::config {

DeviceList device_list;

namespace {
ComFileData com_file_data;
} // namespace

} // namespace vlcr::config

std::int64_t Vcomsl_read_file(const char* path) {
    using namespace vlcr::config;
    return read_file(path, {&device_list, &com_file_data});
}
