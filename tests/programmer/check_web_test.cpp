// Check Web against a real FTP server on loopback and the simulated stack, with
// scripted boxes and the fast clock.

#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/qt/qt_services.h"
#include "programmer/advanced_form_steps.h"
#include "programmer/check_web.h"
#include "programmer/ftp_settings.h"
#include "programmer/main_window_steps.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/programmer/recording_steps.h"
#include "tests/programmer/ftp_test_server.h"
#include "tests/programmer/firmware_set.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FtpTestServer;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

const char kStarting[] = "Starting FTP update";
const char kFinished[] = "FTP update finished";
const char kFailed[] = "FTP update failed";
const char kList[] = "930A_0100_0102.csv";

// The files the demo set's list names for a stack of two modules.
const std::vector<std::string> kImages = {"GQRX_CA00_0002.s28", "GQRX_F000_0103.s28", "GQRX_F001_0102.s28",
                                          "GQRX_F011_0102.s28"};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class CheckWebTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  platform::FastClock clock;
  std::unique_ptr<sim::StackSim> stack;
  std::unique_ptr<sim::SimPort> port;
  std::unique_ptr<FtpTestServer> server;
  RecordingSteps window;
  fs::path program, s28, served;

  void SetUp() override {
    clock.ShortenSerialTimeouts(5);
    platform::SetClock(&clock);
    program = fs::path(env.Root()) / "program";
    fs::create_directories(program);
    platform::OverrideProgramFolder(program.string());
    s28 = program / "S28";
    StartServer();
    window.LogDisabled = 1;
  }
  // A fresh server serving the demo firmware set in "QRX", and Brenlow pointed at it.
  void StartServer(std::vector<std::string> serverArgs = {}) {
    server.reset();
    server = std::make_unique<FtpTestServer>(std::move(serverArgs));
    ASSERT_TRUE(server->Ok());
    served = fs::path(server->Root()) / "QRX";
    ASSERT_TRUE(testing_support::MakeFirmwareSet(served));
    PointAt(server->Port());
  }
  void TearDown() override {
    platform::OverrideProgramFolder("");
    platform::SetClock(nullptr);
    platform::SetProfileFactory(nullptr);
  }

  static void PointAt(int ftpPort) {
    auto p = platform::OpenProfile(kFtpProfile);
    p->WriteString(kFtpSection, "Host", "127.0.0.1");
    p->WriteInt(kFtpSection, "Port", ftpPort);
    p->WriteString(kFtpSection, "User", FtpTestServer::kUser);
    p->WriteString(kFtpSection, "Password", FtpTestServer::kPassword);
    p->WriteString(kFtpSection, "Folder", "QRX");
  }

  void Serve(std::vector<sim::SimModule> modules) {
    port.reset();
    stack = std::make_unique<sim::StackSim>(std::move(modules));
    port = std::make_unique<sim::SimPort>(*stack, "COM5");
    ASSERT_TRUE(port->Ok());
    window.PortChoice = "COM5";
    window.BaudChoice = "115200";
    window.Link.LongTimeout = 150;
    window.SrcNet = window.SrcBridge = window.SrcMod = 128;
  }

  // The names the server sent, in order.
  std::vector<std::string> Fetched(size_t from = 0) const {
    std::vector<std::string> names;
    static const std::regex retr(R"(RETR [^ ]*/([^/ ]+) completed=1)");
    const std::string log = server->Log();
    for (std::sregex_iterator it(log.begin(), log.end(), retr), end; it != end; ++it) names.push_back((*it)[1]);
    names.erase(names.begin(), names.begin() + static_cast<long>(std::min(from, names.size())));
    return names;
  }

  void ExpectSameAsServer(const std::string& name) {
    EXPECT_EQ(ReadFileBytes((s28 / name).string()), ReadFileBytes((served / name).string())) << name;
  }
};

TEST_F(CheckWebTest, AFirstRunFetchesTheIndexTheListAndEveryImageASecondOnlyTheIndex) {
  Serve(sim::StackSim::UpdateStack(2));
  testing_support::ScriptedUi ui;
  window.OnBnClickedCheckWeb();
  ui.Verify();
  EXPECT_EQ(window.statuses, (std::vector<std::string> {kStarting, "Downloading", kFinished}));
  std::vector<std::string> expected = kImages;
  expected.insert(expected.end(), {"autoupdate.ini", kList});
  EXPECT_EQ(Fetched(), (std::vector<std::string> {"autoupdate.ini", kList, "GQRX_F011_0102.s28",
                                                  "GQRX_F000_0103.s28", "GQRX_CA00_0002.s28",
                                                  "GQRX_F001_0102.s28"}));
  EXPECT_EQ(Names(s28), Sorted(expected));
  for (const auto& name : expected) ExpectSameAsServer(name);
  // The list read after the fetch is the one fetched, in the same folder.
  EXPECT_EQ(window.UpdateListPath, (s28 / kList).string());
  EXPECT_EQ(window.Catalog.size(), 3u);

  // Files that exist on both sides stay as they are; the index is always fetched.
  WriteFileBytes((s28 / "GQRX_F000_0103.s28").string(), "the local copy");
  WriteFileBytes((s28 / "autoupdate.ini").string(), "an old index\r\n");
  window.statuses.clear();
  window.StatusText.clear();
  const size_t before = Fetched().size();
  window.OnBnClickedCheckWeb();
  ui.Verify();
  EXPECT_EQ(window.statuses, (std::vector<std::string> {kStarting, kFinished}));
  EXPECT_EQ(Fetched(before), (std::vector<std::string> {"autoupdate.ini"}));
  ExpectSameAsServer("autoupdate.ini");
  EXPECT_EQ(ReadFileBytes((s28 / "GQRX_F000_0103.s28").string()), "the local copy");
}

TEST_F(CheckWebTest, AnUnreachableServerEndsInFailure) {
  Serve(sim::StackSim::UpdateStack(2));
  PointAt(FtpTestServer::ClosedPort());
  testing_support::ScriptedUi ui;
  ui.Expect("Error: Unable to open " + (s28 / "autoupdate.ini").string());
  window.OnBnClickedCheckWeb();
  ui.Verify();
  EXPECT_EQ(window.statuses, (std::vector<std::string> {kStarting, kFailed}));
  EXPECT_TRUE(fs::is_directory(s28));
  EXPECT_TRUE(Names(s28).empty());
}

TEST_F(CheckWebTest, AMissingImageOrARefusedListEndsInFailure) {
  Serve(sim::StackSim::UpdateStack(2));
  fs::remove(served / "GQRX_CA00_0002.s28");
  testing_support::ScriptedUi ui;
  window.OnBnClickedCheckWeb();
  ui.Verify();
  EXPECT_EQ(window.statuses, (std::vector<std::string> {kStarting, "Downloading", kFailed}));
  // The other images still came.
  EXPECT_EQ(Names(s28), Sorted({"autoupdate.ini", kList, "GQRX_F000_0103.s28", "GQRX_F001_0102.s28",
                                "GQRX_F011_0102.s28"}));
}

// Names from the module and from the server never lead outside the image folder.
TEST_F(CheckWebTest, NamesThatAreNotBareFileNamesWriteNothingOutsideTheFolder) {
  struct Case {
    const char* what;
    std::string productId;
    std::string list;   // the served list's text, when changed
    std::string index;  // the served index's text, when changed
    std::vector<std::string> boxes;
    std::vector<std::string> statuses;
    std::vector<std::string> fetched;
  } cases[] = {
      {"product ID ../x", "../x", "", "", {"The product ID \"../x\" does not give a plain update-list name"},
       {kStarting, kFailed}, {}},
      {"list naming ../y", "930A", "Version 1\r\n1,1,0,1.02,0,0,9999999999,../y,\r\n", "",
       {"Update list " + (s28 / kList).string() + " refused: line 2 names \"../y\", which is not a plain file name"},
       {kStarting, "Downloading", "Could not process update list", kFailed},
       {"autoupdate.ini", kList}},
      {"index naming ../930A_0100_0102.csv", "930A", "", "930A_0100_0101.csv\r\n../930A_0100_0102.csv\r\n",
       {"autoupdate.ini names \"../930A_0100_0102.csv\", which is not a plain file name"},
       {kStarting, "Downloading", kFinished},
       {"autoupdate.ini", kList, "GQRX_F011_0102.s28", "GQRX_F000_0103.s28", "GQRX_CA00_0002.s28",
        "GQRX_F001_0102.s28"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(s28);
    StartServer();
    if (!c.list.empty()) WriteFileBytes((served / kList).string(), c.list);
    if (!c.index.empty()) WriteFileBytes((served / "autoupdate.ini").string(), c.index);
    auto modules = sim::StackSim::UpdateStack(2);
    modules[0].productId = c.productId;
    Serve(modules);
    window.statuses.clear();
    window.StatusText.clear();

    testing_support::ScriptedUi ui;
    for (const auto& box : c.boxes) ui.Expect(box);
    window.OnBnClickedCheckWeb();
    ui.Verify();
    EXPECT_EQ(window.statuses, c.statuses);
    EXPECT_EQ(Fetched(), c.fetched);
    // Nothing beside the program folder, and in it nothing but "S28".
    EXPECT_EQ(Names(env.Root()), (std::vector<std::string> {"config", "home", "program"}));
    EXPECT_EQ(Names(program), (std::vector<std::string> {"S28"}));
  }
}

TEST_F(CheckWebTest, WithNoModuleTheWindowsProductIdChoosesTheList) {
  Serve({});
  window.ProductId = "930A";
  window.ProductRevision = "01.00";
  window.ProductFwRevision = "01.02";
  testing_support::ScriptedUi ui;
  ui.Expect("No Devices Found").Expect("No modules found").Expect("No Devices Found");
  window.OnBnClickedCheckWeb();
  ui.Verify();
  EXPECT_EQ(window.statuses,
            (std::vector<std::string> {kStarting, "Downloading", "Could not process update list", kFailed}));
  EXPECT_EQ(Fetched(), (std::vector<std::string> {"autoupdate.ini", kList}));
}

// Both windows' Check Web with no server set: one box that says where to set it,
// then the run fails without reaching for a server.
TEST_F(CheckWebTest, NoServerSetIsToldWithTheFileThatSetsIt) {
  Serve(sim::StackSim::UpdateStack(2));
  platform::SetProfileFactory(platform::OpenQtProfile);
  const std::string file = QSettings("Velmora", kFtpProfile).fileName().toStdString();
  const std::string box = "No FTP server is set for Check Web.\nEnter its host name as Host in section [Server] of " + file;
  const size_t before = Fetched().size();

  testing_support::ScriptedUi ui;
  ui.Expect(box);
  window.OnBnClickedCheckWeb();
  ui.Verify();
  EXPECT_EQ(window.statuses, (std::vector<std::string> {kStarting, kFailed}));

  AdvancedFormSteps form;
  form.LogDisabled = 1;
  form.ProductId = "930A";
  form.ProductRevision = "01.00";
  form.ProductFwRevision = "01.02";
  ui.Expect(box);
  form.RunCommand(AdvancedCommand::CheckWeb);
  ui.Verify();
  EXPECT_EQ(form.StatusText, kFailed);

  EXPECT_EQ(Fetched().size(), before);
  EXPECT_TRUE(Names(s28).empty());
  // The seeds are there to edit beside the empty host.
  EXPECT_EQ(platform::OpenProfile(kFtpProfile)->GetString(kFtpSection, "Host", "<missing>"), "");
}

TEST_F(CheckWebTest, NoProductRevisionStopsBeforeTheServer) {
  Serve({});
  testing_support::ScriptedUi ui;
  ui.Expect("No Devices Found").Expect("No modules found").Expect("Product ID not found", platform::IDOK, "Error");
  window.OnBnClickedCheckWeb();
  ui.Verify();
  EXPECT_EQ(window.statuses, (std::vector<std::string> {kStarting, kFailed}));
  EXPECT_TRUE(Fetched().empty());
}

TEST(CheckWebName, RevisionTextsGiveTwoDigitsEach) {
  struct Case {
    const char* hardware;
    const char* firmware;
    const char* name;
  } cases[] = {
      {"01.02", "01.02", "930A_0102_0102.csv"}, {"0102", "03.10", "930A_0102_0310.csv"},
      {"1", "1", "930A_0101_0101.csv"},         {"", "", "930A_0000_0000.csv"},
      {"1.5", "7x", "930A_0100_0707.csv"},      {"99.99", "00.00", "930A_9999_0000.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckWebListName("930A", c.hardware, c.firmware), c.name) << c.hardware;
}

TEST(CheckWebNames, EachWindowTakesItsOwnFields) {
  std::vector<stUpdateList> main(2);
  main[0].FirmwareFile = "F.s28";
  main[0].ImagesE = {"E8.s28", "", "EA.s28", ""};
  main[0].ImageB = "B.s28";
  main[0].ImageR = "R.s28";
  main[0].ImageP = "P.s28";
  main[0].ImagesC[0] = "C0.s28";
  main[0].ImagesC[7] = "C7.s28";
  main[1].ImagesE[0] = "skipped with its entry.s28";
  EXPECT_EQ(CheckWebImageNames(main), (std::vector<std::string> {"F.s28", "E8.s28", "EA.s28", "B.s28", "R.s28",
                                                                  "P.s28", "C0.s28", "C7.s28"}));

  std::vector<stUpdateListAdv> advanced(2);
  advanced[0].FirmwareFile = "F.s28";
  advanced[0].SecondFile = "GQRX_E830_0102.s28,GQRX_P830_0102.s28,";
  advanced[1].SecondFile = "only.s28";
  EXPECT_EQ(CheckWebImageNames(advanced),
            (std::vector<std::string> {"F.s28", "GQRX_E830_0102.s28", "GQRX_P830_0102.s28", "only.s28"}));
}

// The advanced form's variant through a window of its own: the list goes where its
// path points, files are fetched again only with the overwrite option, and every
// fetch is reported.
class AdvancedFetch : public CheckWebWindow {
 public:
  std::string listPath;
  std::vector<stUpdateListAdv> catalog;
  std::vector<std::string> statuses;
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  bool ReadUpdateList() override { return ::ReadUpdateList(listPath, catalog); }
  std::vector<std::string> ImageNames() override { return CheckWebImageNames(catalog); }
};

TEST_F(CheckWebTest, TheAdvancedFormsVariantOverwritesOnlyWhenAskedAndReportsEachFetch) {
  const fs::path lists = fs::path(env.Root()) / "lists";
  WriteFileBytes((served / kList).string(),
                 "Version 1\r\n0,0,0,1.03,0,0,9999,GQRX_F000_0103.s28,GQRX_CA00_0002.s28,missing.s28,\r\n");
  struct Case {
    bool overwrite;
    bool present;  // the list and the images are on disk already
    std::vector<std::string> statuses;
    std::vector<std::string> fetched;
  } cases[] = {
      {false, false,
       {kStarting, "Update list downloaded", "Unable to retrieve missing.s28 - *", kFailed},
       {kList, "GQRX_F000_0103.s28", "GQRX_CA00_0002.s28"}},
      {false, true, {kStarting, "Unable to retrieve missing.s28 - *", kFailed}, {}},
      {true, true,
       {kStarting, "Update list downloaded w/overwrite", "Unable to retrieve missing.s28 - *", kFailed},
       {kList, "GQRX_F000_0103.s28", "GQRX_CA00_0002.s28"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.overwrite) + std::to_string(c.present));
    fs::remove_all(lists);
    fs::remove_all(s28);
    if (c.present) {
      for (const char* name : {"GQRX_F000_0103.s28", "GQRX_CA00_0002.s28"}) {
        WriteFileBytes((s28 / name).string(), "local");
      }
      fs::create_directories(lists);
      fs::copy_file(served / kList, lists / kList);
    }
    const size_t before = Fetched().size();
    AdvancedFetch form;
    form.listPath = (lists / kList).string();
    CheckWebVariant v = AdvancedFormCheckWebVariant(s28, form.listPath, c.overwrite);
    v.ProductId = "930A";
    v.ProductRevision = "01.00";
    v.ProductFwRevision = "01.02";
    if (!c.present) fs::create_directories(s28);
    EXPECT_FALSE(RunCheckWeb(form, v));
    ASSERT_EQ(form.statuses.size(), c.statuses.size());
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      const std::string& want = c.statuses[i];
      if (want.back() == '*') {
        EXPECT_EQ(form.statuses[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << form.statuses[i];
      } else {
        EXPECT_EQ(form.statuses[i], want);
      }
    }
    EXPECT_EQ(Fetched(before), c.fetched);
    EXPECT_TRUE(fs::exists(lists / kList));
    EXPECT_FALSE(fs::exists(s28 / "autoupdate.ini"));
  }
}

// A server that crawls through an image: the transfer is given up, the old copy
// stays with no temporary file beside it, the other files still come, and the
// run ends in failure.
TEST_F(CheckWebTest, AnImageThatCrawlsIsGivenUpAndTheOldCopyStays) {
  StartServer({"--drip", "GQRX_F000_0103.s28=20"});
  // 1000 bytes at 50 a second: whole after 20 s unless given up.
  WriteFileBytes((served / "GQRX_F000_0103.s28").string(), std::string(1000, 'S'));
  WriteFileBytes((served / kList).string(),
                 "Version 1\r\n0,0,0,1.03,0,0,9999,GQRX_F000_0103.s28,GQRX_CA00_0002.s28,\r\n");
  WriteFileBytes((s28 / "GQRX_F000_0103.s28").string(), "the old copy");

  AdvancedFetch form;
  form.listPath = (s28 / kList).string();
  CheckWebVariant v = AdvancedFormCheckWebVariant(s28, form.listPath, true);
  v.ProductId = "930A";
  v.ProductRevision = "01.00";
  v.ProductFwRevision = "01.02";
  EXPECT_EQ(v.Bounds.slowBytesPerSecond, 1024);
  v.Bounds.slowSeconds = 1;
  EXPECT_FALSE(RunCheckWeb(form, v));
  ASSERT_EQ(form.statuses.size(), 4u);
  EXPECT_EQ(form.statuses[1], "Update list downloaded");
  EXPECT_EQ(form.statuses[2].rfind("Unable to retrieve GQRX_F000_0103.s28 - Could not fetch GQRX_F000_0103.s28: "
                                   "under 1024 bytes/s over 1 s, given up", 0), 0u) << form.statuses[2];
  EXPECT_EQ(form.statuses[3], kFailed);
  EXPECT_EQ(ReadFileBytes((s28 / "GQRX_F000_0103.s28").string()), "the old copy");
  ExpectSameAsServer("GQRX_CA00_0002.s28");
  EXPECT_EQ(Names(s28), Sorted({kList, "GQRX_CA00_0002.s28", "GQRX_F000_0103.s28"}));
}

// The form's own button: its product fields name the list, which goes where its
// update-list path points (a folder standing for the list in it) or, with no path,
// into the image folder, where the path built from the stack finds it.
TEST_F(CheckWebTest, TheAdvancedFormFetchesWhereItsUpdateListPathPoints) {
  Serve(sim::StackSim::UpdateStack(2));
  const fs::path lists = fs::path(env.Root()) / "lists";
  fs::create_directories(lists);
  fs::create_directories(s28);
  for (const std::string& path : {lists.string(), std::string()}) {
    SCOPED_TRACE(path);
    AdvancedFormSteps form;
    form.LogDisabled = 1;
    form.PortChoice = "COM5";
    form.BaudChoice = "115200";
    form.Link.LongTimeout = 150;
    form.SrcNet = form.SrcBridge = form.SrcMod = 128;
    form.DstBridge = 128;
    form.UpdateListPath = path;
    form.ProductId = "930A";
    form.ProductRevision = "01.00";
    form.ProductFwRevision = "01.02";
    form.OverwriteOption = 1;
    form.RunCommand(AdvancedCommand::CheckWeb);
    EXPECT_EQ(form.StatusText, kFinished);
    const fs::path expected = (path.empty() ? s28 : lists) / kList;
    EXPECT_EQ(form.UpdateListPath, expected.string());
    EXPECT_TRUE(fs::exists(expected));
    EXPECT_EQ(form.Catalog.size(), 3u);
    for (const std::string& image : kImages) ExpectSameAsServer(image);
  }
}

// A new user's first run from a fresh folder: the main window's start points the
// update-list path at that folder's "S28", which is not there yet. The form's Check
// Web makes it and fetches the list into it. Before the mend the list landed in the
// fresh folder itself, and reading it failed ("Unable to open .../S28"). A path that
// names another missing folder stays as it is.
TEST_F(CheckWebTest, TheAdvancedFormMakesTheFolderAFreshStartNamesForItsList) {
  Serve(sim::StackSim::UpdateStack(2));
  fs::create_directories(s28);  // the images' folder, as the main window's Check Web leaves it
  const fs::path fresh = fs::path(env.Root()) / "fresh";
  fs::create_directories(fresh);
  struct InFolder {
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before); }
  } inFresh(fresh);
  MainWindowSteps().StartOfRun(platform::CurrentFolder());

  for (const bool startsPath : {true, false}) {
    SCOPED_TRACE(startsPath ? "the start's path" : "another folder");
    AdvancedFormSteps form;
    form.LoadSettings();
    if (!startsPath) form.UpdateListPath = (fresh / "lists").string();
    const std::string path = form.UpdateListPath;
    form.LogDisabled = 1;
    form.PortChoice = "COM5";
    form.BaudChoice = "115200";
    form.ProductId = "930A";
    form.ProductRevision = "01.00";
    form.ProductFwRevision = "01.02";
    testing_support::ScriptedUi ui;
    if (!startsPath) ui.Expect("Unable to open " + path + ": No such file or directory", platform::IDOK);
    form.RunCommand(AdvancedCommand::CheckWeb);
    ui.Verify();
    if (startsPath) {
      EXPECT_EQ(path, (fresh / "S28").string());
      EXPECT_EQ(form.StatusText, kFinished);
      EXPECT_EQ(form.UpdateListPath, (fresh / "S28" / kList).string());
      EXPECT_EQ(Names(fresh / "S28"), (std::vector<std::string> {kList}));
      EXPECT_EQ(form.Catalog.size(), 3u);
      for (const std::string& image : kImages) ExpectSameAsServer(image);
    } else {
      EXPECT_EQ(form.StatusText, kFailed);
      EXPECT_EQ(form.UpdateListPath, path);
      EXPECT_FALSE(fs::exists(path));
    }
  }
}

}  // namespace
