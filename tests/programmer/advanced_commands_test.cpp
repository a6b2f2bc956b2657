// The advanced form's manual commands against the simulated stack, with
// scripted boxes and no widgets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "modulelink/command_frame.h"
#include "platform/clock.h"
#include "programmer/advanced_form_steps.h"
#include "programmer/brenlow_app.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::ReadFileBytes;
using platform::IDNO;
using platform::IDYES;

// The form's steps with the exchange's result in the test's hand.
class Form : public AdvancedFormSteps {
 public:
  // False plays the part of a control that fails its check when a command collects its input.
  bool exchangeOk = true;
  // Counts the beeps instead of sounding them; a test expects one after a successful search and
  // none after a failed one.
  int beeps = 0;
  // Every set of module lines shown.
  std::vector<std::vector<std::string>> shownLines;

 protected:
  // There are no controls to read, so the members keep what the test put in them and only the
  // result is passed on.
  bool TakeControls() override { return exchangeOk; }
  void ShowMembers() override {
    // A repeat of the last set is dropped, so the record is the order of distinct displays. An
    // empty list counts as a set of its own, which lets a test see the list being cleared between
    // two fillings.
    if (shownLines.empty() || shownLines.back() != ModuleListBox.Lines) shownLines.push_back(ModuleListBox.Lines);
  }
  void Beep() override { ++beeps; }
};

// Every test begins with Serve, which builds the simulated stack, its port and a form set up for
// it. The steps take their time from the process-wide clock, which points at this fixture's clock
// only between SetUp and TearDown.
class AdvancedCommandsTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  platform::FastClock clock;
  // Declared ahead of the port, which is built on a reference to it: members are destroyed in
  // reverse, so the port is gone before the stack.
  std::unique_ptr<sim::StackSim> stack;
  std::unique_ptr<sim::SimPort> port;
  std::unique_ptr<Form> form;

  void SetUp() override { platform::SetClock(&clock); }
  void TearDown() override {
    // The form goes while the clock is still installed, and the clock is uninstalled before the
    // member it points to is destroyed.
    form.reset();
    platform::SetClock(nullptr);
  }

  // Can be called again within a test. The old form goes before the old port and the port before
  // the old stack, so nothing is left using a destroyed object. The new form starts with its
  // defaults, so options, files and selections must be set after this call, and a module has to be
  // found again.
  void Serve(std::vector<sim::SimModule> modules, const std::string& com = "COM5") {
    form.reset();
    port.reset();
    stack = std::make_unique<sim::StackSim>(std::move(modules));
    port = std::make_unique<sim::SimPort>(*stack, com);
    ASSERT_TRUE(port->Ok());
    form = std::make_unique<Form>();
    form->PortChoice = com;
    form->BaudChoice = "115200";
    form->Link.LongTimeout = 150;
    form->LogFilePath = env.Root() + "/log.txt";
  }

  // Lists the communication module alone and selects it.
  void FindCommModule() {
    // Stays set afterwards, so a later search on the same form is also limited to the
    // communication module. The search sends requests of its own; tests that count requests from
    // zero clear the record after this helper.
    form->CommOnlyOption = 1;
    form->InterrogateStack();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(form->ModuleListBox.Lines.size(), 1u);
    ASSERT_EQ(form->ModuleListBox.Selection, 0);
  }

  // An EEPROM image of 128 bytes "eeprom..." at 0x100, made by the public S-record tool.
  std::string EepromImage(const std::string& name) {
    // The range 0x100 to 0x180 excludes its end, giving 0x80 = 128 bytes with the first "eeprom"
    // starting exactly at 0x100. The content is the same for every name, so differences in how
    // UpdateEeprom treats the files come from the name and the block option.
    std::string path = env.Root() + "/" + name;
    std::string command = "srec_cat -generate 0x100 0x180 -repeat-string 'eeprom' -o '" + path +
                          "' -motorola -address-length=3 2>/dev/null";
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and the
    // path is returned all the same.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "srec_cat failed";
    return path;
  }
};

// The default communication module with its class and type changed to 3 and 0, so that a file
// named E830 passes the class and type check without a question while E811 raises it. The product
// values are the ones the form is expected to read back.
sim::SimModule ControlModule() {
  sim::SimModule m = sim::StackSim::DefaultStack()[0];
  m.moduleClass = 3;
  m.moduleType = 0;
  m.productId = "930A";
  m.productRev = "01.00";
  m.fwSuiteRev = "01.02";
  return m;
}

// The size is tested first, which keeps the comparison inside the part: "eeprom" at 0x100 needs at
// least 256 + 6 = 262 bytes. A shorter or empty part simply gives false.
bool Holds(const sim::Bytes& part, size_t at, const std::string& text) {
  return part.size() >= at + text.size() && std::equal(text.begin(), text.end(), part.begin() + at);
}

TEST_F(AdvancedCommandsTest, InterrogateDeviceWithNothingOnThePortSaysNoDevicesFoundOnly) {
  Serve(sim::StackSim::DefaultStack());
  port->Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
  // A line from an earlier search, which has to go even when the new search finds nothing.
  form->ModuleListBox.Lines = {"old line"};
  testing_support::ScriptedUi ui;
  ui.Expect("No Devices Found");
  form->RunCommand(AdvancedCommand::InterrogateDevice);
  EXPECT_TRUE(form->ModuleListBox.Lines.empty());
  EXPECT_EQ(form->beeps, 0);
}

TEST_F(AdvancedCommandsTest, InterrogateDeviceListsTheStackAndTakesItsProductValues) {
  std::vector<sim::SimModule> modules = {ControlModule()};
  // Seven characters, two more than the form's field takes: "01.02.7" is expected back as "01.02".
  modules[0].fwSuiteRev = "01.02.7";
  // A two-digit port, because Windows opens ports above COM9 only by the device form of their
  // name, which the last check of this test expects.
  Serve(modules, "COM15");
  form->CommOnlyOption = 1;
  form->DstBridge = 128;
  form->RunCommand(AdvancedCommand::InterrogateDevice);
  ASSERT_EQ(form->ModuleListBox.Lines.size(), 1u);
  const stModule& comm = form->Link.ModuleList.at(0);
  EXPECT_EQ(form->ModuleListBox.Lines[0], MainWindowSteps::ModuleLine(comm));
  EXPECT_EQ(form->ModuleListBox.Selection, 0);
  EXPECT_EQ(form->ProductId, "930A");
  EXPECT_EQ(form->ProductRevision, "01.00");
  EXPECT_EQ(form->ProductFwRevision, "01.02");  // the field's five characters
  EXPECT_EQ(form->DstMod, comm.MOD);
  EXPECT_EQ(form->beeps, 1);
  // The scan's stand-in line shows while the scan runs and goes before the module lines come.
  auto interrogating = std::find(form->shownLines.begin(), form->shownLines.end(),
                                 std::vector<std::string> {"Interrogating..."});
  ASSERT_NE(interrogating, form->shownLines.end());
  ASSERT_LT(interrogating + 1, form->shownLines.end());
  EXPECT_TRUE(interrogating[1].empty());
  EXPECT_EQ(form->shownLines.back(), form->ModuleListBox.Lines);
  // The productization's port is the one the search used, by its device name.
  EXPECT_EQ(theApp().Productize.CurrentPort, "\\\\.\\COM15");
}

TEST_F(AdvancedCommandsTest, SavedDeviceListsItsLinesWhichTheRunningCodeChecksRefuse) {
  Serve(sim::StackSim::DefaultStack());
  testing_support::ScriptedUi ui;
  ui.AnswerFile(std::string(VELMORA_FIXTURES) + "/modulelist/two_modules.dat");
  form->RunCommand(AdvancedCommand::SelectSavedDevice);
  EXPECT_EQ(form->ModuleListBox.Lines,
            (std::vector<std::string> {"MS00000001,OS00000002,28,40,80,0,0,1,1.02,3",
                                       "C1000001,Q1234567,28,28,80,1,1,2,2.1.0,a"}));
  // Loading a file selects nothing, so a command needs an explicit choice first.
  EXPECT_EQ(form->ModuleListBox.Selection, -1);
  ASSERT_EQ(form->Link.ModuleList.size(), 2u);
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  // The filter alternates a label and a pattern, separated by bars, and ends with a double bar.
  EXPECT_EQ(ui.FileRequests()[0].filter, ".dat Files (*.dat)|*.dat||");

  form->ModuleListBox.Selection = 1;
  ui.Expect("Selected module is not in running code", platform::IDOK, "Error");
  // Serial numbers are refused outright with a single OK box, whereas the EEPROM update below asks
  // and is stopped by the answer No.
  form->RunCommand(AdvancedCommand::AssignSerialNumbers);
  form->FileListBox.Lines = {EepromImage("GQRX_E811_0102.s28")};
  form->FileListBox.Selection = 0;
  ui.Expect("Selected module is not in running code, try anyway?", IDNO, "Error");
  form->RunCommand(AdvancedCommand::UpdateEeprom);
  // The count starts at zero with the new port, so this covers the whole test so far: neither
  // loading the list nor the two refused commands sent anything.
  EXPECT_EQ(port->Server().RequestCount(), 0u);

  // Cancel leaves the list alone.
  ui.AnswerFile(std::nullopt);
  form->RunCommand(AdvancedCommand::SelectSavedDevice);
  EXPECT_EQ(form->ModuleListBox.Lines.size(), 2u);
}

// Which bytes of which EEPROM area an image changes, by its name and the block option.
TEST_F(AdvancedCommandsTest, UpdateEepromWritesEachImageIntoItsOwnAreaOnly) {
  // The image has bytes only from 0x100 to 0x17f. Written in blocks, E830 replaces area 8 from its
  // start, so the serial number at 0 is lost; written by records, the same file leaves it alone.
  // E930 goes to area 9 and P830 is written by records even with the block option on. A declined
  // question leaves both areas as they were.
  const struct {
    const char* name;
    const char* file;
    int largeBlocks;
    std::vector<std::pair<const char*, int>> questions;
    bool area8Data;    // the image's bytes at 0x100 of area 8
    bool serialKept;   // the module's serial number at 0 of area 8
    bool area9Data;    // the image's bytes at 0x100 of area 9
    bool done;
  } cases[] = {
      {"main image, blocks: the whole part", "GQRX_E830_0102.s28", 1, {}, true, false, false, true},
      {"main image, records", "GQRX_E830_0102.s28", 0, {}, true, true, false, true},
      {"area 9 image, blocks", "GQRX_E930_0102.s28", 1, {}, false, true, true, true},
      {"area 9 image, records", "GQRX_E930_0102.s28", 0, {}, false, true, true, true},
      {"patch, blocks: its records only", "GQRX_P830_0102.s28", 1, {}, true, true, false, true},
      {"flash image confirmed", "GQRX_F830_0102.s28", 0,
       {{"Selected file does not match target memory, proceed anyway?", IDYES}}, true, true, false, true},
      {"unparsable name confirmed, blocks", "eeprom.s28", 1, {{"Unable to parse filename, proceed?", IDYES}},
       true, false, false, true},
      {"unparsable name declined", "eeprom.s28", 1, {{"Unable to parse filename, proceed?", IDNO}}, false, true,
       false, false},
      {"other module's image declined", "GQRX_E811_0102.s28", 1,
       {{"Selected file does not match module class / type, proceed anyway?", IDNO}}, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stack for each case, so bytes written by the case before cannot pass for this one's.
    Serve({ControlModule()});
    FindCommModule();
    form->FileListBox.Lines = {EepromImage(c.file)};
    form->FileListBox.Selection = 0;
    // Set by hand together with the list and its selection, as there is no list box to do it.
    form->SelectedFile = form->FileListBox.Lines[0];
    form->LargeBlocksOption = c.largeBlocks;
    testing_support::ScriptedUi ui;
    for (const auto& [question, answer] : c.questions) ui.Expect(question, answer, "Error");
    form->RunCommand(AdvancedCommand::UpdateEeprom);
    ui.Verify();
    // StepDone tells a finished write from a declined one, which otherwise ends just as quietly.
    EXPECT_EQ(form->StepDone, c.done ? 1 : 0);
    const sim::Bytes area8 = stack->Eeprom(40, 8);
    const sim::Bytes area9 = stack->Eeprom(40, 9);
    EXPECT_EQ(Holds(area8, 0x100, "eeprom"), c.area8Data);
    EXPECT_EQ(Holds(area8, 0, "C1000001"), c.serialKept);
    EXPECT_EQ(Holds(area9, 0x100, "eeprom"), c.area9Data);
    // The product block survives every write that is not the whole part.
    if (c.serialKept) {
      EXPECT_TRUE(Holds(area8, 0x62, "930A"));
    }
  }
}

TEST_F(AdvancedCommandsTest, AssignSerialNumbersWritesWhatIsFilledInAndReportsAFailedWrite) {
  std::vector<sim::SimModule> modules = sim::StackSim::DefaultStack();
  modules[0].moduleClass = 0;
  modules[0].moduleType = 0;
  Serve(modules);
  FindCommModule();
  // Drops the requests of the search, so the zero below speaks for the command alone.
  port->Server().ClearRequests();

  form->RunCommand(AdvancedCommand::AssignSerialNumbers);
  EXPECT_EQ(port->Server().RequestCount(), 0u);  // both fields empty
  EXPECT_TRUE(form->ModuleSnText.empty());

  // With this option the stack's number goes to two places, offset 0x20 of area 8 and the start of
  // area 9. The module's own number at the start of area 8 stays, because its field is empty.
  form->SensorAssyOption = 1;
  form->StackSnText = "4242424242";
  form->RunCommand(AdvancedCommand::AssignSerialNumbers);
  EXPECT_TRUE(Holds(stack->Eeprom(40, 8), 0x20, "4242424242"));
  EXPECT_TRUE(Holds(stack->Eeprom(40, 9), 0x00, "4242424242"));
  EXPECT_TRUE(Holds(stack->Eeprom(40, 8), 0, "C1000001"));
  EXPECT_TRUE(form->StackSnText.empty());

  form->ModuleSnText = "77";
  form->StackSnText = "88";
  // One memory command is refused. As the results show, it is the module number's, which is
  // written first; the stack number still follows and is stored. Only a field whose write
  // succeeded is emptied, so "77" remains for another try.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x01, 0, 1, command::kMemory});
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("WriteSerialNumber failed\nGStat: ");
  form->RunCommand(AdvancedCommand::AssignSerialNumbers);
  EXPECT_TRUE(Holds(stack->Eeprom(40, 8), 0x20, "88"));
  EXPECT_TRUE(form->StackSnText.empty());
  EXPECT_EQ(form->ModuleSnText, "77");
}

TEST_F(AdvancedCommandsTest, ProductInformationIsWrittenReadBackAndTheDoNotShipFlagAlwaysCleared) {
  Serve({ControlModule()});
  FindCommModule();
  // Sets the flag byte beforehand, so the zero found after the command proves that it was cleared
  // and was not zero all along.
  stack->SetEeprom(40, 8, 0x50, {'M'});
  form->ProductId = "KR9B";
  form->ProductRevision = "02.00";
  form->ProductFwRevision = "02.01";
  form->ProductName = "Bench unit";
  form->RunCommand(AdvancedCommand::SetProductInfo);
  EXPECT_TRUE(Holds(stack->Eeprom(40, 8), 0x62, "KR9B"));
  EXPECT_EQ(stack->Eeprom(40, 8)[0x50], 0);

  // The id and the name are emptied, so the values checked below can only have come from the
  // module.
  form->ProductId.clear();
  form->ProductName.clear();
  form->RunCommand(AdvancedCommand::GetProductInfo);
  EXPECT_EQ(form->ProductId, "KR9B");
  EXPECT_EQ(form->ProductRevision, "02.00");
  EXPECT_EQ(form->ProductFwRevision, "02.01");
  EXPECT_EQ(form->ProductName, "Bench unit");

  // A refused block write still clears the flag.
  stack->SetEeprom(40, 8, 0x50, {'M'});
  // Refuses a single memory command. The block write comes first and meets it; the write that
  // clears the flag comes after and gets through.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x01, 0, 1, command::kMemory});
  testing_support::ScriptedUi ui;
  ui.Expect("SetProductInfo failed");
  form->RunCommand(AdvancedCommand::SetProductInfo);
  EXPECT_EQ(stack->Eeprom(40, 8)[0x50], 0);
}

TEST_F(AdvancedCommandsTest, ModulePropertiesBox) {
  Serve(sim::StackSim::DefaultStack());
  // The module is filled in directly, without a search. The selection in the list box is the index
  // into this list, so the box needs a line at the same position, whatever its text.
  form->Link.ModuleList.resize(1);
  stModule& m = form->Link.ModuleList[0];
  m.ProdId = "930A";
  m.ProdName = "T800";
  m.ProdRev = "01.00";
  m.MySerial = "C1000001";
  m.OwnerSerial = "Q1234567";
  m.MOD = 0x28;
  m.BRI = 0x80;
  m.NET = 0x28;
  m.Class = 1;
  m.Type = 1;
  m.HW = 0x0b;
  m.FW = "2.1.0";
  m.MemMap = 0xa;
  m.Active = 'F';
  form->ModuleListBox.Lines = {"line"};
  testing_support::ScriptedUi ui;
  ui.Expect("No module selected!", platform::IDOK, "Error");
  form->RunCommand(AdvancedCommand::ModuleProperties);
  form->ModuleListBox.Selection = 0;
  // Numbers are shown in hexadecimal without leading zeros, so 0x0b appears as 0xb, while the
  // firmware is shown as the text it is stored as.
  ui.Expect("Prod ID: 930A\nProd Name: T800\nProd Rev: 01.00\nMy S/N: C1000001\nOwner S/N: Q1234567\n"
            "MOD: 0x28\nBRI: 0x80\nNET: 0x28\nClass: 0x1\nType: 0x1\nHW: 0xb\nFW: 2.1.0\nMM: 0xa\nActive: F",
            platform::IDOK, "Module Properties");
  form->RunCommand(AdvancedCommand::ModuleProperties);
}

TEST_F(AdvancedCommandsTest, UseFixedAddressReportsAndLogsARefusal) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x01, 0, 1});
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("UseFixedAddress failed:\nGStat: ");
  form->RunCommand(AdvancedCommand::UseFixedAddress);
  // The box separates its lines with "\n" and the log with "\r\n". The space in front is the one
  // that follows the line's time stamp.
  EXPECT_NE(ReadFileBytes(form->LogFilePath).find(" OnBnClickedUseFixedAddr() UseFixedAddress failed:\r\nGStat: "),
            std::string::npos);

  // With the option off, the command ends at this box.
  form->ExtendedAddressing = 0;
  ui.Expect("Select Extended Addressing");
  form->RunCommand(AdvancedCommand::UseFixedAddress);
}

TEST_F(AdvancedCommandsTest, CommandsThatWriteToModulesStopWhenAControlFailsItsCheck) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  // The serial number and the file are filled in because an empty serial field sends nothing
  // anyway; the zero count would then prove nothing about the failed check.
  form->ModuleSnText = "1";
  form->FileListBox.Lines = {EepromImage("GQRX_E811_0102.s28")};
  form->FileListBox.Selection = 0;
  port->Server().ClearRequests();
  form->exchangeOk = false;
  for (AdvancedCommand command :
       {AdvancedCommand::InitBsl, AdvancedCommand::LoadRamFlash, AdvancedCommand::JumpToMem,
        AdvancedCommand::UpdateFlash, AdvancedCommand::ResetCard, AdvancedCommand::AssignTempAddress,
        AdvancedCommand::UseFixedAddress, AdvancedCommand::UpdateEeprom, AdvancedCommand::AssignSerialNumbers,
        AdvancedCommand::SetProductInfo, AdvancedCommand::AutoUpdate}) {
    form->RunCommand(command);
  }
  EXPECT_EQ(port->Server().RequestCount(), 0u);
  // A read goes on with the values taken before the bad control.
  form->RunCommand(AdvancedCommand::GetProductInfo);
  // The count was not cleared after the loop, so this one request is the read's, and the eleven
  // commands before it added none.
  EXPECT_EQ(port->Server().RequestCount(), 1u);
}

TEST_F(AdvancedCommandsTest, UpdateFlashPausesAfterItsOpeningAndEraseCommands) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  // The data record below can be checked by hand: its count, address and data bytes 08 00 00 10 11
  // 12 13 14 add up to 0x62, whose complement is the final 9D.
  form->FileListBox.Lines = {env.Root() + "/short.s28"};
  form->FileListBox.Selection = 0;
  form->SelectedFile = form->FileListBox.Lines[0];
  // One data record, written by the record loader, which pauses nowhere itself.
  std::ofstream(form->SelectedFile) << "S208000010111213149D\nS804000000FB\n";
  form->LargeBlocksOption = 0;
  form->RunCommand(AdvancedCommand::InitBsl);
  form->RunCommand(AdvancedCommand::JumpToMem);
  // The measured step makes sense only once the two before it have succeeded; StepDone holds the
  // result of the last command.
  ASSERT_EQ(form->StepDone, 1);
  testing_support::ScriptedUi ui;
  // "short.s28" does not follow the naming pattern, so the command asks before it goes on.
  ui.Expect("Unable to parse filename, proceed anyway?", IDYES, "Error");
  // Taken after the first two commands, so their pauses stay out of the difference.
  const uint64_t before = clock.SleptMs();
  form->RunCommand(AdvancedCommand::UpdateFlash);
  // The 40 ms are all the pauses of the command together, those after opening and erasing. The
  // comparison is exact, so a pause added or dropped anywhere in the step fails here.
  EXPECT_EQ(clock.SleptMs() - before, 40u);
  EXPECT_EQ(form->StepDone, 1);
}

TEST_F(AdvancedCommandsTest, WaitOneSecondTimerPausesOneSecond) {
  Serve(sim::StackSim::DefaultStack());
  // The clock keeps a running total, so the pause is measured as a difference and does not depend
  // on what Serve may have slept.
  const uint64_t before = clock.SleptMs();
  form->WaitOneSecondTimer();
  EXPECT_EQ(clock.SleptMs() - before, 1000u);
}

}  // namespace
