// The productization log: its lines, its file name and its failures.

#include "platform/folders.h"
#include "productize/productize_log.h"
#include "tests/productize/productize_fixture.h"

namespace productize_test {
namespace {

class LogTest : public BenchTest {
 protected:
  // Reads the test's own clock in the layout a log line opens with, fourteen digits such as
  // 20240131235959. A stamp taken just before WriteLog matches the line's as long as nothing
  // sleeps in between.
  std::string Stamp() { return platform::FormatLocalTime(clock.Now(), "%Y%m%d%H%M%S"); }
};

TEST_F(LogTest, LinesAreAppendedWithTheirTimeAndCrLf) {
  ProductizeLog log(ProductizeLog::OpenFailure::ErrorBoxFirst);
  log.LogFilePath = env.Root() + "/run.log";
  WriteFile(log.LogFilePath, "earlier\r\n");
  const std::string first = Stamp();
  ASSERT_TRUE(log.WriteLog("Temp offset complete"));
  clock.SleepMs(86400 * 1000);  // a day later, still the same file
  const std::string second = Stamp();
  ASSERT_TRUE(log.WriteLog("ERROR: number of modules found does not equal number expected for T800\n found:7  "
                           "expected:6"));
  // A bare "\n" inside a message reaches the file as "\r\n", and the continuation line gets no
  // stamp of its own, only the space the message already had.
  EXPECT_EQ(ReadAll(log.LogFilePath), "earlier\r\n" + first + " Temp offset complete\r\n" + second +
                                          " ERROR: number of modules found does not equal number expected for "
                                          "T800\r\n found:7  expected:6\r\n");
}

TEST_F(LogTest, FirstLineNamesTheFileInTheProgramFolder) {
  ProductizeLog log(ProductizeLog::OpenFailure::FileErrorOnly);
  log.Product = "T800";
  // Slashes would turn the name into a path out of the folder. "../../e" becomes ".._.._e": each
  // slash turns into an underscore, the dots stay, and the port loses its device prefix.
  log.SerialNumber = "../../e";
  log.Port = "\\\\.\\COM12";
  const std::string stamp = Stamp();
  ASSERT_TRUE(log.WriteLog("one"));
  clock.SleepMs(2000);
  ASSERT_TRUE(log.WriteLog("two"));
  const std::string expected = platform::ProgramFolder() + "/T800_.._.._e_COM12_" + stamp + ".log";
  EXPECT_EQ(log.LogFilePath, expected) << "the name keeps the time of the first line";
  EXPECT_NE(ReadAll(expected).find(" two\r\n"), std::string::npos);
  std::filesystem::remove(expected);
}

TEST_F(LogTest, ALogThatDoesNotOpenOrFillsTheDiskIsReported) {
  // Opening a folder as a file fails for the superuser too, which a permission bit would not
  // guarantee.
  const std::string folder = env.Root() + "/a-folder";
  std::filesystem::create_directories(folder);
  {
    testing_support::ScriptedUi ui;
    ui.Expect("error opening logfile!", platform::IDOK, std::string("Error"));
    ui.ExpectPrefix(folder + " could not be opened: ");
    ProductizeLog step2(ProductizeLog::OpenFailure::ErrorBoxFirst);
    step2.LogFilePath = folder;
    EXPECT_FALSE(step2.WriteLog("line"));
  }
  {
    testing_support::ScriptedUi ui;
    ui.ExpectPrefix(folder + " could not be opened: ");
    ProductizeLog step3(ProductizeLog::OpenFailure::FileErrorOnly);
    step3.LogFilePath = folder;
    EXPECT_FALSE(step3.WriteLog("line"));
  }
  // This device opens normally and refuses the data, so WriteLog can return false only if it
  // checks the write after it has left the stream's buffer. Systems without the device skip the
  // case.
  if (std::filesystem::exists("/dev/full")) {
    testing_support::ScriptedUi ui;
    ui.Expect("/dev/full could not be written: No space left on device");
    ProductizeLog full(ProductizeLog::OpenFailure::FileErrorOnly);
    full.LogFilePath = "/dev/full";
    EXPECT_FALSE(full.WriteLog("line"));
  }
}

}  // namespace
}  // namespace productize_test
