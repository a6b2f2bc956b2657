// The configuration dialog's steps against the simulated K9300.

#include <cstring>
#include <functional>
#include <optional>

#include "setup/config_dlg_steps.h"
#include "tests/setup/transmitter_fixture.h"

namespace {

using setup_test::TransmitterTest;
using setup_test::TwoSensors;
using sim::Fault;
using Field = ConfigDlgSteps::Field;

constexpr unsigned kRed = DialogControls::kFaultColor;
constexpr unsigned kGrey = DialogControls::kNormalColor;
const std::string kWriteError = "Device write error         ";

// The steps with the dialog's hooks stood in for: the box states a user left
// ("exchange" takes them), and the closes asked of the window.
class ConfigSteps : public ConfigDlgSteps {
 public:
  std::optional<int> p1DampBox, p2DampBox;
  std::optional<std::string> p1DampTyped;
  int closed = 0;
  int shows = 0;

 protected:
  bool ExchangeControls() override {
    if (p1DampBox) P1DampOn = *p1DampBox;
    if (p2DampBox) P2DampOn = *p2DampBox;
    if (p1DampTyped) Comm.P1DampText = *p1DampTyped;
    return true;
  }
  void ShowMembers() override { ++shows; }
  void CloseDialog() override { ++closed; }
};

float EepromFloat(const sim::Bytes& memory, size_t at) {
  float value;
  std::memcpy(&value, memory.data() + at, sizeof value);
  return value;
}

class ConfigDlgTest : public TransmitterTest {
 protected:
  ConfigSteps steps;

  // Requests sent since the last call, as (Cmd1, Cmd2) pairs.
  std::vector<std::pair<int, int>> Sent() {
    std::vector<std::pair<int, int>> sent;
    for (const auto& request : Server().Requests()) sent.emplace_back(request[5], request[6]);
    Server().ClearRequests();
    return sent;
  }
  bool SentReset(const std::vector<std::pair<int, int>>& sent) {
    for (auto [cmd1, cmd2] : sent) {
      if (cmd1 == 0) return true;
    }
    return false;
  }

  // The next write of command cmd1 fails: the port gone (the device keeps its
  // setting), or its reply lost or refused (the device took the setting).
  enum class WriteFailure { PortGone, ReplyLost, Refused };
  static constexpr std::pair<WriteFailure, const char*> kWriteFailures[] = {
      {WriteFailure::PortGone, "the port gone"},
      {WriteFailure::ReplyLost, "the reply lost"},
      {WriteFailure::Refused, "a general status"},
  };
  void FailNextWrite(WriteFailure failure, int cmd1) {
    if (failure == WriteFailure::PortGone) port.reset();
    if (failure == WriteFailure::ReplyLost) Server().AddFault({Fault::Kind::NoReply, 0, 0, 1, cmd1});
    if (failure == WriteFailure::Refused) Server().AddFault({Fault::Kind::GStat, 0x13, 0, 1, cmd1});
  }
};

TEST_F(ConfigDlgTest, OneSensorDeviceOpensWithTheSecondChannelHidden) {
  StartDevice();
  steps.OnInitDialog();

  EXPECT_EQ(steps.Address, (stAddress {3, 128, 128, 40, 240, 64}));
  EXPECT_EQ(steps.ModuleNumber, 40);
  EXPECT_FALSE(steps.Shown(IDC_CFG_P2_CONTROLS));
  for (int id : {IDC_CFG_P2_DAMP_ON, IDC_CFG_P2_PRECISION, IDC_CFG_P2_ACCURACY, IDC_CFG_P2_SPIN,
                 IDC_CFG_STOP_READ, IDC_CFG_STOP_COLLECT}) {
    EXPECT_FALSE(steps.Enabled(id)) << id;
  }
  EXPECT_EQ(steps.Comm.P2TypeText, "P2: N/A ");
  EXPECT_EQ(steps.Comm.P1TypeText, "P1:  GI100");
  EXPECT_EQ(steps.P2StatusText, "");
  EXPECT_EQ(steps.P1StatusText, "OK");
  EXPECT_EQ(steps.Comm.P1ValueText, "      14.500");
  EXPECT_EQ(steps.Comm.P1MinText, steps.Comm.P1ValueText);
  EXPECT_EQ(steps.Comm.P1MaxText, steps.Comm.P1ValueText);
  EXPECT_EQ(steps.Comm.P1UnitName, "psi");
  // The simulated device damps P1 smartly, 0.5 s, and shows degrees Celsius.
  EXPECT_EQ(steps.P1DampOn, 1);
  EXPECT_EQ(steps.Comm.P1DampText, "0.5");
  EXPECT_TRUE(steps.Enabled(IDC_CFG_P1_DAMP_VALUE));
  EXPECT_TRUE(steps.Enabled(IDC_CFG_P1_DAMP_SET));
  EXPECT_TRUE(steps.Checked(IDC_CFG_P1_SMART));
  EXPECT_FALSE(steps.Checked(IDC_CFG_P1_EXPONENTIAL));
  EXPECT_TRUE(steps.Checked(IDC_CFG_DEG_C));
  EXPECT_FALSE(steps.Checked(IDC_CFG_DEG_F));
  EXPECT_TRUE(steps.Checked(IDC_CFG_P1_PRECISION));
  EXPECT_EQ(steps.ResetMinMaxCheck, 1);
  EXPECT_EQ(steps.FieldColor(Field::P1), kGrey);
}

TEST_F(ConfigDlgTest, DeviceWithoutDampingSettingsDisablesBothSmartRadios) {
  StartDevice(TwoSensors());
  Server().AddFault({Fault::Kind::GStat, 0x10, 0, 1, 0x08});
  steps.OnInitDialog();

  EXPECT_TRUE(steps.Shown(IDC_CFG_P2_CONTROLS));
  for (int id : {IDC_CFG_P1_SMART, IDC_CFG_P2_SMART}) EXPECT_FALSE(steps.Enabled(id)) << id;
  EXPECT_TRUE(steps.Checked(IDC_CFG_P1_EXPONENTIAL));
  EXPECT_TRUE(steps.Checked(IDC_CFG_P2_EXPONENTIAL));
  EXPECT_EQ(steps.P2DampOn, 1);
  EXPECT_TRUE(steps.Enabled(IDC_CFG_P2_DAMP_ON));
  EXPECT_EQ(steps.Comm.P2TypeText, "P2:  AI100");
  EXPECT_EQ(steps.ChannelP2, 1);
}

TEST_F(ConfigDlgTest, OldFirmwareDisablesBothDampingBoxesEvenWhenDampingIsOn) {
  StartDevice(TwoSensors());
  app.OldFirmware = 1;
  steps.OnInitDialog();
  EXPECT_FALSE(steps.Enabled(IDC_CFG_P1_DAMP_ON));
  EXPECT_FALSE(steps.Enabled(IDC_CFG_P2_DAMP_ON));
  EXPECT_EQ(steps.P1DampOn, 1);
  EXPECT_EQ(steps.P2DampOn, 1);
}

TEST_F(ConfigDlgTest, StatusDisplayOfEachChannelByTheTable) {
  struct Case {
    int status;
    const char* text;            // nullptr: unchanged
    std::optional<unsigned> own, temperature;
    bool ownDashes, temperatureDashes;
  };
  const Case cases[] = {
      {0, "OK", kGrey, kGrey, false, false},
      {16, "Pres over range", kRed, std::nullopt, true, false},
      {18, "Temp over range", std::nullopt, kRed, false, true},
      {19, "Temp Overrange", std::nullopt, kRed, false, true},
      {20, "Cal expired", std::nullopt, std::nullopt, false, false},
      {32, "Pres soft over range", kRed, std::nullopt, false, false},
      {33, "Pres hard over range", kRed, std::nullopt, true, false},
      {34, "Temp soft over range", std::nullopt, kRed, false, false},
      {35, "Temp hard over range", std::nullopt, kRed, false, true},
      {99, nullptr, std::nullopt, std::nullopt, false, false},
  };
  for (int channel : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "P" << channel + 1 << " status " << c.status);
      ConfigSteps fresh;
      (channel == 0 ? fresh.Comm.P1Status : fresh.Comm.P2Status) = c.status;
      fresh.Comm.P1ValueText = fresh.Comm.P2ValueText = fresh.Comm.TempValueText = "1.0";
      fresh.P1StatusText = fresh.P2StatusText = "before";
      fresh.ShowChannelStatus(channel);

      const Field own = channel == 0 ? Field::P1 : Field::P2;
      const Field other = channel == 0 ? Field::P2 : Field::P1;
      const std::string& text = channel == 0 ? fresh.P1StatusText : fresh.P2StatusText;
      EXPECT_EQ(text, c.text ? c.text : "before");
      EXPECT_EQ(channel == 0 ? fresh.P2StatusText : fresh.P1StatusText, "before");
      EXPECT_EQ(fresh.FieldColor(own), c.own);
      EXPECT_EQ(fresh.FieldColor(Field::Temperature), c.temperature);
      EXPECT_EQ(fresh.FieldColor(other), std::nullopt);
      EXPECT_EQ(channel == 0 ? fresh.Comm.P1ValueText : fresh.Comm.P2ValueText, c.ownDashes ? "------" : "1.0");
      EXPECT_EQ(channel == 0 ? fresh.Comm.P2ValueText : fresh.Comm.P1ValueText, "1.0");
      EXPECT_EQ(fresh.Comm.TempValueText, c.temperatureDashes ? "------" : "1.0");
    }
  }
  // The live loop words status 19 of P1 as status 18.
  ConfigSteps live;
  live.Comm.P1Status = 19;
  live.ShowChannelStatus(0, true);
  EXPECT_EQ(live.P1StatusText, "Temp over range");
}

TEST_F(ConfigDlgTest, LiveReadingShowsEachPassUntilStopAndPutsTheControlsBack) {
  StartDevice(TwoSensors());
  steps.OnInitDialog();
  device->SetChannelStatus(1, 33);
  int pumps = 0;
  WhilePumping([&] {
    ++pumps;
    EXPECT_FALSE(steps.Enabled(IDC_CFG_READ));
    EXPECT_FALSE(steps.Enabled(IDC_CFG_P1_SPIN));
    EXPECT_TRUE(steps.Enabled(IDC_CFG_STOP_READ));
    if (pumps == 2) {
      EXPECT_EQ(steps.P2StatusText, "Pres hard over range");
      EXPECT_EQ(steps.Comm.P2ValueText, "------");
      EXPECT_EQ(steps.FieldColor(Field::P2), kRed);
      device->SetChannelStatus(1, 0);
    }
    if (pumps == 3) {
      EXPECT_EQ(steps.P2StatusText, "OK");
      EXPECT_EQ(steps.FieldColor(Field::P2), kGrey);
      steps.OnBnClickedStop();
    }
  });
  Server().ClearRequests();
  steps.OnBnClickedRead();

  EXPECT_EQ(pumps, 3);
  // A reset of minimum and maximum, then one reading per pass before the stop.
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>> {{4, 0xB1}, {4, 0xB2}, {4, 0xB2}}));
  EXPECT_TRUE(steps.Enabled(IDC_CFG_READ));
  EXPECT_TRUE(steps.Enabled(IDC_CFG_P1_SPIN));
  EXPECT_FALSE(steps.Enabled(IDC_CFG_STOP_READ));
  EXPECT_EQ(steps.StopRequested, 0);
  EXPECT_EQ(steps.Address.DstMod, 64);
}

TEST_F(ConfigDlgTest, CloseDuringTheLiveReadingClosesOnceTheLoopHasReturned) {
  StartDevice();
  steps.OnInitDialog();
  int pumps = 0;
  WhilePumping([&] {
    if (++pumps == 2) steps.OnBnClickedClose();
    EXPECT_EQ(steps.closed, 0);
  });
  steps.OnBnClickedRead();
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(steps.closed, 1);
  steps.OnBnClickedClose();
  EXPECT_EQ(steps.closed, 2);
}

// A line that has gone, or a port that no longer opens, ends the live reading with one
// box; requests that merely go unanswered keep it running until Stop.
TEST_F(ConfigDlgTest, LiveReadingStopsOnALostLineButNotOnAMissedReply) {
  struct Case {
    const char* name;
    std::optional<Fault> fault;  // on the readings requests (the min/max reset first)
    bool vanish;                 // the port is gone before Read
    int passes;                  // pumps until the loop ends
    bool lost;
  };
  const Case cases[] = {
      {"hang-up on the second pass", Fault {Fault::Kind::HangUp, 0, 0, 1, 0x04, -1, 2}, false, 2, true},
      {"hang-up inside a reply", Fault {Fault::Kind::HangUp, 0, 20, 1, 0x04, -1, 1}, false, 1, true},
      {"port no longer there", std::nullopt, true, 1, true},
      {"two passes unanswered", Fault {Fault::Kind::NoReply, 0, 0, 2, 0x04, -1, 1}, false, 4, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    StartDevice();
    steps.OnInitDialog();
    if (k.fault) Server().AddFault(*k.fault);
    if (k.vanish) Server().Vanish();
    int pumps = 0;
    WhilePumping([&] {
      // The user stops a loop that does not end by itself; before the mend a lost
      // line spun here for ever.
      if (++pumps == 4 || pumps > 10) steps.OnBnClickedStop();
    });
    if (k.lost) ui.Expect("Device read error         ", platform::IDOK, "Error");
    steps.OnBnClickedRead();
    ui.Verify();
    EXPECT_EQ(pumps, k.passes);
    EXPECT_TRUE(steps.Enabled(IDC_CFG_READ));
    EXPECT_FALSE(steps.Enabled(IDC_CFG_STOP_READ));
    EXPECT_EQ(steps.StopRequested, 0);
  }
}

TEST_F(ConfigDlgTest, TemperatureUnitsComeOnlyFromTheirOwnGoodReply) {
  for (Fault fault : {Fault {Fault::Kind::NoReply, 0, 0, 1, 0x03}, Fault {Fault::Kind::GStat, 0x13, 0, 1, 0x03}}) {
    StartDevice();
    ConfigSteps fresh;
    fresh.OnInitDialog();
    ASSERT_TRUE(fresh.Checked(IDC_CFG_DEG_C));
    // The buffer now holds the units reply of P1 (psi, code 0) in the temperature's place.
    Server().AddFault(fault);
    fresh.ReadTemperatureUnits();
    EXPECT_TRUE(fresh.Checked(IDC_CFG_DEG_C));
    EXPECT_FALSE(fresh.Checked(IDC_CFG_DEG_F));
  }
  // And the good reply is taken: degrees Fahrenheit on the device check the box.
  StartDevice();
  steps.OnInitDialog();
  steps.OnBnClickedDegF();
  EXPECT_EQ(device->UnitCode(2), 0);
  steps.ReadTemperatureUnits();
  EXPECT_TRUE(steps.Checked(IDC_CFG_DEG_F));
  EXPECT_EQ(steps.Comm.TempUnitName, "\xB0" "F");

  // Replies whose data ends early: a record whose data stops before the end of its
  // unit name is not taken, nor is a name cut with it (never read on into the
  // address block behind it). (The channel reads that follow leave the temperature
  // alone.)
  steps.ChannelTemp = 0;
  struct Case {
    size_t cut;
    const char* name;
    int precision;
  } cases[] = {{1, "old", 7}, {10, "old", 7}, {14, "old", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    steps.Comm.TempUnitName = "old";
    steps.Comm.TempPrecisionDecimals = 7;
    Server().AddFault({Fault::Kind::FewerData, 0, c.cut, 1, 0x03});
    steps.ReadTemperatureUnits();
    EXPECT_EQ(steps.Comm.TempUnitName, c.name);
    EXPECT_EQ(steps.Comm.TempPrecisionDecimals, c.precision);
    EXPECT_EQ(steps.Comm.GStatText, "The device returned fewer bytes than were read");
  }
}

TEST_F(ConfigDlgTest, DampingOnWritesTheStateAndAFailedWritePutsTheBoxBack) {
  StartDevice();
  steps.OnInitDialog();
  steps.p1DampBox = 0;
  Server().AddFault({Fault::Kind::GStat, 0x13, 0, 1, 0x62});
  ui.Expect("Error setting damp state", platform::IDOK, "Error");
  Server().ClearRequests();
  steps.OnBnClickedP1DampingOn();
  EXPECT_EQ(steps.P1DampOn, 1);
  EXPECT_TRUE(steps.Enabled(IDC_CFG_P1_DAMP_VALUE));
  EXPECT_FALSE(SentReset(Sent()));

  steps.OnBnClickedP1DampingOn();
  EXPECT_EQ(steps.P1DampOn, 0);
  EXPECT_EQ(device->Eeprom(0x40)[0x2810], 0);
  EXPECT_TRUE(SentReset(Sent()));
  EXPECT_FALSE(steps.Enabled(IDC_CFG_P1_DAMP_VALUE));
  EXPECT_FALSE(steps.Enabled(IDC_CFG_P1_DAMP_SET));

  steps.p1DampBox = 1;
  steps.OnBnClickedP1DampingOn();
  EXPECT_EQ(device->Eeprom(0x40)[0x2810], 1);
  EXPECT_TRUE(steps.Enabled(IDC_CFG_P1_DAMP_SET));
  EXPECT_EQ(steps.Comm.P1DampText, "0.5");
}

TEST_F(ConfigDlgTest, DampingSetResetsTheDeviceOnlyAfterAWrittenValue) {
  StartDevice();
  steps.OnInitDialog();
  Server().ClearRequests();

  steps.p1DampTyped = "fast";
  ui.Expect(kWriteError, platform::IDOK, "Error");
  steps.OnBnClickedP1DampingSet();
  EXPECT_TRUE(Sent().empty());

  steps.p1DampTyped = "2.5";
  Server().AddFault({Fault::Kind::NoReply, 0, 0, 1, 0x62});
  ui.Expect(kWriteError, platform::IDOK, "Error");
  steps.OnBnClickedP1DampingSet();
  EXPECT_FALSE(SentReset(Sent()));

  steps.OnBnClickedP1DampingSet();
  EXPECT_TRUE(SentReset(Sent()));
  EXPECT_FLOAT_EQ(EepromFloat(device->Eeprom(0x40), 0x2812), 2.5f);
}

// The damping write covers 32 bytes from the value on; the 28 behind the value
// reach into the pressure range (the LRV at 0x2830) and must come back unchanged.
TEST_F(ConfigDlgTest, DampingSetChangesTheValueAndKeepsEveryByteBehindIt) {
  sim::K9300Config config = TwoSensors();
  config.lrv = 12.3456783f;
  StartDevice(config);
  Server().SetBaud(115200);
  for (uint32_t at : {0x2816u, 0x2A16u}) {
    sim::Bytes behind;
    for (int i = 0; i < 26; ++i) behind.push_back(static_cast<uint8_t>(0xA0 + i));
    device->SetEeprom(0x40, 8, at, behind);
  }
  steps.OnInitDialog();
  struct Case {
    int channel;
    uint32_t value;  // where the damping value lives
    const char* typed;
    void (ConfigDlgSteps::*set)();
  } cases[] = {
      {0, 0x2812, "2.5", &ConfigDlgSteps::OnBnClickedP1DampingSet},
      {1, 0x2A12, "7.25", &ConfigDlgSteps::OnBnClickedP2DampingSet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const sim::Bytes before = device->Eeprom(0x40);
    (c.channel == 0 ? steps.Comm.P1DampText : steps.Comm.P2DampText) = c.typed;
    Server().ClearRequests();
    (steps.*c.set)();
    EXPECT_TRUE(SentReset(Sent()));
    const sim::Bytes after = device->Eeprom(0x40);
    EXPECT_FLOAT_EQ(EepromFloat(after, c.value), std::stof(c.typed));
    for (uint32_t at = c.value + 4; at <= c.value + 0x1F; ++at) {
      ASSERT_EQ(after[at], before[at]) << std::hex << "byte 0x" << at;
    }
  }
  EXPECT_FLOAT_EQ(EepromFloat(device->Eeprom(0x40), 0x2830), 12.3456783f);
}

// Without the bytes behind the value nothing is written: the value, the range and
// the device stay as they were.
TEST_F(ConfigDlgTest, DampingSetWritesNothingWhenTheBytesBehindTheValueCannotBeRead) {
  StartDevice();
  Server().SetBaud(115200);
  steps.OnInitDialog();
  struct Case {
    const char* name;
    Fault fault;
  } cases[] = {
      {"no reply", {Fault::Kind::NoReply, 0, 0, 1, 0x62}},
      {"a general status", {Fault::Kind::GStat, 0x13, 0, 1, 0x62}},
      {"a reply cut inside the bytes", {Fault::Kind::ShortFrame, 0, 30, 1, 0x62}},
      // Well-formed replies that hold fewer bytes than were read: what follows
      // their data is the address block, never the device's memory.
      {"a reply of 27 of the 28 bytes", {Fault::Kind::FewerData, 0, 1, 1, 0x62}},
      {"a reply of 24 of the 28 bytes", {Fault::Kind::FewerData, 0, 4, 1, 0x62}},
      {"a reply of 22 of the 28 bytes", {Fault::Kind::FewerData, 0, 6, 1, 0x62}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::Bytes before = device->Eeprom(0x40);
    steps.p1DampTyped = "9.5";
    Server().AddFault(c.fault);
    Server().ClearRequests();
    ui.Expect(kWriteError, platform::IDOK, "Error");
    steps.OnBnClickedP1DampingSet();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << "the read alone";
    EXPECT_EQ(sent[0], std::make_pair(0x62, 0x08));
    EXPECT_EQ(device->Eeprom(0x40), before);
  }
}

TEST_F(ConfigDlgTest, SmartOfP2WritesTheTypeByteAndLeavesTheState) {
  StartDevice(TwoSensors());
  steps.OnInitDialog();
  steps.OnBnClickedP1Exponential();
  steps.OnBnClickedP2Smart();
  const sim::Bytes memory = device->Eeprom(0x40);
  EXPECT_EQ(memory[0x2811], 0);
  EXPECT_EQ(memory[0x2A11], 1);
  EXPECT_EQ(memory[0x2A10], 1);
  EXPECT_TRUE(steps.Checked(IDC_CFG_P2_SMART));
  EXPECT_FALSE(steps.Checked(IDC_CFG_P2_EXPONENTIAL));
}

// A damping type the device did not confirm is said once, and the radios show the type
// the device holds: the one it had when the write never reached it, the new one when
// the device took it and its reply was lost or refused. Before the mend the type was
// written unchecked and the radio kept what the user clicked.
TEST_F(ConfigDlgTest, AFailedDampingTypeIsSaidOnceAndTheRadiosShowTheDevicesType) {
  struct Click {
    const char* name;
    void (ConfigDlgSteps::*handler)();
    uint32_t at;  // the type byte
    int exponential, smart;
    uint8_t held, clicked;  // the device's type before, the one clicked
  };
  const Click clicks[] = {
      {"P1 Exponential", &ConfigDlgSteps::OnBnClickedP1Exponential, 0x2811, IDC_CFG_P1_EXPONENTIAL, IDC_CFG_P1_SMART,
       1, 0},
      {"P2 Smart", &ConfigDlgSteps::OnBnClickedP2Smart, 0x2A11, IDC_CFG_P2_EXPONENTIAL, IDC_CFG_P2_SMART, 0, 1},
  };
  for (const Click& c : clicks) {
    for (const auto& [failure, failureName] : kWriteFailures) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << failureName);
      StartDevice(TwoSensors());
      Server().SetBaud(115200);
      device->SetEeprom(0x40, 8, c.at, {c.held});
      ConfigSteps fresh;
      fresh.OnInitDialog();
      ASSERT_EQ(fresh.Checked(c.smart), c.held == 1);

      FailNextWrite(failure, 0x62);
      ui.Expect(kWriteError, platform::IDOK, "Error");
      (fresh.*c.handler)();
      ui.Verify();

      const uint8_t type = device->Eeprom(0x40)[c.at];
      EXPECT_EQ(type, failure == WriteFailure::PortGone ? c.held : c.clicked);
      EXPECT_EQ(fresh.Checked(c.smart), type == 1);
      EXPECT_EQ(fresh.Checked(c.exponential), type != 1);
    }
  }
}

// Reads that fail at opening leave their controls with what they held, and one box
// says so, however many failed. Before the mend the dialog showed its defaults
// (Exponential, damping off, degrees F) as the device's without a word.
TEST_F(ConfigDlgTest, AnOpeningWhoseReadsFailSaysSoOnce) {
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    bool vanish;  // the port is gone before the opening
  };
  const Case cases[] = {
      {"the port gone", std::nullopt, true},
      {"the damping settings unanswered", Fault {Fault::Kind::NoReply, 0, 0, 1, 0x08}, false},
      {"the damping settings refused", Fault {Fault::Kind::GStat, 0x13, 0, 1, 0x08}, false},
      {"the temperature unit unanswered", Fault {Fault::Kind::NoReply, 0, 0, 1, 0x03}, false},
      {"the readings cut", Fault {Fault::Kind::ShortFrame, 0, 20, 1, 0x04}, false},
      {"the P1 damping state cut", Fault {Fault::Kind::ShortFrame, 0, 14, 1, 0x62, -1, 2}, false},
      {"noise before the P2 damping value", Fault {Fault::Kind::LeadingBytes, 0x55, 9, 1, 0x62, -1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(TwoSensors());
    Server().SetBaud(115200);
    if (c.fault) Server().AddFault(*c.fault);
    if (c.vanish) Server().Vanish();
    ConfigSteps fresh;
    ui.Expect("Device read error         ", platform::IDOK, "Error");
    fresh.OnInitDialog();
    ui.Verify();
  }
  // A device that does not know the damping settings command has answered: no box.
  StartDevice(TwoSensors());
  Server().AddFault({Fault::Kind::GStat, 0x10, 0, 1, 0x08});
  ConfigSteps unsupported;
  unsupported.OnInitDialog();
  ui.Verify();
}

TEST_F(ConfigDlgTest, ZeroAsksFirstAndReportsTheDevicesAnswer) {
  StartDevice();
  steps.OnInitDialog();
  Server().ClearRequests();

  ui.Expect("Equalize and or vent to atmosphere as appropriate", platform::IDNO, "Zero");
  steps.OnBnClickedZero();
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, int>> {{4, 0x91}}));

  struct Case {
    std::optional<Fault> fault;
    std::string box;
  };
  const Case cases[] = {
      {Fault {Fault::Kind::NoReply, 0, 0, 1, 0x06}, kWriteError},
      {Fault {Fault::Kind::GStat, 0x13, 0, 1, 0x06}, kWriteError},
      {Fault {Fault::Kind::IStat, 64, 0, 1, 0x06}, "Recal not allowed         "},
      {Fault {Fault::Kind::IStat, 70, 0, 1, 0x06}, "Recal command out of sequence       "},
  };
  for (const Case& c : cases) {
    Server().AddFault(*c.fault);
    ui.Expect("Equalize and or vent to atmosphere as appropriate", platform::IDYES, "Zero");
    ui.Expect(c.box, platform::IDOK, "Error");
    steps.OnBnClickedZero();
    ui.Verify();
  }

  ui.Expect("Equalize and or vent to atmosphere as appropriate", platform::IDYES, "Zero");
  steps.OnBnClickedZero();
  EXPECT_EQ(steps.Comm.P1ValueText, "       0.000");
  EXPECT_EQ(steps.Comm.P1MinText, steps.Comm.P1ValueText);
}

// A unit change the device did not confirm is said once; the control shows the unit the
// device holds; and the next good change sends its own code beside the device's others,
// never the code of the failed attempt. Before the mend the failed code stayed in the
// dialog and went out with the next change of any unit.
TEST_F(ConfigDlgTest, AFailedUnitChangeIsSaidOnceAndNothingOfItIsSentLater) {
  const char* const pressureUnits[] = {"psi", "bar", "kPa", "inH2O", "mmHg"};
  using Change = std::function<void(ConfigSteps&)>;
  const Change p1Up = [](ConfigSteps& s) { s.OnDeltaposP1Units(1); };
  const Change p2Up = [](ConfigSteps& s) { s.OnDeltaposP2Units(1); };
  const Change fahrenheit = [](ConfigSteps& s) { s.OnBnClickedDegF(); };
  struct Change3 {
    const char* name;
    int channel;  // 0 P1, 1 P2, 2 temperature
    Change change;
    Change next;  // a good change of another unit
    int nextChannel;
    int nextCode;
    std::vector<std::pair<int, int>> nextSent;  // as every good change of that kind sends
  };
  const std::vector<std::pair<int, int>> spinSent {{3, 0xB1}, {4, 0xB2}};
  const std::vector<std::pair<int, int>> temperatureSent {{3, 0xB1}, {4, 0xB2}, {3, 0xB0}};
  const Change3 changes[] = {
      {"P1 spin", 0, p1Up, fahrenheit, 2, 0, temperatureSent},
      {"P2 spin", 1, p2Up, fahrenheit, 2, 0, temperatureSent},
      {"degrees F", 2, fahrenheit, p1Up, 0, 1, spinSent},
  };
  for (const auto& c : changes) {
    for (const auto& [failure, failureName] : kWriteFailures) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << failureName);
      StartDevice(TwoSensors());
      Server().SetBaud(115200);
      ConfigSteps fresh;
      fresh.OnInitDialog();
      ASSERT_TRUE(fresh.Checked(IDC_CFG_DEG_C));

      FailNextWrite(failure, 0x03);
      ui.Expect(kWriteError, platform::IDOK, "Error");
      c.change(fresh);
      ui.Verify();
      if (failure == WriteFailure::PortGone) {
        port = std::make_unique<sim::SimPort>(*device, "COM3");
        ASSERT_TRUE(port->Ok());
        Server().SetBaud(115200);
        EXPECT_EQ(device->UnitCode(c.channel), c.channel == 2 ? 1 : 0);
      }

      // The control shows what the device holds.
      const int held[3] = {device->UnitCode(0), device->UnitCode(1), device->UnitCode(2)};
      EXPECT_EQ(fresh.Comm.P1UnitCode, held[0]);
      EXPECT_EQ(fresh.Comm.P2UnitCode, held[1]);
      EXPECT_EQ(fresh.Comm.TempUnitCode, held[2]);
      if (c.channel < 2) {
        const std::string& name = c.channel == 0 ? fresh.Comm.P1UnitName : fresh.Comm.P2UnitName;
        EXPECT_NE(name.find(pressureUnits[held[c.channel]]), std::string::npos) << name;
      }
      EXPECT_EQ(fresh.Checked(IDC_CFG_DEG_C), held[2] == 1);
      EXPECT_EQ(fresh.Checked(IDC_CFG_DEG_F), held[2] == 0);

      // The next good change sends only itself.
      Server().ClearRequests();
      c.next(fresh);
      const std::vector<sim::Bytes> requests = Server().Requests();
      std::vector<std::pair<int, int>> sent;
      for (const auto& request : requests) sent.emplace_back(request[5], request[6]);
      EXPECT_EQ(sent, c.nextSent);
      uint8_t codes[3] = {static_cast<uint8_t>(held[0]), static_cast<uint8_t>(held[1]),
                          static_cast<uint8_t>(held[2])};
      codes[c.nextChannel] = static_cast<uint8_t>(c.nextCode);
      const Frame write = BuildXmtrRequest(0x03, 0xB1, 0, codes, 3, fresh.Address);
      ASSERT_FALSE(requests.empty());
      EXPECT_EQ(requests[0], sim::Bytes(write.begin(), write.begin() + 21));
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(device->UnitCode(channel), codes[channel]) << "channel " << channel;
      }
    }
  }
}

TEST_F(ConfigDlgTest, UnitSpinWritesTheNewCodeAndShowsTheReadingInIt) {
  StartDevice();
  steps.OnInitDialog();
  steps.OnDeltaposP1Units(1);
  EXPECT_EQ(device->UnitCode(0), 1);
  EXPECT_EQ(steps.Comm.P1UnitName, " bar");
  EXPECT_EQ(steps.Comm.P1ValueText, "       1.000");
}

}  // namespace
