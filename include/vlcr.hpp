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
// always asks the board. Settings are passed unchanged: the board judges ranges and its codes
// arrive as vlcr::Error. A Channel holds only the device's id and a channel number, so it is
// cheap to copy; using it after its Device was closed throws Error with Result::InvalidId.
#ifndef VLCR_HPP
#define VLCR_HPP

#include <vlcr.h>

#include <cstdint>
#include <stdexcept>
#include <string>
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

  // ---- Timing, trigger synchronisation, contact check. The board keeps delays in tenths:
  // a set stores trunc(time * 10), so 0.7 reads back as 0.6.
  float start_delay() const { return get_float(LcrGetStartDelay, "LcrGetStartDelay"); }
  void set_start_delay(float time) const { VLCR_HPP_CALL(LcrSetStartDelay, id_, number_, time); }
  float signal_output_delay() const {
    return get_float(LcrGetSignalOutputDelay, "LcrGetSignalOutputDelay");
  }
  void set_signal_output_delay(float time) const {
    VLCR_HPP_CALL(LcrSetSignalOutputDelay, id_, number_, time);
  }
  bool trigger_sync() const { return get16(LcrGetTriggerSyncEnable, "LcrGetTriggerSyncEnable") != 0; }
  void set_trigger_sync(bool enable) const {
    VLCR_HPP_CALL(LcrSetTriggerSyncEnable, id_, number_, static_cast<std::uint16_t>(enable));
  }
  std::uint16_t contact_check() const { return get16(LcrGetContactCheck, "LcrGetContactCheck"); }
  void set_contact_check(std::uint16_t setting) const {
    VLCR_HPP_CALL(LcrSetContactCheck, id_, number_, setting);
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
class Device {
 public:
  explicit Device(const std::string& name) { VLCR_HPP_CALL(LcrInit, name.c_str(), &id_); }
  explicit Device(const DeviceEntry& entry) : Device(entry.name) {}

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  Device(Device&& other) noexcept : id_(std::exchange(other.id_, closed_id)) {}
  Device& operator=(Device&& other) noexcept {
    if (this != &other) {
      release();
      id_ = std::exchange(other.id_, closed_id);
    }
    return *this;
  }
  ~Device() { release(); }

  // Closes now and reports a failure, which the destructor cannot. After a failed close the
  // device stays open (the library keeps it so) and the destructor tries once more.
  void close() {
    if (!is_open()) return;
    VLCR_HPP_CALL(LcrExit, id_);
    id_ = closed_id;
  }
  bool is_open() const noexcept { return id_ != closed_id; }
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

 private:
  static constexpr std::int16_t closed_id = -1;

  void release() noexcept {
    if (is_open()) LcrExit(id_);
    id_ = closed_id;
  }

  std::int16_t id_ = closed_id;
};

}  // namespace vlcr

#undef VLCR_HPP_CALL

#endif  // VLCR_HPP
