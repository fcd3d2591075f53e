// One opening of a device by its configured name, closed again on every way
// out of a command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlcr::tool {

class OpenDevice {
public:
    // LcrInit; throws LibraryError when the library refuses the name.
    explicit OpenDevice(std::string name);
    ~OpenDevice();
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    std::int16_t id() const { return id_; }
    const std::string& name() const { return name_; }

    // LcrExit, reporting its failure; the destructor closes quietly, for
    // the paths on which an error is already being reported.
    void close();

private:
    std::string name_;
    std::int16_t id_ = -1;
    bool open_ = false;
};

// A device as the configuration declares it, in file order.
struct DeclaredDevice {
    std::string name;
    std::string kind; // the Device text
};

// Every declared device (LcrQueryDeviceName); throws LibraryError when the
// library refuses the enumeration.
std::vector<DeclaredDevice> declared_devices();

} // namespace vlcr::tool
