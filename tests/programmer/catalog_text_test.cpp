// Numbers, lines and names as the catalog code reads them from list files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "programmer/catalog_text.h"
#include "tests/support/temp_env.h"

namespace {

// Reading stops at the first character that is no digit of the base, and text without digits gives
// 0. Where unsigned long has 64 bits, strtoul would return 4294967296 as it is; here it has to
// stop at 4294967295. A minus sign wraps, so -1 gives 0xFFFFFFFF.
TEST(CatalogText, NumbersReadAsA32BitCLibraryReadsThem) {
  struct Case {
    const char* text;
    int base;
    uint32_t value;
  } cases[] = {
      {"0x1F", 16, 0x1F},
      {" a", 16, 0x0A},
      {"\t0X1f,", 16, 0x1F},
      {"zz", 16, 0},
      {"", 16, 0},
      {"0x", 16, 0},
      {"0xg", 16, 0},
      {"1g", 16, 1},
      {"12345678", 16, 0x12345678},
      {"123456789", 16, 0xFFFFFFFF},  // nine digits saturate
      {"-1", 16, 0xFFFFFFFF},
      {"1234", 10, 1234},
      {" 0001999x", 10, 1999},
      {"4294967295", 10, 4294967295u},
      {"4294967296", 10, 4294967295u},
      {"9999999999", 10, 4294967295u},
      {"M0000001", 10, 0},
      {"1f", 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadUnsigned32(c.text, c.base), c.value);
  }
}

TEST(CatalogText, BareFileNames) {
  for (const char* name : {"GQRX_F300_0102.s28", "930A_0100_0102.csv", "a", "GQRX_E830_0102.s28,GQRX_P830_0102.s28,",
                           "x.y", "name with blank.s28"}) {
    EXPECT_TRUE(IsBareFileName(name)) << name;
  }
  // Two dots in a row are refused even inside a name, and backslash and colon are refused on every
  // platform, not just where they separate paths.
  for (const char* name : {"", ".", "..", "../GQRX_F300_0102.s28", "s28/GQRX_F300_0102.s28", "..\\x.s28",
                           "C:GQRX_F300_0102.s28", "c:\\x", "/etc/passwd", "GQRX..s28", "x\ry.s28", "x\ny"}) {
    EXPECT_FALSE(IsBareFileName(name)) << name;
  }
}

TEST(CatalogText, ListLinesAreTheirText) {
  testing_support::TempEnv env;
  auto path = std::filesystem::path(env.Root()) / "list.csv";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read. Binary mode keeps each \r\n as written. The empty third line has to survive, or later
  // lines would change their numbers.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFVersion 1\r\nA,B,  \r\n\r\nC,\t\nlast";
  std::vector<std::string> lines = {"stale"};
  std::string error;
  ASSERT_TRUE(ReadListLines(path, lines, error));
  EXPECT_EQ(lines, (std::vector<std::string> {"Version 1", "A,B,", "", "C,", "last"}));

  EXPECT_FALSE(ReadListLines(path.parent_path() / "missing.csv", lines, error));
  EXPECT_NE(error.find("missing.csv"), std::string::npos);
  EXPECT_FALSE(ReadListLines(path.parent_path(), lines, error));
}

}  // namespace
