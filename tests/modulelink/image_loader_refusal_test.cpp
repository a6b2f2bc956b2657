// Files that are no image: every loader, and the flash check a flash update runs
// before it erases, refuses them at once with a box naming the file and the reason,
// and the module hears nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/modulelink/image_loader_fixture.h"

namespace {

using namespace loader_test;

// The fixture puts awkward files in a temporary folder and hands them to the loaders and to the
// flash check, which must refuse them with the same texts. A started stack stands behind the link,
// so an empty request list shows that nothing was sent, not that nobody was listening. A box is
// announced before the call that should raise it and verified after.
class RefusalTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    StartStack();
  }

  // The unnamed stream dies at the end of its statement, so the file is flushed and closed before
  // its path is returned. Binary mode keeps CR LF and control bytes as given.
  std::string Make(const std::string& name, const std::string& text) {
    const std::string path = env.Root() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(RefusalTest, EveryLoaderRefusesAFileThatIsNoImageBeforeAnythingIsSent) {
  // A FIFO nobody writes to would block a plain open() for ever, /dev/zero and a
  // sparse 2 GB file would be read for ever; each is refused at its open.
  const std::string fifo = env.Root() + "/fifo.s28";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = Make("sparse.s28", "");
  // 2LL << 30 is 2147483648, one more than a 32-bit int can hold, hence the LL.
  ASSERT_EQ(::truncate(sparse.c_str(), 2LL << 30), 0);
  const std::string empty = Make("empty.s28", "");
  // Both checksums are right (03 + 00 + 00 = 03, complement FC), so the lack of an S2 record is
  // the only ground for refusal.
  const std::string noData = Make("no_data.s28", "S0030000FC\r\nS9030000FC\r\n");
  const std::string junk = Make("junk.s28", "#!/bin/sh\nrm -rf /tmp/x\n\x7f\x45LF\x01\n");
  const std::string broken = Make("broken.s28", "S208000010111213149D\nS20800001011121314FF\n");

  const struct {
    std::string file, box;
  } files[] = {
      {fifo, fifo + " could not be opened: Not a regular file"},
      {"/dev/zero", "/dev/zero could not be opened: Not a regular file"},
      {sparse, sparse + " could not be opened: File too large"},
      {env.Root(), env.Root() + " could not be opened: Is a directory"},
      {empty, "The image file is empty\n" + empty},
      {noData, "No data record in the image\n" + noData},
      {junk, "No data record in the image\n" + junk},
      {broken, "Checksum failed @ line 2\n" + broken},
  };
  const struct {
    const char* name;
    std::function<bool(const std::string&)> load;
  } loaders[] = {
      {"RAM records", [&](const std::string& f) { return link.WriteRAMFromFile(&progress, f, kQpiIndex); }},
      {"EEPROM records", [&](const std::string& f) { return link.WriteEEFromFile(kQpiIndex, f, &progress); }},
      {"EEPROM area records", [&](const std::string& f) { return link.WriteEEAreaFromFile(9, kQpiIndex, f, &progress); }},
      {"flash records", [&](const std::string& f) { return link.WriteFlashFromFile(&progress, f, kQpiIndex); }},
      {"RAM blocks", [&](const std::string& f) { return link.WriteRAMFromFileErase(&progress, kQpiIndex, f); }},
      {"flash blocks", [&](const std::string& f) { return link.WriteFlashFromFileErase(&progress, f, kQpiIndex); }},
      {"EEPROM blocks", [&](const std::string& f) { return link.WriteEEFromFileErase(kQpiIndex, f, &progress, 128); }},
      {"EEPROM blocks through a module",
       [&](const std::string& f) { return link.WriteEEFromFileEraseAtModule(0, f, &progress, 128, kQvi); }},
  };
  // Taken once before the 64 runs (8 loaders by 8 files) and compared after them, to catch a write
  // that the request list would not show.
  const Bytes eeprom = stack->Eeprom(kQpi);
  for (const auto& loader : loaders) {
    for (const auto& file : files) {
      SCOPED_TRACE(std::string(loader.name) + ": " + file.file);
      Server().ClearRequests();
      progress.values.clear();
      ui.Expect(file.box);
      EXPECT_FALSE(loader.load(file.file));
      ui.Verify();
      EXPECT_TRUE(Requests().empty());
      EXPECT_TRUE(progress.Sound());
    }
  }
  EXPECT_EQ(stack->Eeprom(kQpi), eeprom);

  for (bool largeBlocks : {true, false}) {
    for (const auto& file : files) {
      SCOPED_TRACE(file.file);
      std::string refused;
      image_loader::FlashImage image;
      ui.Expect(file.box);
      EXPECT_FALSE(CModuleLink::CheckFlashImage(file.file, largeBlocks, refused, image));
      ui.Verify();
      EXPECT_EQ(refused, file.box);
    }
  }
}

TEST_F(RefusalTest, FlashCheckReadsTheImageAsTheChosenLoaderWould) {
  // Past the block loader's 150000-byte image: the record loader writes it where it
  // says, the block loader refuses it.
  const std::string pastEnd = Fixture("flash_past_end.s28");
  // A leftover text shows that an accepted image clears the string.
  std::string refused = "stale";
  image_loader::FlashImage image;
  EXPECT_TRUE(CModuleLink::CheckFlashImage(pastEnd, false, refused, image));
  EXPECT_EQ(refused, "");
  // 0x0249D1 is 149969, still 31 below 150000, so a check of that address alone would not refuse
  // the record.
  ui.Expect("Flash address outside of buffer: 0x0249D1\n" + pastEnd);
  EXPECT_FALSE(CModuleLink::CheckFlashImage(pastEnd, true, refused, image));
  EXPECT_EQ(refused, "Flash address outside of buffer: 0x0249D1\n" + pastEnd);
  // The string still holds the refusal above, so the first pass also shows it being cleared.
  for (bool largeBlocks : {true, false}) {
    EXPECT_TRUE(CModuleLink::CheckFlashImage(Fixture("flash_unordered.s28"), largeBlocks, refused, image));
    EXPECT_EQ(refused, "");
  }
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
