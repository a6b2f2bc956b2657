// scripts/firmware-set, which makes the firmware set the demo and the tests serve:
// a module count the simulated update stack cannot be served with is refused
// before anything is written.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/programmer/firmware_set.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;

TEST(FirmwareSet, ACountOutsideOneToEightIsRefusedAndNothingWritten) {
  testing_support::TempEnv env;
  for (const char* count : {"0", "9", "abc", "-1", "08"}) {
    SCOPED_TRACE(count);
    const fs::path folder = fs::path(env.Root()) / "set";
    const fs::path said = fs::path(env.Root()) / "said";
    const std::string make = std::string(VELMORA_FIXTURES) + "/../../scripts/firmware-set '" + folder.string() +
                             "' '" + count + "' >/dev/null 2>'" + said.string() + "'";
    const int status = std::system(make.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(testing_support::ReadFileBytes(said.string()),
              std::string("firmware-set: MODULES must be a number from 1 to 8, not \"") + count + "\"\n");
  }
  // The largest stack has its set.
  const fs::path eight = fs::path(env.Root()) / "eight";
  ASSERT_TRUE(testing_support::MakeFirmwareSet(eight, 8));
  EXPECT_TRUE(fs::exists(eight / "GQRX_F007_0102.s28"));
}

}  // namespace
