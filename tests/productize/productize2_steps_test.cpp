// Productization step 2 against simulated stacks, with a product set made by
// srec_cat (scripts/product-set): the whole firmware and EEPROM run, and how each
// failure ends it.

#include "productize/productize2_steps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "modulelink/frame.h"

#include "modulelink/module.h"
#include "tests/productize/productize_fixture.h"
#include "tests/support/damaged_image.h"

namespace productize_test {
namespace {

namespace fs = std::filesystem;

const char kFailureStatus[] = "Error, reconnect product and retry from Step 1";
const char kSuccessStatus[] = "Firmware, Main EE and Patch EE successful for all modules";

// Step 2 without widgets, recording each status it shows and the work folder it used.
class Step2 : public Productize2Steps {
 public:
  using Productize2Steps::Productize2Steps;
  std::vector<std::string> statuses;
  std::string workFolderSeen;
  std::function<void(const std::string&)> onStatus;

 protected:
  // Repeats in a row are recorded once, while a status that comes back later gets a new entry. The
  // hook runs last, from inside the step's own run, which lets a case arm a fault or look at the
  // work folder between two phases.
  void ShowMembers() override {
    // The step empties WorkFolder when it ends, so the last name it had is kept here for checks
    // after the run.
    if (!WorkFolder.empty()) workFolderSeen = WorkFolder;
    if (StatusText.empty() || (!statuses.empty() && statuses.back() == StatusText)) return;
    statuses.push_back(StatusText);
    if (onStatus) onStatus(StatusText);
  }
};

class Step2Test : public BenchTest {
 public:
  // Taken when the fixture is built, before SetUp moves the process to the bench folder. A case
  // that runs SetUp and TearDown several times therefore goes back to the same place each time.
  fs::path oldFolder = fs::current_path();
  fs::path s28;
  std::string tmp;
  // Called with each status of the step under test (set by a case).
  std::function<void(const std::string&)> onStatus;

  void SetUp() override {
    BenchTest::SetUp();
    clock.ShortenSerialTimeouts(8);
    fs::create_directories(Folder());
    s28 = fs::path(Folder()) / "S28";
    // The quotes keep a folder name with blanks together as one argument of the shell command. A
    // script that fails returns a status other than 0, and the assertion then ends SetUp here.
    const std::string make = std::string(VELMORA_FIXTURES) + "/../../scripts/product-set '" + s28.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "product-set failed (is srec_cat installed?)";
    fs::current_path(Folder());
    platform::OverrideProgramFolder(env.Root() + "/program");
    fs::create_directories(env.Root() + "/program");
    // Work folders go to a folder of the test's own, so that what is left can be seen.
    tmp = env.Root() + "/tmp";
    fs::create_directories(tmp);
    // The variable has to be set before a step makes its work folder, since NothingLeftInTmp looks
    // only below this folder. TearDown unsets it for the tests that follow.
    setenv("TMPDIR", tmp.c_str(), 1);
    settings->WriteString("Addressing", "Baud", "115200");
    // These values fit the stack of T8Stack: seven modules, one of them a stock sensor module. A
    // case that changes the stack has to change ModuleCount too, or the run ends at the count
    // check before it reaches what the case is about.
    state.ProductCode = "T800";
    state.ProductSerialNumber = "Q1000042";
    state.ProductUpdateList = "T800\\T800_0100_0102.csv";
    state.SetupModeFlag = 1;
    state.ModuleCount = 7;
    state.SensorEEFlag = 1;
    state.LoadFirmwareFlag = 1;
    state.FixedAddressFlag = 1;
    state.RackFlag = 0;
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    fs::current_path(oldFolder);
    platform::OverrideProgramFolder("");
    BenchTest::TearDown();
  }

  // The T8 stack as it comes to the factory: every module a blank EEPROM, the
  // voltage/current module back at its fixed address after its own reset.
  static std::vector<sim::SimModule> T8Stack() {
    auto modules = sim::StackSim::T8Stack();
    for (auto& m : modules) {
      // The images of the product set carry 01.02, so a module that still reports 00.90 after a
      // run has taken no firmware.
      m.firmware = "00.90";
      m.resetReturnsToFixedAddress = m.address == 65;
    }
    return modules;
  }

  std::unique_ptr<Step2> Open() {
    auto step = std::make_unique<Step2>(state);
    step->OnInitDialog();
    return step;
  }

  // A whole load that ends with the summary box and no other box.
  std::unique_ptr<Step2> LoadExpectingSummary() {
    testing_support::ScriptedUi ui;
    ui.ExpectPrefix("Modules programmed:");
    auto step = Open();
    step->OnBnClickedLoadFirmwareAndEE();
    ui.Verify();
    return step;
  }

  // Stops at count characters, at the end of the bytes or at a zero byte, whichever comes first.
  // Asking for 10 characters of a serial field thus gives "Q1000042" when a zero follows its eight
  // characters. Blank bytes of 0xFF are not skipped, so an unwritten field does not compare equal
  // to its expected text.
  std::string Text(const Bytes& bytes, size_t at, size_t count) {
    std::string text;
    for (size_t i = at; i < at + count && i < bytes.size() && bytes[i]; ++i) text += static_cast<char>(bytes[i]);
    return text;
  }
  bool NothingLeftInTmp() const { return fs::is_empty(tmp); }
  void ExpectStackOutOfSetupMode() {
    for (const auto& m : stack->Modules()) EXPECT_EQ(stack->SetupMode(m.address), 0) << int(m.address);
  }
  // After a failure the operator can leave or go back, but can neither go on nor load again from
  // this page. The empty log path means that step three is handed no log of a failed run.
  void ExpectFailedPage(const Step2& step) {
    EXPECT_EQ(step.statuses.back(), kFailureStatus);
    EXPECT_EQ(step.StatusText, kFailureStatus);
    EXPECT_EQ(step.EEGood, 0);
    EXPECT_TRUE(step.ExitEnabled);
    EXPECT_TRUE(step.BackEnabled);
    EXPECT_FALSE(step.NextEnabled);
    EXPECT_FALSE(step.LoadEnabled);
    EXPECT_TRUE(state.ProductizeLogPath.empty());
    EXPECT_TRUE(NothingLeftInTmp());
  }
  // The summary line of a module: its description and the firmware it took.
  static std::string Programmed(uint8_t moduleClass, uint8_t moduleType, bool firmware = true) {
    // Class 0 type 1 gives GQRX_F001_0102.s28. Without firmware only the description remains, as
    // for a module that the rack rule leaves out.
    std::string text = ModuleDescription(moduleClass, moduleType);
    if (firmware) {
      char name[32];
      std::snprintf(name, sizeof name, "GQRX_F0%u%u_0102.s28", moduleClass, moduleType);
      text += std::string("\nFirmware Revision: 01.02\nFirmware Filename: ") + name;
    }
    return text;
  }
};

TEST_F(Step2Test, ProductizesAT8StackFromItsPrivateCopyAndHandsTheLogToStepThree) {
  Serve(T8Stack(), "COM5");
  testing_support::ScriptedUi ui;
  std::string summary;
  ui.ExpectPrefix("Modules programmed:");
  ui.WhileBoxShows([&](const std::string& text) { summary = text; });
  auto step = Open();
  bool workFolderPrivate = false;
  // The private copy has to be looked at while the step works, because it is gone at the end. This
  // status comes after the files are copied; it shows twice in a run, and the later look decides.
  step->onStatus = [&](const std::string& status) {
    if (status != "Getting stack inventory" || step->WorkFolder.empty()) return;
    const fs::path work(step->WorkFolder);
    // The permissions must equal owner_all exactly, so a right for group or others fails the check
    // just as a missing one for the owner does. The port in the folder's name tells apart the work
    // folders of steps on different ports.
    workFolderPrivate = fs::status(work).permissions() == fs::perms::owner_all &&
                        work.filename().string().find("COM5") != std::string::npos &&
                        fs::exists(work / "S28" / "T800" / "T800_0100_0102.csv");
  };
  step->OnBnClickedLoadFirmwareAndEE();
  ui.Verify();

  // Counting starts at 2/7 because the communication module, loaded under a status of its own, is
  // the first of the seven.
  const std::vector<std::string> expected = {
      "Getting Firmware and EE filenames...",
      "Interrogating Com card...",
      "Loading communication module firmware",
      "Assigning temporary addresses",
      "Getting stack inventory",
      // Behind the communication module in the order of their temporary addresses.
      "Loading firmware (2/7): " + ModuleDescription(2, 0),
      "Loading firmware (3/7): " + ModuleDescription(4, 0),
      "Loading firmware (4/7): " + ModuleDescription(3, 1),
      "Loading firmware (5/7): " + ModuleDescription(3, 0),
      "Loading firmware (6/7): " + ModuleDescription(0, 1),
      "Loading firmware (7/7): " + ModuleDescription(0, 0),
      "Getting stack inventory",
      "Firmware complete",
      "Re-interrogating, getting ready to load EEPROMs",
  };
  // The size is asserted first because the next line forms an iterator that many entries in. Only
  // the firmware phase is compared in full; of the EEPROM phase, the sensor status and the last
  // status are checked.
  ASSERT_GE(step->statuses.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(step->statuses.begin(), step->statuses.begin() + expected.size()), expected);
  EXPECT_EQ(step->statuses.back(), kSuccessStatus);
  EXPECT_NE(std::find(step->statuses.begin(), step->statuses.end(), "Loading QVI Stock Sensor EE"),
            step->statuses.end());
  EXPECT_TRUE(workFolderPrivate);
  EXPECT_EQ(step->FirmwareGood, 1);
  EXPECT_EQ(step->EEGood, 1);
  EXPECT_TRUE(step->NextEnabled && step->ExitEnabled && step->BackEnabled);
  EXPECT_FALSE(step->LoadEnabled);

  for (const auto& m : stack->Modules()) {
    SCOPED_TRACE("module " + std::to_string(m.address));
    // The digits of class and type, such as "20" for the repository, are also part of the text in
    // each image. An image that went to the wrong kind of module shows up in the comparisons
    // below.
    const std::string kind = std::to_string(m.moduleClass) + std::to_string(m.moduleType);
    const Bytes flash = stack->Flash(m.address);
    EXPECT_EQ(Text(flash, 0, 5), "01.02");
    EXPECT_EQ(Text(flash, 5, 14), "firmware " + kind + " 01");
    EXPECT_EQ(m.firmware, "01.02");
    const Bytes eeprom = stack->Eeprom(m.address, 8);
    // The main image leaves its mark at 0x100 and the patch image at 0x600. Finding both shows
    // that loading one did not wipe out the other.
    EXPECT_EQ(Text(eeprom, 0x100, 10), "E8" + kind + " E8" + kind + " ");
    EXPECT_EQ(Text(eeprom, 0x600, 10), "P8" + kind + " P8" + kind + " ");
    EXPECT_EQ(Text(eeprom, 0xAA, 5), "01.00") << "hardware suite";
    EXPECT_EQ(Text(eeprom, 0xD2, 5), "01.02") << "firmware suite";
    // The serial number entered for the product has to stand in both places, 0x00 and 0x20, in
    // every module of the stack.
    EXPECT_EQ(Text(eeprom, 0x00, 10), "Q1000042");
    EXPECT_EQ(Text(eeprom, 0x20, 10), "Q1000042");
    // Back at work: firmware running, fixed address, out of setup mode.
    EXPECT_EQ(stack->Active(m.address), 'F');
    EXPECT_EQ(stack->CurrentAddress(m.address), m.address);
    EXPECT_EQ(stack->SetupMode(m.address), 0);
  }
  EXPECT_EQ(Text(stack->Eeprom(65, 9), 0, 10), "E901 E901 ") << "stock sensor";

  std::string want = "Modules programmed:";
  // The summary starts with the communication module and then follows the order in which the
  // others were loaded, not the order of their fixed addresses.
  for (auto [c, t] : {std::pair {1, 1}, {2, 0}, {4, 0}, {3, 1}, {3, 0}, {0, 1}, {0, 0}}) {
    want += "\n\n" + Programmed(static_cast<uint8_t>(c), static_cast<uint8_t>(t));
  }
  EXPECT_EQ(summary, want + "\n");

  ASSERT_FALSE(state.ProductizeLogPath.empty());
  EXPECT_EQ(fs::path(state.ProductizeLogPath).parent_path(), fs::path(env.Root() + "/program"));
  // Each text is sought together with its line end, so an entry that goes on after the text does
  // not match. The log is read from the program folder, where it outlives the work folder.
  const std::string log = ReadAll(state.ProductizeLogPath);
  for (const char* line : {" Getting Firmware and EE filenames...\r\n", " COM5\r\n", " Firmware Suite Revision: 01.02\r\n",
                           " Writing SerialNumber for Power Supply - T8xx\r\n", " Loading QVI Stock Sensor EE\r\n",
                           " Firmware, Main EE and Patch EE successful for all modules\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(NothingLeftInTmp()) << "the work folder is gone";
  EXPECT_TRUE(step->WorkFolder.empty());
  EXPECT_FALSE(step->workFolderSeen.empty());
}

// The arrange function serves the stack, spoils one thing and scripts the boxes that must follow.
// It runs after SetUp and before the step is opened, so it can change files and state but has to
// leave later faults to the onStatus hook.
struct FailureCase {
  const char* name;
  std::function<void(Step2Test&, testing_support::ScriptedUi&)> arrange;
  // Whether the stack heard nothing at all.
  bool untouched = false;
};

std::vector<FailureCase> FailureCases() {
  return {
      {"no stack",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve({}, "COM5");
         ui.Expect("No Devices Found").Expect("No module selected!").Expect("ERROR No modules found");
       }},
      {"wrong module count",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         t.state.ModuleCount = 6;
         ui.Expect("ERROR: number of modules found does not equal number expected for T800\n found:7  expected:6");
       }},
      {"a malformed list",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         // The list keeps its proper name, so the run passes the name check and fails on the
         // content.
         WriteFile((t.s28 / "T800" / "T800_0100_0102.csv").string(),
                   "Version 1\r\n1,1,0,1.02,0,0,9999999999,GQRX_F011_0102.s28,GQRX_P811_0102.s28,\r\n");
         ui.Expect("ERROR .csv file formatted incorrectly.  Contact engineering");
       }},
      {"no catalog entry for a module",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         const std::string path = (t.s28 / "T800" / "T800_0100_0102.csv").string();
         std::string list = ReadAll(path);
         const size_t at = list.find("4,0,0,");
         // The row goes together with its line end, hence the 2 added for "\r\n", and the rest of
         // the list stays well formed. The stack still has its seven modules, so the run gets past
         // the count check to the module without an entry.
         list.erase(at, list.find("\r\n", at) + 2 - at);
         WriteFile(path, list);
         ui.Expect("ERROR Power Supply - T8xx:\nno update list entry for class 4 type 0 serial S6000001");
       }},
      {"a junk list name",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         t.state.ProductUpdateList = "T800\\T800.csv";
         ui.Expect("ERROR update list name does not end with its suite revisions (_0100_0102.csv): T800\\T800.csv");
       },
       true},
      {"a list outside the S28 folder",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         // The name ends with its suite revisions as it should, so it is the way out of the folder
         // that gets it refused. The operator sees the same box as for a junk name.
         t.state.ProductUpdateList = "..\\..\\T800_0100_0102.csv";
         ui.ExpectPrefix("ERROR update list name does not end with its suite revisions");
       },
       true},
      {"an unreadable file in the S28 folder",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         // Opening a pipe for reading would wait until somebody writes to it. The copy has to look
         // at the kind of file first, or the run would hang here instead of failing.
         ASSERT_EQ(mkfifo((t.s28 / "T800" / "stuck").c_str(), 0600), 0);
         ui.Expect("ERROR copying firmware files: " + (t.s28 / "T800" / "stuck").string() + ": not a regular file");
       },
       true},
      {"an EEPROM write fault",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         t.onStatus = [&t](const std::string& status) {
           // Only the start of the status is compared, as the module's description follows it.
           // Armed at the third module, the fault strikes in the middle of the EEPROM phase, after
           // the firmware has been loaded.
           if (status.rfind("Loading EEPROM (3/7)", 0) == 0) {
             sim::Fault fault;
             fault.kind = sim::Fault::Kind::GStat;
             fault.code = 0x02;
             fault.cmd1 = 0x62;
             fault.times = -1;
             t.Stack().AddFault(fault);
           }
         };
         ui.ExpectPrefix("WriteDataToEE failed!");
       }},
      {"the port goes away",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         t.Serve(Step2Test::T8Stack(), "COM5");
         // Every command after the first Init BSL finds the port gone; the run
         // says so once.
         t.onStatus = [&t](const std::string& status) {
           if (status == "Assigning temporary addresses") t.Stack().AddFault({sim::Fault::Kind::HangUp, 0, 0, 1, 0x20});
         };
         ui.ExpectPrefix("Unable to open COM5\n").Expect("ERROR retrieving stack inventory: stack not found");
       }},
      {"no stock-sensor module",
       [](Step2Test& t, testing_support::ScriptedUi& ui) {
         auto modules = Step2Test::T8Stack();
         modules.erase(std::remove_if(modules.begin(), modules.end(), [](auto& m) { return m.address == 65; }),
                       modules.end());
         t.Serve(modules, "COM5");
         // Six modules are left and six are expected, so the count check passes and the run fails
         // on the sensor that SensorEEFlag asks for.
         t.state.ModuleCount = 6;
         ui.Expect("ERROR T800 needs a stock sensor module (class 0 type 1), and the stack has none");
       }},
  };
}

TEST_F(Step2Test, EveryFailureEndsTheRunWithTheStackOutOfSetupModeAndNoWorkFolderLeft) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    // Cases edit, replace or add files in the product set, so each one starts from a set made
    // anew. At this point s28 still holds the path from the SetUp before.
    fs::remove_all(s28);
    state = ProductizeState {};
    SetUp();
    // A hook left from the case before would put its fault into this run as well.
    onStatus = nullptr;
    {
      testing_support::ScriptedUi ui;
      c.arrange(*this, ui);
      auto step = Open();
      // The step does not exist yet when arrange runs, so its hook passes each status on to
      // whatever the case has stored in the fixture.
      step->onStatus = [this](const std::string& s) {
        if (onStatus) onStatus(s);
      };
      step->OnBnClickedLoadFirmwareAndEE();
      ui.Verify();
      ExpectFailedPage(*step);
    }
    Stack().ClearFaults();
    if (c.untouched) {
      EXPECT_TRUE(Stack().Requests().empty()) << "the stack heard nothing";
    }
    ExpectStackOutOfSetupMode();
    TearDown();
  }
}

// The image is checked before the module's flash is touched, so a bad file costs the module
// nothing: after a power cycle it still runs its old firmware. Modules later in the order are not
// reached.
TEST_F(Step2Test, ADamagedFirmwareImageIsRefusedBeforeItsModulesFlashIsOpened) {
  Serve(T8Stack(), "COM5");
  // The first module behind the communication module: the repository.
  testing_support::DamageRecords((s28 / "T800" / "GQRX_F020_0102.s28").string(), 5, 40);
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Checksum failed @ line 5\n");
  ui.Expect("ERROR " + ModuleDescription(2, 0) + ":\nload Update Flash failed COM5");
  auto step = Open();
  step->OnBnClickedLoadFirmwareAndEE();
  ui.Verify();
  ExpectFailedPage(*step);
  // The communication module's update went out as ever; the repository heard of none.
  size_t opened = 0, erased = 0;
  for (const Bytes& r : Stack().Requests()) {
    opened += r[kCmd1] == 0x24 && r[kCmd2] == 0x00;
    erased += r[kCmd1] == 0x25;
  }
  // One of each belongs to the communication module. A second one would mean that the repository's
  // flash was opened or erased before its image had been found damaged.
  EXPECT_EQ(opened, 1u);
  EXPECT_EQ(erased, 1u);
  // The restart comes before the check because only a module whose firmware is still whole comes
  // back running it. Address 40, the communication module, is the one that has moved on to 01.02.
  stack->PowerCycle();
  for (const auto& m : stack->Modules()) {
    EXPECT_EQ(stack->Active(m.address), 'F') << int(m.address);
    EXPECT_EQ(m.firmware, m.address == 40 ? "01.02" : "00.90") << int(m.address);
  }
}

TEST_F(Step2Test, ASecondRunShowsOnlyItsOwnFirmwareAndATenModuleStackIsSummedUpWhole) {
  Serve(T8Stack(), "COM5");
  auto step = Open();
  {
    testing_support::ScriptedUi ui;
    ui.ExpectPrefix("Modules programmed:");
    step->OnBnClickedLoadFirmwareAndEE();
  }
  ASSERT_EQ(step->EEGood, 1);

  // The same page again, now on ten modules.
  auto modules = T8Stack();
  // Three more modules of class 0 type 2 bring the stack to ten. Their serials differ (X66, X67,
  // X68), though class and type are the same, so each has to get an entry of its own in the
  // summary.
  for (uint8_t address : {66, 67, 68}) {
    sim::SimModule extra;
    extra.address = address;
    extra.moduleClass = 0;
    extra.moduleType = 2;
    extra.mySerial = "X" + std::to_string(address);
    modules.push_back(extra);
  }
  Serve(modules, "COM5");
  state.ModuleCount = 10;
  // A rack product: the pressure module takes no firmware this time.
  state.RackFlag = 1;

  testing_support::ScriptedUi ui;
  std::string summary;
  ui.ExpectPrefix("Modules programmed:");
  ui.WhileBoxShows([&](const std::string& text) { summary = text; });
  // The same step object runs again, so entries kept from the first run would show up here as more
  // than ten. The comparison with the whole text also catches a summary that is cut short.
  step->ProgramProduct();
  ui.Verify();
  EXPECT_EQ(step->EEGood, 1);
  std::string want = "Modules programmed:";
  for (auto [c, t] : {std::pair {1, 1}, {0, 2}, {0, 2}, {0, 2}, {2, 0}, {4, 0}, {3, 1}, {3, 0}, {0, 1}, {0, 0}}) {
    want += "\n\n" + Programmed(static_cast<uint8_t>(c), static_cast<uint8_t>(t), !(c == 0 && t == 0));
  }
  EXPECT_EQ(summary, want + "\n");
  EXPECT_TRUE(NothingLeftInTmp());
}

TEST_F(Step2Test, ARackProductSkipsItsQpiModuleBeforeItsSerialRangeIsLookedAt) {
  // The QPI entry's serial range no longer holds the module: a module the rack rule
  // leaves out needs no entry of its range, and its EEPROM entry goes by class and type.
  Serve(T8Stack(), "COM5");
  const std::string path = (s28 / "T800" / "T800_0100_0102.csv").string();
  std::string list = ReadAll(path);
  const size_t at = list.find("0,0,0,1.02,0,0,");
  ASSERT_NE(at, std::string::npos);
  // Old and new text are both 15 characters long, so only the one digit of the range changes and
  // the rest of the row stays in place.
  list.replace(at, 15, "0,0,0,1.02,0,1,");
  WriteFile(path, list);
  state.RackFlag = 1;
  auto step = LoadExpectingSummary();
  EXPECT_EQ(step->statuses.back(), kSuccessStatus);
  EXPECT_EQ(step->EEGood, 1);
  for (const auto& m : stack->Modules()) {
    SCOPED_TRACE("module " + std::to_string(m.address));
    const std::string kind = std::to_string(m.moduleClass) + std::to_string(m.moduleType);
    EXPECT_EQ(m.firmware, m.address == 64 ? "00.90" : "01.02") << "the QPI module keeps its firmware";
    // Checked for the QPI module too: the rack rule takes away its firmware load but not its
    // EEPROM load.
    EXPECT_EQ(Text(stack->Eeprom(m.address, 8), 0x100, 10), "E8" + kind + " E8" + kind + " ");
  }
}

TEST_F(Step2Test, WithoutFirmwareForAnyModuleThePhaseSaysSoAndSendsNoSetupMode) {
  // A rack product that keeps the communication module's firmware: nothing takes
  // firmware, and the EEPROM loop leaves out the "USB" and "QPI" modules.
  auto modules = T8Stack();
  // The first two modules are the communication module at 40 and the QPI module at 64.
  // LoadFirmwareFlag 0 leaves out the one and RackFlag 1 the other, so no module remains for the
  // firmware phase.
  modules.resize(2);
  Serve(modules, "COM5");
  state.LoadFirmwareFlag = 0;
  state.SensorEEFlag = 0;
  state.RackFlag = 1;
  state.ModuleCount = 2;
  auto step = LoadExpectingSummary();
  EXPECT_NE(std::find(step->statuses.begin(), step->statuses.end(), "Device firmware current, no update necessary"),
            step->statuses.end());
  EXPECT_EQ(std::find(step->statuses.begin(), step->statuses.end(), "Firmware complete"), step->statuses.end());
  EXPECT_EQ(step->statuses.back(), kSuccessStatus);
  EXPECT_EQ(stack->Eeprom(40, 8).at(0xD2), 0xFF) << "no suite written";
  EXPECT_EQ(stack->Eeprom(64, 8).at(0xD2), 0xFF);
  for (const Bytes& request : Stack().Requests()) {
    // The length is tested first because a request may end before its data byte. Command 0x09 sets
    // the setup mode, and a value other than 0 would mean that the step had switched it on without
    // need.
    if (request.size() > kData && request[kCmd1] == 0x09) {
      EXPECT_EQ(request[kData], 0) << "only the closing 0";
    }
  }
}

TEST_F(Step2Test, OnSuite0100TheOperatorIsAskedForSetupModeOnceAndNoSetupCommandGoesOut) {
  auto modules = T8Stack();
  modules.resize(2);
  Serve(modules, "COM5");
  // The copy has the same content under another name, so the different behaviour comes from the
  // suite revision in the name alone. That revision is also what gets written at 0xD2, as 01.00.
  fs::copy_file(s28 / "T800" / "T800_0100_0102.csv", s28 / "T800" / "T800_0100_0100.csv");
  state.ProductUpdateList = "T800/T800_0100_0100.csv";
  state.SensorEEFlag = 0;
  state.ModuleCount = 2;
  testing_support::ScriptedUi ui;
  ui.Expect("Press the Setup button on T8 then click OK").ExpectPrefix("Modules programmed:");
  auto step = Open();
  step->OnBnClickedLoadFirmwareAndEE();
  ui.Verify();
  EXPECT_EQ(step->statuses.back(), kSuccessStatus);
  EXPECT_EQ(Text(stack->Eeprom(64, 8), 0xD2, 5), "01.00");
  for (const Bytes& request : Stack().Requests()) EXPECT_NE(request[kCmd1], 0x09) << "no setup-mode command";
}

// One disturbed reply at 115200 in a scan of the T8 stack's communication module,
// QPI (64) and QVI (65), with small EEPROMs to keep the run short; the handing-out
// gives 64 temporary address 96 and 65 95. The run fails with the box before it
// flashes or writes a module it has no whole identity of.
struct LineFaultCase {
  const char* name;
  const char* armedAt;  // the status at which the fault goes in, the first time it shows
  sim::Fault fault;
  std::string box;
};

// GoogleTest prints parameters through this function when it finds one; otherwise it would dump
// the bytes of the struct.
void PrintTo(const LineFaultCase& c, std::ostream* os) { *os << c.name; }

// The fault is bound to the identify command 0x02 and to the address the module has at that
// moment, which is its temporary one. With times at 2 the repeated identify is spoilt as well, so
// asking again does not save the run.
sim::Fault IdentifyFault(sim::Fault::Kind kind, int module, int times) {
  sim::Fault fault;
  fault.kind = kind;
  fault.code = 0x55;
  fault.length = 1;
  fault.cmd1 = 0x02;
  fault.module = module;
  fault.times = times;
  return fault;
}

class Step2LineFault : public Step2Test, public ::testing::WithParamInterface<LineFaultCase> {};

TEST_P(Step2LineFault, FailsBeforeAnyModuleTakesAnotherKindsImage) {
  const LineFaultCase& c = GetParam();
  auto modules = T8Stack();
  modules.resize(3);
  for (auto& m : modules) m.eepromKB = 16;
  Serve(modules, "COM5");
  state.ModuleCount = 3;
  Stack().SetBaud(115200);
  testing_support::ScriptedUi ui;
  ui.Expect(c.box);
  auto step = Open();
  bool armed = false;
  step->onStatus = [&](const std::string& status) {
    // A status can show twice in a run, as the inventory one does. The flag keeps the fault to the
    // first time, so that it is not added again.
    if (armed || status != c.armedAt) return;
    armed = true;
    Stack().AddFault(c.fault);
  };
  step->OnBnClickedLoadFirmwareAndEE();
  ui.Verify();
  // A fault still waiting would mean that the run had failed for some other reason than the one
  // the case describes.
  EXPECT_EQ(Stack().FaultsLeft(), 0u) << "every reply was disturbed as the case says";
  ExpectFailedPage(*step);
  // Firmware and main EEPROM images a module took are its own kind's; the ones it
  // has not taken yet are still blank.
  for (const auto& m : stack->Modules()) {
    SCOPED_TRACE("module " + std::to_string(m.address));
    const std::string kind = std::to_string(m.moduleClass) + std::to_string(m.moduleType);
    const Bytes flash = stack->Flash(m.address);
    const Bytes eeprom = stack->Eeprom(m.address, 8);
    // A byte of 0xFF means that the module has not taken an image yet, which is allowed because
    // the run stops early. In the case that fails before the EEPROMs, the flash is already loaded
    // and its kind is compared.
    if (flash.at(5) != 0xFF) {
      EXPECT_EQ(Text(flash, 5, 11), "firmware " + kind);
    }
    if (eeprom.at(0x100) != 0xFF) {
      EXPECT_EQ(Text(eeprom, 0x100, 4), "E8" + kind);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Line, Step2LineFault,
    ::testing::Values(
        LineFaultCase {"noise before both identify replies", "Getting stack inventory",
                       IdentifyFault(sim::Fault::Kind::LeadingBytes, 95, 2),
                       "ERROR Incomplete identify reply from module address 95"},
        LineFaultCase {"noise before both identify replies before the EEPROMs",
                       "Re-interrogating, getting ready to load EEPROMs",
                       IdentifyFault(sim::Fault::Kind::LeadingBytes, 95, 2),
                       "ERROR Incomplete identify reply from module address 95"},
        LineFaultCase {"an identify unanswered", "Getting stack inventory",
                       IdentifyFault(sim::Fault::Kind::NoReply, 95, 1),
                       "ERROR retrieving stack inventory: no module at temporary address 95"},
        // The broadcast to fixed addresses goes first: module 64 took 96, and 65 still waits.
        LineFaultCase {"noise before the first temporary address's reply", "Assigning temporary addresses",
                       [] {
                         // Starts from the identify fault and turns it to command 0x21. The skip
                         // lets one such command pass untouched, and the noise then hits the next
                         // one.
                         sim::Fault fault = IdentifyFault(sim::Fault::Kind::LeadingBytes, 0, 1);
                         fault.cmd1 = 0x21;
                         fault.skip = 1;
                         return fault;
                       }(),
                       "ERROR assigning temporary addresses: garbled reply for address 96"}),
    [](const auto& info) {
      std::string name;
      // GoogleTest takes only letters, digits and underscores in test names, so the blanks of the
      // case names are replaced; two names that differ only in such characters would clash. The
      // cast is needed because isalnum is undefined for negative char values.
      for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(Productize2Names, ImageRevisionsAndSuiteNames) {
  // The four characters before the extension are split in the middle. They are handled as text and
  // not as a number, so "0A1B" keeps its letters and its leading zero.
  EXPECT_EQ(Productize2Steps::ImageRevision("GQRX_F300_0102.s28"), "01.02");
  EXPECT_EQ(Productize2Steps::ImageRevision("X_0A1B.s28"), "0A.1B");
}

}  // namespace
}  // namespace productize_test
