// Find Device against simulated transmitters: the offers, what a selection leaves
// (settings, application state, address block, buttons) and every way a search ends.

#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <memory>

#include "setup/k9300_pc_dlg.h"
#include "sim/k9300_sim.h"
#include "sim/rs485_bus.h"
#include "sim/sim_port.h"
#include "tests/setup/tamsel_fixture.h"
#include "ui_rs232_find_device.h"
#include "ui_rs485_find_device.h"
#include "ui_tamsel_main.h"

namespace tamsel_test {
namespace {

// Builds the offer text for a device with one sensor. The port is the plain name, such as COM12,
// even where the stored setting carries the device prefix.
std::string OnePrompt(const std::string& p1, int address, const std::string& port) {
  return "Found device (" + p1 + ") at address " + std::to_string(address) + ", " + port +
         "\n\nSelect this device?";
}

// With two sensors a line break, not a blank, stands between the sensor texts and the address.
std::string TwoPrompt(const std::string& p1, const std::string& p2, int address, const std::string& port) {
  return "Found device (" + p1 + ") (" + p2 + ")\nat address " + std::to_string(address) + ", " + port +
         "\n\nSelect this device?";
}

const char* const kContinue = "This process may take a few minutes.  Continue?";

// The default network address 40 is the one the offers for a device on its own port name in these
// tests; a test with several transmitters passes others to tell them apart.
sim::K9300Config Transmitter(const std::string& product, const std::string& firmware, uint8_t network = 40) {
  sim::K9300Config config;
  config.productId = product;
  config.firmware = firmware;
  config.network = network;
  return config;
}

class DeviceSearchTest : public TamselTest {
 protected:
  std::unique_ptr<CK9300PCDialog> window;

  void SetUp() override { NewWindow(); }

  // Also called in the middle of a test, to start again with a fresh dialog. The new window is
  // built and assigned before the old one is destroyed.
  void NewWindow() {
    window = std::make_unique<CK9300PCDialog>();
    window->OnInitDialog();
  }

  void AnswerRs485(const char* port, const char* baud, const char* address) {
    // The handler runs later, when the dialog opens, and holds copies of the pointers, so the
    // texts must live until then; string literals do. The cast to a reference throws std::bad_cast
    // if a different dialog opens.
    ui.OnModal([=](QDialog& dialog) {
      auto& rs485 = dynamic_cast<RS485FindDevice&>(dialog);
      rs485.Controls().portCombo->setCurrentText(port);
      rs485.Controls().baudCombo->setCurrentText(baud);
      rs485.Controls().addressEdit->setText(address);
      rs485.OnBnClickedOk();
      return rs485.result();
    });
  }

  // The RS485 search from start on the bus at COM8, answering the Continue question.
  void SearchRs485(const char* start, int continueAnswer = platform::IDYES) {
    // This only prepares the search. The test adds the offers it expects, in order, and then calls
    // OnBnClickedFindDevice itself.
    window->Controls().rs485Radio->click();
    AnswerRs485("COM8", "19200", start);
    ui.Expect(kContinue, continueAnswer);
  }

  bool On(MainButton button) const { return window->Enabled(button); }
};

// Each row is a complete search with its own transmitter. The rows separate the two influences: a
// 930D loses its analog output with firmware 00.90, while ABCD counts as old firmware even at
// 01.00. Without a product ID, 00.90 is offered as an old device and 01.10 is not offered at all.
TEST_F(DeviceSearchTest, WhatASelectedPortDeviceLeavesByProductAndFirmware) {
  struct Case {
    const char* name;
    const char* product;
    const char* firmware;
    int sensors;
    bool blankProductBlock;
    bool offered;
    int oldFirmware;
    bool analogOutput;
    bool modular;
  } cases[] = {
      {"930D, current firmware", "930D", "01.00", 1, false, true, 0, true, false},
      {"930D, firmware text 00.90 and a blank", "930D", "00.90 ", 1, false, true, 1, false, false},
      {"two-sensor 9302", "9302", "01.00", 2, false, true, 0, false, false},
      {"unknown product, firmware 1.0", "ABCD", "01.00", 1, false, true, 1, false, false},
      {"T800 instrument", "T800", "01.00", 1, false, true, 0, false, true},
      {"no product ID, firmware 0.9", "", "00.90", 1, true, true, 1, false, false},
      {"no product ID, firmware 1.1", "", "01.10", 1, true, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings must not carry over between rows: the T800 row stores QVIAddress 65, and the row
    // after it expects that key to be missing.
    platform::SetProfileFactory({});
    NewWindow();
    sim::K9300Config config = Transmitter(c.product, c.firmware);
    config.sensors = c.sensors;
    // Set for one-sensor rows too, where the P2 text must still stay empty. With two sensors the
    // limit of 30 becomes the number in AI30.
    config.p2UpperLimit = 30.0f;
    sim::K9300Sim transmitter(config);
    // An empty identifier: the product block holds nothing but zeros.
    if (c.blankProductBlock) transmitter.SetEeprom(40, 8, 0x62, sim::Bytes(119, 0));
    sim::SimPort port(transmitter, "COM3");
    ASSERT_TRUE(port.Ok());

    // The answers are queued before the search starts, because OnBnClickedFindDevice shows its
    // boxes and takes their answers before it returns.
    if (!c.offered) ui.Expect("No device found    ");
    else if (c.sensors == 2) ui.Expect(TwoPrompt("P1:  GI100", "P2:  AI30", 40, "COM3"), platform::IDYES);
    else ui.Expect(OnePrompt("P1:  GI100", 40, "COM3"), platform::IDYES);
    window->OnBnClickedFindDevice();
    ui.Verify();

    // The checks further down describe a selected device, so a row without an offer ends here.
    if (!c.offered) {
      EXPECT_FALSE(On(MainButton::DeviceInfo));
      EXPECT_FALSE(On(MainButton::UpdateFirmware));
      continue;
    }
    EXPECT_EQ(app.OldFirmware, c.oldFirmware);
    EXPECT_EQ(app.ModularInstrument, c.modular ? 1 : 0);
    EXPECT_EQ(app.TwoSensorDevice, c.sensors == 2 ? 1 : 0);
    EXPECT_EQ(app.NetworkAddress, 40);
    EXPECT_EQ(On(MainButton::AnalogOutput), c.analogOutput);
    EXPECT_EQ(On(MainButton::FieldRecalibration), !c.modular);
    EXPECT_EQ(On(MainButton::SetNewAddress), !c.modular);
    EXPECT_FALSE(window->SetNewAddressShown);
    for (MainButton b : {MainButton::MeasurementConfiguration, MainButton::DeviceInfo,
                         MainButton::UpdateFirmware, MainButton::DataLogUtility}) {
      EXPECT_TRUE(On(b)) << static_cast<int>(b);
    }
    EXPECT_EQ(Setting("Port"), "COM3");
    EXPECT_EQ(Setting("CommBoardAddress"), "40");
    EXPECT_EQ(Setting("CommModule"), "40");
    EXPECT_EQ(Setting("QPIAddress"), "64");
    // Only the modular T800 gets a second module address, 65, next to the 64 that is stored for
    // both kinds.
    EXPECT_EQ(Setting("QVIAddress"), c.modular ? "65" : "<missing>");
    EXPECT_EQ(Setting("SourceNetwork"), "1");
    // The fourth value is the address of the device. The first is 1 for a device on its own port
    // and 0x80 in the RS485 test further down; the other four are the same in both.
    const stAddress selected {1, 0xF0, 0x80, 40, 0xF0, 64};
    EXPECT_EQ(std::memcmp(&window->Address, &selected, sizeof selected), 0);
    EXPECT_EQ(window->AddressValue, 40);
    EXPECT_EQ(window->Controls().addrEdit->text(), "40");
    EXPECT_EQ(window->Controls().p1Text->text(), "P1:  GI100");
    EXPECT_EQ(window->Controls().p2Text->text(), c.sensors == 2 ? "P2:  AI30" : "");
  }
}

TEST_F(DeviceSearchTest, SecondSensorWithoutUpperLimitIsOfferedByItsTypeAlone) {
  sim::K9300Config config = Transmitter("9302", "01.00");
  config.sensors = 2;
  // A limit of 0 drops the number from the offer: AI here, against AI30 for a limit of 30.
  config.p2UpperLimit = 0.0f;
  sim::K9300Sim transmitter(config);
  sim::SimPort port(transmitter, "COM12");
  ui.Expect(TwoPrompt("P1:  GI100", "P2:  AI", 40, "COM12"), platform::IDYES);
  window->OnBnClickedFindDevice();
  // The setting holds the name with the device prefix, the form GetPortNumber accepts for ports
  // above 9, while the offer shows plain COM12.
  EXPECT_EQ(Setting("Port"), "\\\\.\\COM12");
}

TEST_F(DeviceSearchTest, DecliningAPortGoesOnWithTheNextAndDecliningAllFindsNothing) {
  // Different addresses, 21 and 22, show which device the settings came from. The transmitters are
  // declared before their ports, so they are destroyed after them.
  sim::K9300Sim first(Transmitter("930D", "01.00", 21));
  sim::K9300Sim second(Transmitter("9300", "01.00", 22));
  sim::SimPort com3(first, "COM3"), com5(second, "COM5");

  ui.Expect(OnePrompt("P1:  GI100", 21, "COM3"), platform::IDNO);
  ui.Expect(OnePrompt("P1:  GI100", 22, "COM5"), platform::IDYES);
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_EQ(Setting("Port"), "COM5");
  EXPECT_EQ(Setting("CommBoardAddress"), "22");
  EXPECT_EQ(window->AddressValue, 22);
  EXPECT_FALSE(On(MainButton::AnalogOutput)) << "9300 has no analog output";

  // Declining both: the search (and its one repeat) ends without a device.
  ui.Expect(OnePrompt("P1:  GI100", 21, "COM3"), platform::IDNO);
  // Each offer is queued once, so two refusals and the closing box are the whole exchange
  // expected.
  ui.Expect(OnePrompt("P1:  GI100", 22, "COM5"), platform::IDNO);
  ui.Expect("No device found    ");
  window->OnBnClickedFindDevice();
  ui.Verify();
  for (MainButton b : {MainButton::FieldRecalibration, MainButton::MeasurementConfiguration,
                       MainButton::DeviceInfo, MainButton::UpdateFirmware}) {
    EXPECT_FALSE(On(b)) << static_cast<int>(b);
  }
  EXPECT_TRUE(On(MainButton::DataLogUtility));
  EXPECT_EQ(window->Controls().p1Text->text(), "");
  // The stored port is again the one held in PortComboText, not one of the ports whose device was
  // declined.
  EXPECT_EQ(Setting("Port"), window->PortComboText);
}

TEST_F(DeviceSearchTest, ADeviceDeclinedOnTheLastPortEndsTheWalk) {
  sim::K9300Sim transmitter(Transmitter("930D", "01.00"));
  // COM100 is the highest port GetPortNumber accepts, so after the refusal there is no next port
  // to try. The walk has to stop here and report, not run on to COM101.
  sim::SimPort port(transmitter, "COM100");
  ui.Expect(OnePrompt("P1:  GI100", 40, "COM100"), platform::IDNO);
  ui.Expect("No device found    ");
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_FALSE(On(MainButton::DeviceInfo));
}

TEST_F(DeviceSearchTest, NothingOnAnyPortIsSearchedTwiceThenReported) {
  // Allows one repeat. The search uses it up, leaving 0, and the box is expected once for both
  // passes together.
  window->SearchRetry = 1;
  ui.Expect("No device found    ");
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_EQ(window->SearchRetry, 0);
  EXPECT_EQ(Setting("Port"), "COM1");
  EXPECT_EQ(app.PortText, "COM1");
  // Without a link button in between there is no second repeat.
  ui.Expect("No device found    ");
  window->OnBnClickedFindDevice();
}

TEST_F(DeviceSearchTest, CloseDuringTheSearchWaitsUntilItHasReturned) {
  window->show();
  // The callback runs while the box is up, so the handler of the search is still on the call
  // stack. A close at that moment must be kept until the handler returns; only then may the window
  // disappear, with the result Rejected.
  ui.WhileBoxShows([&](const std::string&) {
    window->close();  // the close box, while the search is still running
    EXPECT_TRUE(window->isVisible());
  });
  ui.Expect("No device found    ");
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Rejected);
}

TEST_F(DeviceSearchTest, AReadErrorTurnsTheFeaturesOff) {
  sim::K9300Sim transmitter(Transmitter("930D", "01.00"));
  sim::SimPort port(transmitter, "COM3");
  ui.Expect(OnePrompt("P1:  GI100", 40, "COM3"), platform::IDYES);
  window->OnBnClickedFindDevice();
  // Shows that the buttons were on before the fault, so that finding them off later proves the
  // failed read turned them off.
  ASSERT_TRUE(On(MainButton::AnalogOutput));

  // The product information read now fails.
  port.Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, -1, 0x62});
  // No offer is queued: on this port the read error takes its place and ends the search.
  ui.Expect("Device read error         ", platform::IDOK, "Error");
  window->OnBnClickedFindDevice();
  ui.Verify();
  // The mask keeps just the icon bits, so the button flags of the box do not affect the
  // comparison.
  EXPECT_EQ(ui.LastFlags() & platform::MB_ICONMASK, unsigned(platform::MB_ICONERROR));
  for (int i = 0; i < kMainButtonCount; ++i) {
    // The expected value is itself a comparison: true for the data log utility and false for the
    // other buttons.
    EXPECT_EQ(window->Enabled(static_cast<MainButton>(i)), static_cast<MainButton>(i) == MainButton::DataLogUtility)
        << i;
  }
}

TEST_F(DeviceSearchTest, ASearchThatFindsNothingTurnsTheFeaturesOffAnalogOutputIncluded) {
  // Held by pointers so that the test can remove the device between two searches.
  auto transmitter = std::make_unique<sim::K9300Sim>(Transmitter("930D", "01.00"));
  auto port = std::make_unique<sim::SimPort>(*transmitter, "COM3");
  ui.Expect(OnePrompt("P1:  GI100", 40, "COM3"), platform::IDYES);
  window->OnBnClickedFindDevice();
  ASSERT_TRUE(On(MainButton::AnalogOutput));

  // The transmitter is gone.
  port.reset();
  transmitter.reset();
  ui.Expect("No device found    ");
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_FALSE(window->SetNewAddressShown) << "USB has no address to set";
  for (int i = 1; i < kMainButtonCount; ++i) {
    EXPECT_EQ(window->Enabled(static_cast<MainButton>(i)), static_cast<MainButton>(i) == MainButton::DataLogUtility)
        << i;
  }
}

TEST_F(DeviceSearchTest, Rs232AsksForTheBaudRateAndCancelEndsTheSearchSilently) {
  sim::K9300Sim transmitter(Transmitter("930D", "01.00"));
  sim::SimPort port(transmitter, "COM4");
  window->Controls().rs232Radio->click();

  // Rejecting the dialog stands for Cancel. The handler returns the result code that the caller of
  // the dialog sees.
  ui.OnModal([](QDialog& dialog) {
    dialog.reject();
    return int(QDialog::Rejected);
  });
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_EQ(app.Rs232Cancelled, 0) << "the search clears the flag it has seen";
  // Not one request went out, so the cancel takes effect before any port is probed.
  EXPECT_EQ(port.Server().RequestCount(), 0u);

  ui.OnModal([](QDialog& dialog) {
    auto& rs232 = dynamic_cast<RS232FindDevice&>(dialog);
    // The rate is chosen as text and must arrive in BaudValue as the number 38400.
    rs232.Controls().baudCombo->setCurrentText("38400");
    rs232.OnBnClickedOk();
    return rs232.result();
  });
  ui.Expect(OnePrompt("P1:  GI100", 40, "COM4"), platform::IDYES);
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_EQ(app.BaudValue, 38400u);
  EXPECT_TRUE(On(MainButton::DeviceInfo));
}

// ---- What the window shows while a search runs ----------------------------------------------

// The steps without widgets: each repaint takes a picture of what the window would
// show, and the busy time is counted.
class WatchedSteps : public K9300MainSteps {
 public:
  // Holds copies, so a picture keeps what was shown at that repaint even when the steps change
  // their texts afterwards.
  struct Picture {
    bool setNewAddressShown;
    std::string p1, p2;
    bool busy;
  };
  std::vector<Picture> pictures;
  bool busy = false;
  // Counts the starts, because the busy flag alone would not show that a search had switched it
  // off and on again halfway.
  int busyTimes = 0;
  // What the RS485 connect dialog answers.
  std::string rs485Port = "COM8";
  // One below the first transmitter of the scan test, so the scan begins with an address where
  // nobody answers.
  int rs485Start = 44;

 protected:
  void RepaintNow() override { pictures.push_back({SetNewAddressShown, Comm.P1TypeText, Comm.P2TypeText, busy}); }
  void BeginBusy() override {
    busy = true;
    ++busyTimes;
  }
  void EndBusy() override { busy = false; }
  // Writes the answers straight into the application state instead of opening a dialog. For RS232
  // it leaves that state as it is.
  void RunConnectDialog(bool rs485) override {
    if (!rs485) return;
    XmtrApp().PortText = rs485Port;
    XmtrApp().BaudText = "19200";
    XmtrApp().NetworkAddress = rs485Start;
  }
};

using SearchPictureTest = TamselTest;

TEST_F(SearchPictureTest, ASearchRepaintsAtItsStartAndRunsBusyToItsEnd) {
  sim::K9300Sim transmitter(Transmitter("930D", "01.00"));
  sim::SimPort com3(transmitter, "COM3");
  WatchedSteps steps;
  steps.StartOfRun();
  // What the window showed of the device selected before.
  steps.SetNewAddressShown = true;
  steps.Comm.P1TypeText = "P1:  OLD";
  steps.Comm.P2TypeText = "P2:  OLD";
  steps.pictures.clear();
  com3.Server().ClearRequests();
  std::vector<WatchedSteps::Picture> behindTheOffer;
  ui.WhileBoxShows([&](const std::string&) {
    // A failed ASSERT leaves only this lambda. The list then stays empty, and the size check after
    // the search stops the test.
    ASSERT_FALSE(steps.pictures.empty());
    behindTheOffer.push_back(steps.pictures.back());
    EXPECT_TRUE(steps.busy);
  });
  ui.Expect(OnePrompt("P1:  GI100", 40, "COM3"), platform::IDYES);
  steps.OnBnClickedFindDevice();
  ui.Verify();
  // Removes the callback, which refers to local variables of this test.
  ui.WhileBoxShows({});

  ASSERT_EQ(behindTheOffer.size(), 1u);
  EXPECT_FALSE(behindTheOffer[0].setNewAddressShown);
  EXPECT_EQ(behindTheOffer[0].p1, "") << "the earlier device's texts are gone before the next offer";
  EXPECT_EQ(behindTheOffer[0].p2, "");
  EXPECT_FALSE(steps.pictures.front().setNewAddressShown) << "repainted at the start";
  // Even the first repaint must be busy, so BeginBusy has to come before it, and EndBusy after the
  // last one.
  for (const auto& picture : steps.pictures) EXPECT_TRUE(picture.busy);
  EXPECT_FALSE(steps.busy);
  EXPECT_EQ(steps.busyTimes, 1);
}

TEST_F(SearchPictureTest, AnRs485ScanRepaintsBeforeEachAddressItProbes) {
  sim::K9300Sim at45(Transmitter("930D", "01.00", 45));
  sim::K9300Sim at50(Transmitter("9302", "01.00", 50));
  sim::Rs485Bus bus;
  bus.Add(at45);
  bus.Add(at50);
  sim::SimPort com8(bus, "COM8");
  WatchedSteps steps;
  steps.StartOfRun();
  steps.OnBnClickedRs485();
  // One count for each box: the Continue question, the offer of 45 and the offer of 50. The
  // differences between them are the repaints made from one box to the next.
  std::vector<size_t> picturesAtBox;
  ui.WhileBoxShows([&](const std::string&) {
    picturesAtBox.push_back(steps.pictures.size());
    EXPECT_TRUE(steps.busy);
  });
  ui.Expect(kContinue, platform::IDYES);
  ui.Expect(OnePrompt("P1:  GI100", 45, "COM8"), platform::IDNO);
  ui.Expect(OnePrompt("P1:  GI100", 50, "COM8"), platform::IDYES);
  steps.OnBnClickedFindDevice();
  ui.Verify();
  ui.WhileBoxShows({});

  ASSERT_EQ(picturesAtBox.size(), 3u);
  // A lower bound, since repaints other than those for the two addresses may fall into this
  // stretch.
  EXPECT_GE(picturesAtBox[1] - picturesAtBox[0], 2u) << "44 and 45 probed";
  // Exact: 46, 47, 48, 49 and 50 make five. After the refusal the scan goes on at 46 and does not
  // probe 45 again.
  EXPECT_EQ(picturesAtBox[2] - picturesAtBox[1], 5u) << "one repaint for each of 46 to 50";
  EXPECT_FALSE(steps.busy);
  EXPECT_EQ(steps.AddressValue, 50);
}

// ---- RS485 ----------------------------------------------------------------------------------

class Rs485SearchTest : public DeviceSearchTest {
 protected:
  sim::K9300Sim at45 {Transmitter("930D", "01.00", 45)};
  // The lambda is called on the spot, because a member initializer needs the finished
  // configuration as a single expression.
  sim::K9300Sim at50 {[] {
    sim::K9300Config config = Transmitter("9302", "01.00", 50);
    config.sensors = 2;
    config.p2UpperLimit = 30.0f;
    return config;
  }()};
  sim::Rs485Bus bus;
  // Declared last and so destroyed first, before the bus and the transmitters it leads to.
  std::unique_ptr<sim::SimPort> com8;

  void SetUp() override {
    // The base builds the window first. If the port then fails to open, the fatal ASSERT in SetUp
    // keeps the test body from running.
    DeviceSearchTest::SetUp();
    bus.Add(at45);
    bus.Add(at50);
    com8 = std::make_unique<sim::SimPort>(bus, "COM8");
    ASSERT_TRUE(com8->Ok());
  }
};

TEST_F(Rs485SearchTest, EachAddressOnTheBusIsOfferedInTurnAndTheChosenOneSelected) {
  // Address 44 has no device, so the scan must get past a silent address before it reaches 45.
  SearchRs485("44");
  ui.Expect(OnePrompt("P1:  GI100", 45, "COM8"), platform::IDNO);
  ui.Expect(TwoPrompt("P1:  GI100", "P2:  AI30", 50, "COM8"), platform::IDYES);
  window->OnBnClickedFindDevice();
  ui.Verify();

  EXPECT_EQ(window->AddressValue, 50);
  EXPECT_EQ(window->Controls().addrEdit->text(), "50");
  // Unlike a device on its own port, one on the bus can be given a new address, so the field is
  // open for typing and the button is offered.
  EXPECT_FALSE(window->Controls().addrEdit->isReadOnly());
  // The test never shows the window, so isVisible() would be false whatever the state of the
  // button. isVisibleTo asks whether it would appear if the window did.
  EXPECT_TRUE(window->Controls().setNewAddressButton->isVisibleTo(window.get()));
  EXPECT_TRUE(window->Controls().setNewAddressButton->isEnabled());
  EXPECT_EQ(app.NetworkAddress, 50) << "the selected device's address, not the start address";
  EXPECT_EQ(app.TwoSensorDevice, 1);
  EXPECT_EQ(app.OldFirmware, 0);
  EXPECT_FALSE(On(MainButton::AnalogOutput));
  EXPECT_TRUE(On(MainButton::FieldRecalibration));
  EXPECT_EQ(Setting("Port"), "COM8");
  EXPECT_EQ(Setting("CommBoardAddress"), "50");
  EXPECT_EQ(Setting("CommModule"), "40");
  EXPECT_EQ(Setting("QPIAddress"), "64");
  EXPECT_EQ(Setting("SourceNetwork"), "<missing>");
  const stAddress selected {0x80, 0xF0, 0x80, 50, 0xF0, 64};
  EXPECT_EQ(std::memcmp(&window->Address, &selected, sizeof selected), 0);
  // Covers the whole search, including the requests made after the selection.
  for (const auto& request : com8->Server().Requests()) {
    EXPECT_GE(sim::RequestDestinationNetwork(request), 44) << "nothing below the start address";
  }
}

TEST_F(Rs485SearchTest, NoAtTheQuestionSendsNothingAndLeavesOnlyTheDataLogUtility) {
  // Switches everything on beforehand, so the buttons found off afterwards were turned off by the
  // refused search.
  window->ButtonEnabled.fill(true);
  SearchRs485("45", platform::IDNO);
  window->OnBnClickedFindDevice();
  ui.Verify();
  EXPECT_EQ(com8->Server().RequestCount(), 0u);
  for (int i = 0; i < kMainButtonCount; ++i) {
    EXPECT_EQ(window->Enabled(static_cast<MainButton>(i)), static_cast<MainButton>(i) == MainButton::DataLogUtility)
        << i;
  }
}

TEST_F(Rs485SearchTest, ADeviceDeclinedAtTheLastAddressEndsTheScan) {
  sim::K9300Config config = Transmitter("930D", "01.00", 255);
  sim::K9300Sim at255(config);
  sim::SimPort com9(at255, "COM9");
  // Done by hand because SearchRs485 is fixed to COM8, and this transmitter has a port of its own.
  window->Controls().rs485Radio->click();
  AnswerRs485("COM9", "19200", "255");
  ui.Expect(kContinue, platform::IDYES);
  ui.Expect(OnePrompt("P1:  GI100", 255, "COM9"), platform::IDNO);
  ui.Expect("No device found    ");
  window->OnBnClickedFindDevice();
  ui.Verify();
  // 255 is the largest value of a uint8_t, so counting on would give 0 and start the scan over
  // from the bottom.
  EXPECT_EQ(window->Comm.NextScanAddress, 255) << "no wrap to 0";
  EXPECT_FALSE(On(MainButton::DeviceInfo));
}

TEST_F(Rs485SearchTest, NothingOfAnEarlierT800MarksTheNextDeviceModular) {
  // Leaves ModularInstrument at 1 on purpose. The search that follows has no product ID to
  // overwrite it with, so the flag must be cleared by the search itself.
  sim::K9300Sim t800(Transmitter("T800", "01.00"));
  sim::SimPort com3(t800, "COM3");
  ui.Expect(OnePrompt("P1:  GI100", 40, "COM3"), platform::IDYES);
  window->OnBnClickedFindDevice();
  ui.Verify();
  ASSERT_EQ(app.ModularInstrument, 1);

  // The transmitter at 45 cannot give its product information.
  com8->Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, -1, 0x62});
  SearchRs485("45");
  ui.Expect(OnePrompt("P1:  GI100", 45, "COM8"), platform::IDYES);
  window->OnBnClickedFindDevice();
  ui.Verify();
  // On the bus the failed product read does not end the search, as it does on COM3 in
  // AReadErrorTurnsTheFeaturesOff. The device is still offered, with an empty product text, and
  // counts as not modular.
  EXPECT_EQ(app.ModularInstrument, 0);
  EXPECT_EQ(window->Comm.ProdIdText, "");
  EXPECT_TRUE(On(MainButton::FieldRecalibration));
  EXPECT_TRUE(On(MainButton::SetNewAddress));
}

// ---- Set New Address --------------------------------------------------------------------------

TEST_F(Rs485SearchTest, SetNewAddressSendsOnlyAnAcceptedAddressAndFollowsTheDevice) {
  SearchRs485("45");
  ui.Expect(OnePrompt("P1:  GI100", 45, "COM8"), platform::IDYES);
  window->OnBnClickedFindDevice();
  ui.Verify();
  const char* const kSure = "Are you sure you want to change the network address?";
  QLineEdit* addr = window->Controls().addrEdit;

  struct Case {
    const char* typed;
    // Two checks with different limits: 300 fails the first, for 0 to 255, while 255 passes that
    // one and is refused by the second, for 1 to 254.
    const char* refusal;
  } refused[] = {{"300", "Please enter an integer between 0 and 255."},
                 {"255", "Valid Network Address range is 1 - 254"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    // Forgets the traffic so far, so the count below belongs to this attempt alone.
    com8->Server().ClearRequests();
    addr->setText(c.typed);
    // The question comes before the check of the number, so it is answered with Yes even for an
    // address that is then refused.
    ui.Expect(kSure, platform::IDYES);
    ui.Expect(c.refusal);
    window->OnBnClickedSetNewAddress();
    ui.Verify();
    EXPECT_EQ(com8->Server().RequestCount(), 0u) << "nothing is sent";
    EXPECT_EQ(at45.Network(), 45);
    EXPECT_EQ(Setting("CommBoardAddress"), "45");
  }

  // The device moves from 45 to 60 and then to 61. The second step works only if the window now
  // sends to 60, which is why Address.DstNet and the stored setting must follow each change.
  for (int next : {60, 61}) {
    addr->setText(QString::number(next));
    ui.Expect(kSure, platform::IDYES);
    ui.Expect("Device set to new network address " + std::to_string(next));
    window->OnBnClickedSetNewAddress();
    ui.Verify();
    EXPECT_EQ(at45.Network(), next) << "the second change reaches the device at its new address";
    EXPECT_EQ(Setting("CommBoardAddress"), std::to_string(next));
    EXPECT_EQ(window->Address.DstNet, next);
  }

  com8->Server().AddFault({sim::Fault::Kind::GStat, 0x10, 0, 1, 0x62});
  addr->setText("62");
  ui.Expect(kSure, platform::IDYES);
  ui.Expect("Device write error         ", platform::IDOK, "Error");
  window->OnBnClickedSetNewAddress();
  ui.Verify();
  // After the failed write both sides stay at 61, so the stored address still matches the device
  // and 62 appears nowhere.
  EXPECT_EQ(at45.Network(), 61);
  EXPECT_EQ(Setting("CommBoardAddress"), "61");

  // No at the question: nothing happens.
  com8->Server().ClearRequests();
  // The field was last set to 62, an address within the valid range, so it is the No that has to
  // hold the request back, not the range check.
  ui.Expect(kSure, platform::IDNO);
  window->OnBnClickedSetNewAddress();
  EXPECT_EQ(com8->Server().RequestCount(), 0u);
}

}  // namespace
}  // namespace tamsel_test
