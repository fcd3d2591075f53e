// Parsing and firing of fault rules.
#include "faults.h"

#include <algorithm>
#include <charconv>
#include <cerrno>

#include "wire/protocol.h"
#include "names/result_names.h"
#include "vlcr.h"

namespace vlcr::sim {
namespace {

// Turns the text of fault rules into FaultRule values and decides, request by request, which rule
// fires. Rules come from a list separated by semicolons or from the texts held in each
// DeviceConfig; both ways go through parse_fault(), and a rule that cannot be read is reported and
// dropped while the others are kept. check_fault_devices() compares the device names in rules with
// the simulated devices. FaultPlan then holds the rules with a call counter for each under one
// mutex, and since next() advances those counters, it should be called once per request.
bool parse_count(std::string_view text, std::uint64_t& n) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

bool parse_request(std::string_view text, std::uint8_t& nr) {
    if (text == "*") {
        // FaultPlan::next() takes 0 as a match for every request.
        nr = 0;
        return true;
    }
    for (const auto& r : wire::requests) {
        // A request may be written with or without its LCR_IOC_ prefix, in the exact case of the
        // table. Every name in the table must be at least as long as the prefix, or substr()
        // throws.
        if (r.name == text || r.name.substr(std::string_view("LCR_IOC_").size()) == text) {
            nr = r.nr;
            return true;
        }
    }
    std::uint64_t number = 0;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    // from_chars does not accept a "0x" itself, so it is cut off first; a bare "0x" leaves no
    // digits and is refused.
    const auto digits = hex ? text.substr(2) : text;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, hex ? 16 : 10);
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return false;
    // A full request code names its request as well.
    const wire::Request* request = wire::find_request(number);
    if (request == nullptr) return false;
    nr = request->nr;
    return true;
}

// Runs of separators count as one, so no empty words come out. The words are views into `text` and
// must not outlive it.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

} // namespace

bool parse_fault(std::string_view text, FaultRule& rule, std::string& problem) {
    rule = FaultRule{};
    rule.text = text;
    const auto parts = words(text);
    if (parts.empty()) {
        problem = "empty rule";
        return false;
    }
    auto target = parts[0];
    // "*@left" means every request of the device "left". A device name containing a space, tab or
    // comma cannot be written this way, because words() has already split it.
    if (const auto at = target.find('@'); at != std::string_view::npos) {
        rule.device = target.substr(at + 1);
        target = target.substr(0, at);
        if (rule.device.empty()) {
            problem = "no device name after '@'";
            return false;
        }
    }
    if (!parse_request(target, rule.request)) {
        problem = "unknown request '" + std::string(target) + "'";
        return false;
    }
    bool has_action = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto word = parts[i];
        const auto eq = word.find('=');
        // Without a '=' the key is the whole word and the value is empty, so a bare "delay" fails
        // parse_count() and ends in the "cannot read" branch.
        const auto key = word.substr(0, eq);
        const auto value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
        std::uint64_t n = 0;
        if (key == "ioctl") {
            rule.action = FaultRule::Action::ioctl_error;
            // Used when "ioctl" stands alone; "ioctl=" followed by an errno replaces it.
            rule.error = EIO;
            if (eq != std::string_view::npos) {
                const auto error = names::errno_value(value);
                if (!error) {
                    problem = "unknown errno '" + std::string(value) + "'";
                    return false;
                }
                rule.error = *error;
            }
            has_action = true;
        } else if (key == "result") {
            const auto code = names::result_code(value);
            if (!code) {
                problem = "unknown result code '" + std::string(value) + "'";
                return false;
            }
            rule.action = FaultRule::Action::result;
            rule.result = *code;
            has_action = true;
        } else if ((key == "delay" || key == "timeout") && parse_count(value, n)) {
            // Checked while n is still unsigned, before it is converted to the signed count of a
            // chrono duration.
            if (n > max_fault_delay_ms) {
                problem = std::string(key) + "=" + std::string(value) + " is more than a day (at most " +
                          std::to_string(max_fault_delay_ms) + " ms)";
                return false;
            }
            // "delay" sets just the time and so combines with a result or ioctl word, while
            // "timeout" also sets the result code. A later word overrides an earlier one:
            // "timeout=50 ioctl" keeps the 50 ms but fails the ioctl.
            rule.delay = std::chrono::milliseconds(n);
            if (key == "timeout") {
                rule.action = FaultRule::Action::result;
                rule.result = LCR_E_MEASURE_TIMEOUT;
            }
            has_action = true;
        } else if (word == "always") {
            // Of "always", "call" and "from", the last one written decides. Counts start at 1,
            // matching the counters in FaultPlan::next(), so "call=0" is refused.
            rule.when = FaultRule::When::always;
        } else if ((key == "call" || key == "from") && parse_count(value, n) && n >= 1) {
            rule.when = key == "call" ? FaultRule::When::call : FaultRule::When::from;
            rule.n = n;
        } else {
            problem = "cannot read '" + std::string(word) + "'";
            return false;
        }
    }
    // Words that only say when to fire are not enough: "* call=3" is refused.
    if (!has_action) {
        problem = "no action (ioctl, result=, delay= or timeout=)";
        return false;
    }
    return true;
}

std::vector<FaultRule> parse_faults(std::string_view list, std::vector<std::string>& problems,
                                    std::string_view origin) {
    std::vector<FaultRule> rules;
    while (!list.empty()) {
        const auto semicolon = list.find(';');
        const auto item = list.substr(0, semicolon);
        list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
        // Empty items, such as the one after a trailing semicolon, are skipped without a report.
        if (words(item).empty()) continue;
        FaultRule rule;
        std::string problem;
        if (parse_fault(item, rule, problem)) {
            // Must follow parse_fault(), which resets the whole rule at its start.
            rule.origin = origin;
            rules.push_back(std::move(rule));
        } else {
            problems.push_back(std::string(origin) + ": fault rule '" + std::string(item) + "': " + problem);
        }
    }
    return rules;
}

std::vector<FaultRule> device_faults(const std::vector<DeviceConfig>& devices, std::vector<std::string>& problems,
                                     std::string_view config_path) {
    std::vector<FaultRule> rules;
    for (const auto& device : devices) {
        for (const auto& fault : device.faults) {
            const std::string origin =
                std::string(config_path) + (fault.line > 0 ? ":" + std::to_string(fault.line) : std::string());
            FaultRule rule;
            std::string problem;
            if (!parse_fault(fault.rule, rule, problem)) {
                problems.push_back(origin + ": fault rule '" + fault.rule + "' of device " + device.name + ": " +
                                   problem);
                continue;
            }
            // A rule in a device's own section may repeat that device's name after '@', but not
            // another's.
            if (!rule.device.empty() && rule.device != device.name) {
                problems.push_back(origin + ": fault rule '" + fault.rule + "' of device " + device.name +
                                   " names another device, " + rule.device);
                continue;
            }
            rule.origin = origin;
            rule.device = device.name; // a device's own rules apply to it alone
            rules.push_back(std::move(rule));
        }
    }
    return rules;
}

void check_fault_devices(const std::vector<FaultRule>& rules, const std::vector<DeviceConfig>& devices,
                         std::vector<std::string>& problems) {
    std::string names;
    for (const auto& device : devices) names += (names.empty() ? "" : ", ") + device.name;
    for (const auto& rule : rules) {
        // A rule without a device applies to all of them, so there is no name to check.
        if (rule.device.empty()) continue;
        const bool simulated = std::any_of(devices.begin(), devices.end(),
                                           [&](const DeviceConfig& d) { return d.name == rule.device; });
        if (!simulated)
            problems.push_back(rule.origin + ": fault rule '" + rule.text + "': no device " + rule.device +
                               " is simulated (" + (names.empty() ? "none is" : "the devices: " + names) + ")");
    }
}

FaultPlan::FaultPlan(std::vector<FaultRule> rules) {
    for (auto& r : rules) rules_.push_back({std::move(r), 0});
}

// A mutex cannot be moved, so the new plan starts with its own, and the counts move along with the
// rules. No lock is taken on `other`, so no other thread may be using it at this point.
FaultPlan::FaultPlan(FaultPlan&& other) noexcept : rules_(std::move(other.rules_)) {}

FaultPlan& FaultPlan::operator=(FaultPlan&& other) noexcept {
    if (this != &other) {
        // scoped_lock takes both mutexes without risk of deadlock when two threads assign in
        // opposite directions. The self-assignment test above is needed because the same mutex
        // must not be locked twice.
        std::scoped_lock lock(mutex_, other.mutex_);
        rules_ = std::move(other.rules_);
    }
    return *this;
}

// The returned pointer leads into rules_ and stays usable after the lock is released, until the
// plan is assigned to or destroyed; null means that no rule fires.
const FaultRule* FaultPlan::next(std::string_view device, std::uint8_t request) {
    std::lock_guard lock(mutex_);
    const FaultRule* fired = nullptr;
    for (auto& counted : rules_) {
        const FaultRule& rule = counted.rule;
        if (rule.request != 0 && rule.request != request) continue;
        if (!rule.device.empty() && rule.device != device) continue;
        // Every matching rule is counted, even after an earlier one has fired. With "call=1" and
        // "call=2" rules for the same request, the second rule already stands at 1 after the first
        // request and so fires on the second. A rule without a device counts the calls of all
        // devices together.
        const std::uint64_t call = ++counted.calls;
        const bool fires = rule.when == FaultRule::When::always || (rule.when == FaultRule::When::call && call == rule.n) ||
                           (rule.when == FaultRule::When::from && call >= rule.n);
        // When several rules fire on one call, the earliest in the list wins.
        if (fires && fired == nullptr) fired = &rule;
    }
    return fired;
}

} // namespace vlcr::sim
