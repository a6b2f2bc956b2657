// Check Web's FTP settings: seeded, kept in a file only its user can read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>

#include <filesystem>

#include "platform/qt/qt_services.h"
#include "programmer/ftp_download_session.h"
#include "programmer/ftp_settings.h"
#include "tests/support/damaged_settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

class FtpSettingsTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  void SetUp() override { platform::SetProfileFactory(platform::OpenQtProfile); }
  void TearDown() override { platform::SetProfileFactory(nullptr); }
  // Where Qt keeps the file (it settles its folder once per process).
  std::string File() const { return QSettings("Velmora", kFtpProfile).fileName().toStdString(); }
  unsigned Mode() const {
    struct stat st {};
    if (stat(File().c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 0777;
  }
};

TEST_F(FtpSettingsTest, ACleanProfileTakesAndStoresTheSeedsPrivately) {
  std::filesystem::remove(File());
  FtpSettings s = LoadFtpSettings();
  EXPECT_EQ(s.HostName, "");
  EXPECT_EQ(s.Port, 21);
  EXPECT_EQ(s.UserName, "rodudivev");
  EXPECT_EQ(s.Password, "k7Wq2L49");
  EXPECT_EQ(s.RemoteFolder, "QRX");
  EXPECT_EQ(Mode(), 0600u);
  auto p = platform::OpenQtProfile(kFtpProfile);
  EXPECT_EQ(p->GetString(kFtpSection, "Password", ""), "k7Wq2L49");
  EXPECT_EQ(p->GetString(kFtpSection, "Host", "x"), "");
  EXPECT_EQ(p->GetInt(kFtpSection, "Port", 0), 21);
}

TEST_F(FtpSettingsTest, StoredValuesWinAndAFileOthersCouldReadIsClosed) {
  {
    auto p = platform::OpenQtProfile(kFtpProfile);
    p->WriteString(kFtpSection, "Host", "firmware.example");
    p->WriteString(kFtpSection, "Port", "2121");
    p->WriteString(kFtpSection, "User", "someone");
    p->WriteString(kFtpSection, "Folder", "");
  }
  ASSERT_EQ(chmod(File().c_str(), 0644), 0);
  FtpSettings s = LoadFtpSettings();
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_EQ(s.HostName, "firmware.example");
  EXPECT_EQ(s.Port, 2121);
  EXPECT_EQ(s.UserName, "someone");
  EXPECT_EQ(s.Password, "k7Wq2L49");
  EXPECT_EQ(s.RemoteFolder, "");

  FtpDownloadSession session;
  ApplyFtpSettings(s, session);
  EXPECT_EQ(session.HostName, "firmware.example");
  EXPECT_EQ(session.Port, 2121);
  EXPECT_EQ(session.UserName, "someone");
  EXPECT_EQ(session.Password, "k7Wq2L49");
  EXPECT_EQ(session.RemoteFolder, "");
}

// A damaged file, password and all, is kept aside still readable by its user
// alone; the seeds come back in a new private file.
TEST_F(FtpSettingsTest, ADamagedFileIsKeptAsidePrivateAndTheSeedsComeBack) {
  // The name first: asking Qt for it once the file is there would read the file.
  const std::string file = File();
  const std::string damaged = "[Server\nHost=firmware.example\nPassword=changed\n";
  testing_support::WriteFileBytes(file, damaged);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  testing_support::ScriptedUi ui;
  ui.Expect(testing_support::DamagedSettingsBox(file, file + ".damaged"));
  FtpSettings s = LoadFtpSettings();
  ui.Verify();
  EXPECT_EQ(s.HostName, "");
  EXPECT_EQ(s.Password, "k7Wq2L49");
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_EQ(platform::OpenQtProfile(kFtpProfile)->GetString(kFtpSection, "User", ""), "rodudivev");
  struct stat st {};
  ASSERT_EQ(stat((file + ".damaged").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing_support::ReadFileBytes(file + ".damaged"), damaged);
}

TEST_F(FtpSettingsTest, PortsOutsideTheRangeReadAs21) {
  for (const char* port : {"0", "65536", "-21", "ftp", ""}) {
    platform::OpenQtProfile(kFtpProfile)->WriteString(kFtpSection, "Port", port);
    EXPECT_EQ(LoadFtpSettings().Port, 21) << port;
  }
}

}  // namespace
