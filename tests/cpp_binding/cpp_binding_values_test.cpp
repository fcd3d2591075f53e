// The shared table of value cases (tests/values/cases.json) run through vlcr.hpp: what a delay
// written as a float or a double sends to the board and reads back, what is refused before
// anything is sent, and the frequency names. The vlcr tool and the Python package run the same
// table, so the three agree.
#include <vlcr.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "sim_support.h"

namespace {

using cpp_binding::last_traced_field;
using cpp_binding::traced_requests;

nlohmann::json value_cases() {
  std::ifstream file(VLCR_VALUE_CASES);
  return nlohmann::json::parse(file);
}

// The count a set request carries: the driver's field is the low 32 bits of the tenths.
long long on_the_wire(std::int64_t tenths) { return static_cast<long long>(static_cast<std::uint32_t>(tenths)); }

// One way of writing the case's value: as a double and as a float.
template <class Number>
void check_delay(const nlohmann::json& row, Number value, const std::string& expected) {
  vlcr::Device device("SIM0");
  const vlcr::Channel ch = device.channel(1);
  if (row["tenths"].is_null()) {
    const int sent = traced_requests("LCR_IOC_SET_START_DELAY");
    try {
      ch.set_start_delay(value);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& refused) {
      EXPECT_NE(std::string(refused.what()).find(expected), std::string::npos) << refused.what();
    }
    EXPECT_EQ(traced_requests("LCR_IOC_SET_START_DELAY"), sent) << "a refused delay reached the board";
    return;
  }
  const auto tenths = row["tenths"].get<std::int64_t>();
  EXPECT_EQ(vlcr::Delay(value).tenths(), tenths);
  bool stored = true;
  try {
    ch.set_start_delay(value);
  } catch (const vlcr::Error& error) {
    EXPECT_EQ(error.result(), vlcr::Result::Time);  // beyond what the board keeps: its refusal
    stored = false;
  }
  EXPECT_EQ(last_traced_field("LCR_IOC_SET_START_DELAY", "time"), on_the_wire(tenths));
  if (stored) {
    EXPECT_EQ(ch.start_delay().tenths(), tenths);
    EXPECT_EQ(ch.start_delay().text(), vlcr::Delay::from_tenths(tenths)->text());
  }
}

TEST(CppValues, DelaysOfTheSharedTable) {
  const nlohmann::json cases = value_cases();
  const auto expected = cases["delay_expected"].get<std::string>();
  EXPECT_EQ(expected, vlcr::Delay::expected);
  for (const auto& row : cases["delays"]) {
    const auto text = row["value"].get<std::string>();
    SCOPED_TRACE(text);
    {
      SCOPED_TRACE("double");
      check_delay(row, std::strtod(text.c_str(), nullptr), expected);
    }
    {
      SCOPED_TRACE("float");
      check_delay(row, std::strtof(text.c_str(), nullptr), expected);
    }
    // The tool's route: the text as it stands.
    const std::optional<vlcr::Delay> read = vlcr::Delay::from_text(text);
    if (row["tenths"].is_null()) {
      EXPECT_FALSE(read);
    } else {
      ASSERT_TRUE(read);
      EXPECT_EQ(read->tenths(), row["tenths"].get<std::int64_t>());
    }
  }
}

TEST(CppValues, FrequencyNamesOfTheSharedTable) {
  const nlohmann::json cases = value_cases();
  for (const auto& row : cases["frequency_names"]) {
    const auto name = row["name"].get<std::string>();
    SCOPED_TRACE(name);
    const std::optional<vlcr::Frequency> selector = vlcr::frequency_from_name(name);
    if (row["selector"].is_null()) {
      EXPECT_FALSE(selector);
    } else {
      ASSERT_TRUE(selector);
      EXPECT_EQ(static_cast<unsigned>(*selector), row["selector"].get<unsigned>());
    }
  }
  for (const auto& row : cases["frequency_selectors"])
    EXPECT_EQ(vlcr::to_string(static_cast<vlcr::Frequency>(row["selector"].get<std::uint16_t>())),
              row["shown"].get<std::string>());
}

// Integers are delays too (set_start_delay(2) is 20 tenths), and a delay from text, a number
// and a count of tenths is the same value.
TEST(CppValues, DelaysFromIntegersTextAndTenthsAgree) {
  EXPECT_EQ(vlcr::Delay(2).tenths(), 20);
  EXPECT_EQ(vlcr::Delay(-3L).text(), "-3.0");
  EXPECT_EQ(vlcr::Delay(0.7), *vlcr::Delay::from_text("0.7"));
  EXPECT_EQ(vlcr::Delay(0.7f), *vlcr::Delay::from_tenths(7));
  EXPECT_EQ(vlcr::Delay(0.7).value(), 0.7);
  EXPECT_THROW(vlcr::Delay(2000000), std::invalid_argument);
  EXPECT_FALSE(vlcr::Delay::from_tenths(vlcr::Delay::max_tenths + 1));
  for (const char* text : {"", "+", ".", "-.", "1e3", "0x10", " 1", "1.2.3", "1,5"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(vlcr::Delay::from_text(text));
  }
  EXPECT_EQ(vlcr::Delay::from_text(".5")->tenths(), 5);
  EXPECT_EQ(vlcr::Delay::from_text("+5.")->tenths(), 50);
}

}  // namespace
