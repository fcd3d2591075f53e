// One client's IEEE 488.2 status model: its error queue, the standard event register with its
// enable mask, the service request enable, and the SCPI operation and questionable registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vlcr::scpi {

// A SCPI status register: a condition, the event latched by its rising edges, an enable mask.
struct StatusRegister {
    std::uint16_t condition = 0;
    std::uint16_t event = 0;
    std::uint16_t enable = 0;

    void set_condition(std::uint16_t bits, bool on);
    // Reads and clears the event register, as STATus:...:EVENt? does.
    std::uint16_t take_event();
    bool summary() const { return (event & enable) != 0; }
};

// Operation register bits this server drives.
namespace operation {
inline constexpr std::uint16_t measuring = 16;
inline constexpr std::uint16_t waiting_for_trigger = 32;
}  // namespace operation

// Questionable register bits this server drives. The standard bits (voltage, frequency,
// calibration...) stay 0: the library reports nothing that would set them (docs/scpi.md says
// why for each).
namespace questionable {
// The client's last reading came with a non-zero board status word: the board itself flagged
// it (on the simulated boards, outside the fixed range or no part in contact). One of the
// bits 9 to 12 that SCPI leaves to the instrument, as the status word's meaning is the board's.
inline constexpr std::uint16_t board_status = 512;
}  // namespace questionable

class Status {
public:
    // Errors beyond this many replace the last entry by -350 "Queue overflow".
    static constexpr std::size_t queue_size = 32;

    // Queues `code` with its standard text (and `detail` after it), and sets its event bit.
    void push_error(int code, const std::string& detail = {});
    // The oldest entry, `0,"No error"` when there is none.
    std::string pop_error();
    std::size_t error_count() const { return errors_.size(); }

    void set_event(std::uint8_t bits) { esr_ |= bits; }
    std::uint8_t take_esr();  // *ESR? reads and clears
    std::uint8_t stb() const;

    // *CLS: the queue and every event register emptied; enable masks stay.
    void clear();
    // STATus:PRESet: the operation and questionable enable masks back to 0.
    void preset();

    std::uint8_t ese = 0;
    std::uint8_t sre = 0;
    StatusRegister operation;
    StatusRegister questionable;

private:
    std::deque<std::string> errors_;
    std::uint8_t esr_ = 0;
};

}  // namespace vlcr::scpi
