// Files a user relies on survive a full disk, and readers of outside files refuse
// what is not a regular file at once instead of waiting on it or filling memory.

#include <QSettings>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include <filesystem>
#include <fstream>
#include <functional>

#include "modulelink/module_link.h"
#include "platform/clock.h"
#include "platform/qt/qt_services.h"
#include "platform/serial/port_map.h"
#include "programmer/catalog_text.h"
#include "programmer/main_window_steps.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_env.h"
#include "tests/support/write_failure.h"

namespace {

using testing_support::ReadFileBytes;

namespace fs = std::filesystem;

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

stModule Module(const char* serial, uint8_t mod) {
  stModule m;
  m.MySerial = serial;
  m.OwnerSerial = "OS1";
  m.NET = 0x28;
  m.MOD = mod;
  m.FW = "1.02";
  return m;
}

// Each case puts an old file in place, then writes a new one on a full disk:
// the write fails and says so, and the old file stays as it was.
struct FullDiskCase {
  const char* what;
  int nth;  // the write that finds the disk full, when the seam fills it
  std::function<std::string()> makeOld;  // returns the file's path
  std::function<bool(testing_support::ScriptedUi&, const std::string&)> write;  // expects its report
};

// Runs every case in the current folder. fill makes the disk full and empty frees
// it again; without them the seam fills it, from each case's nth write on.
void RunFullDiskCases(const std::function<void()>& fill, const std::function<void()>& empty) {
  CModuleLink link;
  platform::FastClock clock;
  platform::SetClock(&clock);
  const std::string nospc = "No space left on device";
  // Qt keeps the settings folder of the first use in a process; point it here.
  const QString config = QString::fromStdString(fs::path(platform::VelmoraConfigFolder()).parent_path().string());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
  const std::string settings = platform::VelmoraConfigFolder() + "/Brenlow.conf";

  const FullDiskCase cases[] = {
      {"module list", 1,
       [&] {
         const std::string path = fs::current_path() / "stack.dat";
         link.ModuleList = {Module("MS1", 0x40), Module("MS2", 0x41)};
         EXPECT_TRUE(link.SaveModuleList(path));
         return path;
       },
       [&](testing_support::ScriptedUi& ui, const std::string& path) {
         link.ModuleList = {Module("MS3", 0x42)};
         ui.Expect("Cannot write the file \"" + path + "\".\n" + nospc);
         return link.SaveModuleList(path);
       }},
      {"port map", 1,
       [] {
         EXPECT_TRUE(platform::WritePortMapEntry("COM7", "/dev/pts/7"));
         return platform::PortMapPath();
       },
       [&](testing_support::ScriptedUi&, const std::string& path) {
         platform::FileError error;
         bool ok = platform::WritePortMapEntry("COM8", "/dev/pts/8", &error);
         EXPECT_EQ(error.Text(), path + ": " + nospc);
         return ok;
       }},
      {"settings, first write", 1,
       [&] {
         EXPECT_TRUE(platform::OpenQtProfile("Brenlow")->WriteString("Comm", "Port", "COM4"));
         return settings;
       },
       [&](testing_support::ScriptedUi& ui, const std::string& path) {
         auto profile = platform::OpenQtProfile("Brenlow");
         ui.Expect("The settings could not be saved.\n" + path + ": " + nospc);
         bool ok = profile->WriteString("Comm", "Port", "COM5");
         // Later values of the same step fail too, without a box each.
         ok = profile->WriteInt("Addressing", "SrcNet", 1) || ok;
         EXPECT_EQ(profile->GetString("Comm", "Port", ""), "COM4");
         return ok;
       }},
      {"settings, last write", 2, [&] { return settings; },
       [&](testing_support::ScriptedUi& ui, const std::string& path) {
         ui.Expect("The settings could not be saved.\n" + path + ": " + nospc);
         return platform::OpenQtProfile("Brenlow")->WriteString("Comm", "Port", "COM6");
       }},
      {"log line", 1,
       [] {
         const std::string path = fs::current_path() / "run.log";
         // A whole page, so that on a real file system the next line needs a new one.
         Put(path, std::string(4096 - 2, 'x') + "\r\n");
         return path;
       },
       [&](testing_support::ScriptedUi& ui, const std::string& path) {
         MainWindowSteps window;
         window.LogFilePath = path;
         ui.Expect(path + " could not be written: " + nospc);
         return window.WriteLog("a line the disk has no room for");
       }},
  };

  for (const FullDiskCase& c : cases) {
    testing_support::ScriptedUi ui;
    const std::string path = c.makeOld();
    const std::string old = ReadFileBytes(path);
    ASSERT_FALSE(old.empty()) << c.what;
    {
      std::optional<testing_support::WriteFailure> seam;
      if (fill) fill();
      else seam.emplace(c.nth);
      EXPECT_FALSE(c.write(ui, path)) << c.what;
    }
    if (empty) empty();
    ui.Verify();
    EXPECT_EQ(ReadFileBytes(path), old) << c.what;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.empty() || name[0] != '.') << c.what << ": " << name << " left behind";
    }
  }
  // The module list still reads back as it was.
  link.ModuleList.clear();
  EXPECT_TRUE(link.LoadModuleList("stack.dat"));
  EXPECT_EQ(link.ModuleList.size(), 2u);
  platform::SetClock(nullptr);
}

// Takes every box and keeps its text: for writes that may or may not find room.
class RecordingUi : public platform::Ui {
 public:
  RecordingUi() { platform::SetUi(this); }
  ~RecordingUi() override { platform::SetUi(nullptr); }
  int MessageBox(const std::string& text, const std::string&, unsigned) override {
    boxes.push_back(text);
    return platform::IDOK;
  }
  std::optional<std::string> OpenFile(const platform::FileRequest&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const platform::FileRequest&) override { return {}; }
  std::optional<std::string> SaveFile(const platform::FileRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  int RunModal(QDialog&) override { return 0; }
  std::vector<std::string> boxes;
};

// Changes into a folder for one scope.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(FullDisk, InjectedTheOldFileStaysWholeAndTheFailureIsReported) {
  testing_support::TempEnv env;
  InFolder here(env.Root());
  RunFullDiskCases(nullptr, nullptr);
}

// The same on a small file system that really fills up, where the machine lets
// the test mount one in a mount namespace of its own.
TEST(FullDisk, RealTheOldFileStaysWholeAndTheFailureIsReported) {
  testing_support::TempEnv env;
  const std::string folder = env.Root() + "/disk";
  testing_support::SmallDisk disk(folder);
  if (!disk.Mounted()) GTEST_SKIP() << "no file system can be mounted here: " << disk.Why();
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  InFolder here(folder);
  RunFullDiskCases([&] { disk.Fill(); }, [&] { disk.Empty(); });

  // With a few pages left the settings are either written whole or not at all:
  // never an empty or cut file, and the result says which.
  const std::string settings = platform::VelmoraConfigFolder() + "/Brenlow.conf";
  for (int freePages = 0; freePages <= 6; ++freePages) {
    RecordingUi ui;
    auto profile = platform::OpenQtProfile("Brenlow");
    ASSERT_TRUE(profile->WriteString("Comm", "Baud", "115200"));
    ASSERT_TRUE(profile->WriteString("Comm", "Port", "COM1"));
    const std::string old = ReadFileBytes(settings);
    disk.Fill(freePages);
    const bool ok = profile->WriteString("Comm", "Port", "COM2");
    disk.Empty();
    EXPECT_EQ(ReadFileBytes(settings).find("Port=COM2") != std::string::npos, ok) << freePages << " pages free";
    auto again = platform::OpenQtProfile("Brenlow");
    EXPECT_EQ(again->GetString("Comm", "Port", ""), ok ? "COM2" : "COM1") << freePages << " pages free";
    EXPECT_EQ(again->GetString("Comm", "Baud", ""), "115200") << freePages << " pages free";
    if (!ok) {
      EXPECT_EQ(ReadFileBytes(settings), old) << freePages << " pages free: " << ui.boxes[0];
    }
    EXPECT_EQ(ui.boxes.size(), ok ? 0u : 1u) << freePages << " pages free";
  }
}

// A FIFO with no writer, a character device and a folder, and files far too large,
// in the place of the module list, the port map and the update list.
TEST(SpecialFiles, AreRefusedAtOnce) {
  testing_support::TempEnv env;
  alarm(60);  // a reader that waits on the FIFO ends the test here instead of hanging it
  const std::string fifo = env.Root() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = env.Root() + "/huge";  // 17 MB of nothing, no newline
  {
    int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 17 << 20), 0);
    ::close(fd);
  }
  const std::string longLine = env.Root() + "/long";
  Put(longLine, std::string(100000, 'x') + "\r\n");
  const struct {
    std::string path;
    const char* reason;
    bool opened;  // the file opened, its contents were refused
  } files[] = {
      {fifo, "Not a regular file", false},
      {"/dev/null", "Not a regular file", false},
      {"/dev/zero", "Not a regular file", false},
      {env.Root(), "Is a directory", false},
      {sparse, "File too large", true},
      {longLine, "Line too long", true},
  };

  for (const auto& f : files) {
    {  // module list
      testing_support::ScriptedUi ui;
      CModuleLink link;
      link.ModuleList = {Module("MS1", 0x40)};
      ui.Expect(std::string(f.opened ? "Cannot read the file \"" : "Cannot open the file \"") + f.path + "\".\n" +
                f.reason);
      EXPECT_FALSE(link.LoadModuleList(f.path)) << f.path;
      EXPECT_TRUE(link.ModuleList.empty()) << f.path;
    }
    {  // update list
      std::vector<std::string> lines;
      std::string error;
      EXPECT_FALSE(ReadListLines(f.path, lines, error)) << f.path;
      EXPECT_EQ(error, std::string(f.opened ? "Unable to read " : "Unable to open ") + f.path + ": " + f.reason);
    }
    {  // port map: read as no map at all, and neither resolved past nor overwritten
      const std::string map = platform::PortMapPath();
      fs::create_directories(fs::path(map).parent_path());
      fs::remove(map);
      fs::create_symlink(f.path, map);
      platform::FileError error;
      EXPECT_TRUE(platform::ReadPortMap(&error).empty()) << f.path;
      EXPECT_EQ(error.reason, f.reason) << f.path;
      std::string why;
      EXPECT_EQ(platform::ResolvePortName("COM3", &why), std::nullopt) << f.path;
      EXPECT_EQ(why, map + ": " + f.reason);
      EXPECT_FALSE(platform::WritePortMapEntry("COM3", "/dev/pts/3")) << f.path;
      EXPECT_TRUE(fs::is_symlink(map));
      fs::remove(map);
    }
  }
  alarm(0);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/zero"));
}

}  // namespace
