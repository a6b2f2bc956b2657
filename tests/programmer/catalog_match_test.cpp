// Matching modules against a catalog and the revision comparisons behind it.

#include <gtest/gtest.h>

#include <stdexcept>

#include "programmer/catalog_match.h"
#include "tests/support/scripted_ui.h"

namespace {

// CatalogIndex starts at -1, which the cases read as no entry, and the default FW of 01.02 makes
// an entry at 1.03 newer and one at 1.01 older.
stModule Module(uint8_t cls, uint8_t type, const std::string& serial, const std::string& fw = "01.02") {
  stModule m;
  m.Class = cls;
  m.Type = type;
  m.MySerial = serial;
  m.FW = fw;
  m.CatalogIndex = -1;
  m.NeedsUpdate = 7;  // shows whether matching wrote it
  return m;
}

// rev has to be one digit, a dot and two digits: "1.03" gives GQRX_F000_0103.s28. The image name
// and FwRevision then carry the same revision, so one table of expectations holds for the main
// window and the advanced form.
template <class Entry>
Entry MakeEntry(uint8_t cls, uint8_t type, const std::string& min, const std::string& max, const std::string& rev) {
  Entry e;
  e.Class = cls;
  e.Type = type;
  e.SerialMin = min;
  e.SerialMax = max;
  e.FwRevision = rev;
  // The main window takes the revision from the image name.
  e.FirmwareFile = "GQRX_F000_0" + rev.substr(0, 1) + rev.substr(2, 2) + ".s28";
  return e;
}

// Class 0 type 0 in two serial ranges with different revisions, then other kinds.
template <class Entry>
std::vector<Entry> Catalog() {
  // The order matters, since the cases expect positions 0 to 4. The last two ranges overlap, and "
  // 50" to "60x" has to read as 50 to 60.
  return {MakeEntry<Entry>(0, 0, "1000", "1999", "1.03"), MakeEntry<Entry>(0, 0, "2000", "2999", "1.01"),
          MakeEntry<Entry>(0, 1, "0", "9999999999", "1.05"), MakeEntry<Entry>(3, 0, "0", "99", "1.02"),
          MakeEntry<Entry>(3, 0, " 50", "60x", "1.04")};
}

struct MatchCase {
  const char* name;
  stModule module;
  bool fits;
  int32_t index;
  uint8_t needsUpdate;  // for the main window and the advanced form
};

// Serial 2500 fits entry 1 at 1.01, so no update is due although entry 0 of the same kind has
// 1.03. Serial 55 fits entries 3 and 4; the 1 comes from 1.04 in entry 4, where 1.02 in entry 3
// would give 0.
const MatchCase kMatchCases[] = {
    {"first range; the same entry decides the update", Module(0, 0, "1234"), true, 0, 1},
    {"second range, older firmware there", Module(0, 0, "2500"), true, 1, 0},
    {"range edges", Module(0, 0, "2999"), true, 1, 0},
    {"below every range keeps its values", Module(0, 0, "999"), false, -1, 7},
    {"between kinds", Module(1, 0, "1234"), false, -1, 7},
    {"serial saturates to the highest number", Module(0, 1, "9999999999"), true, 2, 1},
    {"serial with letters reads its leading digits", Module(0, 1, "12ab"), true, 2, 1},
    {"the last fitting entry wins", Module(3, 0, "55"), true, 4, 1},
    {"letters read as 0", Module(3, 0, "M0000001"), true, 3, 0},
};

TEST(CatalogMatch, MainWindowAndAdvancedForm) {
  auto main = Catalog<stUpdateList>();
  auto advanced = Catalog<stUpdateListAdv>();
  for (const auto& c : kMatchCases) {
    SCOPED_TRACE(c.name);
    // The module under test sits second, behind one of a kind the catalog lacks, so matching the
    // wrong position would show.
    std::vector<stModule> modules = {Module(1, 1, "1"), c.module};
    EXPECT_EQ(MatchModulesToCatalog(modules, main, 1, c.module.FW), c.fits);
    EXPECT_EQ(modules[1].CatalogIndex, c.index);
    EXPECT_EQ(modules[1].NeedsUpdate, c.needsUpdate);

    // Rebuilt because the call above may have written both fields; the 7 has to be back for
    // serials that fit nothing.
    modules = {Module(1, 1, "1"), c.module};
    EXPECT_EQ(MatchModulesToCatalog(modules, advanced, 1), c.fits);
    EXPECT_EQ(modules[1].CatalogIndex, c.index);
    EXPECT_EQ(modules[1].NeedsUpdate, c.needsUpdate);
  }
}

TEST(CatalogMatch, Step2LoadsEveryModule) {
  auto catalog = Catalog<strUpdateList>();
  for (const auto& c : kMatchCases) {
    SCOPED_TRACE(c.name);
    std::vector<stModule> modules = {c.module};
    // Step 2 returns true and sets the flag even for serial 999, which fits no entry, and for
    // 2500, whose entry is older. Only the index tells whether an entry fitted.
    EXPECT_TRUE(MatchModulesToCatalog(modules, catalog, 0));
    EXPECT_EQ(modules[0].CatalogIndex, c.index);
    EXPECT_EQ(modules[0].NeedsUpdate, 1);
  }
}

TEST(CatalogMatch, ChecksWarnAndLeaveTheRecords) {
  testing_support::ScriptedUi ui;
  auto catalog = Catalog<stUpdateListAdv>();
  std::vector<stModule> none;
  ui.Expect("No modules loaded");
  EXPECT_FALSE(MatchModulesToCatalog(none, catalog, 0));
  EXPECT_EQ(ui.LastFlags(), platform::MB_OK | platform::MB_ICONWARNING);

  std::vector<stModule> modules = {Module(0, 0, "1234")};
  ui.Expect("Invalid module index");
  EXPECT_FALSE(MatchModulesToCatalog(modules, catalog, 1));
  ui.Expect("Update catalog not loaded");
  EXPECT_FALSE(MatchModulesToCatalog(modules, std::vector<stUpdateList> {}, 0, "01.02"));
  EXPECT_EQ(modules[0].CatalogIndex, -1);
  EXPECT_EQ(modules[0].NeedsUpdate, 7);
  // An index one past the end gets a box, while a negative one throws.
  EXPECT_THROW(MatchModulesToCatalog(modules, catalog, -1), std::out_of_range);

  // Step 2 goes on with an empty catalog and loads the module all the same.
  ui.Expect("Update catalog not loaded");
  EXPECT_TRUE(MatchModulesToCatalog(modules, std::vector<strUpdateList> {}, 0));
  EXPECT_EQ(modules[0].NeedsUpdate, 1);
  EXPECT_EQ(modules[0].CatalogIndex, -1);
  ui.Expect("No modules loaded");
  // With both lists empty the box is about the modules, so that check comes before the catalog's.
  EXPECT_FALSE(MatchModulesToCatalog(none, std::vector<strUpdateList> {}, 0));
}

TEST(CatalogMatch, FwRevisionAgainstModuleFirmware) {
  struct Case {
    const char* entry;
    const char* module;
    bool newer;
  } cases[] = {
      {"1.03", "01.02", true},  {"1.02", "01.02", false}, {"2.00", "01.99", true},  {"1.10", "01.09", true},
      {"0.99", "01.00", false}, {"1.02", "01.03", false}, {"1.0", "01.00", false},  {"1.02", "01.0", true},
      {"", "01.02", false},     {"1.02", "", true},       {"1.02x", "01.02y", false}, {"1.02", "11.02", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " against " + c.module);
    stUpdateListAdv advanced;
    advanced.FwRevision = c.entry;
    strUpdateList step2;
    step2.FwRevision = c.entry;
    stModule module;
    module.FW = c.module;
    EXPECT_EQ(IsNewerRevision(advanced, module), c.newer);
    EXPECT_EQ(IsNewerRevision(step2, module), c.newer);
  }
}

// Here the revision comes from the image name: GQRX_F300_0103.s28 holds 0103 after its second
// underscore, which is newer than 01.02.
TEST(CatalogMatch, FirmwareNameAgainstModuleFirmwareText) {
  struct Case {
    const char* file;
    const char* module;
    bool newer;
  } cases[] = {
      {"GQRX_F300_0103.s28", "01.02", true},
      {"GQRX_F300_010A.s28", "01.09", true},  // 'A' is above '9'
      {"GQRX_F300_0102.s28", "01.02", false},
      {"GQRX_F300_0201.s28", "01.99", true},
      {"GQRX_F300_0099.s28", "01.00", false},
      {"GQRX_F300_0103.s28", "01.02.7", true},  // only the first five characters count
      {"F_0103", "01.02", true},                 // a short name gives its last four
      {"", "01.02", false},
      {"GQRX_F300_0102.s28", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " against " + c.module);
    stUpdateList entry;
    entry.FirmwareFile = c.file;
    EXPECT_EQ(IsNewerRevision(entry, c.module), c.newer);
  }
}

}  // namespace
