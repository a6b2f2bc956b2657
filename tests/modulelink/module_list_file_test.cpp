// The module-list file: byte-exact saving against a golden file made apart from the
// program, reading it back, and what damaged files do.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "modulelink/module_link.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

// The tests save lists built in memory, compare the bytes with the golden file, and load files
// back into a link whose list already holds entries, so that stale ones would show. A line is ten
// comma-separated fields, then a CRC over the text before the last comma, then CR CR LF. Loading
// is mostly all or nothing: a bad CRC or a missing field empties the list even after good lines,
// while a moderately overlong line only raises a box.
std::string Golden() { return std::string(VELMORA_FIXTURES) + "/modulelist/two_modules.dat"; }

// Binary mode matters here: the CR CR LF line ends are part of what is compared.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Opening truncates, so DamagedFiles can reuse one path for all its cases, and the stream is
// closed before the loader opens the file.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Active and CatalogIndex get values that differ from the 'X' and -1 a load sets, so the read-back
// test can tell that these two do not come from the saved record.
stModule Module(const std::string& mySerial, const std::string& ownerSerial, uint8_t net, uint8_t mod,
                uint8_t bri, uint8_t cls, uint8_t type, uint8_t hw, const std::string& fw, uint8_t memMap) {
  stModule m;
  m.MySerial = mySerial;
  m.OwnerSerial = ownerSerial;
  m.NET = net;
  m.MOD = mod;
  m.BRI = bri;
  m.Class = cls;
  m.Type = type;
  m.HW = hw;
  m.FW = fw;
  m.MemMap = memMap;
  m.Active = 'F';
  m.CatalogIndex = 3;
  return m;
}

class ModuleListFile : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  CModuleLink link;
  std::string Path(const char* name) { return env.Root() + "/" + name; }
};

TEST_F(ModuleListFile, ExampleLineCarriesItsCrc) {
  const std::string text = "MS00000001,OS00000002,28,40,80,0,0,1,1.02,3";
  // The CRC starts from 0 and leaves out the comma in front of its own field. The same text and
  // 300d form the good line in DamagedFiles.
  EXPECT_EQ(UpdateCrc16(0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())),
            0x300d);
}

TEST_F(ModuleListFile, SavesByteForByteAndReadsBack) {
  link.ModuleList = {Module("MS00000001", "OS00000002", 0x28, 0x40, 0x80, 0, 0, 1, "1.02", 3),
                     Module("C1000001", "Q1234567", 0x28, 0x28, 0x80, 1, 1, 2, "2.1.0", 0x0A)};
  testing_support::ScriptedUi ui;  // no box
  ASSERT_TRUE(link.SaveModuleList(Path("saved.dat")));
  EXPECT_EQ(ReadAll(Path("saved.dat")), ReadAll(Golden()));

  // A second link is used so that nothing can survive from the one that saved. Its list starts
  // with one entry, and a size of 2 afterwards shows that loading replaces and does not append.
  CModuleLink other;
  other.CurrentModule.ProdId = "scratch";
  other.ModuleList.resize(1);
  ASSERT_TRUE(other.LoadModuleList(Golden()));
  ASSERT_EQ(other.ModuleList.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const stModule& got = other.ModuleList[i];
    const stModule& want = link.ModuleList[i];
    EXPECT_EQ(got.MySerial, want.MySerial);
    EXPECT_EQ(got.OwnerSerial, want.OwnerSerial);
    EXPECT_EQ(got.NET, want.NET);
    EXPECT_EQ(got.MOD, want.MOD);
    EXPECT_EQ(got.BRI, want.BRI);
    EXPECT_EQ(got.Class, want.Class);
    EXPECT_EQ(got.Type, want.Type);
    EXPECT_EQ(got.HW, want.HW);
    EXPECT_EQ(got.FW, want.FW);
    EXPECT_EQ(got.MemMap, want.MemMap);
    EXPECT_EQ(got.Active, 'X');
    EXPECT_EQ(got.CatalogIndex, -1);
    // Fields the file does not carry come from the scratch record.
    EXPECT_EQ(got.ProdId, "scratch");
  }
}

// The text before the CRC is 225 characters long, far over the 99 at which loading complains.
// Saving has no such limit, so only the bytes are compared and nothing is loaded back.
TEST_F(ModuleListFile, LongTextsAreWrittenWhole) {
  const std::string fw(200, 'v');
  link.ModuleList = {Module("MS1", "OS2", 0x28, 0x40, 0x80, 0, 0, 1, fw, 3)};
  ASSERT_TRUE(link.SaveModuleList(Path("long.dat")));
  const std::string text = "MS1,OS2,28,40,80,0,0,1," + fw + ",3";
  char tail[16];
  // %04x keeps leading zeros, so the CRC field is four digits wide, unlike the other hex fields,
  // where 0x0A is written as a.
  std::snprintf(tail, sizeof tail, ",%04x\r\r\n",
                UpdateCrc16(0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())));
  EXPECT_EQ(ReadAll(Path("long.dat")), text + tail);
}

TEST_F(ModuleListFile, EmptyListIsNotSaved) {
  testing_support::ScriptedUi ui;
  ui.Expect("No modules to save!");
  EXPECT_FALSE(link.SaveModuleList(Path("none.dat")));
  EXPECT_EQ(ui.LastFlags(), platform::MB_OK | platform::MB_ICONWARNING);
  // The refusal comes before the file is created, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(Path("none.dat")));
}

TEST_F(ModuleListFile, UnopenableFilesShowTheFileError) {
  testing_support::ScriptedUi ui;
  // Entries are put in first to show that a failed open still empties the list.
  link.ModuleList.resize(2);
  ui.ExpectPrefix("Cannot open the file \"" + Path("missing.dat") + "\".");
  EXPECT_FALSE(link.LoadModuleList(Path("missing.dat")));
  EXPECT_TRUE(link.ModuleList.empty());
  // The list must not be empty here, or saving would stop at the "No modules to save!" box and
  // never try the path.
  link.ModuleList.resize(1);
  ui.ExpectPrefix("Cannot create the file \"" + Path("no/such/folder.dat") + "\".");
  EXPECT_FALSE(link.SaveModuleList(Path("no/such/folder.dat")));
}

TEST_F(ModuleListFile, DamagedFiles) {
  const std::string good = "MS00000001,OS00000002,28,40,80,0,0,1,1.02,3,300d";
  const std::string second = "C1000001,Q1234567,28,28,80,1,1,2,2.1.0,a,8d82";
  // Upper-case hex digits read as numbers; the CRC is over the characters as they stand.
  const std::string upper = "MS00000001,OS00000002,28,4A,80,0,0,1,1.02,3";
  // Computed over "4A" as typed. A loader that rebuilt the line from the parsed numbers would get
  // 4a and a different CRC.
  const uint16_t upperCrc = UpdateCrc16(0, reinterpret_cast<const uint8_t*>(upper.data()),
                                        static_cast<uint16_t>(upper.size()));
  char upperLine[80];
  std::snprintf(upperLine, sizeof upperLine, "%s,%04x", upper.c_str(), upperCrc);
  // With the comma and four CRC digits the line is 101 characters: over 99, so a box appears, but
  // short enough to be read whole, so its CRC holds and the module is listed.
  const std::string longText = std::string(70, 'S') + ",OS2,28,40,80,0,0,1,1.02,3";  // 96 characters
  const uint16_t longCrc = UpdateCrc16(0, reinterpret_cast<const uint8_t*>(longText.data()),
                                       static_cast<uint16_t>(longText.size()));
  char longLine[120];
  std::snprintf(longLine, sizeof longLine, "%s,%04x", longText.c_str(), longCrc);
  // 126 characters with its CRC field, past the 105 limit: the length box is followed by a CRC
  // error, and nothing is listed.
  const std::string tooLong = std::string(95, 'S') + ",OS2,28,40,80,0,0,1,1.02,3,0000";

  // Boxes are listed in the order they appear. firstMod is looked at only when something is
  // listed. The CR LF and LF cases fail with the same numbers, so a file re-saved with ordinary
  // line ends is refused although its text is intact.
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> boxes;
    size_t listed;
    uint8_t firstMod;
  } cases[] = {
      {"good", good + "\r\r\n" + second + "\r\r\n", {}, 2, 0x40},
      {"empty file", "", {}, 0, 0},
      {"blank lines are skipped", good + "\r\r\n\r\r\n" + second + "\r\r\n\n", {}, 2, 0x40},
      {"upper-case digits", std::string(upperLine) + "\r\r\n", {}, 1, 0x4A},
      {"one character changed", good + "\r\r\n" + "C1000001,Q1234567,28,29,80,1,1,2,2.1.0,a,8d82\r\r\n",
       {"CRC Error - Expected: 8d82, Calculated: 7db3\r\nData:C1000001,Q1234567,28,29,80,1,1,2,2.1.0,a,8d82\r"},
       0, 0},
      {"CR LF line ends", good + "\r\n",
       {"CRC Error - Expected: 0000, Calculated: 94f5\r\nData:" + good}, 0, 0},
      {"LF line ends", good + "\n", {"CRC Error - Expected: 0000, Calculated: 94f5\r\nData:" + good}, 0, 0},
      {"missing fields after a good line", good + "\r\r\nMS1,OS2,28,ab12\r\r\n",
       {"File read error. Missing fields.\r\nData:MS1,OS2,28,ab12\r"}, 0, 0},
      {"over 99 characters", std::string(longLine) + "\r\r\n", {"File read error. Line length > 99."}, 1, 0x40},
      {"over 105 characters", tooLong + "\r\r\n",
       {"File read error. Line length > 99.", "CRC Error - Expected: 0000, Calculated: "}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path("list.dat"), c.file);
    testing_support::ScriptedUi ui;
    for (const std::string& box : c.boxes) {
      // A trailing blank marks a text that stops before a CRC value the table does not give, so
      // only the start of the box is compared.
      if (box.back() == ' ') ui.ExpectPrefix(box);
      else ui.Expect(box);
    }
    // Three leftover entries make a load that fails without clearing the list visible, since no
    // case expects three.
    link.ModuleList.assign(3, stModule {});
    link.LoadModuleList(Path("list.dat"));
    ui.Verify();
    // ASSERT, because the next check indexes the list.
    ASSERT_EQ(link.ModuleList.size(), c.listed);
    if (c.listed) {
      EXPECT_EQ(link.ModuleList[0].MOD, c.firstMod);
    }
    for (const stModule& m : link.ModuleList) EXPECT_NE(m.MOD, 0) << "no module at address 0";
  }
}

}  // namespace
