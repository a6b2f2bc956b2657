// What the conversion does to the files around it: a full disk leaves the old
// output whole, and the log itself is never the output.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/setup/log_conversion_fixture.h"
#include "tests/support/small_disk.h"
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

// The same on a small file system that really fills up, where one can be mounted.
TEST_F(LogFiles, ARealFullDiskLeavesTheOldOutputWhole) {
  const std::string folder = Root().string() + "/disk";
  testing_support::SmallDisk disk(folder);
  if (!disk.Mounted()) GTEST_SKIP() << "no file system can be mounted here: " << disk.Why();
  const fs::path input = Root() / "log.bin";
  Put(input, LogBuilder().AddModule(LoggingOne(2000)).Build());
  const fs::path output = fs::path(folder) / "out.csv";
  const std::string old = "the conversion of yesterday\r\n";
  for (int freePages : {0, 1, 4}) {
    Put(output, old);
    disk.Fill(freePages);
    ui_.Expect("Cannot write the file \"" + output.string() + "\".\nNo space left on device");
    EXPECT_EQ(datalog::ConvertLogFile(input, output), 0) << freePages << " pages free";
    disk.Empty();
    EXPECT_EQ(log_fixture::ReadFile(output), old) << freePages << " pages free";
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename(), "out.csv") << freePages << " pages free";
    }
  }
  EXPECT_EQ(datalog::ConvertLogFile(input, output), 1) << "with room it converts";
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

TEST_F(LogFiles, ALogThatIsNoRegularFileIsRefusedAtOnce) {
  const fs::path fifo = Root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  alarm(60);  // a reader that waits on the FIFO ends the test here instead of hanging it
  for (const auto& [input, reason] : {std::pair<fs::path, std::string>{fifo, "Not a regular file"},
                                      {"/dev/zero", "Not a regular file"},
                                      {Root(), "Is a directory"}}) {
    ui_.Expect("Cannot open the file \"" + input.string() + "\".\n" + reason);
    EXPECT_EQ(datalog::ConvertLogFile(input, Output()), 0) << input;
    EXPECT_FALSE(fs::exists(Output()));
  }
  alarm(0);
}

}  // namespace
