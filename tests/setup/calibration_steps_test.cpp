// The field calibration dialog's steps against the simulated K9300 and its
// recalibration script (points at 0, 50 and 100 psi, within 5 psi).

#include <optional>

#include "setup/calibration_steps.h"
#include "tests/setup/transmitter_fixture.h"

namespace {

using setup_test::TransmitterTest;
using sim::Fault;

constexpr unsigned kRed = DialogControls::kFaultColor;
constexpr unsigned kGrey = DialogControls::kNormalColor;
const std::string kWriteError = "Device write error         ";
const std::string kSuccess = "Calibration Successful      \n Click 'Finish Recal' to save and enable";

// The steps with the typed "Apply" value standing in for the field.
class CalSteps : public CalibrationSteps {
 public:
  std::optional<std::string> typed;
  int shows = 0;
  int closed = 0;

 protected:
  bool ExchangeControls() override {
    if (typed) Comm.RecalApplyText = *typed;
    return true;
  }
  void ShowMembers() override { ++shows; }
  void CloseDialog() override { ++closed; }
};

class CalibrationTest : public TransmitterTest {
 protected:
  CalSteps steps;

  void Open() {
    StartDevice();
    steps.OnInitDialog();
  }
  // Each live loop makes passes passes; then the user clicks into "Apply".
  void StopAfterPasses(int passes) {
    WhilePumping([this, passes, count = 0]() mutable {
      if (++count == passes) steps.OnEnSetfocusApply();
    });
  }
  // Starts the script with its live loop stopped after one pass.
  void StartScript() {
    StopAfterPasses(1);
    steps.OnBnClickedStartRecal();
    steps.StopReading = 0;
  }
  void Save(const std::string& value) {
    steps.typed = value;
    steps.OnBnClickedSavePoint();
  }
  void Next() {
    StopAfterPasses(1);
    steps.OnBnClickedNextPoint();
  }
};

TEST_F(CalibrationTest, OpensOnTheDeviceTheSettingsName) {
  Open();
  EXPECT_EQ(steps.CalAddress, (stAddress {3, 0x80, 0x80, 40, 0xF0, 64}));
  EXPECT_EQ(app.PortText, "COM3");
  EXPECT_FALSE(steps.Enabled(IDC_CAL_APPLY));
}

TEST_F(CalibrationTest, ThreePointScriptSavesEachPointAndFinishes) {
  Open();
  StartScript();
  EXPECT_TRUE(steps.Enabled(IDC_CAL_APPLY));
  EXPECT_EQ(steps.Comm.RecalPointCount, 3);
  EXPECT_EQ(steps.Comm.RecalPoint, 1);
  EXPECT_EQ(steps.Comm.RecalApplyText, "   0.00000");
  EXPECT_EQ(steps.Comm.RecalMaxText, "   5.00000");
  EXPECT_EQ(steps.Comm.P1ValueText, "      14.500");

  ui.Expect("Point Saved      ");
  Save("0.5");
  Next();
  EXPECT_EQ(steps.Comm.RecalPoint, 2);
  EXPECT_EQ(steps.Comm.RecalApplyText, "  50.00000");
  ui.Expect("Point Saved      ");
  Save("49");
  Next();
  ui.Expect(kSuccess);
  Save("100");
  ui.Verify();
  EXPECT_EQ(steps.StopReading, 1);
  EXPECT_EQ(CalibrationSteps::SavedPointCount, 3);
  EXPECT_EQ(device->SavedRecalPoints(), 3);

  steps.OnBnClickedFinishRecal();
  EXPECT_EQ(steps.Comm.P1Status, 0);
  // The finished script is over: a further save is out of sequence.
  steps.typed = "100";
  ui.Expect("Recal command out of sequence", platform::IDOK, "Error");
  steps.OnBnClickedSavePoint();
}

TEST_F(CalibrationTest, ASaveThatFailsOrIsRefusedDoesNotCount) {
  Open();
  StartScript();
  const int shows = steps.shows;

  // A value far from the point: the device refuses it with status 66.
  ui.Expect("Point out of range", platform::IDOK, "Error");
  Save("20");
  EXPECT_EQ(CalibrationSteps::SavedPointCount, 0);
  EXPECT_EQ(steps.shows, shows);

  const size_t sent = Server().RequestCount();
  ui.Expect(kWriteError, platform::IDOK, "Error");
  Save("zero");
  EXPECT_EQ(Server().RequestCount(), sent);

  // No reply, a refusal, and a reply that ends inside its maximum (its status came).
  for (Fault fault : {Fault {Fault::Kind::NoReply, 0, 0, 1, 0x06}, Fault {Fault::Kind::GStat, 0x13, 0, 1, 0x06},
                      Fault {Fault::Kind::FewerData, 0, 5, 1, 0x06}}) {
    Server().AddFault(fault);
    ui.Expect(kWriteError, platform::IDOK, "Error");
    Save("0");
    EXPECT_EQ(CalibrationSteps::SavedPointCount, 0);
  }
  EXPECT_EQ(steps.shows, shows);
  ui.Verify();

  // The lost replies left the device a step ahead; started again, a good save counts.
  StartScript();
  ui.Expect("Point Saved      ");
  Save("0");
  EXPECT_EQ(CalibrationSteps::SavedPointCount, 1);
}

TEST_F(CalibrationTest, FinishReportsNoReplyAndAScriptNotRunThrough) {
  Open();
  StartScript();
  ui.Expect("Recal script error", platform::IDOK, "Error");
  steps.OnBnClickedFinishRecal();

  // A reply without its second sequence byte is none either, though its status came.
  for (Fault fault : {Fault {Fault::Kind::NoReply, 0, 0, 1, 0x06}, Fault {Fault::Kind::GStat, 0x13, 0, 1, 0x06},
                      Fault {Fault::Kind::FewerData, 0, 3, 1, 0x06}}) {
    Server().AddFault(fault);
    ui.Expect(kWriteError, platform::IDOK, "Error");
    steps.OnBnClickedFinishRecal();
    ui.Verify();
  }
}

TEST_F(CalibrationTest, RestoreSaysRestoredOnlyWhenTheDeviceDidIt) {
  Open();
  const size_t sent = Server().RequestCount();
  ui.Expect("Restore to Factory Defaults?           ", platform::IDNO, "Restore Defaults");
  steps.OnBnClickedRestoreFactoryDefaults();
  EXPECT_EQ(steps.StopReading, 1);
  EXPECT_EQ(Server().RequestCount(), sent);

  // A reply without the P1 status would leave the status of an earlier reply to judge by.
  for (Fault fault : {Fault {Fault::Kind::NoReply, 0, 0, 1, 0x06}, Fault {Fault::Kind::GStat, 0x13, 0, 1, 0x06},
                      Fault {Fault::Kind::FewerData, 0, 1, 1, 0x06}}) {
    Server().AddFault(fault);
    ui.Expect("Restore to Factory Defaults?           ", platform::IDYES, "Restore Defaults");
    ui.Expect(kWriteError, platform::IDOK, "Error");
    steps.OnBnClickedRestoreFactoryDefaults();
    ui.Verify();
    EXPECT_EQ(steps.StopReading, 0);
  }
  Server().AddFault({Fault::Kind::IStat, 64, 0, 1, 0x06});
  ui.Expect("Restore to Factory Defaults?           ", platform::IDYES, "Restore Defaults");
  ui.Expect("Recal not allowed", platform::IDOK, "Error");
  steps.OnBnClickedRestoreFactoryDefaults();

  ui.Expect("Restore to Factory Defaults?           ", platform::IDYES, "Restore Defaults");
  ui.Expect("Device restored to factory defaults");
  steps.OnBnClickedRestoreFactoryDefaults();
}

TEST_F(CalibrationTest, ZeroReportsNoReplyAndTheDevicesRefusal) {
  Open();
  const std::string question = "Equalize and or vent to atmosphere as appropriate";
  const size_t sent = Server().RequestCount();
  ui.Expect(question, platform::IDNO, "Zero");
  steps.OnBnClickedZero();
  EXPECT_EQ(Server().RequestCount(), sent);

  struct Case {
    Fault fault;
    std::string box;
  };
  const Case cases[] = {
      {{Fault::Kind::NoReply, 0, 0, 1, 0x06}, kWriteError},
      {{Fault::Kind::GStat, 0x13, 0, 1, 0x06}, kWriteError},
      {{Fault::Kind::FewerData, 0, 1, 1, 0x06}, kWriteError},
      {{Fault::Kind::IStat, 65, 0, 1, 0x06}, "Too far from zero         "},
      {{Fault::Kind::IStat, 69, 0, 1, 0x06}, "Recal point error          "},
  };
  for (const Case& c : cases) {
    Server().AddFault(c.fault);
    ui.Expect(question, platform::IDYES, "Zero");
    ui.Expect(c.box, platform::IDOK, "Error");
    steps.OnBnClickedZero();
    ui.Verify();
  }
  ui.Expect(question, platform::IDYES, "Zero");
  steps.OnBnClickedZero();
}

TEST_F(CalibrationTest, LiveReadingOfTheScriptColoursFaultsAndShowsTheirText) {
  Open();
  int passes = 0;
  WhilePumping([&] {
    ++passes;
    if (passes == 1) device->SetChannelStatus(0, 32);
    if (passes == 2) {
      EXPECT_EQ(steps.ReadingColor(), kRed);
      EXPECT_EQ(steps.CalStatusText, "Meas soft over range");
      device->SetChannelStatus(0, 0);
    }
    if (passes == 3) {
      EXPECT_EQ(steps.ReadingColor(), kGrey);
      EXPECT_EQ(steps.CalStatusText, "");
      steps.OnEnSetfocusApply();
    }
  });
  steps.OnBnClickedStartRecal();
  EXPECT_EQ(passes, 3);

  // Stopped, a new start sends the start request and makes one pass.
  Server().ClearRequests();
  passes = 0;
  WhilePumping([&] { ++passes; });
  steps.OnBnClickedStartRecal();
  EXPECT_EQ(passes, 1);
  ASSERT_EQ(Server().RequestCount(), 2u);
  EXPECT_EQ(Server().Requests()[0][6], 0x13);
}

TEST_F(CalibrationTest, ABoxOfTheLiveReadingShowsOnceWhileItsStatusLasts) {
  Open();
  device->SetChannelStatus(0, 20);
  int passes = 0;
  WhilePumping([&] {
    if (++passes == 4) device->SetChannelStatus(0, 0);
    if (passes == 5) device->SetChannelStatus(0, 20);
    if (passes == 7) steps.OnEnSetfocusApply();
  });
  ui.Expect("Cal expired", platform::IDOK, "Error");
  ui.Expect("Cal expired", platform::IDOK, "Error");
  steps.OnBnClickedStartRecal();
  ui.Verify();

  // Next Point shows the box of a hard over-range reading.
  device->SetChannelStatus(0, 33);
  passes = 0;
  WhilePumping([&] {
    if (++passes == 3) steps.OnEnSetfocusApply();
  });
  ui.Expect("Meas hard over range", platform::IDOK, "Error");
  steps.OnBnClickedNextPoint();
}

TEST_F(CalibrationTest, NextPointWithoutAReplySaysSoInsteadOfAnEarlierStatus) {
  Open();
  StartScript();
  ui.Expect("Point out of range", platform::IDOK, "Error");
  Save("20");
  Server().AddFault({Fault::Kind::NoReply, 0, 0, 1, 0x06});
  ui.Expect(kWriteError, platform::IDOK, "Error");
  Next();
}

// A line that has gone, or a port that no longer opens, ends the live reading with one
// box; readings that merely go unanswered keep it running until the user stops it.
TEST_F(CalibrationTest, LiveReadingStopsOnALostLineButNotOnAMissedReply) {
  const std::string kReadError = "Device read error         ";
  struct Case {
    const char* name;
    bool nextPoint;                // else Start Recal
    std::optional<Fault> fault;
    bool vanish;                   // the port is gone before the click
    int passes;                    // live passes until the loop ends
    std::optional<std::string> box;
  };
  const Case cases[] = {
      {"Start Recal, port no longer there", false, std::nullopt, true, 1, kReadError},
      {"Start Recal, hang-up on the second pass", false, Fault {Fault::Kind::HangUp, 0, 0, 1, 0x04, -1, 1},
       false, 2, kReadError},
      {"Next Point, port no longer there", true, std::nullopt, true, 0, kWriteError},
      {"Next Point, hang-up on the first pass", true, Fault {Fault::Kind::HangUp, 0, 0, 1, 0x04}, false, 1,
       kReadError},
      {"Start Recal, two passes unanswered", false, Fault {Fault::Kind::NoReply, 0, 0, 2, 0x04}, false, 4,
       std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Open();
    if (k.nextPoint) StartScript();
    if (k.fault) Server().AddFault(*k.fault);
    if (k.vanish) Server().Vanish();
    int passes = 0;
    WhilePumping([&] {
      // The user stops a loop that does not end by itself.
      if (++passes == 4 || passes > 10) steps.OnEnSetfocusApply();
    });
    if (k.box) ui.Expect(*k.box, platform::IDOK, "Error");
    if (k.nextPoint) steps.OnBnClickedNextPoint();
    else steps.OnBnClickedStartRecal();
    ui.Verify();
    EXPECT_EQ(passes, k.passes);
    steps.StopReading = 0;
  }
}

TEST_F(CalibrationTest, CloseDuringTheLiveReadingClosesOnceTheLoopHasReturned) {
  Open();
  int passes = 0;
  WhilePumping([&] {
    if (++passes == 2) steps.OnBnClickedClose();
    EXPECT_EQ(steps.closed, 0);
  });
  steps.OnBnClickedStartRecal();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(steps.closed, 1);
}

}  // namespace
