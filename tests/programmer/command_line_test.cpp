/*
 * Runs each argument list of one table through ParseCommandLine twice, once per result type, and
 * compares the switch fields with the expected ints.
 */
#include "programmer/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, BothParsersOverOneTable) {
  const struct {
    std::vector<std::string> arguments;
    // noLog is checked on the CCmdLine result, the other three on the BrenlowCommandLine one:
    // {"/l", "/f"} must set one switch in each, so neither parse may stumble over the other's
    // letter.
    int noLog, productize, advanced, finalize;
  } cases[] = {
      {{}, 0, 0, 0, 0},
      {{"/l"}, 1, 0, 0, 0},
      {{"-l"}, 1, 0, 0, 0},
      {{"l"}, 1, 0, 0, 0},
      {{"/L"}, 0, 0, 0, 0},             // the log switch is case-sensitive
      {{"-a", "/p"}, 0, 1, 0, 0},       // the last form switch wins
      {{"/p", "-a"}, 0, 0, 1, 0},
      {{"/A"}, 0, 0, 1, 0},
      {{"/l", "/f"}, 1, 0, 0, 1},
      {{"F"}, 0, 0, 0, 1},
      {{"/pa"}, 0, 0, 0, 0},            // a letter with more characters is no switch
      {{"//p"}, 0, 0, 0, 0},            // only one prefix is removed
      {{"/ll"}, 0, 0, 0, 0},
      {{"file.s28", "/x"}, 0, 0, 0, 0},
      {{"/f", "/x", "extra"}, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    // Both results are built anew for every row, so a switch set by one row cannot carry into the
    // next.
    CCmdLine first;
    ParseCommandLine(first, c.arguments);
    BrenlowCommandLine second;
    ParseCommandLine(second, c.arguments);
    EXPECT_EQ(first.NoLogSwitch, c.noLog) << shown;
    EXPECT_EQ(second.ProductizeSwitch, c.productize) << shown;
    EXPECT_EQ(second.AdvancedSwitch, c.advanced) << shown;
    EXPECT_EQ(second.FinalizeSwitch, c.finalize) << shown;
  }
}

}  // namespace
