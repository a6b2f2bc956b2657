// The data-log utility's steps against a simulated modular instrument: the listing,
// Erase All, the upload into a private file and its conversion, and every way an
// upload can fail without leaving output, a temporary file or the setup mode behind.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "setup/data_file_conversion_steps.h"
#include "setup/log_conversion.h"
#include "tests/setup/log_fixture.h"
#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "tests/xmtrlink/xmtr_test_support.h"

namespace {

namespace fs = std::filesystem;
using xmtr_test::Bytes;

// Drives the data-log utility's dialog steps against a simulated instrument on a simulated port.
// Open builds instrument, port and dialog in that order and, unless told otherwise, selects the
// instrument as source, which fills the list of logs. Saving then uploads the selected log in
// blocks to a temporary file and converts it to the output path, or converts a file from the PC
// directly. The tests check the result against a direct conversion of the same log, and look at
// the recorded requests, the progress values, the setup mode and the temporary folder to see what
// a save leaves behind.
const std::string kLog300 = std::string(VELMORA_FIXTURES) + "/xmtr/log300.bin";
// Both texts are questions. Yes makes OnBnClickedSaveFile return true, which keeps the dialog
// open, and No makes it return false.
constexpr const char* kFailed = "File save failed. Retry?";
constexpr const char* kComplete = "File save complete. Another?";

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records what the window would show of the progress bar.
class RecordingSteps : public DataFileConversionSteps {
 public:
  std::vector<int> progress;
  int uploads = 0;

 protected:
  void ShowProgress(int percent) override { progress.push_back(percent); }
  void BeginUpload() override { ++uploads; }
};

class DataFileConversionTest : public xmtr_test::XmtrTest {
 protected:
  // The port is built on the instrument and the dialog talks through the port, so the declaration
  // order matters: members are destroyed in reverse, dialog first and instrument last. Open resets
  // them in the same order before it builds new ones.
  std::unique_ptr<sim::K9300Sim> instrument;
  std::unique_ptr<sim::SimPort> port;
  std::unique_ptr<RecordingSteps> dialog;
  fs::path tmp;
  std::string oldTmp;

  void SetUp() override {
    tmp = fs::path(env.Root()) / "tmp";
    fs::create_directories(tmp);
    // Copied before setenv, which may invalidate the text that getenv points to. The private
    // folder holds nothing else, so TempFolderEmpty can tell whether an upload left its file
    // behind.
    if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    // TMPDIR belongs to the whole process, so it is put back for later tests. One that was set but
    // empty ends up unset.
    if (oldTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTmp.c_str(), 1);
  }

  static sim::K9300Config Instrument(std::vector<std::string> logs = {kLog300}) {
    sim::K9300Config config;
    config.productId = "T800";
    config.modular = true;
    config.logFiles = std::move(logs);
    return config;
  }
  // Serves the instrument on COM5 and opens the dialog with its "Instrument" source.
  void Open(sim::K9300Config config = Instrument(), bool choose = true) {
    dialog.reset();
    port.reset();
    instrument = std::make_unique<sim::K9300Sim>(std::move(config));
    port = std::make_unique<sim::SimPort>(*instrument, "COM5");
    ASSERT_TRUE(port->Ok());
    app.WriteSetting("Port", "COM5");
    app.NetworkAddress = 40;
    app.ModularInstrument = 1;
    dialog = std::make_unique<RecordingSteps>();
    dialog->OnInitDialog();
    if (choose) dialog->OnBnClickedInstrument();
  }
  bool TempFolderEmpty() { return fs::is_empty(tmp); }
  // The log converted directly, as the reference of an upload.
  std::string DirectConversion(const std::string& log) {
    const fs::path reference = fs::path(env.Root()) / "reference.csv";
    EXPECT_EQ(datalog::ConvertLogFile(log, reference), 1);
    return FileText(reference);
  }
  size_t BlockReads() {
    size_t n = 0;
    for (const Bytes& r : port->Server().Requests()) n += r[5] == 0x52;
    return n;
  }
};

TEST_F(DataFileConversionTest, ListsTheInstrumentsLogsNewestFirst) {
  const std::string copy = env.Root() + "/second.bin";
  fs::copy_file(kLog300, copy);
  // Logs are numbered by their place in this list, so second.bin is log 2 and is shown above log
  // 1. Both have the same content, and only the names tell the lines apart.
  Open(Instrument({kLog300, copy}));
  ui.Verify();
  EXPECT_EQ(dialog->Address.SrcNet, 5);
  EXPECT_EQ(dialog->Controls.ListLines,
            (std::vector<std::string> {
                "second.bin     Tank farm pressure l        start time: 05/17/2024 09:30:00        10 samples",
                "log300.bin     Tank farm pressure l        start time: 05/17/2024 09:30:00        10 samples"}));
  EXPECT_EQ(dialog->ListLogNumbers, (std::vector<int> {2, 1}));
  EXPECT_EQ(dialog->Controls.ListSelection, 0);
  EXPECT_TRUE(dialog->Controls.EraseAllEnabled);
  EXPECT_FALSE(dialog->Controls.InputFileEnabled);
}

TEST_F(DataFileConversionTest, ARepeatedNameEndsTheListing) {
  // Entry 4 answers with the name of entry 2.
  const std::string a = env.Root() + "/a.bin", b = env.Root() + "/b.bin", c = env.Root() + "/c.bin";
  for (const auto& p : {a, b, c}) fs::copy_file(kLog300, p);
  fs::create_directories(env.Root() + "/again");
  fs::copy_file(kLog300, env.Root() + "/again/b.bin");
  Open(Instrument({a, b, c, env.Root() + "/again/b.bin"}));
  EXPECT_EQ(dialog->ListLogNumbers, (std::vector<int> {3, 2, 1}));
  // With 3 as the number, b.bin, which is log 2, counts as listed already, while c.bin, which is
  // log 3 itself, does not.
  EXPECT_TRUE(dialog->IsLogListed("b.bin", 3));
  EXPECT_FALSE(dialog->IsLogListed("c.bin", 3));
  dialog->OutputPath = env.Root() + "/out.csv";
  ui.Expect(kComplete, platform::IDNO);
  EXPECT_FALSE(dialog->OnBnClickedSaveFile());
  auto requests = port->Server().Requests();
  bool opened3 = false;
  // Byte 12 of the request that opens a log carries its number. Row 0 is selected, and
  // ListLogNumbers turns that into log 3, so sending the row instead of the number would fail
  // here.
  for (const Bytes& r : requests) opened3 |= r[5] == 0x51 && r[6] == 0x42 && r[12] == 3;
  EXPECT_TRUE(opened3) << "the first line is log 3";
}

TEST_F(DataFileConversionTest, CollectingOrEmpty) {
  sim::K9300Config collecting = Instrument();
  collecting.collecting = true;
  // The source is not chosen yet, because the box that the click brings up has to be expected
  // first.
  Open(collecting, false);
  ui.Expect("Wait until data collection in progress\n is complete before accessing log files");
  dialog->OnBnClickedInstrument();
  ui.Verify();
  EXPECT_EQ(dialog->SourceIsFile, 1);
  EXPECT_EQ(dialog->Controls.BrowsePcChecked, 1);
  EXPECT_TRUE(dialog->Controls.InputFileEnabled);

  // An instrument without logs is still a valid source: the list is empty, but the dialog does not
  // fall back to the PC file as it does above.
  Open(Instrument({}));
  EXPECT_TRUE(dialog->Controls.ListLines.empty());
  EXPECT_EQ(dialog->SourceIsFile, 0);
}

// The bar follows the block count. Ten samples of one module give 20 x 1 x 10 / 128 + 2 = 3
// expected blocks in whole numbers, so the three blocks show 33, 66 and 100 before the bar returns
// to 0.
TEST_F(DataFileConversionTest, TheUploadConvertsToWhatTheLogConvertsTo) {
  Open();
  const fs::path out = fs::path(env.Root()) / "out.csv";
  ui.AnswerFile(out.string());
  dialog->OnBnClickedOutputFile();
  ASSERT_EQ(dialog->OutputPath, out.string());
  ui.Expect(kComplete, platform::IDYES, "Success");
  EXPECT_TRUE(dialog->OnBnClickedSaveFile());
  ui.Verify();
  EXPECT_EQ(FileText(out), DirectConversion(kLog300));
  EXPECT_TRUE(dialog->OutputPath.empty());
  EXPECT_TRUE(dialog->InputPath.empty());
  EXPECT_EQ(instrument->SetupMode(0x10), 0);
  EXPECT_TRUE(TempFolderEmpty());
  // 1 module x 10 samples: 3 blocks expected, and 3 came.
  EXPECT_EQ(dialog->progress, (std::vector<int> {0, 0, 33, 66, 100, 0}));
  EXPECT_EQ(dialog->ProgressValue, 0);
  // The setup mode went to 255 and back to 0 through module 0x10.
  std::vector<int> modes;
  for (const Bytes& r : port->Server().Requests()) {
    if (r[5] == 0x09) modes.push_back(r[12]);
  }
  EXPECT_EQ(modes, (std::vector<int> {255, 0}));
}

TEST_F(DataFileConversionTest, ProgressCountsAgainstTheBlocksTheDirectoryPromises) {
  // 2 modules of 1000 samples: 20 x 2 x 1000 / 128 + 2 = 314 blocks expected. The log
  // itself ends after 8 blocks.
  log_fixture::LogBuilder builder;
  builder.AddModule(log_fixture::PressureModule(100, 1000)).AddModule(log_fixture::VoltCurrentModule(100, 1000));
  std::string bytes = builder.Build();
  // 7 x 128 + 40 = 936 bytes make seven full blocks and one of 40 bytes, so the upload ends on the
  // eighth. The sample counts behind the estimate stay at 1000 for each module.
  bytes.resize(7 * 128 + 40, '\0');
  const std::string path = env.Root() + "/two.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  Open(Instrument({path}));
  dialog->OutputPath = env.Root() + "/two.csv";
  ui.Expect(kComplete, platform::IDNO);
  dialog->OnBnClickedSaveFile();
  ui.Verify();
  // After the two opening zeros there is one value for each of the 8 blocks. Six of 314 are 1.9
  // percent, shown as 1, and seven are 2.2, shown as 2. The first three are below one percent and
  // still show 1. The log ends early, so the bar drops from 2 to 0 without reaching 100.
  EXPECT_EQ(dialog->progress, (std::vector<int> {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 0}));
}

TEST_F(DataFileConversionTest, AStatusErrorOnBlockThreeLeavesNothingBehind) {
  Open();
  const fs::path out = fs::path(env.Root()) / "out.csv";
  std::ofstream(out) << "an earlier conversion";
  dialog->OutputPath = out.string();
  // The final 2 lets two block reads (0x52) pass, so the third gets status 0x13, which the box
  // reports in decimal as 19.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x13, 0, 1, 0x52, -1, 2});
  ui.Expect("error 19");
  ui.WhileBoxShows([&](const std::string& text) {
    if (text == kFailed) {
      // Checked while the question is on screen: the setup mode and the temporary file must be
      // dealt with before the user answers, not only after the save returns.
      EXPECT_EQ(instrument->SetupMode(0x10), 0);
      EXPECT_TRUE(TempFolderEmpty());
    }
  });
  ui.Expect(kFailed, platform::IDYES, "Error");
  EXPECT_TRUE(dialog->OnBnClickedSaveFile()) << "Retry keeps the dialog open";
  ui.Verify();
  ui.WhileBoxShows({});
  // The old output survives because a failed upload never reaches the point where the output is
  // written.
  EXPECT_EQ(FileText(out), "an earlier conversion");
  EXPECT_EQ(dialog->OutputPath, out.string()) << "kept for the retry";

  // The retry starts from an empty upload.
  ui.Expect(kComplete, platform::IDNO);
  EXPECT_FALSE(dialog->OnBnClickedSaveFile());
  EXPECT_EQ(FileText(out), DirectConversion(kLog300));
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(DataFileConversionTest, AFailedOpenFailsTheSave) {
  Open();
  const fs::path out = fs::path(env.Root()) / "out.csv";
  dialog->OutputPath = out.string();
  // Added after Open, because the requests that list the logs use 0x51 as well and would have met
  // the fault first.
  port->Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, 1, 0x51});
  ui.ExpectPrefix("The log could not be opened.");
  ui.Expect(kFailed, platform::IDNO);
  EXPECT_FALSE(dialog->OnBnClickedSaveFile());
  ui.Verify();
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(BlockReads(), 0u);
  EXPECT_EQ(instrument->SetupMode(0x10), 0);
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(DataFileConversionTest, AnEndlessLogStopsAtTheBound) {
  sim::K9300Config config = Instrument();
  config.endlessLog = true;
  Open(config);
  const fs::path out = fs::path(env.Root()) / "out.csv";
  dialog->OutputPath = out.string();
  const uint64_t limit = DataFileConversionSteps::UploadBlockLimit(1, 10);
  ui.Expect("The log did not end within " + std::to_string(limit) + " blocks; the upload was stopped.");
  ui.Expect(kFailed, platform::IDNO);
  EXPECT_FALSE(dialog->OnBnClickedSaveFile());
  ui.Verify();
  EXPECT_EQ(BlockReads(), limit);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(instrument->SetupMode(0x10), 0);
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(dialog->progress.back(), 0);
  // The last value is the return to 0, so the one before it belongs to the final block. Against 3
  // expected blocks, 4096 would come to more than 136000 percent, so the value has to be capped.
  EXPECT_EQ(dialog->progress[dialog->progress.size() - 2], 100) << "never beyond the bar's end";
}

// Short logs get a floor of 4096 blocks. For the large one, 2 x 100000 samples at 60 bytes are
// 12000000 bytes; with 60 + 224 added, divided by 128 and rounded down, that is 93752, and (93752
// + 2) x 2 = 187508 blocks.
TEST_F(DataFileConversionTest, TheBlockLimitGrowsWithTheLog) {
  EXPECT_EQ(DataFileConversionSteps::UploadBlockLimit(1, 10), 4096u);
  // 2 modules of 100000 samples: 12 MB of records at most.
  EXPECT_EQ(DataFileConversionSteps::UploadBlockLimit(2, 100000), 2 * ((60 + 224 + 12000000) / 128 + 2));
}

TEST_F(DataFileConversionTest, SaveChecksItsInputsFirst) {
  // Each row lacks one thing its source needs. The file rows have no list selection either, and no
  // box complains of it, since the selection counts only for the instrument.
  struct Case {
    int source;  // 1 file, 0 instrument
    std::string input, output;
    int selection;
    const char* box;
  } cases[] = {
      {1, "", "out.csv", -1, "Specify Input and Output files"},
      {1, "in.bin", "", -1, "Specify Input and Output files"},
      {0, "", "", 0, "Specify Output file"},
      {0, "", "out.csv", -1, "Select the log to upload in the list"},
  };
  Open();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.box);
    port->Server().ClearRequests();
    dialog->SourceIsFile = k.source;
    dialog->InputPath = k.input;
    dialog->OutputPath = k.output;
    dialog->Controls.ListSelection = k.selection;
    ui.Expect(k.box, platform::IDOK, "Error");
    EXPECT_TRUE(dialog->OnBnClickedSaveFile());
    ui.Verify();
    EXPECT_EQ(port->Server().RequestCount(), 0u);
  }
}

TEST_F(DataFileConversionTest, ConvertsAFileFromThePc) {
  Open(Instrument(), false);
  dialog->SourceIsFile = 1;
  ui.AnswerFile(kLog300);
  dialog->OnBnClickedInputFile();
  EXPECT_EQ(dialog->InputPath, kLog300);
  EXPECT_EQ(ui.FileRequests().back().filter, ".bin Files (*.bin)|*.bin||");
  const fs::path out = fs::path(env.Root()) / "pc.csv";
  dialog->OutputPath = out.string();
  ui.Expect(kComplete, platform::IDNO);
  EXPECT_FALSE(dialog->OnBnClickedSaveFile());
  EXPECT_EQ(FileText(out), DirectConversion(kLog300));
  // The requests are not cleared in this test, so the zero covers opening the dialog as well as
  // the conversion.
  EXPECT_EQ(port->Server().RequestCount(), 0u);
}

TEST_F(DataFileConversionTest, OutputFileProposesANameAndDeletesNothing) {
  EXPECT_EQ(DataFileConversionSteps::ProposedOutputName("C:\\logs\\run7.bin"), "run7.csv");
  EXPECT_EQ(DataFileConversionSteps::ProposedOutputName("/home/me/run7.bin"), "run7.csv");
  EXPECT_EQ(DataFileConversionSteps::ProposedOutputName(""), "Output.csv");
  EXPECT_EQ(DataFileConversionSteps::ProposedOutputName("run7.bin"), ".csv");

  Open(Instrument(), false);
  const fs::path existing = fs::path(env.Root()) / "keep.csv";
  std::ofstream(existing) << "kept";
  dialog->InputPath = "/data/run7.bin";
  ui.AnswerFile(existing.string());
  dialog->OnBnClickedOutputFile();
  EXPECT_EQ(ui.FileRequests().back().proposedName, "run7.csv");
  EXPECT_EQ(ui.FileRequests().back().defaultExtension, "csv");
  EXPECT_EQ(dialog->OutputPath, existing.string());
  // Choosing an existing file only stores its path; its content stays until a save replaces it.
  EXPECT_EQ(FileText(existing), "kept");
}

TEST_F(DataFileConversionTest, EraseAll) {
  Open();
  ASSERT_EQ(dialog->Controls.ListLines.size(), 1u);
  ui.Expect("Are you sure you want to erase all files?", platform::IDNO);
  dialog->OnBnClickedEraseAll();
  EXPECT_TRUE(dialog->Controls.ListLines.empty()) << "the list is emptied with either answer";

  // A failed erase is reported and what the instrument holds is listed again: here
  // the instrument erased, but its answer was lost.
  dialog->OnBnClickedInstrument();
  port->Server().ClearRequests();
  // The fault spoils the reply, not the command, so the instrument has erased its logs although
  // the dialog is told otherwise. Only reading the directory again, as the 0x41 requests below
  // show, brings the list in line with the instrument.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x13, 0, 1, 0x51});
  ui.Expect("Are you sure you want to erase all files?", platform::IDYES);
  ui.Expect("The logs could not be erased.\nCommand 1 not supported in current mode", platform::IDOK, "Error");
  dialog->OnBnClickedEraseAll();
  ui.Verify();
  auto requests = port->Server().Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0][6], 0xC5);
  EXPECT_EQ(requests[1][6], 0x41) << "the state, then the directory, read again";
  EXPECT_EQ(requests[2][6], 0x41);
  EXPECT_TRUE(dialog->Controls.ListLines.empty());
  EXPECT_EQ(dialog->SourceIsFile, 0);

  // Erased for good: the list stays empty.
  Open();
  ui.Expect("Are you sure you want to erase all files?", platform::IDYES);
  dialog->OnBnClickedEraseAll();
  EXPECT_TRUE(dialog->Controls.ListLines.empty());
  dialog->OnBnClickedInstrument();
  EXPECT_TRUE(dialog->Controls.ListLines.empty()) << "the instrument holds no log now";
}

TEST_F(DataFileConversionTest, NoInstrumentSourceWithoutAModularInstrument) {
  Open(Instrument(), false);
  EXPECT_TRUE(dialog->Controls.InstrumentEnabled);
  app.ModularInstrument = 0;
  // OnInitDialog reads ModularInstrument afresh, so the same dialog object shows the changed
  // setting.
  dialog->OnInitDialog();
  EXPECT_FALSE(dialog->Controls.InstrumentEnabled);
}

}  // namespace
