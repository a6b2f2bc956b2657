#include "platform/log_line.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLine, EveryLineFeedIsStoredAsCrLf) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {
      {"Firmware complete", "20240102030405 Firmware complete\r\n"},
      {"", "20240102030405 \r\n"},
      {"ERROR: number of modules found does not equal number expected for T800\n found:7  expected:6",
       "20240102030405 ERROR: number of modules found does not equal number expected for T800\r\n found:7  "
       "expected:6\r\n"},
      {"\nFirmware Revision: 01.02\n", "20240102030405 \r\nFirmware Revision: 01.02\r\n\r\n"},
      {"a\n\nb", "20240102030405 a\r\n\r\nb\r\n"},
      // A line end that is already CR LF is not doubled; a lone CR stays a CR.
      {"a\r\nb\rc", "20240102030405 a\r\nb\rc\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::LogLine("20240102030405", c.text), c.stored) << c.text;
}

}  // namespace
