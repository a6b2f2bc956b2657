// The advanced form's automatic update against the simulated stack, with a
// firmware set made by srec_cat, scripted boxes and the fast clock. Its log holds
// the run's first line and every status it showed, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/clock.h"
#include "modulelink/frame.h"
#include "platform/folders.h"
#include "programmer/advanced_form_steps.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/programmer/firmware_set.h"
#include "tests/programmer/line_faults.h"
#include "tests/support/damaged_image.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using sim::Bytes;

constexpr uint8_t kRamWrite = 0x22;
constexpr uint8_t kAddressing = 0x21;
constexpr uint8_t kReset = 0x00;
constexpr uint8_t kUpdateFlash = 0x24;
constexpr uint8_t kEraseFlash = 0x25;
constexpr uint8_t kInitBsl = 0x20;

const char kStart[] = "OnBnClickedAutoUpdate()";
const char kReading[] = "Reading Update Profile...";
const char kComCard[] = "Interrogating Com card...";
const char kCommFirmware[] = "Updating communication module firmware";
const char kTemporary[] = "Assigning temporary addresses";
const char kInventory[] = "Getting stack inventory";
const char kCompleted[] = "Update completed";
const char kCurrent[] = "Device firmware current, no update necessary";
const char kFailed[] = "Automatic update failed";

const char kCommCurrent[] = "1,1,0,1.02,0,0,9999999999,GQRX_F011_0102.s28,\r\n";
const char kCommOlder[] = "1,1,0,1.03,0,0,9999999999,GQRX_F011_0103.s28,\r\n";
const char kModulesCurrent[] =
    "0,0,0,1.02,0,0,9999999999,GQRX_F000_0102.s28,\r\n"
    "0,1,0,1.02,0,0,9999999999,GQRX_F001_0102.s28,\r\n";

// The form, with a look at each status it shows.
class WatchedForm : public AdvancedFormSteps {
 public:
  std::function<void(const std::string&)> onStatus;

 protected:
  void ShowMembers() override {
    if (onStatus) onStatus(StatusText);
  }
};

class AdvancedAutoUpdateTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  platform::FastClock clock;
  std::unique_ptr<sim::StackSim> stack;
  std::unique_ptr<sim::SimPort> port;
  std::unique_ptr<WatchedForm> form;
  fs::path s28;

  void SetUp() override {
    clock.ShortenSerialTimeouts(5);
    platform::SetClock(&clock);
    platform::OverrideProgramFolder(env.Root() + "/program");
    s28 = fs::path(env.Root()) / "program" / "S28";
    ASSERT_TRUE(testing_support::MakeFirmwareSet(s28)) << "firmware-set failed";
  }
  void TearDown() override {
    form.reset();
    platform::OverrideProgramFolder("");
    platform::SetClock(nullptr);
  }

  // A new stack on COM5 and, unless keepForm, a new form.
  void Serve(std::vector<sim::SimModule> modules, bool keepForm = false) {
    port.reset();
    stack = std::make_unique<sim::StackSim>(std::move(modules));
    port = std::make_unique<sim::SimPort>(*stack, "COM5");
    ASSERT_TRUE(port->Ok());
    fs::remove(env.Root() + "/log.txt");
    if (keepForm) return;
    form = std::make_unique<WatchedForm>();
    form->PortChoice = "COM5";
    form->BaudChoice = "115200";
    form->Link.LongTimeout = 150;
    form->LogFilePath = env.Root() + "/log.txt";
    form->RamFlashPath = (s28 / "GQRX_R0FF_0102.s28").string();
    form->SrcNet = form->SrcBridge = form->SrcMod = 128;
    form->DstBridge = 128;
  }
  // The update list the stack's product revisions select.
  void List(const std::string& lines) {
    std::ofstream(s28 / "930A_0100_0102.csv", std::ios::binary) << "Version 1\r\n" << lines;
  }

  // The messages of the log, without their time stamps.
  std::vector<std::string> LogMessages() {
    std::ifstream in(form->LogFilePath, std::ios::binary);
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      messages.push_back(line.size() > 15 ? line.substr(15) : "");
    }
    return messages;
  }
  size_t Count(uint8_t cmd1) {
    size_t n = 0;
    for (const Bytes& r : port->Server().Requests()) n += r.size() > kCmd1 && r[kCmd1] == cmd1;
    return n;
  }
  std::string Firmware(uint8_t module) {
    for (const auto& m : stack->Modules()) {
      if (m.address == module) return m.firmware;
    }
    return {};
  }
  void ExpectStackAtFixedAddresses() {
    for (const auto& m : stack->Modules()) {
      SCOPED_TRACE("module " + std::to_string(m.address));
      EXPECT_EQ(stack->Active(m.address), 'F');
      EXPECT_EQ(stack->CurrentAddress(m.address), m.address);
    }
  }
};

TEST_F(AdvancedAutoUpdateTest, AnOlderModuleTakesTheListsFirmwareAndTheStackEndsAtItsFixedAddresses) {
  Serve(sim::StackSim::UpdateStack(2));  // the firmware set's list: module 64 is older
  form->RunCommand(AdvancedCommand::AutoUpdate);
  EXPECT_EQ(LogMessages(), (std::vector<std::string> {kStart, kReading, kComCard, kTemporary, kInventory,
                                                      "Updating firmware: Meas/Sim - QPI", kInventory,
                                                      kCompleted}));
  EXPECT_EQ(form->StatusText, kCompleted);
  EXPECT_EQ(Firmware(64), "01.03");
  EXPECT_EQ(Firmware(65), "01.02");
  ExpectStackAtFixedAddresses();
  EXPECT_EQ(form->LargeBlocksOption, 1);
  EXPECT_EQ(form->AllModules, 1);
  EXPECT_EQ(form->CommOnlyOption, 0);
  EXPECT_EQ(form->FileListBox.Lines, (std::vector<std::string> {(s28 / "GQRX_F000_0103.s28").string()}));
}

TEST_F(AdvancedAutoUpdateTest, StackRunningTheListsFirmwareTakesNoLoaderAndIsReturnedToItsFixedAddresses) {
  Serve(sim::StackSim::UpdateStack(2));
  List(std::string(kCommCurrent) + kModulesCurrent);
  form->RunCommand(AdvancedCommand::AutoUpdate);
  EXPECT_EQ(LogMessages(), (std::vector<std::string> {kStart, kReading, kComCard, kTemporary, kInventory,
                                                      kInventory, kCurrent}));
  EXPECT_EQ(Count(kRamWrite), 0u);
  EXPECT_GT(Count(kReset), 0u);
  ExpectStackAtFixedAddresses();
}

TEST_F(AdvancedAutoUpdateTest, OnlyTheCommunicationModulesEntry) {
  // Older firmware and no second file: the run ends after the communication module.
  Serve(sim::StackSim::UpdateStack(2));
  List(kCommOlder);
  form->RunCommand(AdvancedCommand::AutoUpdate);
  EXPECT_EQ(LogMessages(), (std::vector<std::string> {kStart, kReading, kComCard, kCommFirmware, kCurrent}));
  EXPECT_EQ(Firmware(40), "01.03");
  EXPECT_EQ(Count(kAddressing), 0u);  // no temporary addresses
  ExpectStackAtFixedAddresses();

  // Current firmware: no line behind the communication module matches the list,
  // none is selected, and still every module is sent back to its fixed address
  // and out of its loader.
  Serve(sim::StackSim::UpdateStack(2));
  List(kCommCurrent);
  form->RunCommand(AdvancedCommand::AutoUpdate);
  EXPECT_EQ(LogMessages(), (std::vector<std::string> {kStart, kReading, kComCard, kTemporary, kInventory,
                                                      kInventory, kCurrent}));
  ExpectStackAtFixedAddresses();
}

TEST_F(AdvancedAutoUpdateTest, AModuleWhoseEntryNamesNoFirmwareIsNotReportedAsUpdated) {
  Serve(sim::StackSim::UpdateStack(2));
  List(std::string("0,0,0,1.03,0,0,9999999999,,\r\n") + kCommCurrent +
       "0,1,0,1.02,0,0,9999999999,GQRX_F001_0102.s28,\r\n");
  form->RunCommand(AdvancedCommand::AutoUpdate);
  EXPECT_EQ(form->StatusText, kCurrent);
  EXPECT_EQ(Count(kRamWrite), 0u);
  EXPECT_EQ(Firmware(64), "01.02");
  ExpectStackAtFixedAddresses();
}

TEST_F(AdvancedAutoUpdateTest, Failures) {
  // A stack with the communication module alone fails at its inventory; the
  // closing commands are not sent.
  Serve(sim::StackSim::UpdateStack(0));
  List(std::string(kCommCurrent) + kModulesCurrent);
  form->RunCommand(AdvancedCommand::AutoUpdate);
  EXPECT_EQ(LogMessages(), (std::vector<std::string> {kStart, kReading, kComCard, kTemporary, kInventory, kFailed}));
  EXPECT_EQ(Count(kReset), 0u);

  // Without extended addressing the communication module's Init BSL refuses at once.
  Serve(sim::StackSim::UpdateStack(2));
  List(std::string(kCommOlder) + kModulesCurrent);
  form->ExtendedAddressing = 0;
  {
    testing_support::ScriptedUi ui;
    ui.Expect("Select Extended Addressing");
    form->RunCommand(AdvancedCommand::AutoUpdate);
  }
  EXPECT_EQ(form->StatusText, kFailed);
  EXPECT_EQ(Firmware(40), "01.02");

  // A list that does not open.
  Serve(sim::StackSim::UpdateStack(2));
  fs::remove(s28 / "930A_0100_0102.csv");
  {
    testing_support::ScriptedUi ui;
    ui.ExpectPrefix("");
    form->RunCommand(AdvancedCommand::AutoUpdate);
  }
  EXPECT_EQ(LogMessages(), (std::vector<std::string> {kStart, kReading, kFailed}));
  EXPECT_TRUE(form->Catalog.empty());
}

TEST_F(AdvancedAutoUpdateTest, ADamagedImageIsRefusedBeforeTheFlashIsOpened) {
  Serve(sim::StackSim::UpdateStack(2));
  const std::string image = (s28 / "GQRX_F000_0103.s28").string();
  testing_support::DamageRecords(image, 5, 40);
  {
    testing_support::ScriptedUi ui;
    ui.Expect("Checksum failed @ line 5\n" + image);
    form->RunCommand(AdvancedCommand::AutoUpdate);
  }
  EXPECT_EQ(form->StatusText, kFailed);
  EXPECT_EQ(Count(kUpdateFlash), 0u);
  EXPECT_EQ(Count(kEraseFlash), 0u);
  const std::vector<std::string> log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "OnBnClickedUpdateFlash() - Checksum failed @ line 5"), log.end());
  // Left in its loader by the failed run, the module still holds its old firmware.
  stack->PowerCycle();
  EXPECT_EQ(stack->Active(64), 'F');
  EXPECT_EQ(Firmware(64), "01.02");
}

TEST_F(AdvancedAutoUpdateTest, APortThatGoesAwayIsReportedOncePerRun) {
  Serve(sim::StackSim::UpdateStack(2));
  // The port goes away at the first Init BSL to all: the rest of the temporary
  // addresses and the inventory find it gone.
  port->Server().AddFault({sim::Fault::Kind::HangUp, 0, 0, 1, kInitBsl});
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Unable to open COM5\n").Expect("No modules found");
  form->RunCommand(AdvancedCommand::AutoUpdate);
  ui.Verify();
  EXPECT_EQ(LogMessages(), (std::vector<std::string> {kStart, kReading, kComCard, kTemporary, kInventory, kFailed}));

  // The next run tells it again, once; the steps' own boxes stay as they are.
  ui.ExpectPrefix("Unable to open COM5\n").Expect("No Devices Found").Expect("No Devices Found");
  ui.Expect("No modules found");
  form->RunCommand(AdvancedCommand::AutoUpdate);
  ui.Verify();
  EXPECT_EQ(form->StatusText, kFailed);
}

TEST_F(AdvancedAutoUpdateTest, EachRunReadsTheListAfresh) {
  Serve(sim::StackSim::UpdateStack(2));
  List(kCommOlder);
  form->RunCommand(AdvancedCommand::AutoUpdate);
  ASSERT_EQ(form->StatusText, kCurrent);
  // A second run on the same form still sees a list of one entry.
  Serve(sim::StackSim::UpdateStack(2), true);
  form->RunCommand(AdvancedCommand::AutoUpdate);
  EXPECT_EQ(form->Catalog.size(), 1u);
  EXPECT_EQ(form->StatusText, kCurrent);
}

// One disturbed reply at 115200: either every module ends up with its own
// firmware and the run says so, or the run fails; never a module with another
// kind's firmware.
class AdvancedAutoUpdateLineFault : public AdvancedAutoUpdateTest,
                                    public ::testing::WithParamInterface<line_faults::LineFault> {};

TEST_P(AdvancedAutoUpdateLineFault, EveryModuleTakesItsOwnFirmwareOrTheRunFails) {
  const line_faults::LineFault& c = GetParam();
  Serve(sim::StackSim::UpdateStack(2));
  port->Server().SetBaud(115200);
  line_faults::FaultArmer armer(port->Server(), c.faults);
  form->onStatus = [&armer](const std::string& status) { armer.Status(status); };
  testing_support::ScriptedUi ui;
  if (!c.box.empty()) ui.Expect(c.box);
  form->RunCommand(AdvancedCommand::AutoUpdate);
  ui.Verify();
  EXPECT_EQ(port->Server().FaultsLeft(), 0u) << "every reply was disturbed as the case says";

  line_faults::ExpectOnlyOwnImages(*stack);
  if (c.box.empty()) {
    EXPECT_EQ(form->StatusText, kCompleted);
    EXPECT_EQ(Firmware(64), "01.03");
    EXPECT_EQ(Firmware(65), "01.02");
    EXPECT_EQ(Firmware(40), "01.02");
    ExpectStackAtFixedAddresses();
  } else {
    // The form's own ending: the status, no recovery.
    EXPECT_EQ(form->StatusText, kFailed);
    EXPECT_EQ(Firmware(64), "01.02") << "nothing was flashed";
    EXPECT_EQ(Count(kRamWrite), 0u) << "no module took the RAM loader";
    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.end()[-2], c.box);
    EXPECT_EQ(log.back(), kFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(Line, AdvancedAutoUpdateLineFault,
                         ::testing::ValuesIn(line_faults::LineFaults(kTemporary, kInventory)),
                         [](const auto& info) { return line_faults::TestName(info.param.name); });

}  // namespace
