// Block loaders against the simulated stack: the whole image first, then 128-byte
// blocks; what the module holds afterwards is compared with srec_cat's own binary
// view of the same file.

#include <gtest/gtest.h>

#include <functional>

#include "tests/modulelink/image_loader_fixture.h"

namespace {

using namespace loader_test;

// A memory with image laid over it from address 0, and 0xFF from there to size.
Bytes Expected(const Bytes& image, size_t size) {
  Bytes expected(size, 0xFF);
  std::copy_n(image.begin(), std::min(image.size(), size), expected.begin());
  return expected;
}

class BlockLoaderTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    StartStack();
  }
  uint64_t Slept() const { return clock.SleptMs(); }
};

TEST_F(BlockLoaderTest, RamImages) {
  struct Case {
    const char* file;
    uint8_t eeprom32K;
    bool ok;
    std::string box;
    std::vector<uint32_t> blocks;
  } cases[] = {
      // Data in the first 200 bytes: blocks 0 and 1 only.
      {"ram_200.s28", 0, true, "", {0x00, 0x80}},
      // Beyond the first 16384 bytes a record lands in the image but is not sent...
      {"ram_5000.s28", 0, true, "", {0x0000}},
      // ...unless the 32 KB image is chosen.
      {"ram_5000.s28", 1, true, "", {0x0000, 0x5000}},
      // Nothing but erased bytes: nothing to send, so nothing succeeded.
      {"all_erased.s28", 0, false, "", {}},
      {"ram_past_end.s28", 0, false, "RAM address outside of buffer: 0x01F3F1", {}},
      {"bad_checksum.s28", 0, false, "Checksum failed @ line 2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Server().ClearRequests();
    progress.values.clear();
    link.Eeprom32K = c.eeprom32K;
    if (!c.box.empty()) ui.Expect(c.box + "\n" + Fixture(c.file));
    EXPECT_EQ(link.WriteRAMFromFileErase(&progress, kQpiIndex, Fixture(c.file)), c.ok);
    EXPECT_EQ(AddressesOf(RequestsWith(kRamWrite)), c.blocks);
    // A refused file opens no port and sends nothing at all.
    if (!c.box.empty()) {
      EXPECT_TRUE(Requests().empty());
    }
    for (const Bytes& r : RequestsWith(kRamWrite)) EXPECT_EQ(r[kData], 128);
    EXPECT_TRUE(progress.Sound());
    if (c.box.empty()) {
      EXPECT_TRUE(progress.Reached100());
    }
    ui.Verify();
  }
  Bytes ram = stack->Ram(kQpi);
  EXPECT_EQ(Bytes(ram.begin() + 0x5000, ram.begin() + 0x5010), Bytes(16, 0x22));
}

TEST_F(BlockLoaderTest, RamBlockGetsFourAttemptsEachTime) {
  const std::string file = Fixture("ram_200.s28");
  // Three failures on each of the two blocks: the count starts again with each block.
  FailWrites(kRamWrite, 3);
  FailWrites(kRamWrite, 3, 1);
  EXPECT_TRUE(link.WriteRAMFromFileErase(&progress, kQpiIndex, file));
  EXPECT_EQ(RequestsWith(kRamWrite).size(), 8u);
  Bytes ram = stack->Ram(kQpi);
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(ram[i], 1 + i % 5) << i;

  Server().ClearRequests();
  FailWrites(kRamWrite, 4);
  ui.Expect("WriteDataToRAM failed!\nGStat: \nIStat: Mem/data get/set failed COM3");
  EXPECT_FALSE(link.WriteRAMFromFileErase(&progress, kQpiIndex, file));
  EXPECT_EQ(RequestsWith(kRamWrite).size(), 4u);
}

TEST_F(BlockLoaderTest, FlashImageEndsAtItsHighestAddress) {
  OpenFlash();
  const uint64_t slept = Slept();
  // The highest block (0x2080) comes first in the file and the last record read is
  // at 0x400; the fully erased block at 0x100 is skipped.
  ASSERT_TRUE(link.WriteFlashFromFileErase(&progress, Fixture("flash_unordered.s28"), kQpiIndex));
  const std::vector<uint32_t> blocks = {0x000, 0x080, 0x180, 0x200, 0x280, 0x400, 0x2000, 0x2080};
  EXPECT_EQ(AddressesOf(RequestsWith(kFlashWrite)), blocks);
  EXPECT_EQ(stack->Flash(kQpi), Expected(ReadBinary(Fixture("flash_unordered.bin")), sim::StackSim::kFlashSize));
  // 20 ms before every write.
  EXPECT_EQ(Slept() - slept, 20u * blocks.size());
  EXPECT_TRUE(progress.Sound());
  EXPECT_TRUE(progress.Reached100());
}

TEST_F(BlockLoaderTest, FlashBufferEdge) {
  OpenFlash();
  // Ending exactly at the end of the 150000-byte image: accepted, and the last block
  // carries only the 112 bytes that are inside it.
  ASSERT_TRUE(link.WriteFlashFromFileErase(&progress, Fixture("flash_end.s28"), kQpiIndex));
  auto writes = RequestsWith(kFlashWrite);
  ASSERT_EQ(AddressesOf(writes), (std::vector<uint32_t> {149888}));
  EXPECT_EQ(writes.back()[kData], 112);
  Bytes flash = stack->Flash(kQpi);
  EXPECT_EQ(Bytes(flash.begin() + 149968, flash.end()), Bytes(32, 0x44));

  // One byte further: refused before anything is sent.
  Server().ClearRequests();
  ui.Expect("Flash address outside of buffer: 0x0249D1\n" + Fixture("flash_past_end.s28"));
  EXPECT_FALSE(link.WriteFlashFromFileErase(&progress, Fixture("flash_past_end.s28"), kQpiIndex));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(BlockLoaderTest, FlashBlockGivesUpAfterFourAttempts) {
  OpenFlash();
  const std::string file = Fixture("ram_200.s28");
  FailWrites(kFlashWrite, 3);
  EXPECT_TRUE(link.WriteFlashFromFileErase(&progress, file, kQpiIndex));
  EXPECT_EQ(RequestsWith(kFlashWrite).size(), 5u);

  // A module that never takes the block: four attempts, then the flash failure text.
  Server().ClearRequests();
  progress.values.clear();
  const uint64_t slept = Slept();
  FailWrites(kFlashWrite, -1);
  ui.Expect("WriteDataToFlash failed!\nGStat: \nIStat: Mem/data get/set failed COM3");
  EXPECT_FALSE(link.WriteFlashFromFileErase(&progress, file, kQpiIndex));
  EXPECT_EQ(RequestsWith(kFlashWrite).size(), 4u);
  EXPECT_EQ(Slept() - slept, 80u);
  EXPECT_TRUE(progress.Sound());
  EXPECT_FALSE(progress.Reached100());

  Server().ClearRequests();
  Productize(1, "QPI");
  ui.Expect("WriteDataToFlash failed!\nModule: QPI\nGStat: \nIStat: Mem/data get/set failed COM3");
  EXPECT_FALSE(link.WriteFlashFromFileErase(&progress, file, kQpiIndex));
}

// Every block of the part goes out, erased or not, so the EEPROM ends up holding
// exactly the image; a 64 KB part is sent entire.
TEST_F(BlockLoaderTest, EepromTakesTheWholeImage) {
  const Bytes image16 = ReadBinary(Fixture("ee_16k.bin"));
  ASSERT_EQ(image16.size(), 16384u);
  Bytes top(65536, 0xFF);
  for (size_t a = 0xFF80; a < 0x10000; ++a) top[a] = Bytes {0x01, 0x23, 0x45, 0x67, 0x89}[(a - 0xFF80) % 5];
  struct Case {
    const char* file;
    int kb;
    Bytes image;
  } cases[] = {
      {"ee_16k.s28", 16, image16},
      {"ee_16k.s28", 32, image16},
      {"ee_16k.s28", 64, image16},
      {"ee_64k_top.s28", 64, top},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " into " + std::to_string(c.kb) + " KB");
    stack->SetEepromSize(kQpi, 8, c.kb);
    stack->SetEeprom(kQpi, 8, 0, Bytes(0x200, 0x00));  // something for the load to replace
    Server().ClearRequests();
    progress.values.clear();
    const uint64_t slept = Slept();
    ASSERT_TRUE(link.WriteEEFromFileErase(kQpiIndex, Fixture(c.file), &progress, 128));
    EXPECT_EQ(link.EeSizeKB, c.kb);
    const size_t size = static_cast<size_t>(c.kb) * 1024;
    EXPECT_EQ(RequestsWith(kMemory, 0x88).size() - 6, size / 128);  // 6 probe writes
    EXPECT_EQ(stack->Eeprom(kQpi), Expected(c.image, size));
    // 20 ms after every write and 2 s at the end.
    EXPECT_EQ(Slept() - slept, 20 * size / 128 + 2000);
    EXPECT_TRUE(progress.Sound());
    EXPECT_TRUE(progress.Reached100());
  }
}

TEST_F(BlockLoaderTest, EepromFileFaultsLeaveTheModuleAlone) {
  const Bytes before = stack->Eeprom(kQpi);
  struct Case {
    std::string file, box;
  } cases[] = {
      {Fixture("ee_past_end.s28"), "EEPROM address outside of buffer: 0xFFF8\n" + Fixture("ee_past_end.s28")},
      {Fixture("bad_count.s28"), "Record count does not match its line @ line 3\n" + Fixture("bad_count.s28")},
      {Fixture("missing.s28"), Fixture("missing.s28") + " could not be opened: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const uint64_t slept = Slept();
    ui.Expect(c.box);
    EXPECT_FALSE(link.WriteEEFromFileErase(kQpiIndex, c.file, &progress, 128));
    ui.Verify();
    // Not even the size probe has touched the module; the 2 s wait is kept.
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Slept() - slept, 2000u);
    ui.Expect(c.box);
    EXPECT_FALSE(link.WriteEEFromFileEraseAtModule(0, c.file, &progress, 128, kQvi));
    ui.Verify();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(link.EeModuleOverride, 0);
  }
  EXPECT_EQ(stack->Eeprom(kQpi), before);
}

// An EEPROM image is held to the part the probe finds. Data beyond it would never be
// stored, so such an image is refused before any block goes out, and the part keeps
// what it held; 0xFF beyond it is what the part holds anyway, and a larger part
// takes the data.
TEST_F(BlockLoaderTest, EepromImageWithDataBeyondThePartIsRefused) {
  const std::string beyond = Fixture("ee_beyond_32k.s28");
  const std::string filled = Fixture("ee_ff_beyond_32k.s28");
  Bytes low(65536, 0xFF);
  std::fill_n(low.begin() + 0x100, 16, 0x5E);
  Bytes both = low;
  std::fill_n(both.begin() + 0x9000, 16, 0x9E);

  const struct {
    const char* name;
    uint8_t module, area, override;
    int index;
    std::function<bool(const std::string&)> load;
  } loaders[] = {
      {"addressed module", kQpi, 8, 0, kQpiIndex,
       [&](const std::string& f) { return link.WriteEEFromFileErase(kQpiIndex, f, &progress, 128); }},
      {"through a module", kQvi, 9, kQvi, 0,
       [&](const std::string& f) { return link.WriteEEFromFileEraseAtModule(0, f, &progress, 128, kQvi); }},
  };
  for (const auto& l : loaders) {
    SCOPED_TRACE(l.name);
    stack->SetEepromSize(l.module, l.area, 32);
    stack->SetEeprom(l.module, l.area, 0, Bytes(0x200, 0x00));
    const Bytes before = stack->Eeprom(l.module, l.area);
    // The probe's own requests are all that a refused load may send.
    Server().ClearRequests();
    link.EeModuleOverride = l.override;
    link.DetectEESize(128, l.area, l.index);
    link.EeModuleOverride = 0;
    ASSERT_EQ(link.EeSizeKB, 32);
    const std::vector<Bytes> probe = Requests();

    Server().ClearRequests();
    progress.values.clear();
    ui.Expect("EEPROM image holds data at 0x9000, beyond the 32 KB EEPROM\n" + beyond);
    EXPECT_FALSE(l.load(beyond));
    ui.Verify();
    EXPECT_TRUE(Requests() == probe) << "no block write";
    EXPECT_EQ(stack->Eeprom(l.module, l.area), before);
    EXPECT_TRUE(progress.Sound());
    EXPECT_FALSE(progress.Reached100());
    EXPECT_EQ(link.EeModuleOverride, 0);

    EXPECT_TRUE(l.load(filled));
    EXPECT_EQ(stack->Eeprom(l.module, l.area), Expected(low, 32768));

    stack->SetEepromSize(l.module, l.area, 64);
    EXPECT_TRUE(l.load(beyond));
    EXPECT_EQ(stack->Eeprom(l.module, l.area), both);
  }
}

// The probe makes 12 memory requests (three reads, three markers, three read-backs,
// three restores) before the first block write.
constexpr int kProbeRequests = 12;

TEST_F(BlockLoaderTest, EepromFailuresCountOverTheWholeLoad) {
  // Failed writes on blocks 0, 3 and 7, each repeated successfully: the third ends
  // the load although no block failed twice. Fault n (from 1) at memory request p
  // is skipped p - n times: faults before it that hit do not count down its skip.
  auto failAt = [&](std::vector<int> positions) {
    for (size_t n = 0; n < positions.size(); ++n) {
      FailWrites(kMemory, 1, positions[n] - static_cast<int>(n) - 1);
    }
  };
  const int first = kProbeRequests + 1;
  const std::string file = Fixture("ee_16k.s28");
  failAt({first, first + 3 + 1});
  EXPECT_TRUE(link.WriteEEFromFileErase(kQpiIndex, file, &progress, 128));

  Server().ClearRequests();
  failAt({first, first + 3 + 1, first + 7 + 2});
  ui.Expect("WriteDataToEE failed! COM3");
  EXPECT_FALSE(link.WriteEEFromFileErase(kQpiIndex, file, &progress, 128));
  EXPECT_EQ(RequestsWith(kMemory, 0x88).size(), 6u + 10);
  ui.Verify();

  // While productization closes, the first failed write ends the load.
  Server().ClearRequests();
  Productize(1, "QPI");
  failAt({first + 5});
  ui.Expect("WriteDataToEE failed!\nModule: QPI COM3");
  EXPECT_FALSE(link.WriteEEFromFileErase(kQpiIndex, file, &progress, 128));
  EXPECT_EQ(RequestsWith(kMemory, 0x88).size(), 6u + 6);
}

TEST_F(BlockLoaderTest, EepromThroughAModule) {
  // Entry 0 is the communication module; the image goes to area 9 of module 65.
  const Bytes image = ReadBinary(Fixture("ee_16k.bin"));
  stack->SetEeprom(kQvi, 9, 0, Bytes(0x100, 0x00));
  const uint64_t slept = Slept();
  link.EeModuleOverride = 17;
  ASSERT_TRUE(link.WriteEEFromFileEraseAtModule(0, Fixture("ee_16k.s28"), &progress, 128, kQvi));
  EXPECT_EQ(link.EeSizeKB, 16);
  EXPECT_EQ(stack->Eeprom(kQvi, 9), image);
  auto writes = RequestsWith(kMemory, 0x89);
  EXPECT_EQ(writes.size(), 6u + 128);
  for (const Bytes& r : writes) EXPECT_EQ(sim::RequestDestinationModule(r), kQvi);
  EXPECT_EQ(link.EeModuleOverride, 0);
  // No 2 s wait at the end.
  EXPECT_EQ(Slept() - slept, 20u * 128);
  EXPECT_TRUE(progress.Sound());
  EXPECT_TRUE(progress.Reached100());
}

TEST_F(BlockLoaderTest, EepromThroughAModuleTolerates199Failures) {
  // Even while productization closes, only the 200th failed write ends this load.
  Productize(1, "QVI");
  const std::string file = Fixture("ee_16k.s28");
  FailWrites(kMemory, 199, kProbeRequests);
  EXPECT_TRUE(link.WriteEEFromFileEraseAtModule(0, file, &progress, 128, kQvi));
  EXPECT_EQ(link.EeModuleOverride, 0);

  Server().ClearRequests();
  progress.values.clear();
  FailWrites(kMemory, 200, kProbeRequests);
  ui.Expect("WriteDataToEE failed! COM3");
  EXPECT_FALSE(link.WriteEEFromFileEraseAtModule(0, file, &progress, 128, kQvi));
  EXPECT_EQ(RequestsWith(kMemory, 0x89).size(), 6u + 200);
  EXPECT_EQ(link.EeModuleOverride, 0);
  EXPECT_TRUE(progress.Sound());
}

}  // namespace
