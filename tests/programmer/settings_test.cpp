// The main window's start-of-run settings, the hand-over from the setup program,
// the port names and the log.

#include <gtest/gtest.h>

#include <QSettings>

#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/qt/qt_services.h"
#include "programmer/main_window_steps.h"
#include "programmer/port_names.h"
#include "tests/support/damaged_settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

// The factory is set with two openers, the second for profiles that are only read. Brenlow() and
// Tamsel() open the profile anew at each call, so the tests check what was stored and not what a
// window still holds in memory.
class SettingsTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  void SetUp() override { platform::SetProfileFactory(platform::OpenQtProfile, platform::OpenQtProfileToRead); }
  void TearDown() override { platform::SetProfileFactory(nullptr); }
  std::unique_ptr<platform::Profile> Brenlow() { return platform::OpenQtProfile("Brenlow"); }
  std::unique_ptr<platform::Profile> Tamsel() { return platform::OpenQtProfile("Tamsel"); }
};

// With nothing stored, the paths are built from the folder given to StartOfRun, and the values
// used are also written back to the profile.
TEST_F(SettingsTest, CleanProfile) {
  MainWindowSteps window;
  window.StartOfRun("/work/some folder");
  EXPECT_EQ(window.RamFlashPath, "/work/some folder/S28/GQRX_R0FF_0102.s28");
  EXPECT_EQ(window.LogFilePath, "/work/some folder/logfile.txt");
  EXPECT_EQ(window.UpdateListPath, "/work/some folder/S28");
  EXPECT_EQ(Brenlow()->GetString("Paths", "LogFile", ""), "/work/some folder/logfile.txt");
  EXPECT_EQ(window.PortChoice, "COM1");
  EXPECT_EQ(window.BaudChoice, "115200");
  EXPECT_EQ(window.Address(), (stAddress {128, 128, 128, 0, 0, 0}));
  EXPECT_EQ(window.Link.LongTimeout, 4000);
  EXPECT_EQ(window.LargeBlocksOption, 1);
  // The fallbacks -1 and "x" differ from the expected values, so a key that was never saved fails
  // the check instead of passing as a default.
  EXPECT_EQ(Brenlow()->GetInt("Addressing", "DstBridge", -1), 0);
  EXPECT_EQ(Brenlow()->GetString("Product", "ID", "x"), "");
}

// The folder has 151 characters and the log path 163, so a cut at a shorter fixed length would
// show.
TEST_F(SettingsTest, LongFolderNamesAreKeptWhole) {
  std::string folder = "/" + std::string(150, 'd');
  MainWindowSteps window;
  window.StartOfRun(folder);
  EXPECT_EQ(window.LogFilePath, folder + "/logfile.txt");
}

// "Advanced" set to 1 makes StartOfRun take the paths from the profile and not from "/cur". An
// empty stored path counts as a choice: LogFile stays empty and does not become
// "/cur/logfile.txt". The update list path, never written here, reads as empty as well. PortChoice
// keeps the device form until a window shows it.
TEST_F(SettingsTest, OnceTheAdvancedFormWasOpenedThePathsStay) {
  auto p = Brenlow();
  p->WriteString("Options", "Advanced", "1");
  p->WriteString("Paths", "RamFlash", "/images/ram.s28");
  p->WriteString("Paths", "LogFile", "");
  p->WriteString("Comm", "Port", "\\\\.\\COM15");
  p->WriteInt("Comm", "LongReadTimeout", 2500);
  p->WriteInt("Options", "CommOnly", 1);
  p->WriteInt("Options", "LargeBlocks", 0);
  MainWindowSteps window;
  window.StartOfRun("/cur");
  EXPECT_EQ(window.RamFlashPath, "/images/ram.s28");
  EXPECT_EQ(window.LogFilePath, "");
  EXPECT_EQ(window.UpdateListPath, "");
  EXPECT_EQ(window.PortChoice, "\\\\.\\COM15");
  EXPECT_EQ(window.Link.LongTimeout, 2500);
  EXPECT_EQ(window.CommOnlyOption, 1);
  EXPECT_EQ(window.LargeBlocksOption, 1) << "0 in the profile cannot switch large blocks off";
}

TEST_F(SettingsTest, HandOverFromTheSetupProgram) {
  // Only the first character of FromTamsel decides, so "12" hands over while "0" and an empty
  // value do not. The board address goes to the fourth place and the module to the sixth: "7" and
  // "40" give {128, 128, 128, 7, 0, 40}. "0x07" and "255" are refused and leave 0, yet the port
  // and even the empty baud rate of that case are still taken over.
  const struct {
    const char* name;
    const char* fromTamsel;
    const char* port;
    const char* baud;
    const char* board;
    const char* module;
    bool handedOver;
    stAddress address;
  } cases[] = {
      {"example", "1", "\\\\.\\COM12", "19200", "7", "40", true, {128, 128, 128, 7, 0, 40}},
      {"first character counts", "12", "COM3", "9600", "254", "178", true, {128, 128, 128, 254, 0, 178}},
      {"no hand-over", "0", "COM3", "9600", "7", "40", false, {128, 128, 128, 0, 0, 0}},
      {"missing value", "", "COM3", "9600", "7", "40", false, {128, 128, 128, 0, 0, 0}},
      {"bad addresses leave 0", "1", "COM4", "", "0x07", "255", true, {128, 128, 128, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tamsel = Tamsel();
    tamsel->WriteString("Settings", "FromTamsel", c.fromTamsel);
    tamsel->WriteString("Settings", "Port", c.port);
    tamsel->WriteString("Settings", "BaudRate", c.baud);
    tamsel->WriteString("Settings", "CommBoardAddress", c.board);
    tamsel->WriteString("Settings", "CommModule", c.module);
    // All cases share one profile, and a hand-over is saved into it. Writing COM2 and 57600 each
    // time keeps one case's port from passing for the next one's own setting.
    Brenlow()->WriteString("Comm", "Port", "COM2");
    Brenlow()->WriteString("Comm", "Baud", "57600");
    MainWindowSteps window;
    window.StartOfRun("/cur");
    EXPECT_EQ(window.Address(), c.address);
    EXPECT_EQ(window.PortChoice, c.handedOver ? c.port : "COM2");
    EXPECT_EQ(window.BaudChoice, c.handedOver ? c.baud : "57600");
    EXPECT_EQ(Brenlow()->GetString("Comm", "Port", ""), c.handedOver ? c.port : "COM2");
    EXPECT_EQ(Brenlow()->GetString("Comm", "Baud", ""), c.handedOver ? c.baud : "57600");
    EXPECT_EQ(Tamsel()->GetString("Settings", "FromTamsel", "?"), c.fromTamsel) << "never written here";
  }
}

// A settings file Qt cannot parse is kept aside unchanged, the start begins from
// the defaults and saves normally; a second damaged file never replaces the first.
// Tamsel's file, which Brenlow only reads, stays where it is for Tamsel.
TEST_F(SettingsTest, ADamagedFileIsKeptAsideAndTheStartBeginsFromTheDefaults) {
  // Both names are asked for before the damaged bytes are written, since a QSettings object would
  // read a file already there.
  const std::string file = QSettings("Velmora", "Brenlow").fileName().toStdString();
  const std::string tamsel = QSettings("Velmora", "Tamsel").fileName().toStdString();
  // "Advanced=1" stands before the broken "[Paths" line, yet the start below uses the default
  // paths: nothing is taken from a damaged file, not even its readable part.
  const std::string first = "[Options]\nAdvanced=1\n[Paths\nRamFlash=/old/ram.s28\n[Comm]\nPort=COM9\n";
  const std::string second = "[Comm]\r\nPort=COM4\r\n[Addressing\r\n";
  const std::string tamselBytes = "[Settings]\nFromTamsel=0\n[Other\n";
  testing_support::WriteFileBytes(file, first);
  testing_support::WriteFileBytes(tamsel, tamselBytes);
  // The first file is already written above, so the first step has no damage of its own. The
  // second step starts from the file the first one saved and expects no box. In the third,
  // ".damaged" is taken, so the new file is kept as ".damaged.2".
  struct Step {
    const char* what;
    std::string damage;  // written before the start, when not empty
    std::string kept;    // the box's name for the damaged file, when one shows
  } steps[] = {{"first damage", "", file + ".damaged"},
               {"a start after it", "", ""},
               {"damaged again", second, file + ".damaged.2"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.damage.empty()) testing_support::WriteFileBytes(file, step.damage);
    testing_support::ScriptedUi ui;
    if (!step.kept.empty()) ui.Expect(testing_support::DamagedSettingsBox(file, step.kept));
    MainWindowSteps window;
    window.StartOfRun("/cur");
    ui.Verify();
    EXPECT_EQ(window.PortChoice, "COM1");
    EXPECT_EQ(window.RamFlashPath, "/cur/S28/GQRX_R0FF_0102.s28") << "\"Advanced\" read as its default";
    EXPECT_EQ(Brenlow()->GetString("Paths", "LogFile", ""), "/cur/logfile.txt");
    EXPECT_EQ(Brenlow()->GetInt("Addressing", "SrcNet", 0), 128);
  }
  // Compared byte for byte, so a changed line ending in the second file, which uses CRLF, would
  // show too.
  EXPECT_EQ(testing_support::ReadFileBytes(file + ".damaged"), first);
  EXPECT_EQ(testing_support::ReadFileBytes(file + ".damaged.2"), second);
  EXPECT_EQ(testing_support::ReadFileBytes(tamsel), tamselBytes);
  EXPECT_FALSE(std::filesystem::exists(tamsel + ".damaged"));
}

// Each row is checked in both directions. COM10 to COM20 gain the device prefix and lose it again,
// while the other names pass unchanged; a prefixed COM21 keeps its prefix.
TEST(PortNames, ShownAndDeviceNames) {
  const struct {
    const char* shown;
    const char* device;
  } cases[] = {
      {"COM1", "COM1"}, {"COM9", "COM9"}, {"COM10", "\\\\.\\COM10"}, {"COM15", "\\\\.\\COM15"},
      {"COM20", "\\\\.\\COM20"}, {"COM21", "COM21"}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortDeviceName(c.shown), c.device) << c.shown;
    EXPECT_EQ(PortShownName(c.device), c.shown) << c.device;
  }
  EXPECT_EQ(PortShownName("\\\\.\\COM21"), "\\\\.\\COM21") << "only 10 to 20 are listed";
}

// Log stamps are in local time, so the zone is fixed to UTC and tzset makes the C library take it
// up. The tests move the clock themselves with SleepMs, which makes every stamp exact.
class LogTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  platform::FastClock clock {1766000000};  // 2025-12-17 19:33:20 UTC
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    platform::SetClock(&clock);
  }
  void TearDown() override { platform::SetClock(nullptr); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// 61000 ms take the stamp from 19:33:20 to 19:34:21. A line feed inside a message becomes CR LF,
// and the text after it gets no stamp of its own.
TEST_F(LogTest, LinesAreTimeStampBlankMessageCrLf) {
  MainWindowSteps window;
  window.LogFilePath = env.Root() + "/logfile.txt";
  ASSERT_TRUE(window.WriteLog("OnBnClickedUpdateFlash() - No file selected!"));
  clock.SleepMs(61000);
  ASSERT_TRUE(window.WriteLog("second\nWriteFlashFromFile failed"));
  EXPECT_EQ(Read(window.LogFilePath), "20251217193320 OnBnClickedUpdateFlash() - No file selected!\r\n"
                                      "20251217193421 second\r\nWriteFlashFromFile failed\r\n");
}

// The first WriteLog names the file after the current time and stores the path in LogFilePath.
// Five seconds later a new name would end in 25, so the unchanged path shows that the second line
// went to the same file.
TEST_F(LogTest, EmptyPathMakesATimeStampedFileInTheProgramFolderAndKeepsIt) {
  MainWindowSteps window;
  ASSERT_TRUE(window.WriteLog("one"));
  EXPECT_EQ(std::filesystem::path(window.LogFilePath).filename(), "20251217193320.log");
  const std::string first = window.LogFilePath;
  clock.SleepMs(5000);
  ASSERT_TRUE(window.WriteLog("two"));
  EXPECT_EQ(window.LogFilePath, first);
  EXPECT_EQ(Read(first), "20251217193320 one\r\n20251217193325 two\r\n");
  // WriteLog chose this place, not the test, so the file is removed by hand.
  std::filesystem::remove(first);
}

// A disabled log still returns true, so callers do not take it for a failed write.
TEST_F(LogTest, DisabledLogWritesNothing) {
  MainWindowSteps window;
  window.LogDisabled = 1;
  window.LogFilePath = env.Root() + "/none.txt";
  EXPECT_TRUE(window.WriteLog("x"));
  EXPECT_FALSE(std::filesystem::exists(window.LogFilePath));
}

}  // namespace
