// The main window's EEPROM revision test against the simulated stack.

#include <gtest/gtest.h>

#include "modulelink/module_link.h"
#include "programmer/ee_file_revision.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

// This module stands at index 1 of the fixture's list, and the revision checks name it by that
// index, not by this address.
constexpr uint8_t kPressureModule = 64;

// An image is newer only if its major equals the module's and its minor is higher. A stored 0xFF
// counts as 0, so "00.01" is newer than a blank area, and "01.01" is newer than major 1 with a
// blank minor. Text counts by its leading digits: "1x" is 1, and "ab" is 0.
TEST(EeRevisionRule, SameMajorHigherMinor) {
  struct Case {
    uint8_t major, minor;
    const char* majorText;
    const char* minorText;
    bool newer;
  } cases[] = {
      {0xFF, 0xFF, "00", "01", true},  {0xFF, 0xFF, "01", "05", false}, {0xFF, 0xFF, "00", "00", false},
      {1, 2, "01", "03", true},        {1, 2, "01", "02", false},       {1, 2, "02", "00", false},
      {1, 2, "1x", "3", true},         {0, 0, "ab", "01", true},        {1, 0xFF, "01", "01", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.majorText) + "." + c.minorText);
    EXPECT_EQ(IsEERevisionNewer(c.major, c.minor, c.majorText, c.minorText), c.newer);
  }
}

// Link and port meet only through the name "COM5". The module list is filled by hand, so no
// interrogation adds requests of its own.
class EeRevisionTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  testing_support::ScriptedUi ui;
  sim::StackSim stack {sim::StackSim::DefaultStack()};
  sim::SimPort port {stack, "COM5"};
  CModuleLink link;

  void SetUp() override {
    ASSERT_TRUE(port.Ok());
    link.LinkPortName = "COM5";
    stModule comm, pressure;
    comm.NET = 40, comm.BRI = 128, comm.MOD = 40;
    pressure.NET = 40, pressure.BRI = 128, pressure.MOD = kPressureModule;
    link.ModuleList = {comm, pressure};
  }
};

constexpr EERevisionCheck kNewer = EERevisionCheck::Newer;
constexpr EERevisionCheck kNotNewer = EERevisionCheck::NotNewer;
constexpr EERevisionCheck kUnread = EERevisionCheck::Unread;

TEST_F(EeRevisionTest, BlankAreaCountsAsRevisionZero) {
  // No revision is written to area 10, so it reads as 0.0: image 0.1 is newer, 1.5 has another
  // major, and 0.0 is equal.
  stack.SetEepromSize(kPressureModule, 10, 16);
  EXPECT_EQ(IsEEFileNewer(link, 1, "00", "01", 10), kNewer);
  EXPECT_EQ(IsEEFileNewer(link, 1, "01", "05", 10), kNotNewer);
  EXPECT_EQ(IsEEFileNewer(link, 1, "00", "00", 10), kNotNewer);

  // The read is three bytes at 0x52 of the area, sent to the module from 128, 128, 128.
  std::vector<sim::Bytes> requests = port.Server().Requests();
  ASSERT_FALSE(requests.empty());
  const sim::Bytes& read = requests.back();
  // The second command byte selects the EEPROM area, the first data byte gives the length and the
  // third the offset.
  EXPECT_EQ(read[kCmd1], 0x62);
  EXPECT_EQ(read[kCmd2], 10);
  EXPECT_EQ(sim::RequestDestinationModule(read), kPressureModule);
  EXPECT_EQ(read[kData], 3);
  EXPECT_EQ(read[kData + 2], 0x52);
  EXPECT_EQ(read[kData + 6], kPcAddress);
}

TEST_F(EeRevisionTest, OnlyAHigherMinorOfTheSameMajorIsNewer) {
  // Major 1 lies at 0x52 and minor 2 at 0x54. The 0xEE between them must be ignored: taken as the
  // minor it would be 238, and image 1.3 would no longer count as newer.
  stack.SetEeprom(kPressureModule, 9, 0x52, {1, 0xEE, 2});
  struct Case {
    const char* major;
    const char* minor;
    EERevisionCheck check;
  } cases[] = {{"01", "03", kNewer},
               {"01", "02", kNotNewer},
               {"01", "01", kNotNewer},
               {"02", "00", kNotNewer},
               {"00", "09", kNotNewer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.major) + "." + c.minor);
    EXPECT_EQ(IsEEFileNewer(link, 1, c.major, c.minor, 9), c.check);
  }
}

// A read that fails tells nothing of what the area holds: neither newer nor not
// newer, whatever the image's revision.
TEST_F(EeRevisionTest, AFailedReadIsUnread) {
  stack.SetEepromSize(kPressureModule, 10, 16);
  link.LongTimeout = 100;
  // Silence, an error status and a reply with too little data must all end as Unread. The count of
  // -1 keeps each fault up for both calls in the loop.
  const sim::Fault faults[] = {{.kind = sim::Fault::Kind::NoReply, .times = -1},
                               {.kind = sim::Fault::Kind::GStat, .code = 0x13, .times = -1},
                               {.kind = sim::Fault::Kind::FewerData, .length = 1, .times = -1}};
  for (const sim::Fault& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.kind));
    port.Server().AddFault(fault);
    EXPECT_EQ(IsEEFileNewer(link, 1, "00", "01", 10), kUnread);
    EXPECT_EQ(IsEEFileNewer(link, 1, "01", "00", 10), kUnread);
    // Such a fault never runs out, so it would otherwise still be active in the next round and in
    // the good read after the loop.
    port.Server().ClearFaults();
  }
  // The same link answers again once the faults are gone, so a failed read leaves nothing behind
  // that spoils the next.
  EXPECT_EQ(IsEEFileNewer(link, 1, "00", "01", 10), kNewer);
  // The list holds two modules, so index 2 is one past the end and throws instead of giving a
  // verdict.
  EXPECT_THROW(IsEEFileNewer(link, 2, "00", "01", 10), std::out_of_range);
}

}  // namespace
