// Record loaders against the simulated stack: one memory write per S2 line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "tests/modulelink/image_loader_fixture.h"
#include "tests/support/damaged_image.h"
#include "tests/support/file_bytes.h"

namespace {

using namespace loader_test;

// address -> byte, laid over what a memory held before.
using Overlay = std::map<uint32_t, uint8_t>;

Overlay Pattern(uint32_t start, uint32_t end, std::vector<uint8_t> bytes, Overlay overlay = {}) {
  for (uint32_t a = start; a < end; ++a) overlay[a] = bytes[(a - start) % bytes.size()];
  return overlay;
}

Bytes Apply(Bytes memory, const Overlay& overlay) {
  for (auto [address, byte] : overlay) memory.at(address) = byte;
  return memory;
}

class RecordLoaderTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    StartStack();
  }
};

// The same files through the EEPROM and the RAM record loaders: which writes go
// out, what the module holds afterwards, and the box of a faulty file.
TEST_F(RecordLoaderTest, FileTable) {
  const Overlay s8 = Pattern(0x100, 0x140, {0x10, 0x2A, 0xC3});
  struct Case {
    const char* file;
    bool ok;
    std::string box;
    std::vector<uint32_t> eeAddresses, ramAddresses;
    Overlay eeprom;  // what area 8 holds afterwards, over what it held before
  } cases[] = {
      // S0 and S5 skipped, S8 ends the load: the line after it (0x400) is never sent.
      {"s8_stops.s28", true, "", {0x100, 0x120}, {0x100, 0x120}, s8},
      {"lower_case.s28", true, "", {0x100, 0x120}, {0x100, 0x120}, s8},
      {"no_s8_crlf.s28", true, "", {0x200, 0x220}, {0x200, 0x220}, Pattern(0x200, 0x230, {0x01, 0xFE, 0x7F})},
      {"s1_s3_skipped.s28", true, "", {0x300}, {0x300}, Pattern(0x300, 0x310, {0x32})},
      // The first address byte is ignored by an EEPROM load, kept by a RAM load.
      {"ee_ram_address.s28", true, "", {0x120, 0x120}, {0x000120, 0x050120}, Pattern(0x120, 0x128, {0x42})},
      {"data_132.s28", true, "", {0}, {0}, Pattern(0, 132, {0x66})},
      // The whole file is read first: a faulty line keeps even the good ones before it unsent.
      {"bad_count.s28", false, "Record count does not match its line @ line 3", {}, {}, {}},
      {"bad_checksum.s28", false, "Checksum failed @ line 2", {}, {}, {}},
      {"non_hex.s28", false, "Invalid character in record @ line 2", {}, {}, {}},
      {"data_133.s28", false, "Record data too long for one write @ line 1", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    stack->SetEepromSize(kQpi, 8, 32);
    const Bytes before = stack->Eeprom(kQpi);
    Server().ClearRequests();
    // A file's box names it on the line below the reason.
    const std::string box = c.box.empty() ? "" : c.box + "\n" + Fixture(c.file);
    if (!box.empty()) ui.Expect(box);
    EXPECT_EQ(link.WriteEEFromFile(kQpiIndex, Fixture(c.file), &progress), c.ok);
    EXPECT_EQ(AddressesOf(RequestsWith(kMemory, 0x88)), c.eeAddresses);
    EXPECT_EQ(stack->Eeprom(kQpi), Apply(before, c.eeprom));

    Server().ClearRequests();
    if (!box.empty()) ui.Expect(box);
    EXPECT_EQ(link.WriteRAMFromFile(&progress, Fixture(c.file), kQpiIndex), c.ok);
    EXPECT_EQ(AddressesOf(RequestsWith(kRamWrite)), c.ramAddresses);
    ui.Verify();
  }
}

// A record load sends what it read and found sound: the file rewritten under it at
// its first write, down to the lines past any read-ahead, changes nothing.
TEST_F(RecordLoaderTest, AFileChangedDuringTheLoadChangesNothingSent) {
  const std::string file = env.Root() + "/long.s28";
  const std::string make = "srec_cat -generate 0 0x7000 -repeat-string 'records' -o '" + file +
                           "' -motorola -address-length=3 -output_block_size=16";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string text = testing_support::ReadFileBytes(file);
  ASSERT_GT(text.size(), 64u * 1024) << "longer than a reader's buffer";
  Bytes image(0x7000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>("records"[i % 7]);

  struct Case {
    const char* name;
    uint8_t cmd1;
    std::function<bool()> load;
    std::function<Bytes()> memory;
  } cases[] = {
      {"RAM", kRamWrite, [&] { return link.WriteRAMFromFile(&progress, file, kQpiIndex); },
       [&] { return stack->Ram(kQpi); }},
      {"EEPROM", kMemory, [&] { return link.WriteEEFromFile(kQpiIndex, file, &progress); },
       [&] { return stack->Eeprom(kQpi); }},
      {"flash", kFlashWrite, [&] { return link.WriteFlashFromFile(&progress, file, kQpiIndex); },
       [&] { return stack->Flash(kQpi); }},
  };
  OpenFlash();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::WriteFileBytes(file, text);
    Server().ClearRequests();
    progress.values.clear();
    bool changed = false;
    Server().OnRequest([&](const Bytes& request) {
      if (request[kCmd1] != c.cmd1 || changed) return;
      changed = true;
      testing_support::DamageRecords(file, 1, 1 << 30);
    });
    EXPECT_TRUE(c.load());
    Server().OnRequest({});
    ASSERT_TRUE(changed);
    EXPECT_EQ(RequestsWith(c.cmd1).size(), 0x7000u / 16);
    const Bytes memory = c.memory();
    EXPECT_TRUE(Bytes(memory.begin(), memory.begin() + 0x7000) == image);
    EXPECT_TRUE(progress.Sound());
    EXPECT_TRUE(progress.Reached100());
  }
}

TEST_F(RecordLoaderTest, RamLoadLeavesTheImageInTheModule) {
  ASSERT_TRUE(link.WriteRAMFromFile(&progress, Fixture("ram_200.s28"), kQpiIndex));
  Bytes ram = stack->Ram(kQpi);
  Bytes expected(ram.size(), 0xFF);
  for (size_t i = 0; i < 200; ++i) expected[i] = static_cast<uint8_t>(1 + i % 5);
  EXPECT_EQ(ram, expected);
  // Each data line's write carries exactly its data: 24 bytes of frame around it.
  for (const Bytes& r : RequestsWith(kRamWrite)) EXPECT_EQ(r.size(), 24u + r[kData]);
  EXPECT_TRUE(progress.Sound());
  EXPECT_TRUE(progress.Reached100());
}

TEST_F(RecordLoaderTest, AreaLoadWritesTheAreaItIsGiven) {
  const Bytes before = stack->Eeprom(kQpi, 9);
  ASSERT_TRUE(link.WriteEEAreaFromFile(9, kQpiIndex, Fixture("s8_stops.s28"), &progress));
  EXPECT_EQ(RequestsWith(kMemory, 0x89).size(), 2u);
  EXPECT_EQ(stack->Eeprom(kQpi, 9), Apply(before, Pattern(0x100, 0x140, {0x10, 0x2A, 0xC3})));
  EXPECT_TRUE(progress.Sound());
  EXPECT_TRUE(progress.Reached100());
}

// An area image's revision (0x52 to 0x54) goes out last: a load cut anywhere
// before it leaves the area's old revision, so the next update loads the image
// again; a whole load leaves the area as the lines in file order would, a later
// line laid over the revision's line included.
TEST_F(RecordLoaderTest, AreaLoadWritesTheRevisionLast) {
  const std::string file = Fixture("ee_revision_lines.s28");
  Overlay image = Pattern(0x00, 0x80, {0x11, 0x22, 0x33});
  image = Pattern(0x44, 0x48, {0x99}, image);
  image = Pattern(0x54, 0x55, {0x07}, image);
  image = Pattern(0x80, 0xA0, {0x44}, image);
  const Bytes before = stack->Eeprom(kQpi, 0xA);
  ASSERT_TRUE(link.WriteEEAreaFromFile(0xA, kQpiIndex, file, &progress));
  EXPECT_EQ(AddressesOf(RequestsWith(kMemory, 0x8A)),
            (std::vector<uint32_t> {0x00, 0x20, 0x60, 0x44, 0x80, 0x40, 0x54}));
  EXPECT_EQ(stack->Eeprom(kQpi, 0xA), Apply(before, image));
  EXPECT_TRUE(progress.Sound());
  EXPECT_TRUE(progress.Reached100());

  // Cut at each write before the revision's own: the old revision stays.
  for (int cut = 0; cut <= 4; ++cut) {
    SCOPED_TRACE("cut at write " + std::to_string(cut));
    stack->SetEepromSize(kQpi, 0xA, 16);
    FailWrites(kMemory, 1, cut);
    ui.ExpectPrefix("WriteDataToEE failed!");
    EXPECT_FALSE(link.WriteEEAreaFromFile(0xA, kQpiIndex, file, &progress));
    ui.Verify();
    const Bytes area = stack->Eeprom(kQpi, 0xA);
    EXPECT_EQ(Bytes(area.begin() + 0x52, area.begin() + 0x55), (Bytes {0xFF, 0xFF, 0xFF}));
    Server().ClearFaults();
  }
}

// The RAM loader gives each record 3 attempts, the EEPROM and flash loaders one;
// the failure text quotes the failed write's status and the current port.
TEST_F(RecordLoaderTest, RetriesAndFailureTexts) {
  using Load = std::function<bool()>;
  const std::string file = Fixture("ram_200.s28");  // 7 data lines
  const Load ram = [&] { return link.WriteRAMFromFile(&progress, file, kQpiIndex); };
  const Load ee = [&] { return link.WriteEEFromFile(kQpiIndex, file, &progress); };
  const Load area = [&] { return link.WriteEEAreaFromFile(9, kQpiIndex, file, &progress); };
  const Load flash = [&] { return link.WriteFlashFromFile(&progress, file, kQpiIndex); };
  const std::string status = "\nGStat: \nIStat: Mem/data get/set failed COM3";
  struct Case {
    const char* name;
    Load load;
    uint8_t cmd1;
    int failures;
    bool ok;
    size_t writes;
    std::string box;
  } cases[] = {
      {"RAM, 2 failures", ram, kRamWrite, 2, true, 9, ""},
      {"RAM, 3 failures", ram, kRamWrite, 3, false, 3, "WriteDataToRAM failed!" + status},
      {"EEPROM, 1 failure", ee, kMemory, 1, false, 1, "WriteDataToEE failed!" + status},
      {"EEPROM area, 1 failure", area, kMemory, 1, false, 1, "WriteDataToEE failed!" + status},
      {"flash, 1 failure", flash, kFlashWrite, 1, false, 1, "WriteDataToFlash failed!" + status},
  };
  OpenFlash();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    FailWrites(c.cmd1, c.failures);
    if (!c.box.empty()) ui.Expect(c.box);
    progress.values.clear();
    EXPECT_EQ(c.load(), c.ok);
    EXPECT_EQ(RequestsWith(c.cmd1).size(), c.writes);
    EXPECT_TRUE(progress.Sound());
    EXPECT_EQ(progress.Reached100(), c.ok);
    ui.Verify();
    Server().ClearFaults();
  }
}

TEST_F(RecordLoaderTest, ProductizationTextsNameTheModule) {
  Productize(1, "QVI 2");
  OpenFlash();
  const std::string file = Fixture("s8_stops.s28");
  // A busy module's IStat byte is 0, so only the general text is filled.
  const std::string status = "\nModule: QVI 2\nGStat: Instrument busy, message discarded\nIStat:  COM3";
  struct Case {
    std::function<bool()> load;
    uint8_t cmd1;
    std::string box;
  } cases[] = {
      {[&] { return link.WriteRAMFromFile(&progress, file, kQpiIndex); }, kRamWrite, "WriteDataToRAM failed!" + status},
      {[&] { return link.WriteEEFromFile(kQpiIndex, file, &progress); }, kMemory, "WriteDataToEE failed!" + status},
      {[&] { return link.WriteFlashFromFile(&progress, file, kQpiIndex); }, kFlashWrite,
       "WriteDataToFlash failed!" + status},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    sim::Fault busy;
    busy.kind = sim::Fault::Kind::GStat;
    busy.code = 0x01;
    busy.times = -1;
    busy.cmd1 = c.cmd1;
    Server().AddFault(busy);
    ui.Expect(c.box);
    EXPECT_FALSE(c.load());
    ui.Verify();
    Server().ClearFaults();
  }
}

TEST_F(RecordLoaderTest, MissingFile) {
  const std::string path = Fixture("missing.s28");
  ui.Expect(path + " could not be opened: No such file or directory");
  EXPECT_FALSE(link.WriteEEFromFile(kQpiIndex, path, &progress));
  ui.Expect(path + " could not be opened: No such file or directory");
  EXPECT_FALSE(link.WriteRAMFromFile(&progress, path, kQpiIndex));
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(progress.Sound());
  // The port was closed again: a command of its own can use it.
  EXPECT_TRUE(link.JumpToMem(kQpiIndex));
}

TEST_F(RecordLoaderTest, IndexOutsideTheListSendsNothing) {
  EXPECT_THROW(link.WriteRAMFromFile(&progress, Fixture("s8_stops.s28"), 7), std::out_of_range);
  EXPECT_THROW(link.WriteEEFromFile(-1, Fixture("s8_stops.s28"), nullptr), std::out_of_range);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
