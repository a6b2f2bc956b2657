// "Brenlow Firmware": the hand-over is written first, then the brenlow program beside
// Tamsel's own is started by its absolute path, with no arguments, in the current folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/folders.h"
#include "setup/k9300_main_steps.h"
#include "tests/setup/tamsel_fixture.h"

namespace tamsel_test {
namespace {

namespace fs = std::filesystem;

// The steps with the program folder of the test.
class StepsInFolder : public K9300MainSteps {
 public:
  std::string folder;
  std::string ProgramFolder() const override { return folder; }
};

// Records the start instead of making it.
class RecordingSteps : public StepsInFolder {
 public:
  std::string path, workingFolder, fromTamselAtStart;
  bool starts = true;
  bool StartProgram(const std::string& p, const std::string& w) override {
    path = p;
    workingFolder = w;
    fromTamselAtStart = platform::OpenProfile("Tamsel")->GetString("Settings", "FromTamsel", "");
    return starts;
  }
};

using BrenlowStartTest = TamselTest;

TEST_F(BrenlowStartTest, TheHandOverIsWrittenBeforeTheProgramBesideTamselStarts) {
  RecordingSteps steps;
  steps.folder = env.Root() + "/bin/../bin";
  steps.StartOfRun();
  ASSERT_EQ(Setting("FromTamsel"), "0");
  EXPECT_TRUE(steps.OnBnClickedUpdateFirmware());
  EXPECT_EQ(steps.fromTamselAtStart, "1");
  EXPECT_EQ(steps.path, env.Root() + "/bin/brenlow");
  EXPECT_TRUE(fs::path(steps.path).is_absolute());
  EXPECT_EQ(steps.workingFolder, platform::CurrentFolder());
  EXPECT_EQ(Setting("FromTamsel"), "1");
}

TEST_F(BrenlowStartTest, AProgramThatDoesNotStartIsReportedAndTheHandOverStays) {
  StepsInFolder steps;
  steps.folder = env.Root() + "/empty";
  fs::create_directories(steps.folder);
  // A brenlow in the current folder must not be the one started.
  const fs::path old = fs::current_path();
  fs::current_path(env.Root());
  std::ofstream(env.Root() + "/brenlow") << "#!/bin/sh\n";
  fs::permissions(env.Root() + "/brenlow", fs::perms::owner_all);
  ui.Expect("Brenlow could not be started:\n" + steps.folder + "/brenlow", platform::IDOK);
  EXPECT_FALSE(steps.OnBnClickedUpdateFirmware());
  fs::current_path(old);
  ui.Verify();
  EXPECT_EQ(Setting("FromTamsel"), "1");
}

TEST_F(BrenlowStartTest, TheStartedProgramRunsWithoutArgumentsInTheCurrentFolder) {
  StepsInFolder steps;
  steps.folder = env.Root() + "/bin";
  fs::create_directories(steps.folder);
  const std::string report = env.Root() + "/ran";
  std::ofstream(steps.folder + "/brenlow") << "#!/bin/sh\necho \"$# $(pwd)\" > " << report << ".tmp && mv "
                                           << report << ".tmp " << report << "\n";
  fs::permissions(steps.folder + "/brenlow", fs::perms::owner_all);
  const fs::path old = fs::current_path();
  fs::create_directories(env.Root() + "/work");
  fs::current_path(env.Root() + "/work");
  EXPECT_TRUE(steps.OnBnClickedUpdateFirmware());
  fs::current_path(old);
  // The program runs detached: wait for what it reports.
  for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(report);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "0 " + fs::canonical(env.Root() + "/work").string());
}

}  // namespace
}  // namespace tamsel_test
