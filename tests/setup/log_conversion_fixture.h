#pragma once
// The test fixture of the data-log conversion tests: a private folder for the
// output, a scripted Ui that fails the test on any box not expected, and a
// conversion that checks the CR LF and 8-field shape of whatever it wrote.

#include <gtest/gtest.h>

#include "tests/setup/log_fixture.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

class LogConversionTest : public ::testing::Test {
 protected:
  log_fixture::Converted Convert(const std::string& bytes) {
    auto converted = log_fixture::ConvertBytes(bytes, Output());
    EXPECT_EQ(log_fixture::CheckCsvShape(converted.text), "");
    return converted;
  }
  std::filesystem::path Root() const { return env_.Root(); }
  std::filesystem::path Output() const { return Root() / "out.csv"; }

  testing_support::TempEnv env_;
  testing_support::ScriptedUi ui_;
};
