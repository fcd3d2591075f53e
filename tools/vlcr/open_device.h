// One opening of a device by its configured name, closed again on every way
// out of a command.
#pragma once

#include <cstdint>
#include <string>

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

} // namespace vlcr::tool
