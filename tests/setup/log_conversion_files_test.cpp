// What the conversion does to the files around it: a full disk leaves the old
// output whole, and the log itself is never the output.

#include <gtest/gtest.h>

#include "tests/setup/log_conversion_fixture.h"
#include "tests/support/write_failure.h"

namespace {

namespace fs = std::filesystem;
using log_fixture::LogBuilder;
using log_fixture::Module;

Module LoggingOne(uint32_t samples) {
  Module module;
  module.channels[0] = {100, samples, "psi", 1.0f, 3};
  return module;
}

void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

using LogFiles = LogConversionTest;

TEST_F(LogFiles, AFullDiskLeavesTheOldOutputWholeAndSaysSo) {
  // About 1 MB of text: the output goes out in many writes; fail the first, one inside, and the last.
  const std::string log = LogBuilder().AddModule(LoggingOne(20000)).Build();
  const fs::path input = Root() / "log.bin";
  Put(input, log);
  ASSERT_EQ(log_fixture::ConvertBytes(log, Output()).result, 1);
  const size_t writes = log_fixture::ReadFile(Output()).size() / (64 * 1024) + 1;
  ASSERT_GT(writes, 3u);

  const std::string old = "the conversion of yesterday\r\n";
  for (int nth : {1, 3, static_cast<int>(writes)}) {
    Put(Output(), old);
    ui_.Expect("Cannot write the file \"" + Output().string() + "\".\nNo space left on device");
    {
      testing_support::WriteFailure full(nth);
      EXPECT_EQ(datalog::ConvertLogFile(input, Output()), 0) << "write " << nth;
    }
    EXPECT_EQ(log_fixture::ReadFile(Output()), old) << "write " << nth;
    // Nothing half-written is left beside it either.
    for (const auto& entry : fs::directory_iterator(Root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "log.bin" || name == "out.csv" || name == "config" || name == "home") << name;
    }
  }
  // Without an older file there is no file at all.
  fs::remove(Output());
  ui_.ExpectPrefix("Cannot write the file");
  {
    testing_support::WriteFailure full(2);
    EXPECT_EQ(datalog::ConvertLogFile(input, Output()), 0);
  }
  EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(LogFiles, TheLogIsNeverItsOwnOutput) {
  const std::string log = LogBuilder().AddModule(LoggingOne(5)).Build();
  const fs::path input = Root() / "log.bin";
  Put(input, log);
  fs::create_hard_link(input, Root() / "hard.bin");
  fs::create_symlink(input, Root() / "soft.bin");
  for (const fs::path& output :
       {input, Root() / "hard.bin", Root() / "soft.bin", Root() / "." / "log.bin"}) {
    ui_.Expect("Cannot write the file \"" + output.string() + "\".\nIt is the data log being converted.");
    EXPECT_EQ(datalog::ConvertLogFile(input, output), 0) << output;
    EXPECT_EQ(log_fixture::ReadFile(input), log) << output;
  }
  EXPECT_TRUE(fs::is_symlink(Root() / "soft.bin"));
  // Another file of the same bytes is an ordinary output.
  Put(Output(), log);
  EXPECT_EQ(datalog::ConvertLogFile(input, Output()), 1);
  EXPECT_NE(log_fixture::ReadFile(Output()), log);
}

}  // namespace
