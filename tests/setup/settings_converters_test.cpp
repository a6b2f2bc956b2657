// The settings texts turned back into address numbers: exactly the table's texts
// count, anything else leaves the target as it was.

#include <gtest/gtest.h>

#include "setup/settings_converters.h"

namespace {

// Negative, so it cannot be mistaken for an address or port number. Check compares it as an int
// before any cast: as a uint8_t, -7 would read 249, which lies inside the range that
// GetBoardAddress accepts.
constexpr int kUnchanged = -7;

struct Case {
  const char* text;
  int expected;  // kUnchanged: the target keeps its value
};

// Target is named by the caller and Convert is deduced from the lambda. The start value before
// must differ from the expected numbers of the table, or a converter that did nothing would pass.
template <typename Target, typename Convert>
void Check(const std::vector<Case>& cases, Convert convert, Target before) {
  for (const Case& c : cases) {
    Target target = before;
    convert(c.text, target);
    if (c.expected == kUnchanged) {
      EXPECT_EQ(target, before) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(target, static_cast<Target>(c.expected)) << '"' << c.text << '"';
    }
  }
}

TEST(SettingsConverters, ModuleAddress) {
  const std::vector<Case> cases = {
      {"64", 64}, {"60", 60}, {"61", 61}, {"16", 16}, {"112", 112},
      {"15", kUnchanged}, {"113", kUnchanged}, {"064", kUnchanged}, {" 64", kUnchanged},
      {"64 ", kUnchanged}, {"+64", kUnchanged}, {"", kUnchanged}, {"0x40", kUnchanged},
  };
  Check<int32_t>(cases, [](const std::string& t, int32_t& v) { GetModuleAddress(t, v); }, 40);
  Check<uint8_t>(cases, [](const std::string& t, uint8_t& v) { GetCommModule(t, v); }, 40);
}

TEST(SettingsConverters, PortNumber) {
  // Ports 1 to 9 count only as plain names and ports from 10 up only with the device prefix, so
  // COM12 and a prefixed COM1 both fail. The source doubles each backslash.
  const std::vector<Case> cases = {
      {"COM1", 1}, {"COM9", 9}, {"\\\\.\\COM10", 10}, {"\\\\.\\COM51", 51}, {"\\\\.\\COM100", 100},
      {"COM12", kUnchanged}, {"com1", kUnchanged}, {"\\\\.\\COM1", kUnchanged}, {"COM0", kUnchanged},
      {"\\\\.\\COM101", kUnchanged}, {"COM01", kUnchanged}, {"", kUnchanged},
  };
  Check<int32_t>(cases, [](const std::string& t, int32_t& v) { GetPortNumber(t, v); }, 3);
  Check<uint8_t>(cases, [](const std::string& t, uint8_t& v) { GetPortNumber(t, v); }, 3);
}

TEST(SettingsConverters, BoardAddress) {
  // The last text exceeds even 64 bits, so overflow must also leave the target alone.
  const std::vector<Case> cases = {
      {"1", 1}, {"10", 10}, {"202", 202}, {"254", 254},
      {"0", kUnchanged}, {"255", kUnchanged}, {"061", kUnchanged}, {" 61", kUnchanged},
      {"", kUnchanged}, {"-1", kUnchanged}, {"0x28", kUnchanged}, {"forty", kUnchanged},
      {"99999999999999999999", kUnchanged},
  };
  Check<uint8_t>(cases, [](const std::string& t, uint8_t& v) { GetBoardAddress(t, v); }, 40);
}

}  // namespace
