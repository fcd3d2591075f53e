// vlcr.hpp - header-only C++17 layer over vlcr.h: devices as RAII objects, channels with typed
// accessors, and result codes turned into vlcr::Error exceptions. Adds no symbol to the library.
//
//   for (const auto& entry : vlcr::devices()) std::cout << entry.name << '\n';
//   vlcr::Device device("LCR0");               // LcrInit; LcrExit when it goes out of scope
//   auto ch = device.channel(0);
//   ch.set_frequency(vlcr::Frequency::kHz1);
//   vlcr::Measurement m = ch.measure();        // throws vlcr::Error on any non-zero result
//
// Every call is one call of the C function of the same meaning; nothing is cached, so a getter
// always asks the board. Settings are passed unchanged, save what no board could mean (a delay
// that is NaN or too large, a device name with a NUL byte), which is refused with
// std::invalid_argument before anything is sent; the board judges ranges and its codes arrive
// as vlcr::Error. A Channel holds only the device's id and a channel number, so it is cheap to
// copy; using it after its Device was closed throws Error with Result::InvalidId.
//
// Delays and frequency names mean here what they mean to the vlcr tool and the Python layer:
// vlcr::Delay and vlcr::frequency_names below are the C++ side of that one rule. Physical values
// (volts, seconds) come only from the board description of a device's kind (vlcr_board.hpp):
// Device::description(), Channel::meaning() and frequency_hz() below.
#ifndef VLCR_HPP
#define VLCR_HPP

#include <vlcr.h>
#include <vlcr_board.hpp>

#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace vlcr {

// The result codes of the library and of the driver, by the names of the LCR_ constants.
enum class Result : std::int64_t {
  Ok = LCR_OK,
  Resource = LCR_E_RESOURCE,
  InterruptRegister = LCR_E_INTERRUPT_REGISTER,
  MemoryAllocate = LCR_E_MEMORY_ALLOCATE,
  SettingFile = LCR_E_SETTING_FILE,
  BoardIdDuplicate = LCR_E_BOARD_ID_DUPLICATE,
  UnregisteredName = LCR_E_UNREGISTERED_NAME,
  InvalidId = LCR_E_INVALID_ID,
  DriverCall = LCR_E_DRIVER_CALL,
  FileCreate = LCR_E_FILE_CREATE,
  FileClose = LCR_E_FILE_CLOSE,
  ThreadCreate = LCR_E_THREAD_CREATE,
  NameNotFound = LCR_E_NAME_NOT_FOUND,
  NoDevice = LCR_E_NO_DEVICE,
  InfoType = LCR_E_INFO_TYPE,
  InfoNotFound = LCR_E_INFO_NOT_FOUND,
  BufferAddress = LCR_E_BUFFER_ADDRESS,
  Memory = LCR_E_MEMORY,
  Unsupported = LCR_E_UNSUPPORTED,
  DeviceBusy = LCR_E_DEVICE_BUSY,
  OtherProcess = LCR_E_OTHER_PROCESS,
  NoProcessInfo = LCR_E_NO_PROCESS_INFO,
  Channel = LCR_E_CHANNEL,
  Frequency = LCR_E_FREQUENCY,
  Level = LCR_E_LEVEL,
  Speed = LCR_E_SPEED,
  AverageCount = LCR_E_AVERAGE_COUNT,
  Circuit = LCR_E_CIRCUIT,
  Range = LCR_E_RANGE,
  Trigger = LCR_E_TRIGGER,
  Type = LCR_E_TYPE,
  Enable = LCR_E_ENABLE,
  Mode = LCR_E_MODE,
  BinNo = LCR_E_BIN_NO,
  Time = LCR_E_TIME,
  Format = LCR_E_FORMAT,
  Timeout = LCR_E_TIMEOUT,
  ContactCheck = LCR_E_CONTACT_CHECK,
  MeasureStopped = LCR_E_MEASURE_STOPPED,
  MeasureTimeout = LCR_E_MEASURE_TIMEOUT,
  ContactCheckEnabled = LCR_E_CONTACT_CHECK_ENABLED,
  FrequencySelector = LCR_E_FREQUENCY_SELECTOR,
};

// The frequency selectors the library knows by meaning. The board may accept others: any
// 16-bit value converts with static_cast<Frequency>(n) and comes back from frequency() as is.
enum class Frequency : std::uint16_t {
  Hz120 = LCR_FREQUENCY_120HZ,
  kHz1 = LCR_FREQUENCY_1KHZ,
};

// The names of the frequency selectors whose meaning the library defines, as the vlcr tool and
// the Python layer write them. Any other selector is the board's and is shown as its number.
struct FrequencyName {
  std::string_view name;
  Frequency selector;
  double hertz;
};
inline constexpr FrequencyName frequency_names[] = {
    {"120Hz", Frequency::Hz120, 120},
    {"1kHz", Frequency::kHz1, 1000},
};

// The selector of a frequency name, in any letter case ("1khz" too); nullopt for other text.
inline std::optional<Frequency> frequency_from_name(std::string_view name) noexcept {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  for (const FrequencyName& known : frequency_names) {
    if (known.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(name[i]) == lower(known.name[i]);
    if (same) return known.selector;
  }
  return std::nullopt;
}

// 120 or 1000 for the selectors the library defines; nullopt for the board's own, whose
// frequency only a board description can give.
inline std::optional<double> frequency_hertz(Frequency selector) noexcept {
  for (const FrequencyName& known : frequency_names)
    if (known.selector == selector) return known.hertz;
  return std::nullopt;
}

// The frequency of a selector in hertz: from the board's description when it describes the
// frequency, else for the two selectors the library defines; nullopt otherwise.
inline std::optional<double> frequency_hz(const board::Description* description, Frequency selector) {
  if (description != nullptr && description->describes(board::Setting::frequency)) {
    const board::Entry* entry = description->find(board::Setting::frequency, static_cast<std::uint16_t>(selector));
    if (entry != nullptr && entry->quantity) return entry->quantity->value;
    return std::nullopt;
  }
  return frequency_hertz(selector);
}

// "120Hz", "1kHz", or the number of a selector that has no name.
inline std::string to_string(Frequency selector) {
  for (const FrequencyName& known : frequency_names)
    if (known.selector == selector) return std::string(known.name);
  return std::to_string(static_cast<unsigned>(selector));
}

// A delay in the driver's unit (a board description may name it), held as the board holds it: a
// whole number of tenths. A number means its shortest decimal cut after the first decimal (0.7
// is 7 tenths, 2.57 is 25, -1.5 is -15), whether it was written as a float, a double or text;
// NaN, infinities and values beyond max_tenths are refused with std::invalid_argument.
//
// The C functions take a float and send trunc(float * 10), which stores 6 tenths for 0.7f;
// time() is the float that they turn into exactly this delay's tenths. A delay read back is the
// decimal of the stored tenths (0.7), not the float the C function gave (0.6000000238).
class Delay {
 public:
  // 2^20 units. Up to here every count of tenths has a float that the C functions send as exactly
  // that count, and the float a getter gives back holds it; above, floats are 0.125 apart and
  // some tenths (1048576.4) have none.
  static constexpr std::int64_t max_tenths = std::int64_t{10} << 20;
  // What a valid delay looks like, in every layer's message about one that is not.
  static constexpr std::string_view expected = "a decimal number from -1048576.0 to 1048576.0, in steps of 0.1";

  constexpr Delay() noexcept = default;
  // Implicit, so that set_start_delay(0.7) reads as it means.
  Delay(double value) : Delay(checked(from_number(value), value)) {}  // NOLINT(google-explicit-constructor)
  Delay(float value) : Delay(checked(from_number(value), value)) {}   // NOLINT(google-explicit-constructor)
  template <class Integer,
            std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
  Delay(Integer value) : Delay(checked(from_text(std::to_string(value)), value)) {}  // NOLINT(google-explicit-constructor)

  // A delay written as text, as the vlcr tool reads it: an optional sign, digits, and a decimal
  // point with digits behind it ("2", "0.7", "-1.5", ".5"); no exponent, no "nan".
  static std::optional<Delay> from_text(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    std::int64_t tenths = 0;
    for (const char c : whole) {
      if (c < '0' || c > '9') return std::nullopt;
      tenths = tenths * 10 + (c - '0');
      if (tenths > max_tenths) return std::nullopt;  // also keeps the sum far from overflowing
    }
    tenths *= 10;
    for (const char c : fraction)
      if (c < '0' || c > '9') return std::nullopt;
    if (!fraction.empty()) tenths += fraction[0] - '0';
    return from_tenths(negative ? -tenths : tenths);
  }
  // The shortest decimal that reads back as `value` (as std::to_chars writes it), cut to tenths.
  static std::optional<Delay> from_number(double value) noexcept { return from_shortest(value); }
  static std::optional<Delay> from_number(float value) noexcept { return from_shortest(value); }
  static std::optional<Delay> from_tenths(std::int64_t tenths) noexcept {
    if (tenths < -max_tenths || tenths > max_tenths) return std::nullopt;
    return Delay(tenths, Stored{});
  }
  // What the board holds, from the float a C getter gave (count / 10): its nearest tenth. Not
  // range-checked, since it is what the board holds.
  static Delay from_reading(float time) noexcept {
    char text[64];
    const auto done = std::to_chars(text, text + sizeof text, time, std::chars_format::fixed, 1);
    std::int64_t tenths = 0;
    bool negative = false;
    for (const char* c = text; c != done.ptr; ++c) {
      if (*c == '-') negative = true;
      if (*c >= '0' && *c <= '9') tenths = tenths * 10 + (*c - '0');
    }
    return Delay(negative ? -tenths : tenths, Stored{});
  }

  std::int64_t tenths() const noexcept { return tenths_; }
  // The decimal as a double: the double nearest to it (0.7 for 7 tenths).
  double value() const noexcept { return static_cast<double>(tenths_) / 10.0; }
  // "0.7", "-1.5", "12.0": what the vlcr tool prints and accepts.
  std::string text() const {
    const std::int64_t magnitude = tenths_ < 0 ? -tenths_ : tenths_;
    return (tenths_ < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
  }
  // The float that the C functions send as exactly tenths(): the nearest float to the decimal,
  // or the next one or two away from zero where the nearest lies just below the decimal.
  float time() const {
    if (tenths_ < -max_tenths || tenths_ > max_tenths) throw std::invalid_argument(refusal(text()));
    float time = static_cast<float>(tenths_) / 10.0f;
    const float away = tenths_ < 0 ? -HUGE_VALF : HUGE_VALF;
    while (static_cast<std::int64_t>(static_cast<double>(time) * 10.0) != tenths_) time = std::nextafter(time, away);
    return time;
  }

  friend bool operator==(Delay a, Delay b) noexcept { return a.tenths_ == b.tenths_; }
  friend bool operator!=(Delay a, Delay b) noexcept { return a.tenths_ != b.tenths_; }

  // "bad value 'TEXT' for delay: expected ...", the message of a refused delay.
  static std::string refusal(std::string_view text) {
    return "bad value '" + std::string(text) + "' for delay: expected " + std::string(expected);
  }

 private:
  struct Stored {};
  constexpr Delay(std::int64_t tenths, Stored) noexcept : tenths_(tenths) {}

  template <class Number>
  static std::optional<Delay> from_shortest(Number value) noexcept {
    // Beyond 10^7 no delay fits; below, the longest fixed text (a subnormal) is under 400 chars.
    if (!std::isfinite(value) || std::fabs(value) >= Number(1e7)) return std::nullopt;
    char text[400];
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (done.ec != std::errc{}) return std::nullopt;
    return from_text(std::string_view(text, static_cast<std::size_t>(done.ptr - text)));
  }
  template <class Number>
  static Delay checked(std::optional<Delay> delay, Number value) {
    if (delay) return *delay;
    if constexpr (std::is_integral_v<Number>) {
      throw std::invalid_argument(refusal(std::to_string(value)));
    } else {
      char text[64];
      const auto done = std::to_chars(text, text + sizeof text, value);
      throw std::invalid_argument(refusal(std::string_view(text, static_cast<std::size_t>(done.ptr - text))));
    }
  }

  std::int64_t tenths_ = 0;
};

// The library's message for a code, in the language that LANG selects at this moment.
inline std::string error_message(std::int64_t code) {
  char text[LCR_ERROR_STRING_SIZE] = {};
  LcrGetErrorString(code, text);
  return text;
}

// A non-zero result code of a library call. what() reads "<function>: <message> (<code>)".
class Error : public std::runtime_error {
 public:
  Error(std::int64_t code, std::string function)
      : Error(code, std::move(function), error_message(code)) {}

  std::int64_t code() const noexcept { return code_; }
  Result result() const noexcept { return static_cast<Result>(code_); }
  // The library's text for the code, exactly as LcrGetErrorString gave it.
  const std::string& message() const noexcept { return message_; }
  // The C function that returned the code, e.g. "LcrSetFrequency".
  const std::string& function() const noexcept { return function_; }

 private:
  Error(std::int64_t code, std::string function, std::string message)
      : std::runtime_error(function + ": " + message + " (" + std::to_string(code) + ")"),
        code_(code), function_(std::move(function)), message_(std::move(message)) {}

  std::int64_t code_;
  std::string function_;
  std::string message_;
};

namespace detail {
// Throws for every code but LCR_OK.
inline void check(std::int64_t code, const char* function) {
  if (code != LCR_OK) throw Error(code, function);
}
}  // namespace detail

// Calls a C function and throws vlcr::Error, naming it, when it does not return LCR_OK.
#define VLCR_HPP_CALL(function, ...) ::vlcr::detail::check(function(__VA_ARGS__), #function)

// A declared device as the configuration names it.
struct DeviceEntry {
  std::string name;  // what Device's constructor takes
  std::string kind;  // the device kind text of the configuration
};

// Every declared device, in the order of the configuration. Opens nothing.
inline std::vector<DeviceEntry> devices() {
  std::vector<DeviceEntry> entries;
  for (std::int16_t index = 0;; ++index) {
    char name[LCR_DEVICE_NAME_SIZE] = {};
    char kind[LCR_DEVICE_KIND_SIZE] = {};
    const std::int64_t code = LcrQueryDeviceName(index, name, kind);
    if (code == LCR_E_NO_DEVICE) return entries;
    detail::check(code, "LcrQueryDeviceName");
    entries.push_back({name, kind});
  }
}

struct Speed {
  std::uint16_t speed;
  std::uint32_t average_count;
};

struct Measurement {
  float capacitance;   // farads
  float loss;          // dissipation factor; compensated at 1 kHz in ranges 3 to 7
  std::int32_t status; // the board's status word
};

struct CorrectionValues {
  float value1;
  float value2;
};

// The three values that LcrGetCurrentDeviceInfo exchanges.
struct DeviceInfo {
  std::uint32_t param1;
  std::uint32_t param2;
  std::uint32_t param3;
};

// One channel of an open device. Getters ask the board at every call.
class Channel {
 public:
  Channel(std::int16_t device_id, std::uint16_t number) noexcept : id_(device_id), number_(number) {}

  std::uint16_t number() const noexcept { return number_; }
  std::int16_t device_id() const noexcept { return id_; }

  // ---- Measurement conditions
  Frequency frequency() const {
    std::uint16_t value = 0;
    VLCR_HPP_CALL(LcrGetFrequency, id_, number_, &value);
    return static_cast<Frequency>(value);
  }
  void set_frequency(Frequency frequency) const {
    VLCR_HPP_CALL(LcrSetFrequency, id_, number_, static_cast<std::uint16_t>(frequency));
  }
  std::uint16_t level() const { return get16(LcrGetLevel, "LcrGetLevel"); }
  void set_level(std::uint16_t level) const { VLCR_HPP_CALL(LcrSetLevel, id_, number_, level); }
  Speed speed() const {
    Speed value{};
    VLCR_HPP_CALL(LcrGetSpeed, id_, number_, &value.speed, &value.average_count);
    return value;
  }
  void set_speed(std::uint16_t speed, std::uint32_t average_count) const {
    VLCR_HPP_CALL(LcrSetSpeed, id_, number_, speed, average_count);
  }
  void set_speed(const Speed& speed) const { set_speed(speed.speed, speed.average_count); }
  std::uint16_t circuit() const { return get16(LcrGetCircuit, "LcrGetCircuit"); }
  void set_circuit(std::uint16_t circuit) const { VLCR_HPP_CALL(LcrSetCircuit, id_, number_, circuit); }
  std::uint16_t range() const { return get16(LcrGetRange, "LcrGetRange"); }
  void set_range(std::uint16_t range) const { VLCR_HPP_CALL(LcrSetRange, id_, number_, range); }

  // ---- Timing, trigger synchronisation, contact check. Delays are decimals in tenths
  // (vlcr::Delay): set_start_delay(0.7) stores 7 tenths and start_delay() gives 0.7 back.
  Delay start_delay() const { return Delay::from_reading(get_float(LcrGetStartDelay, "LcrGetStartDelay")); }
  void set_start_delay(Delay delay) const { VLCR_HPP_CALL(LcrSetStartDelay, id_, number_, delay.time()); }
  Delay signal_output_delay() const {
    return Delay::from_reading(get_float(LcrGetSignalOutputDelay, "LcrGetSignalOutputDelay"));
  }
  void set_signal_output_delay(Delay delay) const {
    VLCR_HPP_CALL(LcrSetSignalOutputDelay, id_, number_, delay.time());
  }
  bool trigger_sync() const { return get16(LcrGetTriggerSyncEnable, "LcrGetTriggerSyncEnable") != 0; }
  void set_trigger_sync(bool enable) const {
    VLCR_HPP_CALL(LcrSetTriggerSyncEnable, id_, number_, static_cast<std::uint16_t>(enable));
  }
  std::uint16_t contact_check() const { return get16(LcrGetContactCheck, "LcrGetContactCheck"); }
  void set_contact_check(std::uint16_t setting) const {
    VLCR_HPP_CALL(LcrSetContactCheck, id_, number_, setting);
  }

  // ---- Physical values: what the channel's current selector of `setting` stands for in a
  // board description (Device::description()), e.g. "1 V" for level 2; nullptr where the
  // description does not cover that selector. Asks the board for the selector.
  const board::Entry* meaning(const board::Description& description, board::Setting setting) const {
    std::uint16_t current = 0;
    switch (setting) {
      case board::Setting::frequency: current = static_cast<std::uint16_t>(frequency()); break;
      case board::Setting::level: current = level(); break;
      case board::Setting::speed: current = speed().speed; break;
      case board::Setting::circuit: current = circuit(); break;
      case board::Setting::range: current = range(); break;
      case board::Setting::correction: return nullptr;  // each type is on or off: no one current selector
    }
    return description.find(setting, current);
  }

  // ---- Measuring
  Measurement measure() const {
    Measurement m{};
    VLCR_HPP_CALL(LcrSingleCMeasure, id_, number_, &m.capacitance, &m.loss, &m.status);
    return m;
  }

  // ---- Correction of a type. The value functions need the channel at 120 Hz or 1 kHz and
  // throw Error with Result::FrequencySelector otherwise.
  void run_correction(std::uint16_t type) const { VLCR_HPP_CALL(LcrCorrection, id_, number_, type); }
  bool correction_enabled(std::uint16_t type) const {
    std::uint16_t enable = 0;
    VLCR_HPP_CALL(LcrGetCorrectionEnable, id_, number_, type, &enable);
    return enable != 0;
  }
  void set_correction_enabled(std::uint16_t type, bool enable) const {
    VLCR_HPP_CALL(LcrSetCorrectionEnable, id_, number_, type, static_cast<std::uint16_t>(enable));
  }
  CorrectionValues correction_values(std::uint16_t type, std::uint16_t format) const {
    CorrectionValues values{};
    VLCR_HPP_CALL(LcrGetCorrectionValue, id_, number_, type, &values.value1, &values.value2, format);
    return values;
  }
  void set_correction_values(std::uint16_t type, float value1, float value2, std::uint16_t format) const {
    VLCR_HPP_CALL(LcrSetCorrectionValue, id_, number_, type, value1, value2, format);
  }

 private:
  using Get16 = std::int64_t (*)(std::int16_t, std::uint16_t, std::uint16_t*) noexcept;
  using GetFloat = std::int64_t (*)(std::int16_t, std::uint16_t, float*) noexcept;

  std::uint16_t get16(Get16 get, const char* function) const {
    std::uint16_t value = 0;
    detail::check(get(id_, number_, &value), function);
    return value;
  }
  float get_float(GetFloat get, const char* function) const {
    float value = 0;
    detail::check(get(id_, number_, &value), function);
    return value;
  }

  std::int16_t id_;
  std::uint16_t number_;
};

// One opening of a declared device: LcrInit in the constructor, LcrExit in the destructor.
// Openings of one name are counted by the library, so two Device objects of the same name share
// the id and the device closes when the last of them goes. Movable, not copyable.
//
// A Device belongs to the process that opened it. In a child made by fork, the destructor
// leaves the device alone (the parent still holds it, and the driver knows it by the parent's
// process id), and close() throws std::logic_error; the child opens devices of its own instead.
class Device {
 public:
  // Throws std::invalid_argument for a name with a NUL byte, which the C interface would cut.
  explicit Device(const std::string& name) {
    if (name.find('\0') != std::string::npos)
      throw std::invalid_argument("bad device name: it contains a NUL byte");
    VLCR_HPP_CALL(LcrInit, name.c_str(), &id_);
    owner_ = ::getpid();
    name_ = name;
  }
  explicit Device(const DeviceEntry& entry) : Device(entry.name) {}

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  Device(Device&& other) noexcept
      : id_(std::exchange(other.id_, closed_id)),
        owner_(std::exchange(other.owner_, no_owner)),
        name_(std::move(other.name_)) {}
  Device& operator=(Device&& other) noexcept {
    if (this != &other) {
      release();
      id_ = std::exchange(other.id_, closed_id);
      owner_ = std::exchange(other.owner_, no_owner);
      name_ = std::move(other.name_);
    }
    return *this;
  }
  ~Device() { release(); }

  // Closes now and reports a failure, which the destructor cannot. After a failed close the
  // device stays open (the library keeps it so) and the destructor tries once more.
  void close() {
    if (!is_open()) return;
    if (owner_ != ::getpid())
      throw std::logic_error("vlcr::Device::close: the device was opened by process " + std::to_string(owner_) +
                             "; only that process can close it");
    VLCR_HPP_CALL(LcrExit, id_);
    id_ = closed_id;
  }
  bool is_open() const noexcept { return id_ != closed_id; }
  // The process that opened the device.
  pid_t owner() const noexcept { return owner_; }
  // The name it was opened by.
  const std::string& name() const noexcept { return name_; }
  // The device kind text the configuration gives it (LcrQueryDeviceName), empty if not listed.
  std::string kind() const {
    for (const DeviceEntry& entry : devices())
      if (entry.name == name_) return entry.kind;
    return {};
  }
  // The description of the device's board kind (vlcr::board::find: $VLCR_BOARDS_PATH, then the
  // installed share/vlcr/boards), read from its file at each call; nullopt when the kind has
  // none, and then the selectors have no physical meaning beyond frequency 0 and 1.
  std::optional<board::Description> description() const { return board::find(kind()).description; }
  // The library's id, for calling the C interface directly.
  std::int16_t id() const noexcept { return id_; }

  // Back to the board's defaults.
  void reset() const { VLCR_HPP_CALL(LcrResetDevice, id_); }

  std::uint16_t channel_count() const {
    std::uint16_t count = 0;
    VLCR_HPP_CALL(LcrGetMaxChannels, id_, &count);
    return count;
  }
  // The number is not checked here: the board answers Result::Channel for one it lacks.
  Channel channel(std::uint16_t number) const noexcept { return Channel(id_, number); }

  // ---- Board registers at (address1, address2), 8, 16 or 32 bits wide.
  std::uint8_t in_b(std::uint16_t address1, std::uint32_t address2) const {
    std::uint8_t data = 0;
    VLCR_HPP_CALL(LcrInpB, id_, address1, address2, &data);
    return data;
  }
  std::uint16_t in_w(std::uint16_t address1, std::uint32_t address2) const {
    std::uint16_t data = 0;
    VLCR_HPP_CALL(LcrInpW, id_, address1, address2, &data);
    return data;
  }
  std::uint32_t in_d(std::uint16_t address1, std::uint32_t address2) const {
    std::uint32_t data = 0;
    VLCR_HPP_CALL(LcrInpD, id_, address1, address2, &data);
    return data;
  }
  void out_b(std::uint16_t address1, std::uint32_t address2, std::uint8_t data) const {
    VLCR_HPP_CALL(LcrOutB, id_, address1, address2, data);
  }
  void out_w(std::uint16_t address1, std::uint32_t address2, std::uint16_t data) const {
    VLCR_HPP_CALL(LcrOutW, id_, address1, address2, data);
  }
  void out_d(std::uint16_t address1, std::uint32_t address2, std::uint32_t data) const {
    VLCR_HPP_CALL(LcrOutD, id_, address1, address2, data);
  }

  // Sends `values` with the information type and returns what the board put in their place.
  DeviceInfo device_info(std::uint16_t info_type, DeviceInfo values = {}) const {
    VLCR_HPP_CALL(LcrGetCurrentDeviceInfo, id_, info_type, &values.param1, &values.param2, &values.param3);
    return values;
  }
  // The three values of the device information that a description's identity or firmware line
  // names (description()->identity), for its text() ("DeviceID 1, BoardID 0x10") or field().
  std::array<std::uint32_t, 3> information(const board::Information& which) const {
    const DeviceInfo values = device_info(which.type);
    return {values.param1, values.param2, values.param3};
  }

 private:
  static constexpr std::int16_t closed_id = -1;
  static constexpr pid_t no_owner = 0;

  // Only the opening process closes: a forked child's LcrExit would send the close request with
  // the child's process id and take the device from the parent.
  void release() noexcept {
    if (is_open() && owner_ == ::getpid()) LcrExit(id_);
    id_ = closed_id;
  }

  std::int16_t id_ = closed_id;
  pid_t owner_ = no_owner;
  std::string name_;
};

}  // namespace vlcr

#undef VLCR_HPP_CALL

#endif  // VLCR_HPP
