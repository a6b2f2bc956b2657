// Check Web's FTP settings: seeded, kept in a file only its user can read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>

#include <filesystem>

#include "platform/qt/qt_services.h"
#include "programmer/ftp_download_session.h"
#include "programmer/ftp_settings.h"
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

TEST_F(FtpSettingsTest, PortsOutsideTheRangeReadAs21) {
  for (const char* port : {"0", "65536", "-21", "ftp", ""}) {
    platform::OpenQtProfile(kFtpProfile)->WriteString(kFtpSection, "Port", port);
    EXPECT_EQ(LoadFtpSettings().Port, 21) << port;
  }
}

}  // namespace
