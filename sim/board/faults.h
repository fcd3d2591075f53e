// Deterministic fault injection: rules that make a given request fail in
// ioctl, answer a given result code, or wait before it is answered, on its
// n-th call, from its n-th call on, or always.
//
//   RULE    = REQUEST[@DEVICE] ACTION... [WHEN]
//   REQUEST = LCR_IOC_NAME | NAME (without LCR_IOC_) | number (5, 0x05) | *
//   ACTION  = ioctl[=ERRNO] | result=CODE | delay=MS | timeout=MS
//   WHEN    = always | call=N | from=N        (calls counted from 1)
//
// CODE is a number or a constant name (LCR_E_MEASURE_STOPPED); ERRNO a
// number or a name (EIO, the default). timeout=MS is delay=MS with
// result=LCR_E_MEASURE_TIMEOUT. A delay alone lets the request through
// afterwards. Calls are counted per rule, over the requests it matches, in
// each process.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device_config.h"

namespace vlcr::sim {

struct FaultRule {
    enum class Action : std::uint8_t { pass, ioctl_error, result };
    enum class When : std::uint8_t { always, call, from };

    std::string text;      // as written
    std::string origin;    // where: "-f", "VLCR_SIM_FAULTS", or the configuration's FILE:LINE
    std::uint8_t request = 0; // request number; 0 for any request
    std::string device;    // device name; empty for any device
    Action action = Action::pass;
    int error = 0;              // ioctl_error: the errno
    std::int64_t result = 0;    // result: the code answered
    std::chrono::milliseconds delay{0};
    When when = When::always;
    std::uint64_t n = 0;
};

// The longest delay= or timeout= a rule may ask for: a day, in milliseconds.
constexpr std::uint64_t max_fault_delay_ms = 86'400'000;

// Parses one rule; on failure `problem` says why.
bool parse_fault(std::string_view text, FaultRule& rule, std::string& problem);

// Parses rules separated by ';' (blank rules are skipped), written at
// `origin` ("-f", "VLCR_SIM_FAULTS"); problems are collected one line each,
// "ORIGIN: fault rule 'RULE': why", and their rules left out.
std::vector<FaultRule> parse_faults(std::string_view list, std::vector<std::string>& problems,
                                    std::string_view origin = "VLCR_SIM_FAULTS");

// The rules of the devices' own Fault keys, each bound to its device; a rule
// that does not parse is reported in `problems` at `config_path`:LINE and
// left out.
std::vector<FaultRule> device_faults(const std::vector<DeviceConfig>& devices, std::vector<std::string>& problems,
                                     std::string_view config_path = "the configuration");

// A rule for a device that is not simulated would never fire: each one is a
// problem, named with its origin and the devices there are.
void check_fault_devices(const std::vector<FaultRule>& rules, const std::vector<DeviceConfig>& devices,
                         std::vector<std::string>& problems);

// The rules of one process with their call counters.
class FaultPlan {
public:
    FaultPlan() = default;
    explicit FaultPlan(std::vector<FaultRule> rules);
    FaultPlan(FaultPlan&& other) noexcept;
    FaultPlan& operator=(FaultPlan&& other) noexcept;

    // Counts one call of `request` on `device` against every rule that
    // matches it, and returns the first of them that fires now; null when
    // none does.
    const FaultRule* next(std::string_view device, std::uint8_t request);
    bool empty() const { return rules_.empty(); }

private:
    struct Counted {
        FaultRule rule;
        std::uint64_t calls = 0;
    };
    std::mutex mutex_;
    std::vector<Counted> rules_;
};

} // namespace vlcr::sim
