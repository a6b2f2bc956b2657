// The main window's bootstrap-loader steps against the simulated stack, with
// scripted boxes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "modulelink/frame.h"
#include "platform/clock.h"
#include "programmer/main_window_steps.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/support/damaged_image.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::ReadFileBytes;
using platform::IDNO;
using platform::IDYES;

// Plays the user's clicks on the window's steps and lets their commands travel over a named port
// to a simulated stack. Results are read at up to three places: the window's own state (StepDone,
// the list lines), the requests the port's server recorded, and the memory the simulated modules
// hold. Call Serve first, since stack and port are null until then, and FindCommModule next where
// a step needs a selected module. A flash update is accepted only after OnBnClickedInitBsl and
// OnBnClickedJumpToMem have brought the module into its RAM loader.
class StepsTest : public ::testing::Test {
 protected:
  testing_support::TempEnv env;
  platform::FastClock clock;
  std::unique_ptr<sim::StackSim> stack;
  // Built on *stack and therefore declared after it: members are destroyed in reverse order, so
  // the port goes before the stack it serves.
  std::unique_ptr<sim::SimPort> port;
  MainWindowSteps window;

  // The platform is handed a pointer to this fixture's own clock, so TearDown has to take it back
  // before the member is destroyed.
  void SetUp() override { platform::SetClock(&clock); }
  void TearDown() override { platform::SetClock(nullptr); }

  // The port and window.PortChoice must carry the same name, or the window would not reach the
  // simulator. The ASSERT leaves only this helper, not the test that called it.
  void Serve(std::vector<sim::SimModule> modules) {
    stack = std::make_unique<sim::StackSim>(std::move(modules));
    port = std::make_unique<sim::SimPort>(*stack, "COM5");
    ASSERT_TRUE(port->Ok());
    window.PortChoice = "COM5";
    window.BaudChoice = "115200";
    window.Link.LongTimeout = 150;
    window.LogFilePath = env.Root() + "/log.txt";
  }

  // Interrogates the communication module alone and selects it.
  void FindCommModule() {
    // The option stays set after this helper, so a later InterrogateDevice in the same test would
    // again ask the communication module alone. The selection at index 0 is what the later steps
    // take as their target.
    window.CommOnlyOption = 1;
    window.InterrogateDevice();
    ASSERT_EQ(window.ModuleListBox.Lines.size(), 1u);
    ASSERT_EQ(window.ModuleListBox.Selection, 0);
  }

  // A small flash image at 0, made by the public S-record tool.
  std::string FlashImage(const std::string& name, const std::string& end = "0x180",
                         const std::string& text = "firmware") {
    std::string path = env.Root() + "/" + name;
    // The range runs from 0 up to but not including end, so 0x180 gives 384 bytes, 48 whole copies
    // of the eight-letter "firmware". Three address bytes make the data records S2. Both name and
    // text stand inside single quotes for the shell and must not contain one.
    std::string command = "srec_cat -generate 0 " + end + " -repeat-string '" + text + "' -o '" + path +
                          "' -motorola -address-length=3 2>/dev/null";
    // A fatal ASSERT needs a function returning void, so the failure is only recorded here and the
    // caller still gets the path.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "srec_cat failed";
    return path;
  }
};

TEST_F(StepsTest, InterrogateCommModuleAloneListsItAndTakesItsAddress) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  const stModule& comm = window.Link.ModuleList.at(0);
  EXPECT_EQ(window.ModuleListBox.Lines[0], MainWindowSteps::ModuleLine(comm));
  // The first three parts stay 0; only the last three are taken from the module that was found.
  EXPECT_EQ(window.Address(), (stAddress {0, 0, 0, comm.NET, comm.BRI, comm.MOD}));
  EXPECT_EQ(window.LastModuleSerial, comm.MySerial);
}

TEST_F(StepsTest, ModuleLineFormat) {
  stModule m;
  m.Active = 'F';
  // The address is hex padded with a blank to two places, so 7 prints as "0x 7". The serial is
  // fitted to ten places: "V300000123456" is cut to "V300000123", and "S1" gets eight blanks in
  // front.
  m.MOD = 0x41;
  m.MySerial = "V300000123456";
  m.Description = "Meas/Sim - QVI";
  m.FW = "1.3.0";
  EXPECT_EQ(MainWindowSteps::ModuleLine(m), "(F) ADDR: 0x41 SERIAL: V300000123 DESC: Meas/Sim - QVI FW: 1.3.0");
  m.MOD = 7;
  m.MySerial = "S1";
  EXPECT_EQ(MainWindowSteps::ModuleLine(m), "(F) ADDR: 0x 7 SERIAL:         S1 DESC: Meas/Sim - QVI FW: 1.3.0");
}

TEST_F(StepsTest, NoModulesFound) {
  Serve(sim::StackSim::DefaultStack());
  // A count of -1 never runs out, so the silence outlasts any number of tries the window makes.
  port->Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
  testing_support::ScriptedUi ui;
  // Boxes are scripted before the click, because they open and need their answer while the handler
  // is still running.
  ui.Expect("No modules found");
  window.CommOnlyOption = 1;
  window.InterrogateDevice();
  EXPECT_TRUE(window.ModuleListBox.Lines.empty());
}

TEST_F(StepsTest, StepsWithoutASelectedModuleSendNothing) {
  Serve(sim::StackSim::DefaultStack());
  testing_support::ScriptedUi ui;
  // Asking for all modules does not stand in for a selection: each of the three steps still stops
  // at its box.
  window.AllModules = 1;
  ui.Expect("No module selected!", platform::IDOK, "Error");
  window.OnBnClickedInitBsl();
  ui.Expect("No module selected!", platform::IDOK, "Error");
  window.OnBnClickedResetCard();
  ui.Expect("No module selected!", platform::IDOK, "Error");
  window.OnBnClickedUpdateFlash();
  EXPECT_EQ(window.StepDone, 0);
  EXPECT_EQ(port->Server().RequestCount(), 0u);
  // The log line joins the handler's name and the text of the box, and ends in CR LF.
  EXPECT_NE(ReadFileBytes(window.LogFilePath).find(" OnBnClickedUpdateFlash() - No module selected!\r\n"),
            std::string::npos);
}

TEST_F(StepsTest, UpdateFlashQuestions) {
  Serve(sim::StackSim::DefaultStack());  // communication module: class 1, type 1
  // The letter after the underscore tells the target memory, and the last two digits are compared
  // with class and type. F000 gives 0 and 0 against the module's 1 and 1, so only the first
  // question comes. E811 fits class and type but is an EEPROM image, so only the second comes.
  // E030 fails both, and the order of its two questions is checked as well.
  const struct {
    const char* name;
    const char* file;
    std::vector<std::pair<const char*, int>> questions;
  } cases[] = {
      {"unparsable name, No", "short12.s28", {{"Unable to parse filename, proceed anyway?", IDNO}}},
      {"other class and type, No", "GQRX_F000_0102.s28",
       {{"Selected file does not match module class / type, proceed anyway?", IDNO}}},
      {"EEPROM image for this module, No", "GQRX_E811_0102.s28",
       {{"Selected file does not match target memory, proceed anyway?", IDNO}}},
      {"both questions, Yes then No", "GQRX_E030_0102.s28",
       {{"Selected file does not match module class / type, proceed anyway?", IDYES},
        {"Selected file does not match target memory, proceed anyway?", IDNO}}},
  };
  FindCommModule();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases share a question, so a log kept from an earlier case could satisfy the search
    // below. The recorded requests are cleared because FindCommModule has already sent some.
    std::filesystem::remove(window.LogFilePath);
    port->Server().ClearRequests();
    // No such file is created: the questions rest on the name alone, and No ends the step before
    // the image is needed.
    window.FileListBox.Lines = {env.Root() + "/" + c.file};
    window.FileListBox.Selection = 0;
    window.SelectedFile = window.FileListBox.Lines[0];
    testing_support::ScriptedUi ui;
    for (const auto& [question, answer] : c.questions) ui.Expect(question, answer, "Error");
    window.OnBnClickedUpdateFlash();
    EXPECT_EQ(window.StepDone, 0);
    EXPECT_EQ(port->Server().RequestCount(), 0u) << "No ends the step before any command";
    std::string log = ReadFileBytes(window.LogFilePath);
    for (const auto& [question, answer] : c.questions) {
      EXPECT_NE(log.find(std::string(" OnBnClickedUpdateFlash() - ") + question + "\r\n"), std::string::npos);
    }
  }
}

TEST_F(StepsTest, UpdateFlashWritesTheImageThroughTheLoader) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  const std::string image = FlashImage("short12.s28");
  window.FileListBox.Lines = {image};
  window.FileListBox.Selection = 0;
  window.SelectedFile = image;
  window.AllModules = 0;

  window.OnBnClickedInitBsl();
  ASSERT_EQ(window.StepDone, 1);
  window.OnBnClickedJumpToMem();
  ASSERT_EQ(window.StepDone, 1);
  // The second round does not enter the loader again, so it relies on the loader still running
  // after the first update.
  for (int largeBlocks : {1, 0}) {
    SCOPED_TRACE(largeBlocks);
    window.LargeBlocksOption = largeBlocks;
    testing_support::ScriptedUi ui;
    ui.Expect("Unable to parse filename, proceed anyway?", IDYES, "Error");
    window.OnBnClickedUpdateFlash();
    EXPECT_EQ(window.StepDone, 1);
    sim::Bytes flash = stack->Flash(40);
    // Fatal, because the iterators below would run past the end of a shorter flash.
    ASSERT_GE(flash.size(), 0x180u);
    EXPECT_EQ(std::string(flash.begin(), flash.begin() + 8), "firmware");
    // 0x178 is 47 times 8, where the last copy of the word begins. Finding it there shows that the
    // tail of the image was written too, not just its first block.
    EXPECT_EQ(std::string(flash.begin() + 0x178, flash.begin() + 0x180), "firmware");
  }
}

// Update Flash erases the module's firmware: a damaged image is refused before the
// module hears of it, with either loader, and the module keeps its firmware.
TEST_F(StepsTest, UpdateFlashReadsTheWholeImageBeforeTheModuleHearsOfIt) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  const std::string image = FlashImage("short12.s28", "0x1000");
  window.FileListBox.Lines = {image};
  window.FileListBox.Selection = 0;
  window.SelectedFile = image;
  window.OnBnClickedInitBsl();
  window.OnBnClickedJumpToMem();
  ASSERT_EQ(window.StepDone, 1);
  // Taken with the loader already running, so the comparison after the two refused updates covers
  // nothing but those updates.
  const sim::Bytes flash = stack->Flash(40);

  testing_support::DamageRecords(image, 5, 40);
  for (int largeBlocks : {1, 0}) {
    SCOPED_TRACE(largeBlocks);
    window.LargeBlocksOption = largeBlocks;
    port->Server().ClearRequests();
    testing_support::ScriptedUi ui;
    ui.Expect("Unable to parse filename, proceed anyway?", IDYES, "Error");
    // The name is questioned first and the contents are read after the Yes. The line reported must
    // be the one damaged above.
    ui.Expect("Checksum failed @ line 5\n" + image);
    window.OnBnClickedUpdateFlash();
    ui.Verify();
    // JumpToMem left StepDone at 1, so the refused update has to set it back itself.
    EXPECT_EQ(window.StepDone, 0);
    EXPECT_EQ(port->Server().RequestCount(), 0u) << "neither Update Flash (0x00) nor Erase Flash went out";
    EXPECT_NE(ReadFileBytes(window.LogFilePath).find("OnBnClickedUpdateFlash() - Checksum failed @ line 5"),
              std::string::npos);
  }
  EXPECT_FALSE(stack->FlashUpdateOpen(40));
  EXPECT_EQ(stack->Flash(40), flash);
  // The loader is still running here. With no update open and the flash unchanged, the reset must
  // lead back to the firmware.
  window.OnBnClickedResetCard();
  EXPECT_EQ(stack->Active(40), 'F') << "the module still runs its old firmware";

  // A sound image: the update's commands as they always were.
  FlashImage("short12.s28", "0x1000");
  // The reset ended the RAM loader, so both steps are needed again before the update.
  // LargeBlocksOption is still 0 from the loop.
  window.OnBnClickedInitBsl();
  window.OnBnClickedJumpToMem();
  port->Server().ClearRequests();
  testing_support::ScriptedUi ui;
  ui.Expect("Unable to parse filename, proceed anyway?", IDYES, "Error");
  window.OnBnClickedUpdateFlash();
  EXPECT_EQ(window.StepDone, 1);
  std::vector<std::pair<uint8_t, uint8_t>> commands;
  for (const sim::Bytes& r : port->Server().Requests()) {
    // Equal neighbours are folded into one entry, so the many flash writes count once, whatever
    // the image's length. The order survives: a write after the closing 0x24 0x01 would show up as
    // a fifth entry.
    if (commands.empty() || commands.back() != std::pair {r[kCmd1], r[kCmd2]}) commands.emplace_back(r[kCmd1], r[kCmd2]);
  }
  const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0x24, 0x00}, {0x25, 0x00}, {0x26, 0x80}, {0x24, 0x01}};
  EXPECT_EQ(commands, expected) << "Update Flash (0x00), Erase Flash, the flash writes, Update Flash (0x01)";
}

// What Update Flash checked is what the module receives: the file damaged, or
// replaced by another sound image, while Erase Flash runs changes nothing, with
// either loader, at the wire's own speed too. The run is a good run to the frame.
TEST_F(StepsTest, UpdateFlashSendsTheImageItChecked) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  window.AllModules = 0;
  const std::string image = FlashImage("short12.s28", "0x1000");
  // Kept in memory because the cases below spoil or replace the file, and each run has to start
  // from these bytes.
  const std::string checked = ReadFileBytes(image);
  const std::string other = FlashImage("other.s28", "0x1000", "other firmware");
  window.FileListBox.Lines = {image};
  window.FileListBox.Selection = 0;
  window.SelectedFile = image;

  constexpr uint8_t kEraseFlash = 0x25;
  // One Update Flash from the RAM loader on, with change made to the file the
  // moment Erase Flash reaches the module; the frames it sent.
  auto update = [&](const std::function<void()>& change) {
    testing_support::WriteFileBytes(image, checked);
    window.OnBnClickedInitBsl();
    window.OnBnClickedJumpToMem();
    // Drops the requests of the two loader steps, so the frames returned are those of the update
    // alone and can be compared between runs.
    port->Server().ClearRequests();
    if (change) {
      // The handler refers to change, so it is removed again below before this call returns.
      port->Server().OnRequest([&](const sim::Bytes& request) {
        if (request[kCmd1] == kEraseFlash) change();
      });
    }
    testing_support::ScriptedUi ui;
    ui.Expect("Unable to parse filename, proceed anyway?", IDYES, "Error");
    window.OnBnClickedUpdateFlash();
    ui.Verify();
    port->Server().OnRequest({});
    return port->Server().Requests();
  };
  const auto damage = [&] { testing_support::DamageRecords(image, 5, 40); };
  // Renaming puts a different file under the same name instead of writing into the old one. A
  // loader that opened the path again after the erase would read the other text. The rename also
  // uses up the ".new" file, which copy_file needs, since it refuses an existing target.
  const auto replace = [&] {
    const std::string next = image + ".new";
    std::filesystem::copy_file(other, next);
    std::filesystem::rename(next, image);
  };

  // Keyed by LargeBlocksOption: blocks and records are sent differently, so a case is compared
  // with the good run of its own kind.
  std::map<int, std::vector<sim::Bytes>> goodFrames;
  std::map<int, sim::Bytes> goodFlash;
  for (int largeBlocks : {1, 0}) {
    window.LargeBlocksOption = largeBlocks;
    goodFrames[largeBlocks] = update({});
    ASSERT_EQ(window.StepDone, 1);
    goodFlash[largeBlocks] = stack->Flash(40);
    ASSERT_EQ(std::string(goodFlash[largeBlocks].begin(), goodFlash[largeBlocks].begin() + 8), "firmware");
  }

  // Both loaders meet both changes, and each runs once at 115200 and once with the rate at 0, the
  // setting the good runs used.
  const struct {
    const char* name;
    int largeBlocks;
    std::function<void()> change;
    int baud;
  } cases[] = {
      {"blocks, file damaged", 1, damage, 0},
      {"blocks, file replaced", 1, replace, 115200},
      {"records, file damaged", 0, damage, 115200},
      {"records, file replaced", 0, replace, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.LargeBlocksOption = c.largeBlocks;
    port->Server().SetBaud(c.baud);
    const std::vector<sim::Bytes> frames = update(c.change);
    port->Server().SetBaud(0);
    // Proves that the change really happened; had Erase Flash not triggered it, the checks below
    // would pass without testing anything.
    ASSERT_NE(ReadFileBytes(image), checked) << "the file changed during the run";
    EXPECT_EQ(window.StepDone, 1);
    // Compared inside EXPECT_TRUE so that a mismatch does not print every byte of the frames.
    EXPECT_TRUE(frames == goodFrames[c.largeBlocks]) << "the frames of a good run";
    EXPECT_TRUE(stack->Flash(40) == goodFlash[c.largeBlocks]) << "the image that was checked";
    EXPECT_FALSE(stack->FlashUpdateOpen(40));
  }
}

TEST_F(StepsTest, FailingModuleReportsTheStepWithBothStatusTexts) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  // F011 fits class 1, type 1 and flash memory, so no question comes before the failure box.
  window.FileListBox.Lines = {FlashImage("GQRX_F011_0102.s28")};
  window.FileListBox.Selection = 0;
  window.SelectedFile = window.FileListBox.Lines[0];
  testing_support::ScriptedUi ui;
  // The module runs its firmware, not the RAM loader: the flash update is refused.
  ui.Expect("Update Flash (0x00) failed\nGStat: Command 1 not supported in current mode\nIStat: ",
            platform::IDOK, "Error");
  window.OnBnClickedUpdateFlash();
  EXPECT_EQ(window.StepDone, 0);
  // The box breaks its lines with LF alone, while the log has CR LF.
  EXPECT_NE(ReadFileBytes(window.LogFilePath).find("OnBnClickedUpdateFlash() - Update Flash (0x00) failed\r\nGStat: "),
            std::string::npos);

  // The last value limits the fault to command 0x24, so the two loader steps get through. The
  // count of 1 spends it on the first such command, Update Flash (0x00). This time the module's
  // own status has the text and GStat is empty.
  port->Server().AddFault({sim::Fault::Kind::IStat, 0x04, 0, 1, 0x24});
  window.OnBnClickedInitBsl();
  window.OnBnClickedJumpToMem();
  ui.Expect("Update Flash (0x00) failed\nGStat: \nIStat: Mem/data get/set failed", platform::IDOK, "Error");
  window.OnBnClickedUpdateFlash();
  EXPECT_EQ(window.StepDone, 0);
}

TEST_F(StepsTest, JumpToMemGivesUpAfterABoundedNumberOfAttempts) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  // Command 0x23 is refused without end, so the number of requests equals the number of attempts,
  // one request for each.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x01, 0, -1, 0x23});
  port->Server().ClearRequests();
  window.OnBnClickedJumpToMem();
  EXPECT_EQ(window.StepDone, 0);
  EXPECT_EQ(port->Server().RequestCount(), static_cast<size_t>(MainWindowSteps::kJumpToMemAttempts));

  port->Server().ClearFaults();
  // With a count of 2 the first and second attempts are refused and the third succeeds, which
  // makes three requests. This needs kJumpToMemAttempts to be at least 3.
  port->Server().AddFault({sim::Fault::Kind::GStat, 0x01, 0, 2, 0x23});
  window.OnBnClickedInitBsl();
  port->Server().ClearRequests();
  window.OnBnClickedJumpToMem();
  EXPECT_EQ(window.StepDone, 1) << "a module busy twice is reached on the third attempt";
  EXPECT_EQ(port->Server().RequestCount(), 3u);
}

TEST_F(StepsTest, AssignTempAddressSkipsModuleZeroAndStopsAtTheFirstRefusal) {
  // The communication module sits at 95, so 95 is skipped; two modules behind it wait for addresses.
  auto modules = sim::StackSim::DefaultStack();
  modules[0].address = 95;
  for (auto& m : modules) m.net = 40;
  Serve(modules);
  FindCommModule();
  window.AllModules = 1;
  window.OnBnClickedInitBsl();  // the modules behind the communication module drop to address 0
  port->Server().ClearRequests();
  // The addresses count down from 96. Module 64 takes 96, 95 is passed over as the communication
  // module's own, module 65 takes 94, and the offer of 93 is not taken, which ends the loop. The
  // result is the last address that was accepted, not the last one tried.
  window.OnBnClickedAssignTempAddress();
  EXPECT_EQ(window.TempAddressResult, 94);
  std::vector<int> tried;
  for (const auto& request : port->Server().Requests()) {
    // Other commands may lie between the offers, so only these are picked out; the third data byte
    // holds the address offered.
    if (request[kCmd1] == 0x21 && request[kCmd2] == 0xC0) tried.push_back(request[kData + 2]);
  }
  EXPECT_EQ(tried, (std::vector<int> {96, 94, 93})) << "96 and 94 are taken; 93 finds nobody";
  // The simulator still finds a module by the address it was set up with, though its current one
  // has changed.
  EXPECT_EQ(stack->CurrentAddress(64), 96);
  EXPECT_EQ(stack->CurrentAddress(65), 94);
}

TEST_F(StepsTest, WriteSerialNumbersWritesBothKindsAndPauses) {
  Serve(sim::StackSim::DefaultStack());
  FindCommModule();
  // Replaces the serial that FindCommModule stored, so finding this text in the EEPROM shows that
  // the field's present value was written.
  window.LastModuleSerial = "Q7654321";
  // Assigning a fresh clock in place sets the slept time back to zero, while the pointer given to
  // SetClock stays valid.
  clock = platform::FastClock();
  EXPECT_TRUE(window.WriteSerialNumbers());
  EXPECT_EQ(clock.SleptMs(), 40u);
  sim::Bytes ee = stack->Eeprom(40);
  EXPECT_EQ(std::string(ee.begin(), ee.begin() + 8), "Q7654321");
  // The same eight characters are expected twice, at offset 0 and at 0x20, one place for each kind
  // of serial number.
  EXPECT_EQ(std::string(ee.begin() + 0x20, ee.begin() + 0x28), "Q7654321");
}

}  // namespace

namespace {

// One whole scan of a stack with two silent addresses (each costs its full read timeout).
TEST_F(StepsTest, InterrogateDeviceListsTheStackAndOffersToSaveIt) {
  Serve(sim::StackSim::FullStack({20, 100}));
  window.AutoSaveOption = 1;
  testing_support::ScriptedUi ui;
  const std::string saved = env.Root() + "/stack.dat";
  // The save box opens within InterrogateDevice, so its answer has to be ready beforehand.
  ui.AnswerFile(saved);
  window.InterrogateDevice();
  ASSERT_EQ(window.ModuleListBox.Lines.size(), 95u);
  EXPECT_EQ(window.ModuleListBox.Selection, -1) << "only a single line is selected for the user";
  const auto& list = window.Link.ModuleList;
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(window.ModuleListBox.Lines[i], MainWindowSteps::ModuleLine(list[i]));
  // After a scan of several modules these values part: the serial is the last module's, while the
  // target address and the proposed file name come from the first.
  EXPECT_EQ(window.LastModuleSerial, list.back().MySerial);
  EXPECT_EQ(window.DstMod, list.front().MOD);
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_EQ(ui.FileRequests()[0].proposedName, list.front().MySerial + ".dat");
  EXPECT_EQ(ui.FileRequests()[0].defaultExtension, "dat");
  EXPECT_TRUE(std::filesystem::exists(saved));
}

}  // namespace
