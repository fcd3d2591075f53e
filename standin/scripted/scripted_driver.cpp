// The scripted driver: per-code queues of one-shot actions over standing
// ones, and the default answer for everything unscripted.
#include "standin/scripted_driver.h"

#include <cerrno>
#include <stdexcept>

namespace vlcr::standin {

// Files one-shot and standing actions per request code, and open refusals per path, then plays
// them back when open or ioctl is called. A test builds an Action with the factories, script()
// stores it, and ioctl() takes it, turning to the fallback and then to AnsweringDriver when there
// is none. One mutex guards all three stores and is held only while they are changed or read; the
// action itself is carried out on a local copy.
Action Action::fail(int error, int ret) {
    Action action;
    action.kind = Kind::fail;
    action.error = error;
    action.ret = ret;
    return action;
}

Action Action::answer(std::int64_t result, std::vector<wire::FieldValue> fields) {
    Action action;
    action.result = result;
    action.fields = std::move(fields);
    return action;
}

Action Action::pass_through() {
    Action action;
    action.kind = Kind::pass_through;
    return action;
}

// Returns the action itself so that calls chain. On a temporary the reference lasts only to the
// end of the full expression, so copy it or pass it on there.
Action& Action::with_bytes(std::size_t offset, Bytes bytes) {
    writes.push_back({offset, std::move(bytes)});
    return *this;
}

template <class T>
std::optional<T> ScriptedDriver::Script<T>::take() {
    // A queued entry is used up, while the standing one is copied and stays. With A and B queued
    // and C standing, successive calls give A, B, C, C; with neither, the result is empty.
    if (!next.empty()) {
        T first = std::move(next.front());
        next.pop_front();
        return first;
    }
    return always;
}

void ScriptedDriver::script(unsigned long code_or_nr, Action action, When when) {
    // ioctl() looks scripts up by the full code, so a bare request number has to be turned into
    // that code before it becomes the key.
    const unsigned long code = wire::normalise_code(code_or_nr);
    for (const auto& field : action.fields) wire::field_of(code, field.name); // throws for a bad name
    // A code the tables lack has no known block size to check against, so ioctl() tests those
    // writes instead. All checks come before the lock and the store, so a rejected action leaves
    // the scripts unchanged.
    if (const wire::Request* request = wire::request_for_code(code); request != nullptr)
        for (const auto& write : action.writes)
            if (write.offset + write.bytes.size() > request->layout->size)
                throw std::invalid_argument("scripted bytes lie beyond the block of " + std::string(request->name));
    std::lock_guard lock(mutex_);
    auto& script = requests_[code];
    if (when == When::next) script.next.push_back(std::move(action));
    else script.always = std::move(action);
}

void ScriptedDriver::set_fallback(Action action) {
    // One fallback serves requests with different layouts, so a named field could be absent from
    // the block it meets.
    for (const auto& field : action.fields)
        if (field.name != "result") throw std::invalid_argument("a fallback writes no named fields");
    std::lock_guard lock(mutex_);
    fallback_ = std::move(action);
}

void ScriptedDriver::refuse_open(const std::string& path, int error, When when) {
    std::lock_guard lock(mutex_);
    auto& script = opens_[path];
    if (when == When::next) script.next.push_back(error);
    else script.always = error;
}

void ScriptedDriver::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    opens_.clear();
    fallback_.reset();
}

int ScriptedDriver::open(const std::string& path, int flags) {
    std::optional<int> refusal;
    {
        std::lock_guard lock(mutex_);
        if (auto found = opens_.find(path); found != opens_.end()) refusal = found->second.take();
    }
    // An error of 0 means no refusal: queueing 0 and then ENOENT for a path lets the first open
    // through and makes the second return -ENOENT.
    if (refusal && *refusal != 0) return -*refusal;
    return Driver::open(path, flags);
}

Reply ScriptedDriver::ioctl(int fd, unsigned long code, std::span<std::uint8_t> block, void* arg) {
    std::optional<Action> action;
    {
        std::lock_guard lock(mutex_);
        if (auto found = requests_.find(code); found != requests_.end()) action = found->second.take();
        // Reached also when a code has an entry but its queue has run out and nothing stands
        // behind it.
        if (!action) action = fallback_;
    }
    if (!action) return AnsweringDriver::ioctl(fd, code, block, arg);
    const wire::Request* request = wire::request_for_code(code);
    switch (action->kind) {
    case Action::Kind::fail: return {action->ret, action->error};
    case Action::Kind::pass_through: {
        const int ret = real::ioctl(fd, code, arg);
        return {ret, ret != 0 ? errno : 0};
    }
    case Action::Kind::answer: break;
    }
    if (request != nullptr) {
        // The order decides which value wins: a field named "result" replaces action->result, and
        // raw bytes written afterwards replace both.
        wire::Block(*request->layout, block).set_result(action->result);
        for (const auto& field : action->fields)
            wire::write_value(block, wire::field_named(*request->layout, field.name), field.value);
    }
    for (const auto& write : action->writes) {
        if (write.offset + write.bytes.size() > block.size()) continue; // only for codes the tables lack
        std::copy(write.bytes.begin(), write.bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(write.offset));
    }
    return {};
}

std::shared_ptr<ScriptedDriver> scripted_driver() {
    // Never destroyed: descriptors may be closed until the very end of the
    // process, after static destructors.
    static auto& driver = *new std::shared_ptr<ScriptedDriver>(std::make_shared<ScriptedDriver>());
    return driver;
}

ScriptedDriver& scripted() { return *scripted_driver(); }

} // namespace vlcr::standin
