// Memory writes against the simulated stack: block writers, EEPROM probes and the
// single writes, checked by what the module's memories hold afterwards.

#include <numeric>

#include "tests/modulelink/commands_fixture.h"

namespace commands_test {
namespace {

// Each test writes to a simulated stack, then looks at both ends: the bytes the module's memory
// holds afterwards and the request frames the stack received. Tests adjust the module list first,
// call Start, and add module entries whose index the writers take. The block writers run between
// OpenPort and ClosePort, while the single writes and the EEPROM probes are called without either.
// Injected faults cover the replies a healthy module would not give, and request counts separate a
// write the module refused from one that never left the program.
class MemoryTest : public StackTest {
 protected:
  // Counts upwards from start, so a block that lands shifted or cut short no longer compares
  // equal. The default start gives 1 to 128 for a 128-byte block, which never meets the 0xFF of an
  // untouched EEPROM byte.
  Bytes Pattern(size_t count, uint8_t start = 1) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
  }
};

TEST_F(MemoryTest, BlockWritersLandInTheirMemories) {
  auto modules = sim::StackSim::DefaultStack();
  modules[1].active = 'B';  // the RAM write needs the loader
  modules[1].loaderDropsAddress = false;
  Start(modules);
  int qpi = AddEntry(64);
  const Bytes block = Pattern(128);

  ASSERT_TRUE(link.OpenPort(false));
  EXPECT_TRUE(link.WriteDataToRAM(128, qpi, 0x180, block.data()));
  // A location the module does not have answers IStat 2, which RAM writes accept.
  EXPECT_TRUE(link.WriteDataToRAM(16, qpi, 0x00500120, block.data()));
  // The accepted IStat 2 must leave no error text either.
  EXPECT_TRUE(link.IStatText.empty());
  EXPECT_TRUE(link.WriteDataToEE(128, qpi, 0x1000, block.data()));
  EXPECT_TRUE(link.WriteDataToEEArea(0x0B, 4, qpi, 0x0052, block.data()));
  // Flash is closed while the firmware runs.
  EXPECT_FALSE(link.WriteDataToFlash(16, qpi, 0, block.data()));
  EXPECT_EQ(link.GStatText, "Command 1 not supported in current mode");
  link.ClosePort();

  EXPECT_EQ(Slice(stack->Ram(64), 0x180, 128), block);
  EXPECT_EQ(Slice(stack->Eeprom(64, 8), 0x1000, 128), block);
  // Area 0x0B is a memory of its own, so these four bytes are looked up there and not in area 8,
  // where WriteDataToEE put its block.
  EXPECT_EQ(Slice(stack->Eeprom(64, 0x0B), 0x52, 4), Pattern(4));
  EXPECT_EQ(stack->Eeprom(65, 8)[0x1000], 0xFF) << "the neighbour is untouched";

  auto requests = Requests();
  // Five requests for five calls: the flash write was sent too, and its refusal came from the
  // module's reply.
  ASSERT_EQ(requests.size(), 5u);
  // 12 header bytes, 6 for count and address, 128 of data and 6 for the address block make 152.
  EXPECT_EQ(requests[0].size(), 152u);
  EXPECT_EQ(requests[0][kCmd1], 0x22);
  EXPECT_EQ(requests[0][kCmd2], 0xC0);
  // The count 16 comes first in two bytes, then 0x00500120 in four, both low byte first.
  EXPECT_EQ(Slice(requests[1], 12, 6), (Bytes {16, 0, 0x20, 0x01, 0x50, 0x00})) << "32-bit address";
  // Cmd2 carries the area in its low bits: 0x80 | 0x0B is 0x8B.
  EXPECT_EQ(requests[3][kCmd2], 0x8B);
  EXPECT_EQ(requests[4][kCmd1], 0x26);
}

TEST_F(MemoryTest, BlockWriterStatusRules) {
  auto modules = sim::StackSim::DefaultStack();
  modules[1].active = 'B';
  modules[1].loaderDropsAddress = false;
  Start(modules);
  int qpi = AddEntry(64);
  const Bytes block = Pattern(16);
  struct Case {
    const char* name;
    sim::Fault fault;
    // A plain function pointer, so the lambdas below capture nothing and get the link and the
    // entry index as arguments.
    bool (*write)(CModuleLink&, int, const uint8_t*);
    bool ok;
    const char* gstat;
    const char* istat;
  } cases[] = {
      {"RAM IStat 4", {sim::Fault::Kind::IStat, 4}, 
       [](CModuleLink& l, int i, const uint8_t* b) { return l.WriteDataToRAM(16, i, 0, b); }, false, "",
       "Mem/data get/set failed"},
      {"EE IStat 2 is a failure", {sim::Fault::Kind::IStat, 2},
       [](CModuleLink& l, int i, const uint8_t* b) { return l.WriteDataToEE(16, i, 0, b); }, false, "",
       "Mem/data location invalid"},
      {"flash IStat 2 beside a general status", {sim::Fault::Kind::IStat, 2},
       [](CModuleLink& l, int i, const uint8_t* b) { return l.WriteDataToFlash(16, i, 0, b); }, false,
       "Command 1 not supported in current mode", ""},
      {"EE busy", {sim::Fault::Kind::GStat, 1},
       [](CModuleLink& l, int i, const uint8_t* b) { return l.WriteDataToEEArea(9, 16, i, 0, b); }, false,
       "Instrument busy, message discarded", ""},
      {"EE silent", {sim::Fault::Kind::NoReply},
       [](CModuleLink& l, int i, const uint8_t* b) { return l.WriteDataToEE(16, i, 0, b); }, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().AddFault(c.fault);
    ASSERT_TRUE(link.OpenPort(false));
    EXPECT_EQ(c.write(link, qpi, block.data()), c.ok);
    link.ClosePort();
    // The silent case follows one that set a general text, so its two empty strings also show that
    // a write without a reply drops the text of the write before.
    EXPECT_EQ(link.GStatText, c.gstat);
    EXPECT_EQ(link.IStatText, c.istat);
    // A fault that was not used up would otherwise answer the next case.
    Server().ClearFaults();
  }
}

// A block write adds 24 bytes to its data, and a frame holds 156, so 132 data bytes are the limit
// and 133 would need 157.
TEST_F(MemoryTest, WritesThatCannotFitAFrameAreRefusedUnsent) {
  Start();
  int qpi = AddEntry(64);
  const Bytes big = Pattern(140);
  ASSERT_TRUE(link.OpenPort(false));
  EXPECT_TRUE(link.WriteDataToEE(132, qpi, 0, big.data())) << "132 bytes make a 156-byte frame";
  // Planted so that the check below can tell a refused write that clears the text from one that
  // leaves it alone.
  link.GStatText = "stale";
  EXPECT_FALSE(link.WriteDataToEE(133, qpi, 0, big.data()));
  EXPECT_TRUE(link.GStatText.empty());
  EXPECT_FALSE(link.WriteDataToRAM(140, qpi, 0, big.data()));
  EXPECT_FALSE(link.WriteDataToEEArea(16, 4, qpi, 0, big.data())) << "area 16 does not fit Cmd2";
  EXPECT_FALSE(link.WriteDataToEEArea(0x88, 4, qpi, 0, big.data()));
  link.ClosePort();
  auto requests = Requests();
  // Only the 132-byte write reached the stack; the four refused ones sent nothing.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].size(), 156u);
}

TEST_F(MemoryTest, EepromMirrorsAsItsSizeSays) {
  auto modules = sim::StackSim::DefaultStack();
  modules[1].eepromKB = 16;
  modules[2].eepromKB = 64;
  Start(modules);
  int qpi = AddEntry(64);
  int qvi = AddEntry(65);
  const Bytes block = Pattern(128, 0x40);
  ASSERT_TRUE(link.OpenPort(true));
  ASSERT_TRUE(link.WriteDataToEE(128, qpi, 0x4000, block.data()));
  // 0xC000 lies inside 64 KB and must stay where it is. If the part mirrored at 32 KB, the block
  // would show up at 0x4000, which the last check rules out.
  ASSERT_TRUE(link.WriteDataToEE(128, qvi, 0xC000, block.data()));
  link.ClosePort();
  Bytes small = stack->Eeprom(64);
  ASSERT_EQ(small.size(), 16384u);
  EXPECT_EQ(Slice(small, 0, 128), block) << "0x4000 of a 16 KB part is 0x0000";
  Bytes large = stack->Eeprom(65);
  ASSERT_EQ(large.size(), 65536u);
  EXPECT_EQ(Slice(large, 0xC000, 128), block);
  EXPECT_NE(Slice(large, 0x4000, 128), block);
}

TEST_F(MemoryTest, WriteEEBlockAtModuleGoesToAreaNineOfTheModule) {
  Start();
  const Bytes block = Pattern(128, 7);
  ASSERT_TRUE(link.OpenPort(true));
  // No entry is added to the module list here: the call takes the module number 65 itself.
  EXPECT_TRUE(link.WriteEEBlockAtModule(0x0080, block.data(), 65));
  link.ClosePort();
  EXPECT_EQ(Slice(stack->Eeprom(65, 9), 0x80, 128), block);
  Bytes request = LastRequest();
  EXPECT_EQ(request[kCmd2], 0x89);
  // The address block follows 12 header bytes and 134 data bytes, which are 6 for count and
  // address plus the 128 written.
  EXPECT_EQ(Slice(request, 12 + 134, 6), (Bytes {0x80, 0x80, 0x80, 40, 128, 65}));
}

TEST_F(MemoryTest, EepromProbes) {
  Start();
  link.ModuleList.push_back(Entry(40, 128, 64));
  stack->SetEeprom(65, 8, 0x10, {0xA1, 0xA2, 0xA3});
  stack->SetEeprom(64, 8, 0x10, {0xB1, 0xB2, 0xB3});

  // The override addresses module 65 on the entry's network and bridge.
  link.EeModuleOverride = 65;
  uint8_t got[3] = {};
  EXPECT_TRUE(link.ReadEEBlock(0, 0x10, got, 3, 128, 8));
  EXPECT_EQ(Bytes(got, got + 3), (Bytes {0xA1, 0xA2, 0xA3}));
  EXPECT_TRUE(link.WriteEEByte(0, 0x4000, 0x55, 128, 9));
  EXPECT_EQ(stack->Eeprom(65, 9)[0], 0x55) << "a 16 KB area 9 mirrors 0x4000 onto 0";
  auto requests = Requests();
  // The read request has 6 data bytes, so its address block starts at 12 + 6 = 18.
  EXPECT_EQ(Slice(requests[0], 18, 6), (Bytes {128, 0x80, 0x80, 40, 128, 65}));
  EXPECT_EQ(requests[1].size(), 25u);
  EXPECT_EQ(requests[1][kCmd2], 0x89);

  // With the override at 0 the entry's own module 64 is addressed again, hence the B bytes.
  link.EeModuleOverride = 0;
  EXPECT_TRUE(link.ReadEEBlock(0, 0x10, got, 3, 128, 8));
  EXPECT_EQ(Bytes(got, got + 3), (Bytes {0xB1, 0xB2, 0xB3}));

  // No reply: zeros and false for the read, true all the same for the write.
  Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
  // The buffer still holds the B bytes, so the zeros show that the failed read cleared it. The
  // count of -1 keeps the fault in force for the write below as well, until ClearFaults.
  EXPECT_FALSE(link.ReadEEBlock(0, 0x10, got, 3, 128, 8));
  EXPECT_EQ(Bytes(got, got + 3), (Bytes {0, 0, 0}));
  EXPECT_TRUE(link.WriteEEByte(0, 0, 0x55, 128, 8));

  // An area the command cannot name is refused unsent, and says so.
  Server().ClearFaults();
  const size_t sent = Requests().size();
  EXPECT_FALSE(link.WriteEEByte(0, 0, 0x55, 128, 16));
  EXPECT_EQ(Requests().size(), sent);
}

// The cases share one stack and run in order: the do-not-ship flag is set before each clearing,
// and the stack serial of the second case is what Identify reports at the end.
TEST_F(MemoryTest, SingleWritesFollowTheEepromMap) {
  Start();
  int qpi = AddEntry(64);
  const stAddress to64 {0x80, 0x80, 0x80, 40, 128, 64};
  struct Case {
    const char* name;
    std::function<bool()> write;
    uint8_t area;
    uint16_t at;
    Bytes expected;
    // Request size in bytes, 24 more than the data: 34 for a 10-byte serial, 25 for a flag, 30 for
    // a 6-byte revision.
    size_t wire;
  } cases[] = {
      {"own serial", [&] { return link.WriteSerialNumber(qpi, "ABCDEFGHIJKL", 0); }, 8, 0x00,
       Bytes {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0xFF}, 34},
      {"stack serial", [&] { return link.WriteSerialNumber(qpi, "S12", 1); }, 8, 0x20,
       Bytes {'S', '1', '2', 0, 0, 0, 0, 0, 0, 0}, 34},
      {"stack serial copy", [&] { return link.WriteSerialNumber(qpi, "S34", 2); }, 9, 0x00,
       Bytes {'S', '3', '4', 0, 0, 0, 0, 0, 0, 0}, 34},
      {"serial at address", [&] { return link.WriteSerialNumberAt("T8-0042", to64); }, 8, 0x00,
       Bytes {'T', '8', '-', '0', '0', '4', '2', 0, 0, 0}, 34},
      {"do-not-ship set", [&] { return link.WriteDNSFlag(true, qpi); }, 8, 0x50, Bytes {'M'}, 25},
      {"do-not-ship cleared", [&] { return link.WriteDNSFlag(false, qpi); }, 8, 0x50, Bytes {0}, 25},
      {"do-not-ship set again", [&] { return link.WriteDNSFlag(true, qpi); }, 8, 0x50, Bytes {'M'}, 25},
      {"do-not-ship clear", [&] { return link.ClearDNSFlag(to64); }, 8, 0x50, Bytes {0}, 25},
      {"display", [&] { return link.SetDefaultDisplayFlag(to64); }, 8, 0x2801, Bytes {0}, 25},
      {"backlight", [&] { return link.SetDefaultBacklight(to64); }, 8, 0x2802, Bytes {0x5A}, 25},
      {"contrast", [&] { return link.SetDefaultContrast(to64); }, 8, 0x2803, Bytes {0x37}, 25},
      {"hardware suite", [&] { return link.WriteHWSuiteRev(qpi, "01.02.03"); }, 8, 0xAA,
       Bytes {'0', '1', '.', '0', '2', 0}, 30},
      {"firmware suite", [&] { return link.WriteFWSuiteRev(qpi, "1.2"); }, 8, 0xD2,
       Bytes {'1', '.', '2', 0, 0, 0}, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.write());
    // Long texts are cut and short ones filled with zeros. The 12-letter serial stops after J,
    // with the byte behind it still 0xFF, and "01.02.03" keeps five characters and a closing zero.
    EXPECT_EQ(Slice(stack->Eeprom(64, c.area), c.at, c.expected.size()), c.expected);
    Bytes request = LastRequest();
    EXPECT_EQ(request.size(), c.wire);
    EXPECT_EQ(request[kCmd2], 0x80 | c.area);
    // The offset goes low byte first, so 0x2801 travels as 0x01, 0x28.
    EXPECT_EQ(request[14] | (request[15] << 8), c.at);
  }
  // Identify reports the serial numbers the EEPROM holds.
  EXPECT_TRUE(link.IdentifyAt(to64));
  // "S12" was written to area 8 at 0x20; the "S34" copy in area 9 does not show here.
  EXPECT_EQ(link.StackSerialText, "S12");
}

TEST_F(MemoryTest, SingleWriteFailuresAndUnknownKind) {
  Start();
  int qpi = AddEntry(64);
  // The two faults are used up in turn, one for each of the next two requests.
  Server().AddFault({sim::Fault::Kind::GStat, 0x01});
  Server().AddFault({sim::Fault::Kind::IStat, 0x04});
  EXPECT_FALSE(link.WriteHWSuiteRev(qpi, "01.00"));
  EXPECT_EQ(link.GStatText, "Instrument busy, message discarded");
  EXPECT_FALSE(link.WriteHWSuiteRev(qpi, "01.00"));
  EXPECT_EQ(link.IStatText, "Mem/data get/set failed");
  EXPECT_FALSE(link.WriteSerialNumber(qpi, "X", 3));
  EXPECT_TRUE(link.IStatText.empty()) << "a refused write leaves no text of an earlier one";
  // The write with kind 3 was refused before anything was sent.
  EXPECT_EQ(Server().RequestCount(), 2u);
  // The module list has a single entry, so index 5 throws instead of returning false.
  EXPECT_THROW(link.WriteDNSFlag(true, 5), std::out_of_range);
}

}  // namespace
}  // namespace commands_test
