// Choosing the update list of a stack: its built name and the "autoupdate.ini" lines.

#include <gtest/gtest.h>

#include "programmer/update_list_selection.h"

namespace {

// The name is the product id, the product revision and the suite revision, joined by underscores,
// with each revision part padded to two digits: 1 and 0 become "0100".
TEST(UpdateListSelection, NameFromTheCommunicationModule) {
  stModule comm;
  comm.ProdId = "930A";
  comm.ProdRevMajor = 1;
  comm.ProdRevMinor = 0;
  comm.FwSuiteRevMajor = 1;
  comm.FwSuiteRevMinor = 2;
  EXPECT_EQ(UpdateListName(comm), "930A_0100_0102.csv");
  // Two digits is a minimum width, not a limit: 1 and 123 give "01123", so the revision part can
  // grow longer than four characters.
  comm.ProdRevMinor = 123;
  EXPECT_EQ(UpdateListName(comm), "930A_01123_0102.csv");
}

// The revisions are found without a product id in front and behind a folder path, so neither may
// shift them: "0100_0102.csv" gives the same texts as "930A_0100_0102.csv".
TEST(UpdateListSelection, SuiteRevisionsFromTheName) {
  struct Case {
    const char* name;
    const char* hardware;
    const char* firmware;
  } cases[] = {
      {"930A_0100_0102.csv", "01.00", "01.02"},
      {"/opt/brenlow/s28/930A_0200_0310.csv", "02.00", "03.10"},
      {"0100_0102.csv", "01.00", "01.02"},
      {"AB", "AB.AB", "AB.AB"},  // too short to hold revisions
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SuiteRevisionTexts texts = UpdateListSuiteRevisions(c.name);
    EXPECT_EQ(texts.hardware, c.hardware);
    EXPECT_EQ(texts.firmware, c.firmware);
  }
}

// The product id matches as the beginning of a name, so "930" accepts "930A" lines but not the
// reverse. Among the lines that fit, the last one wins.
TEST(UpdateListSelection, AutoUpdateLines) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* productId;
    const char* chosen;
    bool refused = false;
  } cases[] = {
      {"last line of the product revision",
       {"930A_0100_0101.csv", "930A_0100_0102.csv", "930A_0200_0300.csv"}, "930A", "930A_0100_0102.csv"},
      {"no line of the product", {"931B_0100_0102.csv", "931B_0100_0103.csv"}, "930A", ""},
      {"no line of the product revision", {"930A_0200_0102.csv"}, "930A", ""},
      {"empty file", {}, "930A", ""},
      {"930 is found in 930A lines too", {"930_0100_0105.csv", "930A_0100_0102.csv", "930A_0200_0300.csv"}, "930",
       "930A_0100_0102.csv"},
      {"930 among 930A lines: the last of the revision wins", {"930A_0100_0102.csv", "930_0100_0105.csv"}, "930",
       "930_0100_0105.csv"},
      {"930A does not take 930 lines", {"930_0100_0105.csv"}, "930A", ""},
      {"case matters", {"930a_0100_0102.csv"}, "930A", ""},
      {"CR LF ends", {"930A_0100_0101.csv\r", "930A_0100_0102.csv\r", ""}, "930A", "930A_0100_0102.csv"},
      {"trailing blank", {"930A_0100_0102.csv \t"}, "930A", "930A_0100_0102.csv"},
      {"byte-order mark", {"\xEF\xBB\xBF" "930A_0100_0102.csv"}, "930A", "930A_0100_0102.csv"},
      {"short lines", {"930A", "", "930A_01", "930A_0100_0102.csv", "930A_0100"}, "930A", "930A_0100_0102.csv"},
      {"a path is refused", {"930A_0100_0101.csv", "../930A_0100_0102.csv"}, "930A", "", true},
      {"a Windows path is refused", {"s28\\930A_0100_0102.csv"}, "930A", "", true},
      {"a drive is refused", {"C:930A_0100_0102.csv"}, "930A", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The product revision is "01.00" in each case, so a name with "0200" must not be chosen even
    // when it comes last.
    UpdateListChoice choice = SelectUpdateListName(c.lines, c.productId, "01.00");
    EXPECT_EQ(choice.name, c.chosen);
    EXPECT_EQ(!choice.error.empty(), c.refused) << choice.error;
    if (c.refused) {
      // In the refused cases the offending line is the last one, and the error has to quote it. An
      // earlier line that fits is not used instead: the chosen name stays empty.
      EXPECT_NE(choice.error.find(c.lines.back()), std::string::npos) << choice.error;
    }
  }
}

}  // namespace
