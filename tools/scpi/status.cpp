// The status model of one client: error queue, event registers and the status byte.
#include "status.h"

#include "errors.h"

namespace vlcr::scpi {

// Keeps latched status that outlives its cause: condition changes set event bits, errors set bits
// in esr_, and stb() works the status byte out of both, the queue and the enable masks on each
// call. The take methods clear what they return, so a second read gives 0 until something new is
// latched.
void StatusRegister::set_condition(std::uint16_t bits, bool on) {
    // Worked out before condition changes; a bit already on is masked off, so setting 16 twice
    // latches it once.
    const std::uint16_t rising = on ? static_cast<std::uint16_t>(bits & ~condition) : 0;
    condition = on ? static_cast<std::uint16_t>(condition | bits) : static_cast<std::uint16_t>(condition & ~bits);
    event |= rising;
}

std::uint16_t StatusRegister::take_event() {
    const std::uint16_t value = event;
    event = 0;
    return value;
}

namespace {
// Quotes inside a message would end the error string early: SCPI doubles them.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        if (c == '\n' || c == '\r') c = ' ';
        out += c;
    }
    return out + '"';
}
}  // namespace

void Status::push_error(int code, const std::string& detail) {
    // Comes before the full-queue check, so an error that finds no room still sets its event bit.
    set_event(error_bit(code));
    if (errors_.size() >= queue_size) {
        errors_.back() = "-350," + quoted(error_text(-350));
        return;
    }
    std::string text(error_text(code));
    if (!detail.empty()) text += "; " + detail;
    errors_.push_back(std::to_string(code) + "," + quoted(text));
}

std::string Status::pop_error() {
    if (errors_.empty()) return "0," + quoted(error_text(0));
    std::string entry = std::move(errors_.front());
    errors_.pop_front();
    return entry;
}

std::uint8_t Status::take_esr() {
    const std::uint8_t value = esr_;
    esr_ = 0;
    return value;
}

std::uint8_t Status::stb() const {
    std::uint8_t value = 0;
    if (questionable.summary()) value |= 8;
    if (!errors_.empty()) value |= 4;
    if ((esr_ & ese) != 0) value |= 32;
    if (operation.summary()) value |= 128;
    // Bit 64 is kept out of the test so it cannot raise itself. With sre 4 and one queued error,
    // value goes from 4 to 68.
    if ((value & sre & ~64) != 0) value |= 64;
    return value;
}

void Status::clear() {
    errors_.clear();
    esr_ = 0;
    operation.event = 0;
    questionable.event = 0;
}

void Status::preset() {
    operation.enable = 0;
    questionable.enable = 0;
}

}  // namespace vlcr::scpi
