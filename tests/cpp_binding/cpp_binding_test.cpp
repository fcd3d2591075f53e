// Tests of the C++ layer vlcr.hpp against the simulated boards of the default configuration
// (SIM0: 4 channels, SIM1: 2): settings reach the board and come back, readings, result codes
// as vlcr::Error, and devices closed by RAII however a scope is left.
#include <vlcr.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim_support.h"

namespace {

using cpp_binding::open_in_other_process;
using cpp_binding::traced_lines;
using cpp_binding::traced_requests;

// The library's own text for a code, straight from the C interface.
std::string c_message(std::int64_t code) {
  char text[LCR_ERROR_STRING_SIZE] = {};
  LcrGetErrorString(code, text);
  return text;
}

std::uint32_t bits(float value) {
  std::uint32_t out = 0;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

TEST(CppBinding, DevicesListsTheDeclaredBoardsInOrder) {
  const std::vector<vlcr::DeviceEntry> entries = vlcr::devices();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "SIM0");
  EXPECT_EQ(entries[0].kind, "VLCR-SIM-4CH");
  EXPECT_EQ(entries[1].name, "SIM1");
  EXPECT_EQ(entries[1].kind, "VLCR-SIM-2CH");
  // Listing opens nothing.
  EXPECT_EQ(traced_requests("LCR_IOC_OPEN"), 0);
}

TEST(CppBinding, DeviceReportsItsChannelCount) {
  vlcr::Device sim0(vlcr::devices().at(0));
  vlcr::Device sim1("SIM1");
  EXPECT_EQ(sim0.channel_count(), 4);
  EXPECT_EQ(sim1.channel_count(), 2);
  EXPECT_NE(sim0.id(), sim1.id());
}

// Every setting written on one channel reads back from the board, through another opening, and
// leaves the other channels at their defaults (so the channel number travels too).
TEST(CppBinding, SettingsRoundTripOnTheirChannel) {
  vlcr::Device device("SIM0");
  device.reset();
  const vlcr::Channel ch = device.channel(2);
  ch.set_frequency(vlcr::Frequency::Hz120);
  ch.set_level(0);
  ch.set_speed(2, 256);
  ch.set_circuit(1);
  ch.set_range(8);
  ch.set_start_delay(2.5f);
  ch.set_signal_output_delay(0.7f);
  ch.set_trigger_sync(true);
  ch.set_correction_enabled(1, true);
  device.channel(3).set_frequency(static_cast<vlcr::Frequency>(3));  // a selector of the board's own

  vlcr::Device again("SIM0");
  EXPECT_EQ(again.id(), device.id());
  const vlcr::Channel back = again.channel(2);
  EXPECT_EQ(back.frequency(), vlcr::Frequency::Hz120);
  EXPECT_EQ(back.level(), 0);
  EXPECT_EQ(back.speed().speed, 2);
  EXPECT_EQ(back.speed().average_count, 256u);
  EXPECT_EQ(back.circuit(), 1);
  EXPECT_EQ(back.range(), 8);
  EXPECT_EQ(back.start_delay().text(), "2.5");
  EXPECT_EQ(back.signal_output_delay().text(), "0.7");  // 7 tenths, where the nearest float is 6
  EXPECT_TRUE(back.trigger_sync());
  EXPECT_TRUE(back.correction_enabled(1));
  EXPECT_FALSE(back.correction_enabled(0));
  EXPECT_EQ(static_cast<unsigned>(again.channel(3).frequency()), 3u);

  const vlcr::Channel untouched = again.channel(1);
  EXPECT_EQ(untouched.frequency(), vlcr::Frequency::kHz1);
  EXPECT_EQ(untouched.range(), 0);
  EXPECT_EQ(untouched.speed().average_count, 1u);
  EXPECT_FALSE(untouched.trigger_sync());

  ch.set_range(0);  // the contact check wants the automatic range
  ch.set_contact_check(1);
  EXPECT_EQ(back.contact_check(), 1);
  EXPECT_EQ(untouched.contact_check(), 0);

  device.reset();
  EXPECT_EQ(back.frequency(), vlcr::Frequency::kHz1);
  EXPECT_EQ(back.contact_check(), 0);
}

TEST(CppBinding, CorrectionValuesRoundTripBitForBit) {
  vlcr::Device device("SIM1");
  const vlcr::Channel ch = device.channel(1);
  const float value1 = 1.25e-12f;
  const float value2 = -0.0f;
  ch.set_correction_values(0, value1, value2, 1);
  const vlcr::CorrectionValues back = ch.correction_values(0, 1);
  EXPECT_EQ(bits(back.value1), bits(value1));
  EXPECT_EQ(bits(back.value2), bits(value2));
  ch.run_correction(0);  // an open correction of the fixture as it stands
  ch.set_correction_enabled(0, true);
  EXPECT_TRUE(ch.correction_enabled(0));
}

// measure() hands over the three values of LcrSingleCMeasure unchanged and in their places.
TEST(CppBinding, MeasureReturnsTheLibrarysReading) {
  vlcr::Device device("SIM0");
  device.reset();
  struct Part {
    std::uint16_t channel;
    double farads;
  };
  for (const Part part : {Part{0, 2.2e-9}, Part{1, 220e-9}, Part{3, 47e-6}}) {
    SCOPED_TRACE(part.channel);
    const vlcr::Measurement m = device.channel(part.channel).measure();
    float capacitance = 0, loss = 0;
    std::int32_t status = -1;
    ASSERT_EQ(LcrSingleCMeasure(device.id(), part.channel, &capacitance, &loss, &status), LCR_OK);
    EXPECT_EQ(bits(m.capacitance), bits(capacitance));  // SIM0 has no noise
    EXPECT_EQ(bits(m.loss), bits(loss));
    EXPECT_EQ(m.status, status);
    EXPECT_EQ(m.status, 0);
    EXPECT_NEAR(m.capacitance, part.farads, part.farads * 1e-3);
    EXPECT_GT(m.loss, 0.0f);
  }
}

TEST(CppBinding, RegistersAndDeviceInformation) {
  vlcr::Device device("SIM0");
  device.out_w(1, 0x10, 0xBEEF);  // bank 1: free registers
  EXPECT_EQ(device.in_w(1, 0x10), 0xBEEF);
  EXPECT_EQ(device.in_b(1, 0x10), 0xEF);  // little-endian, as the bus
  device.out_b(1, 0x12, 0xFF);
  device.out_d(1, 0x20, 0x89ABCDEFu);
  EXPECT_EQ(device.in_d(1, 0x10), 0x00FFBEEFu);
  EXPECT_EQ(device.in_d(1, 0x20), 0x89ABCDEFu);

  const vlcr::DeviceInfo identity = device.device_info(0);  // DeviceID, BoardID, channels
  EXPECT_EQ(identity.param1, 1u);
  EXPECT_EQ(identity.param2, 0x10u);
  EXPECT_EQ(identity.param3, 4u);
  device.channel(1).set_frequency(vlcr::Frequency::Hz120);
  const vlcr::DeviceInfo channel1 = device.device_info(2, {1, 0, 0});  // channel in, Hz and mV out
  EXPECT_EQ(channel1.param1, 1u);
  EXPECT_EQ(channel1.param2, 120u);
}

// Each failing call throws vlcr::Error with the code, the C function and the library's message.
struct ErrorCase {
  const char* what;
  std::function<void(vlcr::Device&)> call;
  vlcr::Result result;
  const char* function;
};

TEST(CppBinding, ResultCodesBecomeErrorsWithCodeFunctionAndMessage) {
  const ErrorCase cases[] = {
      {"undeclared name", [](vlcr::Device&) { vlcr::Device("NO-SUCH-BOARD"); }, vlcr::Result::UnregisteredName,
       "LcrInit"},
      {"channel the board lacks", [](vlcr::Device& d) { d.channel(4).level(); }, vlcr::Result::Channel,
       "LcrGetLevel"},
      {"unknown frequency", [](vlcr::Device& d) { d.channel(0).set_frequency(static_cast<vlcr::Frequency>(4)); },
       vlcr::Result::Frequency, "LcrSetFrequency"},
      {"average count 0", [](vlcr::Device& d) { d.channel(0).set_speed(0, 0); }, vlcr::Result::AverageCount,
       "LcrSetSpeed"},
      {"negative delay", [](vlcr::Device& d) { d.channel(0).set_start_delay(-1.0f); }, vlcr::Result::Time,
       "LcrSetStartDelay"},
      {"correction values at 10 kHz",
       [](vlcr::Device& d) {
         d.channel(0).set_frequency(static_cast<vlcr::Frequency>(2));
         d.channel(0).set_correction_values(0, 1.0f, 1.0f, 0);
       },
       vlcr::Result::FrequencySelector, "LcrSetCorrectionValue"},
      {"read-only register bank", [](vlcr::Device& d) { d.out_b(0, 0, 1); }, vlcr::Result::Unsupported, "LcrOutB"},
      {"unknown information type", [](vlcr::Device& d) { d.device_info(9); }, vlcr::Result::InfoType,
       "LcrGetCurrentDeviceInfo"},
      {"closed device",
       [](vlcr::Device& d) {
         const vlcr::Channel ch = d.channel(0);
         d.close();
         ch.measure();
       },
       vlcr::Result::InvalidId, "LcrSingleCMeasure"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    vlcr::Device device("SIM0");
    try {
      c.call(device);
      ADD_FAILURE() << "no exception";
    } catch (const vlcr::Error& error) {
      const auto code = static_cast<std::int64_t>(c.result);
      EXPECT_EQ(error.code(), code);
      EXPECT_EQ(error.result(), c.result);
      EXPECT_EQ(error.function(), c.function);
      EXPECT_EQ(error.message(), c_message(code));
      EXPECT_EQ(std::string(error.what()),
                std::string(c.function) + ": " + c_message(code) + " (" + std::to_string(code) + ")");
    }
  }
}

TEST(CppBinding, ErrorIsARuntimeErrorWithTheMessageOfTheLocale) {
  ASSERT_EQ(setenv("LANG", "ja_JP.UTF-8", 1), 0);
  vlcr::Device device("SIM1");
  try {
    device.channel(2).measure();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    const auto* lcr = dynamic_cast<const vlcr::Error*>(&error);
    ASSERT_NE(lcr, nullptr);
    EXPECT_EQ(lcr->code(), LCR_E_CHANNEL);
    EXPECT_EQ(lcr->message(), "チャネル番号が指定可能範囲外です。");
  }
}

// The other process sees the board held while a Device is alive and free once an exception has
// taken it out of scope; the next Device sends a new open request.
TEST(CppBinding, ExceptionLeavingTheScopeClosesTheDevice) {
  try {
    vlcr::Device device("SIM0");
    ASSERT_EQ(open_in_other_process("SIM0"), LCR_E_OTHER_PROCESS);
    device.channel(0).set_level(99);
    FAIL() << "no exception";
  } catch (const vlcr::Error& error) {
    EXPECT_EQ(error.result(), vlcr::Result::Level);
  }
  EXPECT_EQ(traced_requests("LCR_IOC_CLOSE"), 1);
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_OK);

  vlcr::Device reopened("SIM0");
  EXPECT_EQ(traced_requests("LCR_IOC_OPEN"), 2);
  EXPECT_EQ(reopened.channel_count(), 4);
}

TEST(CppBinding, MovedDeviceClosesOnceWithItsLastOwner) {
  std::vector<vlcr::Device> owners;
  {
    vlcr::Device first("SIM0");
    const std::int16_t id = first.id();
    owners.push_back(std::move(first));
    // A moved-from Device is promised to be closed; that is what is checked here.
    EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(owners.front().id(), id);
  }  // the moved-from object goes without closing
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_E_OTHER_PROCESS);
  vlcr::Device assigned("SIM1");
  assigned = std::move(owners.front());  // closes SIM1, takes over SIM0
  EXPECT_EQ(open_in_other_process("SIM1"), LCR_OK);
  EXPECT_EQ(assigned.channel_count(), 4);
  owners.clear();
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_E_OTHER_PROCESS);
  assigned.close();
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_OK);
  EXPECT_EQ(traced_requests("LCR_IOC_CLOSE"), 2);
}

// The library counts openings of one name: the board stays open until the last Device goes, and
// a closed Device's destructor does not give back an opening of another.
TEST(CppBinding, OpeningsOfOneNameShareTheBoard) {
  vlcr::Device outer("SIM0");
  {
    vlcr::Device inner("SIM0");
    EXPECT_EQ(inner.id(), outer.id());
    inner.close();
    inner.close();  // a second close does nothing
    EXPECT_FALSE(inner.is_open());
  }
  EXPECT_EQ(traced_requests("LCR_IOC_CLOSE"), 0);
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_E_OTHER_PROCESS);
  EXPECT_EQ(outer.channel_count(), 4);
  outer.close();
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_OK);
}

// A child made by fork that lets the parent's Device go sends no close request: the parent
// still holds the device afterwards. An explicit close in the child is refused.
TEST(CppBinding, ForkedChildLeavesTheParentsDeviceOpen) {
  std::optional<vlcr::Device> device;
  device.emplace("SIM0");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int status = 0;
    try {
      device->close();
      status = 1;
    } catch (const std::logic_error&) {
    }
    if (!device->is_open()) status = 2;
    device.reset();  // the destructor, in the child
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(traced_lines("LCR_IOC_CLOSE", child).empty());
  EXPECT_EQ(device->owner(), getpid());
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_E_OTHER_PROCESS);
  EXPECT_EQ(device->channel_count(), 4);
  device->close();
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_OK);
}

// What no board could mean is refused before anything is sent.
TEST(CppBinding, NamesWithANulByteAndImpossibleDelaysAreRefused) {
  EXPECT_THROW(vlcr::Device(std::string("SIM0\0junk", 9)), std::invalid_argument);
  EXPECT_EQ(traced_requests("LCR_IOC_OPEN"), 0);
  vlcr::Device device("SIM0");
  EXPECT_THROW(device.channel(0).set_start_delay(std::nan("")), std::invalid_argument);
  EXPECT_EQ(traced_requests("LCR_IOC_SET_START_DELAY"), 0);
}

// Physical values come from the board description of the device's kind, beside the selectors.
TEST(CppBinding, PhysicalValuesComeFromTheBoardDescription) {
  vlcr::Device device("SIM0");
  device.reset();
  EXPECT_EQ(device.name(), "SIM0");
  EXPECT_EQ(device.kind(), "VLCR-SIM-4CH");
  const std::optional<vlcr::board::Description> description = device.description();
  ASSERT_TRUE(description);
  const vlcr::Channel ch = device.channel(0);
  const vlcr::board::Entry* level = ch.meaning(*description, vlcr::board::Setting::level);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->text(), "1 V");  // level 2, the default
  ch.set_speed(2, 1);
  EXPECT_EQ(ch.meaning(*description, vlcr::board::Setting::speed)->text(), "slow, 100 ms");
  EXPECT_EQ(vlcr::frequency_hz(&*description, ch.frequency()), 1000.0);
  // The identity and firmware from the device information that the description names.
  ASSERT_TRUE(description->identity && description->firmware);
  EXPECT_EQ(description->identity->text(device.information(*description->identity)), "DeviceID 1, BoardID 0x10");
  EXPECT_EQ(description->firmware->field(device.information(*description->firmware)), "0x10000");
  // Without a description only the library's two selectors have a frequency.
  EXPECT_EQ(vlcr::frequency_hz(nullptr, vlcr::Frequency::Hz120), 120.0);
  EXPECT_EQ(vlcr::frequency_hz(nullptr, static_cast<vlcr::Frequency>(2)), std::nullopt);
}

}  // namespace
