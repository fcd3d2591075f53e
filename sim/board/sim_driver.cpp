// Requests from the library to a simulated board: faults first, then the
// holder lock for open and close, then the board on its shared state.
#include "sim_driver.h"

#include <cerrno>
#include <thread>

#include "vlcr.h"
#include "wire/codec.h"

namespace vlcr::sim {
namespace {

// The devices' own rules come first, and FaultPlan::next() returns the first rule that fires, so
// they win over the environment's when both fire on one call.
std::vector<FaultRule> all_faults(const std::vector<DeviceConfig>& devices, std::vector<FaultRule> env_faults) {
    std::vector<std::string> problems; // reported when the configuration was read
    std::vector<FaultRule> rules = device_faults(devices, problems);
    for (auto& rule : env_faults) rules.push_back(std::move(rule));
    return rules;
}

void answer(std::span<std::uint8_t> block, const wire::Request& request, std::int64_t code) {
    wire::Block(*request.layout, block).set_result(code);
}

} // namespace

SimDriver::Device::Device(DeviceConfig config, const std::string& dir)
    : board(config), state(state_file(dir, config.node)), holder(lock_file(dir, config.node)) {}

// all_faults() reads `devices` in the initializer list, before the body moves the entries away.
SimDriver::SimDriver(std::vector<DeviceConfig> devices, std::vector<FaultRule> faults, std::string state_dir)
    : dir_(std::move(state_dir)), faults_(all_faults(devices, std::move(faults))) {
    for (auto& device : devices) {
        // Copied because the device is moved from in the same statement that needs the key. If two
        // devices name one node, the first is kept.
        const std::string node = device.node;
        if (!devices_.contains(node)) devices_.emplace(node, std::make_unique<Device>(std::move(device), dir_));
    }
}

std::vector<std::string> SimDriver::nodes() const {
    std::vector<std::string> paths;
    for (const auto& [node, device] : devices_) paths.push_back(node);
    return paths;
}

int SimDriver::open(const std::string& path, int flags) {
    const auto found = devices_.find(path);
    if (found == devices_.end()) return -ENOENT;
    {
        std::lock_guard lock(mutex_);
        // A negative value means not tried yet. The outcome is then kept, so a directory that
        // failed once is not tried again by this driver.
        if (dir_error_ < 0) dir_error_ = prepare_state_dir(dir_);
        // Without its runtime directory the board is as absent as a driver
        // that is not loaded.
        if (dir_error_ != 0) return -dir_error_;
    }
    const int fd = Driver::open(path, flags);
    if (fd < 0) return fd;
    std::lock_guard lock(mutex_);
    // Opening the node only ties the descriptor to its device; the board is not held until
    // LCR_IOC_OPEN succeeds in serve().
    sessions_[fd] = Session{found->second.get()};
    return fd;
}

standin::Reply SimDriver::ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void*) {
    const wire::Request* request = wire::request_for_code(code);
    // A real driver knows no other code.
    if (request == nullptr || block.size() < request->layout->size) return {-1, ENOTTY};
    // Both are copied out so that the mutex is free during the fault delay and the board's work,
    // and other descriptors are not held up.
    Device* device;
    bool opened;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(fd);
        if (found == sessions_.end()) return {-1, EBADF};
        device = found->second.device;
        opened = found->second.opened;
    }
    // Calls are counted here even on a descriptor that has not opened the board. A fault with an
    // error or a result ends the request before serve(): a faulted open takes no lock, and a
    // faulted close leaves the session open. A pass rule only waits.
    if (const FaultRule* fault = faults_.next(device->board.config().name, request->nr)) {
        if (fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
        if (fault->action == FaultRule::Action::ioctl_error) return {-1, fault->error};
        if (fault->action == FaultRule::Action::result) {
            answer(block, *request, fault->result);
            return {};
        }
    }
    return serve(fd, *device, opened, *request, block);
}

void SimDriver::set_opened(int fd, bool opened) {
    std::lock_guard lock(mutex_);
    // Looked up again because close() may have removed the session since ioctl() read it.
    if (const auto found = sessions_.find(fd); found != sessions_.end()) found->second.opened = opened;
}

standin::Reply SimDriver::serve(int fd, Device& device, bool opened, const wire::Request& request,
                                std::span<std::uint8_t> block) {
    const std::string_view name = request.name;
    if (name == "LCR_IOC_OPEN") {
        if (opened) { // a second open request on one descriptor changes nothing
            answer(block, request, LCR_OK);
            return {};
        }
        int error = 0;
        // The lock is taken before the board sees the open request, so a process that is refused
        // never touches the shared state.
        if (!device.holder.acquire(error)) {
            if (error != 0) return {-1, error};
            answer(block, request, LCR_E_OTHER_PROCESS);
            return {};
        }
    } else if (!opened) {
        // The driver knows this process only from its open request.
        answer(block, request, LCR_E_NO_PROCESS_INFO);
        return {};
    }

    Served served;
    // The board changes the state under the file lock and fills `served`. The time it was busy is
    // slept off further down, after the lock is gone, so other users of the state need not wait
    // for it.
    const int error = device.state.update([&](BoardState& state) { served = device.board.serve(request, block, state); });
    if (error != 0) {
        // The session is not marked as opened yet, so close() would not return this hold; without
        // the release the board would stay locked to this process.
        if (name == "LCR_IOC_OPEN") device.holder.release();
        return {-1, error};
    }
    // The session counts as opened only when the board itself agrees; on any other result the hold
    // just taken goes back.
    if (name == "LCR_IOC_OPEN" && served.result == LCR_OK) set_opened(fd, true);
    else if (name == "LCR_IOC_OPEN") device.holder.release();
    // Whatever result the board gave, the session ends here. The descriptor stays known and can
    // send another open request.
    if (name == "LCR_IOC_CLOSE") {
        set_opened(fd, false);
        device.holder.release();
    }
    if (device.board.config().real_time && served.busy.count() > 0) std::this_thread::sleep_for(served.busy);
    return {};
}

void SimDriver::close(int fd) {
    Session session{nullptr};
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(fd);
        if (found == sessions_.end()) return;
        // Copied and erased under the mutex, so a second close of the same descriptor finds
        // nothing and cannot release twice.
        session = found->second;
        sessions_.erase(found);
    }
    // Without an accepted open request there is no hold to give back.
    if (!session.opened) return;
    // Closing the node without the close request: the driver lets the
    // board go, as when the process ends.
    session.device->state.update([](BoardState& state) { state.holder_pid = 0; });
    session.device->holder.release();
}

} // namespace vlcr::sim
