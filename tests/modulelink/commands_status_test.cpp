// Which status bytes each command tests, in which order, and what it returns, with
// a module that answers every request with both a general and an individual status.

#include <functional>

#include "platform/serial/port_map.h"
#include "tests/modulelink/commands_fixture.h"

namespace commands_test {
namespace {

class StatusTest : public StackTest {};

TEST_F(StatusTest, EachCommandTestsItsOwnStatusBytes) {
  CannedDevice& device = canned;
  device.gstat = 0x01;
  Bytes data(40, 0);
  data[0] = 0x04;
  device.data = data;
  Serve(device);
  link.ModuleList.push_back(Entry(40, 128, 64));
  const stAddress to {0x80, 0x80, 0x80, 40, 128, 64};
  const uint8_t bytes[4] = {};
  const char* busy = "Instrument busy, message discarded";
  const char* failed = "Mem/data get/set failed";

  struct Case {
    const char* name;
    std::function<int()> run;
    int result;
    const char* gstat;
    const char* istat;
  } cases[] = {
      // Init BSL tests IStat first, then GStat: one reply sets both.
      {"Init BSL", [&] { return int(link.InitBSL(to, -1)); }, 0, busy, failed},
      // The other loader commands stop at a general status.
      {"Jump to Mem", [&] { return int(link.JumpToMem(0)); }, 0, busy, ""},
      {"Update Flash", [&] { return int(link.UpdateFlash(0, 1)); }, 0, busy, ""},
      {"temporary address", [&] { return int(link.AssignTempAddress(to)); }, 0, busy, ""},
      {"fixed address", [&] { return int(link.UseFixedAddress(0)); }, 0, busy, ""},
      {"Erase Flash", [&] { return int(link.EraseFlash(0)); }, 0, busy, ""},
      {"Reset Card", [&] { return int(link.ResetCard(0)); }, 0, busy, ""},
      {"Reset Card at module", [&] { return int(link.ResetCardAtModule(64)); }, 0, busy, ""},
      {"setup mode", [&] { return int(link.SetSetupMode(255, to)); }, 0, busy, ""},
      // Identification, memory and test commands test both.
      {"identify", [&] { return int(link.IdentifyAt(to)); }, 0, busy, failed},
      {"product information", [&] { return int(link.GetProductInfo(0)); }, 0, busy, failed},
      {"serial number", [&] { return int(link.WriteSerialNumber(0, "S", 0)); }, 0, busy, failed},
      {"quick test", [&] { return int(link.QuickTestRead(to)); }, 0, busy, failed},
      {"clock", [&] { return int(link.ReadRtc(to)); }, 0, busy, failed},
      {"temperature offset copy", [&] { return int(link.CopyTempOffsetBlock(to)); }, 0, busy, failed},
      // The test codes come back as they are; USB isolation sets only the general text.
      {"USB isolation", [&] { return int(link.UsbIsolationRead(to).value_or(0xEE)); }, 4, busy, ""},
      {"SD card", [&] { return int(link.CheckSdCard(to).value_or(0xEE)); }, 4, busy, failed},
      // Always true: only a read-back tells.
      {"EEPROM byte", [&] { return int(link.WriteEEByte(0, 0, 0x55, 128, 8)); }, 1, "", ""},
      {"block write", [&] {
         link.OpenPort(false);
         bool ok = link.WriteDataToRAM(4, 0, 0, bytes);
         link.ClosePort();
         return int(ok);
       }, 0, busy, failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(link.GStatText, c.gstat);
    EXPECT_EQ(link.IStatText, c.istat);
  }
}

TEST_F(StatusTest, EraseAndResetIgnoreTheIndividualStatus) {
  CannedDevice& device = canned;
  device.data = {0x04};
  Serve(device);
  link.ModuleList.push_back(Entry(40, 128, 64));
  EXPECT_TRUE(link.EraseFlash(0));
  EXPECT_TRUE(link.ResetCard(-1));
  EXPECT_TRUE(link.ResetCardAtModule(64));
  EXPECT_TRUE(link.SetSetupMode(0, {0x80, 0x80, 0x80, 40, 128, 64}));
  EXPECT_FALSE(link.JumpToMem(0));
  EXPECT_EQ(link.IStatText, "Mem/data get/set failed");
}

// A module that pauses inside its reply for longer than the line's interval timeout
// is judged by the same bytes as one that answers in one piece: the status a
// paused header carries is never lost, let alone read as good.
TEST_F(StatusTest, AReplyInPiecesIsJudgedAsTheSameReplyInOne) {
  CannedDevice& device = canned;
  Serve(device);
  Server().SetBaud(115200);
  link.ModuleList.push_back(Entry(40, 128, 64));
  const char* notNow = "Command 1 not supported in current mode";
  const char* failed = "Mem/data get/set failed";
  struct Case {
    const char* name;
    uint8_t gstat, istat;
    size_t pauseAfter;  // 0: in one piece
    bool result;
    const char* gtext;
    const char* itext;
  } cases[] = {
      {"refused, in one piece", 0x13, 0x04, 0, false, notNow, failed},
      {"refused, pause after byte 3", 0x13, 0x04, 3, false, notNow, failed},
      {"refused, pause after byte 5", 0x13, 0x04, 5, false, notNow, failed},
      {"refused, pause after byte 9", 0x13, 0x04, 9, false, notNow, failed},
      {"refused, pause after the data", 0x13, 0x04, 13, false, notNow, failed},
      {"good, pause after byte 2", 0, 0, 2, true, "", ""},
      {"good, pause after byte 5", 0, 0, 5, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.gstat = c.gstat;
    device.data = Bytes {c.istat};
    Server().ClearRequests();
    if (c.pauseAfter) Server().AddFault({sim::Fault::Kind::Pause, 80, c.pauseAfter});
    EXPECT_EQ(link.WriteSerialNumber(0, "V3000001", 0), c.result);
    EXPECT_EQ(link.GStatText, c.gtext);
    EXPECT_EQ(link.IStatText, c.itext);
    EXPECT_EQ(Server().RequestCount(), 1u);
    // The whole reply came off the line; nothing is left to start the next one.
    EXPECT_EQ(Server().WaitingForProgram(), 0u);
  }
}

// The calling pattern ends a command whose port does not open before it touches
// its result members; only "no reply" clears them.
TEST_F(StatusTest, APortThatDoesNotOpenLeavesTheResults) {
  Start();
  const stAddress to {0x80, 0x80, 0x80, 40, 128, 64};
  ASSERT_TRUE(link.IdentifyAt(to));
  ASSERT_TRUE(link.ReadMemoryBlock(0x20, to, 8, 3));
  ASSERT_TRUE(link.ReadTempOffset(to));
  ASSERT_EQ(link.StackSerialText, "Q1234567");
  ASSERT_EQ(link.TempOffsetSelector, 1);

  platform::WritePortMapEntry("COM8", env.Root() + "/missing");
  link.LinkPortName = "COM8";
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Unable to open COM8\n").ExpectPrefix("Unable to open COM8\n").ExpectPrefix("Unable to open COM8\n");
  EXPECT_FALSE(link.IdentifyAt(to));
  EXPECT_FALSE(link.ReadMemoryBlock(0x20, to, 8, 3));
  EXPECT_FALSE(link.ReadTempOffset(to));
  ui.Verify();
  EXPECT_EQ(link.StackSerialText, "Q1234567");
  EXPECT_EQ(Bytes(link.MemoryData.begin(), link.MemoryData.begin() + 3), (Bytes {'Q', '1', '2'}));
  EXPECT_EQ(link.TempOffsetSelector, 1);
}

}  // namespace
}  // namespace commands_test
