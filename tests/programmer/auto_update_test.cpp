// The automatic update against the simulated stack, with a firmware set made by
// srec_cat, scripted boxes and the fast clock (which also shortens the serial
// read timeouts, so that the silent addresses of a scan cost little).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "modulelink/frame.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "programmer/catalog_match.h"
#include "programmer/main_window_steps.h"
#include "sim/sim_port.h"
#include "sim/stack_sim.h"
#include "tests/programmer/recording_steps.h"
#include "tests/programmer/firmware_set.h"
#include "tests/programmer/line_faults.h"
#include "tests/support/damaged_image.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using sim::Bytes;

// Values of a request's kCmd1 byte, by which the checks below sort and count what was sent to the
// stack.
constexpr uint8_t kFlashWrite = 0x26;
constexpr uint8_t kUpdateFlash = 0x24;
constexpr uint8_t kEraseFlash = 0x25;
constexpr uint8_t kInitBsl = 0x20;
constexpr uint8_t kAddressing = 0x21;
constexpr uint8_t kReset = 0x00;
// Reads and writes share this command. The top bit of kCmd2 marks a write, which is how the checks
// for "nothing but reads" tell them apart.
constexpr uint8_t kMemory = 0x62;

// Everything one run needs: a temporary program folder with its firmware set, the fast clock, the
// simulated stack behind a port, and the window whose button is clicked. A test builds one, calls
// Serve, then changes files or adds faults, clicks, and looks at the requests and the modules. It
// is no gtest fixture, so tests of several kinds can hold it as a local.
class AutoUpdateFixture {
 public:
  testing_support::TempEnv env;
  // SetClock gets the address of this member, so the destructor has to take it out before the
  // member goes.
  platform::FastClock clock;
  // The port works on the stack by reference. Declared first, the stack is destroyed after the
  // port.
  std::unique_ptr<sim::StackSim> stack;
  std::unique_ptr<sim::SimPort> port;
  std::unique_ptr<RecordingSteps> window;
  fs::path s28;

  AutoUpdateFixture() {
    clock.ShortenSerialTimeouts(5);
    platform::SetClock(&clock);
    // The updater finds its S28 folder under the program folder, so the override must match the
    // path built on the next line.
    platform::OverrideProgramFolder(env.Root() + "/program");
    s28 = fs::path(env.Root()) / "program" / "S28";
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed set
    // is noted and construction goes on.
    if (!testing_support::MakeFirmwareSet(s28)) ADD_FAILURE() << "firmware-set failed";
    window = std::make_unique<RecordingSteps>();
  }
  ~AutoUpdateFixture() {
    // Runs before the members are destroyed, so no global setting is left pointing at the dead
    // clock or the removed folder.
    platform::OverrideProgramFolder("");
    platform::SetClock(nullptr);
  }

  // Must come before any fault is added or any request read, since the port is created here. A
  // changed module has to be changed before it is passed in, as the vector is moved into the
  // stack.
  void Serve(std::vector<sim::SimModule> modules) {
    stack = std::make_unique<sim::StackSim>(std::move(modules));
    port = std::make_unique<sim::SimPort>(*stack, "COM5");
    // A failure here leaves Serve alone, not its caller. The scenario runner therefore asks
    // HasFatalFailure after arranging.
    ASSERT_TRUE(port->Ok());
    window->PortChoice = "COM5";
    window->BaudChoice = "115200";
    window->Link.LongTimeout = 150;
    window->LogFilePath = env.Root() + "/log.txt";
    window->RamFlashPath = (s28 / "GQRX_R0FF_0102.s28").string();
    window->SrcNet = window->SrcBridge = window->SrcMod = 128;
  }

  void WriteFile(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the run reads it. Binary mode keeps the line ends as written.
    std::ofstream(s28 / name, std::ios::binary) << text;
  }
  // The update list the stack's product revisions select.
  void List(const std::string& lines) { WriteFile("930A_0100_0102.csv", "Version 1\r\n" + lines); }

  std::vector<Bytes> Requests() { return port->Server().Requests(); }
  // Ends at the count, at the end of the bytes or at the first zero byte, whichever comes first. A
  // field of eight holding 930A and a zero gives "930A", and a position past the end gives an
  // empty text.
  static std::string Text(const Bytes& bytes, size_t at, size_t count) {
    std::string text;
    for (size_t i = at; i < at + count && i < bytes.size() && bytes[i]; ++i) text += static_cast<char>(bytes[i]);
    return text;
  }
  std::string Firmware(uint8_t module) {
    for (const auto& m : stack->Modules()) {
      if (m.address == module) return m.firmware;
    }
    // An unknown address gives an empty text, which fails the comparison in the test.
    return {};
  }
  // Every module has left its loader and its temporary address.
  void ExpectStackAtFixedAddresses(const std::set<uint8_t>& exceptWithoutFirmware = {}) {
    for (const auto& m : stack->Modules()) {
      SCOPED_TRACE("module " + std::to_string(m.address));
      // A module whose flash was erased has no firmware to return to, so all that can be asked is
      // that it holds no temporary address.
      if (exceptWithoutFirmware.count(m.address)) {
        EXPECT_EQ(stack->CurrentAddress(m.address), 0) << "waits in its loader, no temporary address";
        continue;
      }
      // 'F' is the state of a module that runs its firmware. The address is checked apart, as a
      // module could run and still answer at a temporary one.
      EXPECT_EQ(stack->Active(m.address), 'F');
      EXPECT_EQ(stack->CurrentAddress(m.address), m.address);
    }
  }
};

// One entry for each module of the stack, all at the 1.02 the modules already run, so nothing is
// newer. The scenarios below edit copies of this text by searching for parts of it, so a change in
// its wording or order can move their edits.
const char kUpToDateList[] =
    "1,1,0,1.02,0,0,9999999999,GQRX_F011_0102.s28,\r\n"
    "0,0,0,1.02,0,0,9999999999,GQRX_F000_0102.s28,\r\n"
    "0,1,0,1.02,0,0,9999999999,GQRX_F001_0102.s28,\r\n";

// Statuses are compared character by character with what the window reports, so these must match
// its texts exactly.
const char kReading[] = "Reading Update Profile...";
const char kComCard[] = "Interrogating Com card...";
const char kInventory[] = "Getting module update information...";
const char kDetermining[] = "Interrogating and determining modules to update...";
const char kStackInventory[] = "Getting stack inventory";
const char kRecovering[] = "Error.  Resetting device.  Pleast wait.";
const char kFailed[] = "Automatic update failed";
const char kUpdateFailed[] = "ERROR Update failed.  Cycle power to device and retry";

// One row of the table: arrange prepares the stack, files and expected boxes, the runner clicks
// and compares the statuses, and check looks at what was left behind.
struct Scenario {
  const char* name;
  std::function<void(AutoUpdateFixture&, testing_support::ScriptedUi&)> arrange;
  // The full sequence in order. An entry ending in a star matches by its beginning, for texts that
  // go on with a changing part.
  std::vector<std::string> statuses;
  std::function<void(AutoUpdateFixture&)> check;
};

// The table is built apart from any fixture, so its functions take the fixture as an argument
// instead of capturing one.
std::vector<Scenario> Scenarios() {
  return {
      {"everything up to date",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi&) {
         // A communication module at 40 with modules 64 and 65 behind it. During a run these two
         // answer at temporary addresses counted down from 96: 64 at 96 and 65 at 95.
         f.Serve(sim::StackSim::UpdateStack(2));
         f.List(kUpToDateList);
         // A click while the run is in progress does nothing.
         f.window->onStatus = [&f](const std::string& status) {
           // The status callback runs inside the first click. Had the second click begun a run,
           // its statuses would make the recorded list longer than expected.
           if (status == kReading) f.window->OnBnClickedAutoUpdate();
         };
       },
       {kReading, kComCard, kInventory, kDetermining, kStackInventory, "Device up to date"},
       [](AutoUpdateFixture& f) {
         int flashWrites = 0, ramWrites = 0, serialWrites = 0;
         std::set<uint8_t> ramTargets;
         for (const Bytes& r : f.Requests()) {
           // Opening the flash counts as well as writing it, so the zero below also rules out a
           // flash that was opened and left.
           if (r[kCmd1] == kFlashWrite || r[kCmd1] == kUpdateFlash) ++flashWrites;
           if (r[kCmd1] == 0x22) {
             ++ramWrites;
             ramTargets.insert(sim::RequestDestinationModule(r));
           }
           // 0x88 has the write bit set, and the first data byte tells the serial writes from
           // other memory writes.
           if (r[kCmd1] == kMemory && r[kCmd2] == 0x88 && r[kData] == 10) ++serialWrites;
         }
         EXPECT_EQ(flashWrites, 0);
         EXPECT_GT(ramWrites, 0);
         // Comparing the whole set also proves that the communication module at 40 got no RAM
         // loader.
         EXPECT_EQ(ramTargets, (std::set<uint8_t> {96, 95})) << "the RAM loader goes to the temporary addresses";
         // Two serial writes into the communication module, two into each module behind it.
         EXPECT_EQ(serialWrites, 6);
         f.ExpectStackAtFixedAddresses();
       }},
      {"communication module newer",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi&) {
         f.Serve(sim::StackSim::UpdateStack(2));
         std::string list = kUpToDateList;
         // Only the image name changes; the version column still says 1.02. The revision in the
         // name is thus what makes the entry newer. The nine characters replaced are the first
         // match, in the communication module's line.
         list.replace(list.find("F011_0102"), 9, "F011_0103");
         f.List(list);
       },
       {kReading, kComCard, "Updating communication module firmware", kInventory, kDetermining, kStackInventory,
        "Device up to date"},
       [](AutoUpdateFixture& f) {
         EXPECT_EQ(f.Firmware(40), "01.03");
         // Module 64 keeps its firmware, so the newer image went to the communication module
         // alone.
         EXPECT_EQ(f.Firmware(64), "01.02");
         std::set<uint8_t> flashed;
         for (const Bytes& r : f.Requests()) {
           if (r[kCmd1] == kFlashWrite) flashed.insert(sim::RequestDestinationModule(r));
         }
         EXPECT_EQ(flashed, (std::set<uint8_t> {40}));
         f.ExpectStackAtFixedAddresses();
       }},
      {"one module newer, with a newer EEPROM image",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi&) { f.Serve(sim::StackSim::UpdateStack(2)); },
       {kReading, kComCard, kInventory, kDetermining, "Updating firmware: *", "Updating device", kStackInventory,
        "Update completed"},
       [](AutoUpdateFixture& f) {
         EXPECT_EQ(f.Firmware(64), "01.03");
         EXPECT_EQ(f.Firmware(65), "01.02");
         Bytes areaA = f.stack->Eeprom(64, 0xA);
         // The end of the range is exclusive, so these are bytes 0x52, 0x53 and 0x54, the revision
         // the image leaves. The middle one still reads 0xFF, as the whole start of the area did
         // before the load.
         EXPECT_EQ(Bytes(areaA.begin() + 0x52, areaA.begin() + 0x55), (Bytes {0x00, 0xFF, 0x02}));
         EXPECT_EQ(f.Text(areaA, 0, 9), "eeprom A ");
         f.ExpectStackAtFixedAddresses();
       }},
      {"area-9 image lands in area 9",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi&) {
         f.Serve(sim::StackSim::UpdateStack(2));
         std::string list = kUpToDateList;
         // The searched text is nine characters long, so adding 9 inserts the second image right
         // behind the first firmware name, in the communication module's entry.
         list.replace(list.find("0102.s28,") + 9, 0, "GQRX_E911_0002.s28,");
         f.List(list);
         // Fills 0x100 bytes with a repeated text that can be recognised in the area later. The
         // quotes keep the shell from splitting the path.
         const std::string make = "srec_cat -generate 0 0x100 -repeat-string 'eeprom 9 ' -o '" +
                                  (f.s28 / "GQRX_E911_0002.s28").string() +
                                  "' -motorola -address-length=3 >/dev/null 2>&1";
         // The image must exist before the click. A failure leaves this function, and the runner
         // then stops before the run.
         ASSERT_EQ(std::system(make.c_str()), 0);
       },
       {kReading, kComCard, "Updating device", kInventory, kDetermining, kStackInventory, "Device up to date"},
       [](AutoUpdateFixture& f) {
         EXPECT_EQ(f.Text(f.stack->Eeprom(40, 9), 0, 9), "eeprom 9 ");
         Bytes area8 = f.stack->Eeprom(40, 8);
         const std::string image = "eeprom 9 ";
         // Searches all of area 8 and not just its start, so a misplaced image is found wherever
         // it landed.
         EXPECT_EQ(std::search(area8.begin(), area8.end(), image.begin(), image.end()), area8.end())
             << "area 8 took none of the area-9 image";
         EXPECT_EQ(f.Text(area8, 0x62, 8), "930A") << "the product block is still there";
         f.ExpectStackAtFixedAddresses();
       }},
      {"a module's flash write fails",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         f.Serve(sim::StackSim::UpdateStack(2));
         // The fault is tied to the flash write command, so the erase before it and the recovery
         // after it still get their replies.
         f.port->Server().AddFault({sim::Fault::Kind::GStat, 0x13, 0, -1, kFlashWrite});
         // Two boxes in this order: the failed write reports first, then the file load that called
         // it.
         ui.ExpectPrefix("WriteDataToFlash failed!\nGStat: ");
         ui.ExpectPrefix("WriteFlashFromFileErase failed\nGStat: ");
       },
       {kReading, kComCard, kInventory, kDetermining, "Updating firmware: *", kRecovering, kFailed},
       [](AutoUpdateFixture& f) {
         // Module 64's flash was erased before the write failed: it waits in its
         // loader for a new load; every other module is back at its fixed address.
         f.ExpectStackAtFixedAddresses({64});
       }},
      {"the stack inventory finds nothing",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         f.Serve(sim::StackSim::UpdateStack(2));
         f.List(kUpToDateList);
         f.window->onStatus = [&f](const std::string& status) {
           // Added no earlier than this status, so the communication module and the module
           // information are still read normally and just the inventory finds silence.
           if (status == kDetermining) f.port->Server().AddFault({sim::Fault::Kind::NoReply, 0, 0, -1});
           // The faults are lifted so that the recovery is answered, and the earlier requests are
           // dropped so that the check sees the recovery's own and nothing else.
           if (status == kRecovering) {
             f.port->Server().ClearFaults();
             f.port->Server().ClearRequests();
           }
         };
         ui.Expect("No modules found");
         ui.Expect("ERROR retrieving stack inventory: stack not found");
       },
       {kReading, kComCard, kInventory, kDetermining, kRecovering, kFailed},
       [](AutoUpdateFixture& f) {
         EXPECT_TRUE(f.window->Link.ModuleList.empty());
         // The recovery's own requests: three Init BSL to all, every address told
         // to take its fixed one, and a reset of all.
         std::vector<Bytes> r = f.Requests();
         // 107 requests in all. The count is asserted first because the loops below index into the
         // list.
         ASSERT_EQ(r.size(), 3u + 103u + 1u);
         for (size_t i = 0; i < 3; ++i) {
           EXPECT_EQ(r[i][kCmd1], kInitBsl);
           EXPECT_TRUE(r[i][kRequestFlags] & kToAllModules);
         }
         for (size_t i = 0; i < 103; ++i) {
           EXPECT_EQ(r[3 + i][kCmd1], kAddressing);
           // Addresses go down from 112: i = 0 gives 112 and i = 102 gives 10, which makes 103.
           EXPECT_EQ(sim::RequestDestinationModule(r[3 + i]), 112 - i);
         }
         EXPECT_EQ(r.back()[kCmd1], kReset);
         EXPECT_TRUE(r.back()[kRequestFlags] & kToAllModules);
         f.ExpectStackAtFixedAddresses();
       }},
      {"the last module gives serial 0",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         // Module 64 takes temporary address 96, the highest: the scan lists it last.
         auto modules = sim::StackSim::UpdateStack(2);
         // Element 0 is the communication module, so element 1 is module 64.
         modules[1].mySerial = "0";
         f.Serve(modules);
         f.List(kUpToDateList);
         ui.Expect(kUpdateFailed);
       },
       {kReading, kComCard, kInventory, kDetermining, kRecovering, kFailed},
       [](AutoUpdateFixture& f) {
         for (const Bytes& r : f.Requests()) {
           if (r[kCmd1] == kMemory && r[kCmd2] == 0x88 && r[kData] == 10) {
             // The serial's text starts six bytes into the data. Text stops at the first zero
             // byte, so this compares the whole serial and would not mistake a longer one starting
             // with 0.
             EXPECT_NE(f.Text(r, kData + 6, 10), "0") << "no module takes serial 0";
           }
         }
         f.ExpectStackAtFixedAddresses();
       }},
      {"a one-entry list ends after the communication module",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi&) {
         f.Serve(sim::StackSim::UpdateStack(2));
         // The single entry is newer than the module's 1.02, so firmware is loaded, yet the run
         // ends without an inventory of the modules behind it.
         f.List("1,1,0,1.03,0,0,9999999999,GQRX_F011_0103.s28,\r\n");
       },
       {kReading, kComCard, "Updating communication module firmware", "Device up to date"},
       [](AutoUpdateFixture& f) {
         EXPECT_EQ(f.Firmware(40), "01.03");
         for (const Bytes& r : f.Requests()) {
           // The addressing command also sends modules to their fixed addresses, so kCmd2 has to
           // be looked at too.
           EXPECT_FALSE(r[kCmd1] == kAddressing && r[kCmd2] == 0xC0) << "no temporary address is handed out";
         }
         f.ExpectStackAtFixedAddresses();
       }},
      {"a module no entry fits",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         f.Serve(sim::StackSim::UpdateStack(2));
         std::string list = kUpToDateList;
         // Erases from the third entry to the end of the text, which leaves module 65 without an
         // entry.
         list.erase(list.find("0,1,0,"));
         f.List(list);
         ui.Expect("ERROR .csv file format incorrect");
       },
       {kReading, kComCard, kInventory, kDetermining, kRecovering, kFailed},
       [](AutoUpdateFixture& f) { f.ExpectStackAtFixedAddresses(); }},
      {"a missing firmware image",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         f.Serve(sim::StackSim::UpdateStack(2));
         // The list still names this image. The file is looked for after the status for its module
         // has been given, so that status is expected too.
         fs::remove(f.s28 / "GQRX_F000_0103.s28");
         ui.Expect("ERROR file not found." + (f.s28 / "GQRX_F000_0103.s28").string());
       },
       {kReading, kComCard, kInventory, kDetermining, "Updating firmware: *", kRecovering, kFailed},
       [](AutoUpdateFixture& f) {
         EXPECT_EQ(f.Firmware(64), "01.02");
         // No module is excepted here, unlike after a failed flash write: the file is missed
         // before the erase, so module 64 still has firmware to run.
         f.ExpectStackAtFixedAddresses();
       }},
      {"a damaged firmware image",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         f.Serve(sim::StackSim::UpdateStack(2));
         const std::string image = (f.s28 / "GQRX_F000_0103.s28").string();
         testing_support::DamageRecords(image, 5, 40);
         ui.Expect("Checksum failed @ line 5\n" + image);
       },
       {kReading, kComCard, kInventory, kDetermining, "Updating firmware: *", kRecovering, kFailed},
       [](AutoUpdateFixture& f) {
         for (const Bytes& r : f.Requests()) {
           // The image is checked before the flash is touched, so a bad file costs the module
           // nothing.
           EXPECT_TRUE(r[kCmd1] != kUpdateFlash && r[kCmd1] != kEraseFlash) << "the flash was never opened or erased";
         }
         EXPECT_EQ(f.Firmware(64), "01.02");
         f.ExpectStackAtFixedAddresses();
       }},
      {"a folder with the image's name",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         f.Serve(sim::StackSim::UpdateStack(2));
         fs::remove(f.s28 / "GQRX_F000_0103.s28");
         // A name that exists is not enough, it has to be a file. The folder must give the same
         // box as a missing image.
         fs::create_directory(f.s28 / "GQRX_F000_0103.s28");
         ui.Expect("ERROR file not found." + (f.s28 / "GQRX_F000_0103.s28").string());
       },
       {kReading, kComCard, kInventory, kDetermining, "Updating firmware: *", kRecovering, kFailed},
       [](AutoUpdateFixture& f) {
         EXPECT_EQ(f.Firmware(64), "01.02");
         f.ExpectStackAtFixedAddresses();
       }},
      {"a list name without suite revisions",
       [](AutoUpdateFixture& f, testing_support::ScriptedUi& ui) {
         f.Serve(sim::StackSim::UpdateStack(2));
         f.WriteFile("autoupdate.ini", "930A_0100_01x2.csv\r\n");
         // The list exists and its content is good, so its name is the one thing left to refuse.
         f.WriteFile("930A_0100_01x2.csv", std::string("Version 1\r\n") + kUpToDateList);
         ui.Expect("ERROR The update list name 930A_0100_01x2.csv does not end in its suite revisions");
       },
       {kFailed},
       [](AutoUpdateFixture& f) {
         for (const Bytes& r : f.Requests()) {
           // Command 0x02 is the identify request; a memory command counts as a read while its
           // write bit is clear.
           const bool read = r[kCmd1] == 0x02 || (r[kCmd1] == kMemory && !(r[kCmd2] & 0x80));
           EXPECT_TRUE(read) << "nothing but reads before the stack is touched";
         }
       }},
  };
}

// gtest finds this by the argument's type and prints the scenario's name in place of its raw
// bytes.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

// Carries the parameter and nothing else. Each test builds its AutoUpdateFixture as a local.
class AutoUpdateScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(AutoUpdateScenario, StatusesRequestsAndStack) {
  const Scenario& scenario = GetParam();
  AutoUpdateFixture f;
  testing_support::ScriptedUi ui;
  scenario.arrange(f, ui);
  // A fatal failure inside arrange leaves just that function, so without this the click would run
  // on a half prepared stack.
  if (HasFatalFailure()) return;
  // The run is over when the click returns, so statuses and requests can be read straight away.
  f.window->OnBnClickedAutoUpdate();
  ui.Verify();

  // The loop uses one index for both lists, so unequal lengths must end the test first. The
  // recorded statuses are printed to show where they part.
  ASSERT_EQ(f.window->statuses.size(), scenario.statuses.size()) << ::testing::PrintToString(f.window->statuses);
  for (size_t i = 0; i < scenario.statuses.size(); ++i) {
    const std::string& want = scenario.statuses[i];
    if (want.ends_with("*")) {
      // The star is cut off before comparing, so "Updating firmware: *" accepts any text after the
      // colon and space.
      EXPECT_TRUE(f.window->statuses[i].starts_with(want.substr(0, want.size() - 1))) << f.window->statuses[i];
    } else {
      EXPECT_EQ(f.window->statuses[i], want);
    }
  }
  // Holds after failed runs as well. A flag left set would make later clicks do nothing.
  EXPECT_FALSE(f.window->AutoUpdateRunning());
  scenario.check(f);
}

INSTANTIATE_TEST_SUITE_P(Stack, AutoUpdateScenario, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) {
                           std::string name;
                           // Test names should hold letters, digits and underscores, so "stored 1"
                           // style texts are rewritten: "a module's flash" becomes
                           // "a_module_s_flash".
                           for (char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

// ---- A disturbed line at 115200 ------------------------------------------------

using line_faults::ExpectOnlyOwnImages;
using line_faults::LineFault;

// What the area-A image leaves in the first 256 bytes of the area, as srec_cat reads it.
Bytes AreaImage(AutoUpdateFixture& f) {
  const fs::path bin = fs::path(f.env.Root()) / "area_a.bin";
  // Gaps in the image are filled with 0xFF, the value untouched EEPROM bytes have here, so the
  // result can be compared with the area byte for byte.
  const std::string make = "srec_cat '" + (f.s28 / "GQRX_CA00_0002.s28").string() +
                           "' -motorola -fill 0xFF 0 0x100 -o '" + bin.string() + "' -binary >/dev/null 2>&1";
  // The function returns a value, which rules out ASSERT. The failure is noted and the comparison
  // goes on with what could be read.
  if (std::system(make.c_str()) != 0) ADD_FAILURE() << "srec_cat failed";
  std::ifstream in(bin, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the module's fixed address, although the run itself speaks to it at a temporary one. The
// length matches what AreaImage produces.
Bytes AreaStart(AutoUpdateFixture& f, uint8_t module) {
  const Bytes area = f.stack->Eeprom(module, 0xA);
  return Bytes(area.begin(), area.begin() + 0x100);
}

class AutoUpdateLineFault : public ::testing::TestWithParam<LineFault> {};

TEST_P(AutoUpdateLineFault, EveryModuleTakesItsOwnImagesOrTheRunFails) {
  const LineFault& c = GetParam();
  AutoUpdateFixture f;
  f.Serve(sim::StackSim::UpdateStack(2));
  // The same speed the window was given in Serve.
  f.port->Server().SetBaud(115200);
  line_faults::FaultArmer armer(f.port->Server(), c.faults);
  // The faults follow the run's progress: the armer hears every status. It is captured by
  // reference and so has to live until the click returns.
  f.window->onStatus = [&armer](const std::string& status) { armer.Status(status); };
  testing_support::ScriptedUi ui;
  // An empty box text marks a case the run must get over; any other text marks one that must end
  // in failure. The branch below splits the same way.
  if (!c.box.empty()) ui.Expect(c.box);
  f.window->OnBnClickedAutoUpdate();
  ui.Verify();
  // Without this a case whose fault was never met would pass without having tested anything.
  EXPECT_EQ(f.port->Server().FaultsLeft(), 0u) << "every reply was disturbed as the case says";

  // Asked for in both outcomes: a run may fail, but it may not give a module another one's image.
  ExpectOnlyOwnImages(*f.stack);
  f.ExpectStackAtFixedAddresses();
  // Two entries are needed, as the failure branch looks at the last but one.
  ASSERT_GE(f.window->statuses.size(), 2u);
  if (c.box.empty()) {
    EXPECT_EQ(f.window->statuses.back(), "Update completed");
    EXPECT_EQ(f.Firmware(64), "01.03");
    EXPECT_EQ(f.Firmware(65), "01.02");
    EXPECT_EQ(f.Firmware(40), "01.02");
    EXPECT_EQ(AreaStart(f, 64), AreaImage(f));
  } else {
    EXPECT_EQ(f.window->statuses.end()[-2], kRecovering);
    EXPECT_EQ(f.window->statuses.back(), kFailed);
    EXPECT_EQ(f.Firmware(64), "01.02") << "nothing was flashed";
    EXPECT_EQ(AreaStart(f, 64), Bytes(0x100, 0xFF)) << "nothing was written";
  }
}

// The two statuses are handed to the case table because the faults are timed by them.
INSTANTIATE_TEST_SUITE_P(Line, AutoUpdateLineFault,
                         ::testing::ValuesIn(line_faults::LineFaults(kInventory, kDetermining)),
                         [](const auto& info) { return line_faults::TestName(info.param.name); });

// An area-A load cut short leaves the area's old revision, so the next run loads
// the image whole. The image's eight lines go out with the revision's (0x40) last.
// A write that fails with a status has landed; a lost one has not.
struct AreaCut {
  const char* name;
  int cut;  // the write that fails, in the order they go out
  sim::Fault::Kind kind;
};

void PrintTo(const AreaCut& c, std::ostream* os) { *os << c.name; }

// Each case runs the update twice on one stack, first with a failing write and then undisturbed.
class AutoUpdateAreaCut : public ::testing::TestWithParam<AreaCut> {};

TEST_P(AutoUpdateAreaCut, IsRedoneByTheNextRun) {
  const AreaCut& c = GetParam();
  AutoUpdateFixture f;
  f.Serve(sim::StackSim::UpdateStack(2));
  f.port->Server().SetBaud(115200);
  sim::Fault fault;
  fault.kind = c.kind;
  fault.code = 0x04;  // "Mem/data get/set failed"
  fault.cmd1 = kMemory;
  // Module 64 is spoken to at its temporary address while it is updated, so a fault for 64 would
  // never match.
  fault.module = 96;
  // As many matching commands pass first: 0 fails the first write, 4 the fifth and 7 the eighth,
  // which is the one with the revision.
  fault.skip = c.cut;
  // Armed once the revision was read: the area's writes come next.
  f.window->onStatus = [&](const std::string& status) {
    if (status == "Updating device") f.port->Server().AddFault(fault);
  };
  {
    testing_support::ScriptedUi ui;
    // The failed write reports first, then the run as a whole.
    ui.ExpectPrefix("WriteDataToEE failed!").Expect(kUpdateFailed);
    f.window->OnBnClickedAutoUpdate();
  }
  EXPECT_EQ(f.window->statuses.back(), kFailed);
  const Bytes cut = AreaStart(f, 64);
  // Still unwritten, so the next run finds the image newer and loads it again. If the revision
  // went out earlier, a cut load could pass for a complete one.
  EXPECT_EQ(Bytes(cut.begin() + 0x52, cut.begin() + 0x55), (Bytes {0xFF, 0xFF, 0xFF})) << "the old revision";
  // Holds for the last cut too, where just the line with the revision is missing.
  EXPECT_NE(cut, AreaImage(f));

  // The fault is used up, so the second run meets a clean line.
  EXPECT_EQ(f.port->Server().FaultsLeft(), 0u);

  // The firmware went in before the images: the second run writes images only.
  f.window->onStatus = nullptr;
  // The callback was removed just before; left in place it would add the fault again when the
  // second run reaches the same status. The list is emptied so that it holds the second run alone.
  f.window->statuses.clear();
  f.window->OnBnClickedAutoUpdate();
  // An image load without new firmware ends with this text and not with "Update completed".
  EXPECT_EQ(f.window->statuses.back(), "Device up to date");
  EXPECT_EQ(f.Firmware(64), "01.03");
  EXPECT_EQ(AreaStart(f, 64), AreaImage(f));
  // The repeated load must not have reached module 65 or the communication module.
  ExpectOnlyOwnImages(*f.stack);
  f.ExpectStackAtFixedAddresses();
}

INSTANTIATE_TEST_SUITE_P(Line, AutoUpdateAreaCut,
                         ::testing::Values(AreaCut {"first", 0, sim::Fault::Kind::Lost},
                                           AreaCut {"middle", 4, sim::Fault::Kind::IStat},
                                           AreaCut {"last", 7, sim::Fault::Kind::Lost}),
                         [](const auto& info) { return std::string(info.param.name); });

// A revision that cannot be read fails the run before the image, instead of
// passing for "not newer" and skipping it under "Update completed".
struct RevisionReadFault {
  const char* name;
  sim::Fault::Kind kind;
};

void PrintTo(const RevisionReadFault& c, std::ostream* os) { *os << c.name; }

class AutoUpdateRevisionRead : public ::testing::TestWithParam<RevisionReadFault> {};

TEST_P(AutoUpdateRevisionRead, FailsTheRun) {
  AutoUpdateFixture f;
  f.Serve(sim::StackSim::UpdateStack(2));
  f.port->Server().SetBaud(115200);
  // The first memory command to module 64 after its firmware: the read at 0x52 of area A.
  sim::Fault fault;
  fault.kind = GetParam().kind;
  fault.length = 1;
  fault.cmd1 = kMemory;
  fault.module = 96;
  f.window->onStatus = [&](const std::string& status) {
    // The firmware load that follows uses other commands, so the fault waits through it and
    // strikes at the first memory command.
    if (status.starts_with("Updating firmware: ")) f.port->Server().AddFault(fault);
  };
  testing_support::ScriptedUi ui;
  ui.Expect(kUpdateFailed);
  f.window->OnBnClickedAutoUpdate();
  ui.Verify();
  EXPECT_EQ(f.window->statuses.end()[-2], kRecovering);
  EXPECT_EQ(f.window->statuses.back(), kFailed);
  // With the revision unknown, nothing at all of the image may be written.
  EXPECT_EQ(AreaStart(f, 64), Bytes(0x100, 0xFF));
  f.ExpectStackAtFixedAddresses();
}

INSTANTIATE_TEST_SUITE_P(Line, AutoUpdateRevisionRead,
                         ::testing::Values(RevisionReadFault {"unanswered", sim::Fault::Kind::NoReply},
                                           RevisionReadFault {"short", sim::Fault::Kind::FewerData}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AutoUpdateCatalog, RefusedListAfterAGoodOneLeavesNoCatalogToMatch) {
  AutoUpdateFixture f;
  f.Serve(sim::StackSim::UpdateStack(2));
  // The path is set by hand, so GetUpdateList is tested without the search for a list.
  f.window->UpdateListPath = (f.s28 / "930A_0100_0102.csv").string();
  ASSERT_TRUE(f.window->GetUpdateList());
  // The catalog must hold something now, or finding it empty after the second list would prove
  // nothing.
  ASSERT_FALSE(f.window->Catalog.empty());

  // The image name starts with ../ and so points out of the firmware folder.
  f.WriteFile("930B_0100_0102.csv", "Version 1\r\n1,1,0,1.02,0,0,99,../GQRX_F011_0102.s28,\r\n");
  f.window->UpdateListPath = (f.s28 / "930B_0100_0102.csv").string();
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Update list ");
  EXPECT_FALSE(f.window->GetUpdateList());
  // The entries of the first list must be gone, or modules could be matched to a list that is no
  // longer the chosen one.
  EXPECT_TRUE(f.window->Catalog.empty());

  // One module, so that the refusal comes from the empty catalog and not from having nothing to
  // match.
  std::vector<stModule> modules(1);
  ui.Expect("Update catalog not loaded");
  EXPECT_FALSE(MatchModulesToCatalog(modules, f.window->Catalog, 0, "01.02"));
}

TEST(AutoUpdateCatalog, ListPathComesFromTheProgramFolderAndItsIndex) {
  AutoUpdateFixture f;
  f.Serve(sim::StackSim::UpdateStack(1));
  testing_support::ScriptedUi ui;
  // The index names a published list of the module's product revision.
  f.WriteFile("autoupdate.ini", "930A_0100_0101.csv\r\n930A_0100_0107.csv\r\n930A_0200_0300.csv\r\n");
  ASSERT_TRUE(f.window->BuildUpdateProfilePath());
  // Two lists in the index carry the module's ID 930A and revision 0100, and the later, 0107, is
  // taken. The third belongs to revision 0200, so its higher number does not count.
  EXPECT_EQ(f.window->UpdateListPath, (f.s28 / "930A_0100_0107.csv").string());
  EXPECT_EQ(f.window->ModuleListBox.Lines.size(), 1u);
  EXPECT_EQ(f.window->CommOnlyOption, 1);

  // Without an index the name is built from the module's own revisions.
  fs::remove(f.s28 / "autoupdate.ini");
  // The missing index is reported, but the path is still built and the call succeeds.
  ui.Expect("Error: Unable to open " + (f.s28 / "autoupdate.ini").string());
  ASSERT_TRUE(f.window->BuildUpdateProfilePath());
  // ID 930A, product revision 01.00 and firmware 01.02 give 930A_0100_0102.csv, with the dots left
  // out.
  EXPECT_EQ(f.window->UpdateListPath, (f.s28 / "930A_0100_0102.csv").string());
}

TEST(AutoUpdateCatalog, AProductIdThatIsNoPlainNameStopsBeforeAnyPath) {
  AutoUpdateFixture f;
  auto modules = sim::StackSim::UpdateStack(1);
  // Used in a file name, this ID would lead out of the folder. It is set before Serve takes the
  // modules.
  modules[0].productId = "../9";
  f.Serve(modules);
  // Emptied first, so that the last line shows no path was stored.
  f.window->UpdateListPath.clear();
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("The product ID \"../9\"");
  EXPECT_FALSE(f.window->BuildUpdateProfilePath());
  EXPECT_TRUE(f.window->UpdateListPath.empty());
}

// A communication module whose product information does not come (a blank block,
// or its read lost or garbled on the line) gives no update list: the click says so
// and ends before anything is sent to a module.
TEST(AutoUpdateCatalog, AProductIdThatDoesNotComeIsSaidAndNothingIsWritten) {
  // The blank case changes the module itself; the other two leave it whole and disturb one memory
  // command on the line. The fault of the blank case is not used.
  struct Case {
    const char* name;
    bool blank;
    sim::Fault fault;
  } cases[] = {
      {"blank product block", true, {}},
      {"product read lost", false, {sim::Fault::Kind::NoReply, 0, 0, 1, kMemory}},
      {"noise before the product read's reply", false, {sim::Fault::Kind::LeadingBytes, 0x55, 1, 1, kMemory}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew in each round, so neither requests nor faults carry over from the case before.
    AutoUpdateFixture f;
    auto modules = sim::StackSim::UpdateStack(2);
    if (c.blank) modules[0].productId.clear();
    f.Serve(modules);
    f.port->Server().SetBaud(115200);
    if (!c.blank) f.port->Server().AddFault(c.fault);
    testing_support::ScriptedUi ui;
    ui.Expect("Product ID not found", platform::IDOK, "Error");
    f.window->OnBnClickedAutoUpdate();
    ui.Verify();
    EXPECT_TRUE(f.window->statuses.empty()) << "no phase began";
    for (const Bytes& request : f.Requests()) {
      // Identify is command 2. A memory command with the write bit set would already have changed
      // a module.
      EXPECT_TRUE(request[kCmd1] == 2 || (request[kCmd1] == kMemory && !(request[kCmd2] & 0x80)))
          << "only identifies and reads";
    }
  }
}

TEST(AutoUpdateLostPort, APortThatGoesAwayIsReportedOncePerRun) {
  AutoUpdateFixture f;
  f.Serve(sim::StackSim::UpdateStack(2));
  // The port goes away during module 64's flash load: the recovery's Init BSL,
  // fixed addresses and reset all find it gone.
  f.port->Server().AddFault({sim::Fault::Kind::HangUp, 0, 0, 1, kFlashWrite, -1, 2});
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("WriteDataToFlash failed!\n").ExpectPrefix("WriteFlashFromFileErase failed\n");
  // The recovery sends over a hundred requests to a port that is gone, but a single box is due for
  // all of them.
  ui.ExpectPrefix("Unable to open COM5\n");
  f.window->OnBnClickedAutoUpdate();
  ui.Verify();
  ASSERT_GE(f.window->statuses.size(), 2u);
  EXPECT_EQ(f.window->statuses.end()[-2], kRecovering);
  EXPECT_EQ(f.window->statuses.back(), kFailed);

  // The next run tells it again, once.
  ui.ExpectPrefix("Unable to open COM5\n").Expect("No Devices Found");
  // The same window is clicked again, so this also shows that the failed run left it ready for
  // another.
  f.window->OnBnClickedAutoUpdate();
  ui.Verify();
}

}  // namespace
