/*
 * Checks how COM port names are parsed and turned into device paths, and how entries of the port
 * map file are written and removed. A name is looked up in the map first, and a COM number without
 * an entry falls back to a ttyS device. Each test that touches the map file builds a temporary
 * environment first, so the entries land there.
 */
#include "platform/serial/port_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_env.h"

namespace {

// A name counts only if digits from 1 upward follow COM and nothing comes after them; letter case
// does not matter. Stripping the prefix is independent of that: it returns names it cannot parse
// unchanged.
TEST(PortMap, Names) {
  const struct {
    const char* name;
    std::optional<int> number;
    const char* shown;
  } cases[] = {
      {"COM1", 1, "COM1"},
      {"COM9", 9, "COM9"},
      {"\\\\.\\COM10", 10, "COM10"},
      {"\\\\.\\COM100", 100, "COM100"},
      {"com3", 3, "com3"},
      {"COM0", std::nullopt, "COM0"},
      {"COM", std::nullopt, "COM"},
      {"COM1x", std::nullopt, "COM1x"},
      {"LPT1", std::nullopt, "LPT1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ComPortNumber(c.name), c.number) << c.name;
    EXPECT_EQ(platform::StripDevicePrefix(c.name), c.shown) << c.name;
  }
}

TEST(PortMap, ResolvesThroughTheMapOrTtyS) {
  testing_support::TempEnv env;
  ASSERT_TRUE(platform::WritePortMapEntry("COM20", "/dev/pts/20"));
  // Stored with the device prefix and found below without it, while COM20 is stored plain and also
  // found with it, so both spellings have to lead to one entry.
  ASSERT_TRUE(platform::WritePortMapEntry("\\\\.\\COM3", "/dev/ttyUSB0"));
  EXPECT_EQ(platform::ResolvePortName("COM2"), "/dev/ttyS1") << "COM2 must not pick COM20's entry";
  EXPECT_EQ(platform::ResolvePortName("COM20"), "/dev/pts/20");
  EXPECT_EQ(platform::ResolvePortName("\\\\.\\COM20"), "/dev/pts/20");
  EXPECT_EQ(platform::ResolvePortName("COM3"), "/dev/ttyUSB0");
  // The fallback counts from zero: COM1 is ttyS0 and COM2 is ttyS1.
  EXPECT_EQ(platform::ResolvePortName("COM1"), "/dev/ttyS0");
  EXPECT_EQ(platform::ResolvePortName("nonsense"), std::nullopt);
}

TEST(PortMap, EditingKeepsOtherLines) {
  testing_support::TempEnv env;
  {
    // The stream does not create folders, so the configuration folder must exist before the file
    // is opened.
    std::filesystem::create_directories(platform::VelmoraConfigFolder());
    std::ofstream out(platform::PortMapPath());
    out << "[General]\nkeep=1\n[Ports]\nCOM4=/dev/a\nCOM5=/dev/b\n[Other]\nx=y\n";
  }
  ASSERT_TRUE(platform::WritePortMapEntry("COM5", "/dev/c"));
  ASSERT_TRUE(platform::WritePortMapEntry("COM6", "/dev/d"));
  ASSERT_TRUE(platform::RemovePortMapEntry("COM4"));
  // Changing, adding and removing are done in a row on the same file. Only the [Ports] entries
  // come back from here, so the other sections are checked in the raw text below.
  auto map = platform::ReadPortMap();
  EXPECT_EQ(map, (std::map<std::string, std::string> {{"COM5", "/dev/c"}, {"COM6", "/dev/d"}}));
  std::ifstream in(platform::PortMapPath());
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("keep=1"), std::string::npos);
  EXPECT_NE(all.find("[Other]\nx=y"), std::string::npos);
}

}  // namespace
