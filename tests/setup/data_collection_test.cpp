// The configuration dialog's data collection against the simulated K9300, and the
// text file it writes.

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/atomic_file.h"
#include "setup/config_dlg_steps.h"
#include "setup/data_collection.h"
#include "tests/setup/transmitter_fixture.h"

namespace {

using setup_test::TransmitterTest;
using setup_test::TwoSensors;
using sim::Fault;

// Runs the configuration dialog's sample collection from Start to the finished file, with a
// simulated device answering and a test clock in place of real waiting. Open prepares the device,
// the output path and the run settings; a test then clicks Start, which returns when the run is
// over. What must happen during a run, such as a new reading, a Stop or a Close, comes through the
// callback that runs while the dialog pumps messages. Afterwards the tests compare the file, the
// requests sent, the time slept and the button states.
class CollectionSteps : public ConfigDlgSteps {
 public:
  int closed = 0;

 protected:
  void CloseDialog() override { ++closed; }
};

// Binary mode keeps the \r\n line ends that the expected texts contain. A file that cannot be
// opened also gives an empty string, so its existence has to be checked separately.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class DataCollectionTest : public TransmitterTest {
 protected:
  CollectionSteps steps;
  std::string path;

  // Opens the dialog on a device and sets a run of count samples at interval seconds
  // into a file of the temporary folder.
  void Open(sim::K9300Config config, int count, uint32_t interval = 1) {
    StartDevice(config);
    steps.OnInitDialog();
    path = env.Root() + "/samples.txt";
    steps.OutputPath = path;
    steps.SampleCount = count;
    steps.IntervalSeconds = interval;
    steps.ResetMinMaxCheck = 0;
    // From here on the request log holds the run's own traffic, without what opening the dialog
    // may have sent.
    Server().ClearRequests();
  }
  // Before each sample (the sample's number counts from 1), what the device reads.
  void BeforeEachSample(std::function<void(int sample)> set) {
    // While the dialog waits, SamplesTaken already holds the number of the coming sample, so a
    // change marks a new sample before its reading is requested. The mutable lambda keeps last
    // between pumps, so set runs once for each change, however many pumps one wait takes.
    WhilePumping([this, set, last = 0]() mutable {
      if (steps.SamplesTaken != last) {
        last = steps.SamplesTaken;
        set(last);
      }
    });
  }
  size_t ReadingRequests() {
    size_t n = 0;
    for (const auto& request : Server().Requests()) n += request[5] == 0x04 ? 1 : 0;
    return n;
  }
};

TEST_F(DataCollectionTest, OneSensorFileHoldsEachSampleWithOutOfRangeInPlaceOfAFaultValue) {
  Open({}, 3);
  BeforeEachSample([this](int sample) {
    device->SetReading(0, 10.0f + static_cast<float>(sample) * 0.5f, 10.0f, 11.0f + static_cast<float>(sample));
    device->SetChannelStatus(0, sample == 2 ? 33 : 0);
  });
  steps.OnBnClickedStart();

  EXPECT_EQ(ReadFile(path),
            "00001   10.500000   psi   10.000000   12.000000   22:13:21   11/14/2023\r\n"
            "00002   Out of range   psi   10.000000   13.000000   22:13:22   11/14/2023\r\n"
            "00003   11.500000   psi   10.000000   14.000000   22:13:23   11/14/2023\r\n");
  EXPECT_EQ(steps.SamplesTaken, 3);
  EXPECT_EQ(steps.Comm.P1ValueText, "      11.500");
  EXPECT_EQ(steps.Comm.TempValueText, "        23.5");
  // One pause of interval x 1000 ms plus interval ms before each sample.
  EXPECT_EQ(clock.SleptMs(), 3u * 1001u);
  for (int id : {IDC_CFG_START, IDC_CFG_READ, IDC_CFG_ZERO, IDC_CFG_FILE, IDC_CFG_APPEND, IDC_CFG_INTERVAL,
                 IDC_CFG_SAMPLE_COUNT}) {
    EXPECT_TRUE(steps.Enabled(id)) << id;
  }
  EXPECT_FALSE(steps.Enabled(IDC_CFG_STOP_COLLECT));
}

TEST_F(DataCollectionTest, TwoSensorFileLabelsEachChannel) {
  Open(TwoSensors(), 3);
  BeforeEachSample([this](int sample) {
    // Sample 1 has both channels in range, sample 2 has P2 out and sample 3 has both out, so a
    // status taken from the wrong channel would change a line.
    device->SetChannelStatus(0, sample == 3 ? 33 : 0);
    device->SetChannelStatus(1, sample >= 2 ? 33 : 0);
  });
  steps.OnBnClickedStart();

  EXPECT_EQ(ReadFile(path),
            "00001 P1:  GI100   14.500000   psi   14.250000   15.000000   "
            "P2:  AI100   30.000000   psi   29.500000   31.000000   22:13:21   11/14/2023\r\n"
            "00002 P1:  GI100   14.500000   psi   14.250000   15.000000   "
            "P2:  AI100   Out of range   psi   29.500000   31.000000   22:13:22   11/14/2023\r\n"
            "00003 P1:  GI100   Out of range   psi   14.250000   15.000000   "
            "P2:  AI100   Out of range   psi   29.500000   31.000000   22:13:23   11/14/2023\r\n");
  // The dialog still shows the sensor with its upper limit.
  EXPECT_EQ(steps.Comm.P1TypeText, "P1:  GI100");
}

TEST_F(DataCollectionTest, AppendingTwiceNumbersEachRunFromOne) {
  Open({}, 2, 0);
  steps.AppendToFile = 1;
  steps.OnBnClickedStart();
  steps.OnBnClickedStart();
  const std::string text = ReadFile(path);
  ASSERT_EQ(LineCount(text), 4u);
  EXPECT_EQ(text.substr(0, 5), "00001");
  EXPECT_EQ(text.substr(text.find('\n') + 1, 5), "00002");
  // The readings stay the same and the lines are equally long, so both runs take the same number
  // of bytes and the middle of the text is where the second begins.
  const std::string second = text.substr(text.size() / 2);
  EXPECT_EQ(second.substr(0, 5), "00001");

  // Without Append the file is replaced.
  steps.AppendToFile = 0;
  steps.OnBnClickedStart();
  EXPECT_EQ(LineCount(ReadFile(path)), 2u);
}

TEST_F(DataCollectionTest, StopAfterThreeOfAHundredWritesTheThreeSamplesTaken) {
  Open({}, 100);
  BeforeEachSample([this](int sample) {
    // Stop comes in the wait before sample 4, so that sample is not requested, and SamplesTaken
    // goes back from 4 to 3.
    if (sample == 4) steps.OnBnClickedStop();
  });
  steps.OnBnClickedStart();
  EXPECT_EQ(LineCount(ReadFile(path)), 3u);
  EXPECT_EQ(ReadingRequests(), 3u);
  EXPECT_EQ(steps.SamplesTaken, 3);
  EXPECT_EQ(steps.StopRequested, 0);
}

TEST_F(DataCollectionTest, CloseDuringARunWritesTheFileAndThenCloses) {
  Open({}, 100);
  BeforeEachSample([this](int sample) {
    // Close in the wait before sample 2 ends the run with one line. CloseDialog must not be called
    // until the run has written its file, which the check on the next line watches from inside the
    // run.
    if (sample == 2) steps.OnBnClickedClose();
    EXPECT_EQ(steps.closed, 0);
  });
  steps.OnBnClickedStart();
  EXPECT_EQ(LineCount(ReadFile(path)), 1u);
  EXPECT_EQ(steps.closed, 1);
}

TEST_F(DataCollectionTest, AMissedReplyStoresNoSample) {
  // The last number of each row lets one matching 0x04 request pass, so the fault hits the second
  // exchange and the third is answered normally.
  const Fault faults[] = {
      {Fault::Kind::NoReply, 0, 0, 1, 0x04, -1, 1},
      {Fault::Kind::GStat, 0x13, 0, 1, 0x04, -1, 1},
      {Fault::Kind::ShortFrame, 0, 20, 1, 0x04, -1, 1},
      // Well-formed, but the data ends 6 bytes into the temperature's maximum.
      {Fault::Kind::FewerData, 0, 6, 1, 0x04, -1, 1},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.kind));
    Open({}, 3, 0);
    BeforeEachSample([this](int sample) { device->SetReading(0, static_cast<float>(sample), 0.0f, 9.0f); });
    Server().AddFault(fault);
    steps.OnBnClickedStart();
    // The second exchange got nothing: its sample is not the first one again.
    const std::string text = ReadFile(path);
    // The lost exchange uses up one of the three attempts but no sample number: two lines come
    // out, and the third exchange is stored as 00002.
    EXPECT_EQ(LineCount(text), 2u);
    EXPECT_NE(text.find("00001   1.000000"), std::string::npos) << text;
    EXPECT_NE(text.find("00002   2.000000"), std::string::npos) << text;
    EXPECT_EQ(steps.SamplesTaken, 2);
  }
}

// A line that has gone, or a port that no longer opens, ends the run with one box; the
// samples taken before it are in the file.
TEST_F(DataCollectionTest, ALostLineEndsTheRunAndKeepsTheSamplesTaken) {
  struct Case {
    const char* name;
    bool vanish;  // else the device hangs up on the third request
  };
  for (const Case& k : {Case {"hang-up", false}, Case {"port no longer there", true}}) {
    SCOPED_TRACE(k.name);
    Open({}, 100, 0);
    BeforeEachSample([&](int sample) {
      device->SetReading(0, static_cast<float>(sample), 0.0f, 9.0f);
      // The port goes in the wait before sample 3, while the HangUp fault lets two readings pass
      // and hits the third, so both cases leave two samples.
      if (k.vanish && sample == 3) Server().Vanish();
    });
    if (!k.vanish) Server().AddFault({Fault::Kind::HangUp, 0, 0, 1, 0x04, -1, 2});
    ui.Expect("Device read error         ", platform::IDOK, "Error");
    steps.OnBnClickedStart();
    ui.Verify();
    const std::string text = ReadFile(path);
    EXPECT_EQ(LineCount(text), 2u) << text;
    EXPECT_NE(text.find("00002   2.000000"), std::string::npos) << text;
    EXPECT_EQ(steps.SamplesTaken, 2);
    EXPECT_TRUE(steps.Enabled(IDC_CFG_START));
    EXPECT_FALSE(steps.Enabled(IDC_CFG_STOP_COLLECT));
  }
}

TEST_F(DataCollectionTest, RunsThatCannotStartAreRefusedBeforeAnythingIsSent) {
  struct Case {
    uint32_t interval;
    int count;
    bool file;
    const char* box;
  };
  // The first two rows exceed a limit by one, 301 against 300 and 10001 against 10000, with the
  // other settings valid.
  const Case cases[] = {
      {301, 3, true, "Max interval is 300 seconds"},
      {1, 10001, true, "Max number of samples is 10000"},
      {1, 3, false, "No output file selected"},
  };
  Open({}, 3);
  for (const Case& c : cases) {
    steps.IntervalSeconds = c.interval;
    steps.SampleCount = c.count;
    steps.OutputPath = c.file ? path : "";
    ui.Expect(c.box, platform::IDOK, "Data Collection");
    steps.OnBnClickedStart();
    ui.Verify();
    EXPECT_EQ(Server().RequestCount(), 0u) << c.box;
    EXPECT_TRUE(steps.Enabled(IDC_CFG_START));
  }
  // The first two cases had this path set, so its absence shows that the checks come before the
  // file is made.
  EXPECT_FALSE(std::filesystem::exists(path));

  // No samples: nothing is asked of the device, and the file is still made.
  steps.OutputPath = path;
  steps.IntervalSeconds = 1;
  steps.SampleCount = 0;
  steps.OnBnClickedStart();
  EXPECT_EQ(ReadingRequests(), 0u);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(DataCollectionTest, TheLongestWaitKeepsTheWindowAnsweringAndStopEndsItAtOnce) {
  Open({}, 2, 300);
  int pumps = 0;
  WhilePumping([&] {
    // Each slice of the wait pumps once, so Stop falls after 100 slices, long before the 300
    // seconds are over.
    if (++pumps == 100) steps.OnBnClickedStop();
  });
  steps.OnBnClickedStart();
  EXPECT_EQ(pumps, 100);
  EXPECT_EQ(clock.SleptMs(), 100u * ConfigDlgSteps::kWaitSliceMs);
  EXPECT_EQ(ReadingRequests(), 0u);
  EXPECT_EQ(ReadFile(path), "");

  // Uninterrupted, the wait is the whole interval.
  WhilePumping({});
  steps.SampleCount = 1;
  steps.OnBnClickedStart();
  // SleptMs adds up over both runs: the 100 slices of the stopped one, then 300 x 1000 + 300 =
  // 300300 ms for the full wait.
  EXPECT_EQ(clock.SleptMs(), 100u * ConfigDlgSteps::kWaitSliceMs + 300u * 1001u);
  EXPECT_EQ(LineCount(ReadFile(path)), 1u);
}

TEST_F(DataCollectionTest, AFileThatCannotBeWrittenIsReportedWithItsPathAndReason) {
  Open({}, 2, 0);
  steps.OutputPath = env.Root() + "/no-such-folder/samples.txt";
  ui.Expect("Unable to write " + steps.OutputPath + ": No such file or directory", platform::IDOK,
            "Data Collection");
  steps.OnBnClickedStart();
  ui.Verify();

  // A full disk while appending leaves the earlier runs' lines as they were.
  steps.OutputPath = path;
  steps.AppendToFile = 1;
  steps.OnBnClickedStart();
  const std::string before = ReadFile(path);
  // Set only after the good append above, so that the next write is the one that fails; the call
  // with 0 ends it.
  platform::FailNthFileWriteForTesting(1);
  ui.ExpectPrefix("Unable to write " + path + ": ");
  steps.OnBnClickedStart();
  platform::FailNthFileWriteForTesting(0);
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(DataCollectionTest, FileDialogOffersDataFilesAndTakesANewName) {
  Open({}, 1);
  ui.AnswerFile(env.Root() + "/new.txt");
  steps.OnBnClickedFile();
  EXPECT_EQ(steps.OutputPath, env.Root() + "/new.txt");
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  const platform::FileRequest& request = ui.FileRequests()[0];
  EXPECT_EQ(request.filter, "Data Files (*.txt)|*.txt|All Files (*.*)|*.*||");
  EXPECT_EQ(request.defaultExtension, ".csv");
  EXPECT_FALSE(request.mustExist);

  // No answer stands for Cancel, which keeps the path chosen before.
  ui.AnswerFile(std::nullopt);
  steps.OnBnClickedFile();
  EXPECT_EQ(steps.OutputPath, env.Root() + "/new.txt");
}

}  // namespace
