// The simulator as a driver of the stand-in: one Board per configured
// device node, its state shared between processes through the runtime
// directory, the open request refused while another process holds the
// board, and the fault rules applied before a request reaches the board.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board.h"
#include "faults.h"
#include "shared_state.h"
#include "standin/standin.h"

namespace vlcr::sim {

class SimDriver : public standin::Driver {
public:
    // `faults` are the rules of the environment; each device adds its own.
    SimDriver(std::vector<DeviceConfig> devices, std::vector<FaultRule> faults, std::string state_dir);

    std::vector<std::string> nodes() const;

    int open(const std::string& path, int flags) override;
    standin::Reply ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) override;
    void close(int fd) override;

private:
    struct Device {
        Device(DeviceConfig config, const std::string& dir);
        Board board;
        StateFile state;
        HolderLock holder;
    };
    struct Session {
        Device* device;
        bool opened = false; // the open request was accepted on this descriptor
    };

    standin::Reply serve(int fd, Device& device, bool opened, const wire::Request& request,
                         std::span<std::uint8_t> block);
    void set_opened(int fd, bool opened);

    std::string dir_;
    int dir_error_ = -1; // -1 until the directory was first prepared
    std::map<std::string, std::unique_ptr<Device>> devices_; // by node
    FaultPlan faults_;
    std::mutex mutex_; // guards the directory check and the sessions
    std::map<int, Session> sessions_;
};

} // namespace vlcr::sim
