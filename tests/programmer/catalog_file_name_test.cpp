// Image file names: fixed positions, nothing checked but the length.

#include <gtest/gtest.h>

#include "programmer/firmware_file_name.h"

namespace {

TEST(FirmwareFileName, ReadsEachPosition) {
  struct Case {
    const char* name;
    const char* prefix;
    char memory;
    int area, cls, type, major, minor;
  } cases[] = {
      {"GQRX_R0FF_0102.s28", "GQRX", 'R', 0, 15, 15, 1, 2},
      {"GQRX_E830_0A10.s28", "GQRX", 'E', 8, 3, 0, 10, 16},
      // Lower case is no hexadecimal digit here: 'a' is 97 - 48.
      {"GQRX_E8a0_0a00.s28", "GQRX", 'E', 8, 42, 0, 42, 0},
      // Separators and extension are not looked at; a longer text reads its first 14 characters.
      {"ABCDxP9B1-FFFF.bin", "ABCD", 'P', 9, 11, 1, 255, 255},
      {"GQRX_C930_0102.s28,GQRX_P830", "GQRX", 'C', 9, 3, 0, 1, 2},
      // Any character yields some value, kept in 8 bits.
      {"GQRX_E830_ z00.s28", "GQRX", 'E', 8, 3, 0, static_cast<uint8_t>(16 * (' ' - 48) + ('z' - 55)), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareFileInfo info;
    ASSERT_TRUE(ParseFirmwareFileName(c.name, info));
    EXPECT_EQ(info.Prefix, c.prefix);
    EXPECT_EQ(info.Memory, c.memory);
    EXPECT_EQ(info.Area, c.area);
    EXPECT_EQ(info.Class, c.cls);
    EXPECT_EQ(info.Type, c.type);
    EXPECT_EQ(info.RevisionMajor, c.major);
    EXPECT_EQ(info.RevisionMinor, c.minor);
  }
}

TEST(FirmwareFileName, ShortNameLeavesTheRecordAlone) {
  FirmwareFileInfo info;
  ASSERT_TRUE(ParseFirmwareFileName("GQRX_E930_0102.s28", info));
  EXPECT_FALSE(ParseFirmwareFileName("GQRX_F300_0102.s2", info));  // 17 characters
  EXPECT_FALSE(ParseFirmwareFileName("", info));
  EXPECT_EQ(info.Memory, 'E');
  EXPECT_EQ(info.Area, 9);
  EXPECT_TRUE(ParseFirmwareFileName(std::string(18, '_'), info));
}

}  // namespace
