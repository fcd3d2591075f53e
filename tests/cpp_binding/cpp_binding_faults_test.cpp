// Tests of vlcr.hpp with faults injected into the simulated boards: every reading on SIM0 fails in
// ioctl and every reading on SIM1 times out on the board (see CMakeLists.txt for the rules).
#include <vlcr.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim_support.h"

namespace {

using cpp_binding::open_in_other_process;
using cpp_binding::traced_requests;

struct FaultCase {
  const char* device;
  vlcr::Result result;
  const char* message;
};

// A failed ioctl is the library's own code, a time-out the board's; both arrive the same way.
TEST(CppBindingFaults, FailedReadingsThrowTheirCode) {
  ASSERT_EQ(setenv("LANG", "C", 1), 0);  // the messages below are the English ones
  const FaultCase cases[] = {
      {"SIM0", vlcr::Result::DriverCall, "Driver can't be called."},
      {"SIM1", vlcr::Result::MeasureTimeout, "Measurement time out."},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.device);
    vlcr::Device device(c.device);
    try {
      device.channel(0).measure();
      ADD_FAILURE() << "no exception";
    } catch (const vlcr::Error& error) {
      EXPECT_EQ(error.result(), c.result);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.function(), "LcrSingleCMeasure");
    }
    // The failed reading leaves the device usable.
    EXPECT_EQ(device.channel(0).frequency(), vlcr::Frequency::kHz1);
  }
}

// The usual shape of a program: a reading fails, the exception leaves the scope of the Device and
// the board is free for another process.
TEST(CppBindingFaults, DeviceIsClosedWhenAFailedReadingUnwindsItsScope) {
  auto take_reading = [] {
    vlcr::Device device("SIM0");
    return device.channel(1).measure();
  };
  EXPECT_THROW(take_reading(), vlcr::Error);
  EXPECT_EQ(traced_requests("LCR_IOC_OPEN"), 1);
  EXPECT_EQ(traced_requests("LCR_IOC_CLOSE"), 1);
  EXPECT_EQ(open_in_other_process("SIM0"), LCR_OK);
}

}  // namespace
