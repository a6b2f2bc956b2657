// The main window's automatic update: the phases that bring a stack up to date
// from its update list, and the recovery that follows a failure.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/pump.h"
#include "platform/ui.h"
#include "programmer/catalog_match.h"
#include "programmer/catalog_text.h"
#include "programmer/ee_file_revision.h"
#include "programmer/main_window_steps.h"
#include "programmer/port_names.h"
#include "programmer/update_list_selection.h"

namespace {

const char kUpdateFailed[] = "ERROR Update failed.  Cycle power to device and retry";
const char kFormatIncorrect[] = "ERROR .csv file format incorrect";
const char kUpdatingDevice[] = "Updating device";
// Modules restart after jumps, flash updates and resets.
constexpr unsigned kRestartPauseMs = 1000;

void Pause() { platform::SleepMs(kRestartPauseMs); }

// "address 65" or "addresses 95, 94".
std::string AddressList(const std::vector<uint8_t>& addresses) {
  std::string text = addresses.size() == 1 ? "address " : "addresses ";
  for (size_t i = 0; i < addresses.size(); ++i) text += (i ? ", " : "") + std::to_string(addresses[i]);
  return text;
}

// An EEPROM image's revision as its name writes it: the four characters before
// the last four ("..._0102.s28" -> "01", "02").
std::pair<std::string, std::string> ImageRevisionTexts(const std::string& path) {
  // The last eight characters of "..._0102.s28" are "0102.s28", and the first four of those are
  // the digits. This holds for a dot and a three-character extension; a longer or shorter one
  // would shift the cut.
  std::string_view digits = TextLeft(TextRight(path, 8), 4);
  return {std::string(TextLeft(digits, 2)), std::string(TextRight(digits, 2))};
}

}  // namespace

// Repaints and pumps at once, because the phases run one after another inside a single click
// handler and the window would otherwise show the text late. The pump can let other handlers run
// before this returns.
void MainWindowSteps::ShowStatus(const std::string& text) {
  StatusText = text;
  ShowMembers();
  RepaintNow();
  platform::PumpMessages();
}

// Keeps the text until the phases have ended, when OnBnClickedAutoUpdate shows it. An empty text
// brings no box there but still leads to the recovery.
MainWindowSteps::PhaseEnd MainWindowSteps::Fail(const std::string& text) {
  FailureText = text;
  return PhaseEnd::Failed;
}

bool MainWindowSteps::ImageFileFound(const std::string& path) {
  std::error_code ec;
  // A folder of that name is no image either: the loaders read regular files only.
  return std::filesystem::is_regular_file(path, ec);
}

// OnBnClickedUpdateFlash refuses to run without a selected line in the file list and then reads
// SelectedFile, so the line, the selection and the path are set together.
void MainWindowSteps::SelectFile(const std::string& path) {
  FileListBox.Clear();
  FileListBox.Lines.push_back(path);
  FileListBox.Selection = 0;
  SelectedFile = path;
  ShowMembers();
}

// Empty means no fault, which includes an empty module list; callers test for that case
// themselves. The incomplete modules are gathered first, so that one message names them together.
std::string MainWindowSteps::IdentityFault() const {
  std::vector<uint8_t> incomplete;
  for (const stModule& module : Link.ModuleList) {
    if (!HasIdentity(module)) incomplete.push_back(module.MOD);
  }
  if (incomplete.empty()) return {};
  return "ERROR Incomplete identify reply from module " + AddressList(incomplete);
}

// The order matters. A garbled reply ended the handing out of addresses early, so
// TempAddressesGiven may be short and is not worth comparing. After the identities, each address
// given must turn up in the module list: with 96, 95 and 94 given and 95 not listed, the text ends
// in "temporary address 95".
std::string MainWindowSteps::InventoryFault() const {
  if (TempAddressGarbled != 0) {
    return "ERROR assigning temporary addresses: garbled reply for address " + std::to_string(TempAddressGarbled);
  }
  if (std::string fault = IdentityFault(); !fault.empty()) return fault;
  std::vector<uint8_t> missing;
  for (uint8_t temp : TempAddressesGiven) {
    const bool listed = std::any_of(Link.ModuleList.begin(), Link.ModuleList.end(),
                                    [temp](const stModule& m) { return m.MOD == temp && HasIdentity(m); });
    if (!listed) missing.push_back(temp);
  }
  if (missing.empty()) return {};
  return "ERROR retrieving stack inventory: no module at temporary " + AddressList(missing);
}

// Writes LastModuleSerial, the serial of the last module InterrogateWith listed, into the selected
// module. An empty serial or "0" is refused here, because WriteSerialNumbers sends whatever the
// member holds.
bool MainWindowSteps::WriteStackSerials() {
  if (LastModuleSerial.empty() || LastModuleSerial == "0") return false;
  return WriteSerialNumbers();
}

// For a module that was reset and runs its firmware again. StartLoader alone serves where the
// bootstrap loader has already been entered, as it has for the modules AutoUpdateInventory
// initialised.
bool MainWindowSteps::RestartLoader() {
  OnBnClickedInitBsl();
  return StartLoader();
}

// The loader has to be in RAM before the jump can start it, and a pause follows each of the two
// steps. The button steps return nothing, so StepDone is read straight after each one, before the
// next sets it back to 0.
bool MainWindowSteps::StartLoader() {
  OnBnClickedLoadRamFlash();
  if (!StepDone) return false;
  Pause();
  OnBnClickedJumpToMem();
  if (!StepDone) return false;
  Pause();
  return true;
}

const stUpdateList* MainWindowSteps::EntryOf(int index) const {
  return MatchedEntry(Link.ModuleList, Catalog, index);
}

// Sets the run's starting state and takes the image folder and the suite revisions from the update
// list's path. Stopped, unlike Failed, skips AutoUpdateRecover: no update step has reached a
// module yet, so there is nothing to reset.
MainWindowSteps::PhaseEnd MainWindowSteps::AutoUpdatePrepare() {
  // Selects the erasing RAM loader in OnBnClickedLoadRamFlash, and large blocks when
  // OnBnClickedUpdateFlash checks its image.
  LargeBlocksOption = 1;
  UpdatedFlag = 0;
  FailureText.clear();
  // Each run addresses single modules until it says otherwise; a run before it
  // left AllModules at 1.
  AllModules = 0;
  if (!BuildUpdateProfilePath()) return PhaseEnd::Stopped;
  ShowMembers();
  if (UpdateListPath.empty()) {
    BuildUpdateProfilePath();
    if (UpdateListPath.empty()) return Fail();
  }
  const std::filesystem::path list(UpdateListPath);
  ImageFolder = list.parent_path().string();
  const std::string name = list.filename().string();
  // FwSuiteText is later written into the modules, so a name without revisions has to end the run
  // before the first write.
  if (!HasSuiteRevisions(name)) {
    FailureText = "ERROR The update list name " + name + " does not end in its suite revisions";
    return PhaseEnd::Stopped;
  }
  SuiteRevisionTexts suite = UpdateListSuiteRevisions(name);
  HwSuiteText = suite.hardware;
  FwSuiteText = suite.firmware;
  return PhaseEnd::Next;
}

MainWindowSteps::PhaseEnd MainWindowSteps::AutoUpdateReadCatalog() {
  ShowStatus("Reading Update Profile...");
  if (!GetUpdateList()) return Fail("ERROR Could not build update list (!GetUpdateList())");
  return PhaseEnd::Next;
}

MainWindowSteps::PhaseEnd MainWindowSteps::AutoUpdateCommModule() {
  CommOnlyOption = 1;
  ShowStatus("Interrogating Com card...");
  if (ModuleListBox.Lines.empty()) return Fail("ERROR No modules found");
  if (std::string fault = IdentityFault(); !fault.empty()) return Fail(fault);
  ShowStatus("");
  const int comm = SelectedModule();
  if (!Link.ReadFirmwareVersion(comm)) return Fail();
  ModuleFirmwareText = Link.FirmwareVersionText;
  // No match is not a failure at this point: the run goes on to AutoUpdateCommImages, which fails
  // when the module has no catalog entry.
  if (!MatchModulesToCatalog(Link.ModuleList, Catalog, comm, ModuleFirmwareText)) return PhaseEnd::Next;
  const stUpdateList* entry = EntryOf(comm);
  if (Link.ModuleList.at(static_cast<size_t>(comm)).NeedsUpdate != 1 || !entry || entry->FirmwareFile.empty()) {
    return PhaseEnd::Next;
  }

  ShowStatus("Updating communication module firmware");
  const std::string path = (std::filesystem::path(ImageFolder) / entry->FirmwareFile).string();
  SelectFile(path);
  // Looked for before the bootstrap loader is entered, so that a missing image leaves the module's
  // flash as it was.
  if (!ImageFileFound(path)) return Fail("ERROR file not found." + path);
  AllModules = 0;
  OnBnClickedInitBsl();
  if (!StepDone) return Fail("ERROR Comm Module: Init BSL failed");
  OnBnClickedLoadRamFlash();
  if (!StepDone) return Fail("ERROR Comm Module: Load RamFlash failed");
  OnBnClickedJumpToMem();
  if (!StepDone) return Fail("ERROR Comm Module: Jump to Mem failed");
  Pause();
  OnBnClickedUpdateFlash();
  if (!StepDone) return Fail("ERROR Comm Module: Update Flash failed");
  OnBnClickedResetCard();
  Pause();
  // The module list is read again once the reset module has had its pause. Interrogating empties
  // the list box and with it the selection; when a single module answers, InterrogateWith selects
  // it, and the steps below rely on that.
  InterrogateDevice();
  if (ModuleListBox.Lines.empty()) return Fail("ERROR Comm Module: Interrogate failed");
  if (std::string fault = IdentityFault(); !fault.empty()) return Fail(fault);
  MatchModulesToCatalog(Link.ModuleList, Catalog, SelectedModule(), ModuleFirmwareText);
  if (!WriteStackSerials()) return Fail(kUpdateFailed);
  if (Catalog.size() == 1) {
    ShowStatus("Device up to date");
    return PhaseEnd::Finished;
  }
  return PhaseEnd::Next;
}

// Writes one catalog entry's EEPROM images in a fixed order: area 8, the other ImagesE areas,
// ImagesC, then ImageP. An empty name means no image for that place. ImagesC files are written
// only when newer than what the area holds, ImagesE areas beyond the first are compared for the
// communication module alone, and area 8 of ImagesE and ImageP are written without a comparison. A
// result other than Next ends the run.
MainWindowSteps::PhaseEnd MainWindowSteps::LoadEepromImages(int index, const stUpdateList& entry,
                                                             bool commModule) {
  auto imagePath = [this](const std::string& name) {
    return (std::filesystem::path(ImageFolder) / name).string();
  };
  // Area 8: the whole part, erased first.
  if (!entry.ImagesE[0].empty()) {
    ShowStatus(kUpdatingDevice);
    const std::string path = imagePath(entry.ImagesE[0]);
    if (!ImageFileFound(path)) return Fail("ERROR file not found." + path);
    if (!Link.WriteEEFromFileErase(index, path, Progress(), SrcNet)) return Fail(kUpdateFailed);
  }
  // Areas 9, A and B, each into its own area: the area-8 loader would put them over area 8.
  for (size_t k = 1; k < entry.ImagesE.size(); ++k) {
    if (entry.ImagesE[k].empty()) continue;
    ShowStatus(kUpdatingDevice);
    const std::string path = imagePath(entry.ImagesE[k]);
    if (!ImageFileFound(path)) return Fail("ERROR file not found." + path);
    auto [major, minor] = ImageRevisionTexts(path);
    // The area is compared and written after a reset, that is, outside the RAM loader;
    // RestartLoader below brings the module back into it for the images that follow.
    OnBnClickedResetCard();
    bool write = true;
    if (commModule) {
      const EERevisionCheck check = IsEEFileNewer(Link, index, major, minor, entry.AreasE[k]);
      // A revision that could not be read fails the run. Treating it as older would overwrite the
      // area blindly, and treating it as current would skip an image that may be needed.
      if (check == EERevisionCheck::Unread) return Fail(kUpdateFailed);
      write = check == EERevisionCheck::Newer;
      if (write) ShowStatus(kUpdatingDevice);
    }
    if (write && !Link.WriteEEAreaFromFile(entry.AreasE[k], index, path, Progress())) return Fail(kUpdateFailed);
    // Needed even when the write was skipped, because the reset above took the module out of its
    // loader either way.
    if (!RestartLoader()) return Fail();
  }
  for (size_t k = 0; k < entry.ImagesC.size(); ++k) {
    if (entry.ImagesC[k].empty()) continue;
    const std::string path = imagePath(entry.ImagesC[k]);
    if (!ImageFileFound(path)) return Fail("ERROR file not found." + path);
    auto [major, minor] = ImageRevisionTexts(path);
    const uint8_t area = entry.AreasC[k];
    // Behind the communication module, a write outside area 8 is made from the
    // running firmware and the module goes back into its loader afterwards.
    const bool restart = !commModule && area != 8;
    // With area 9 on a module behind the communication module the sequence is reset, compare,
    // write if newer, restart the loader. With area 8, or on the communication module itself, the
    // comparison and the write are made without leaving the present state.
    if (restart) OnBnClickedResetCard();
    const EERevisionCheck check = IsEEFileNewer(Link, index, major, minor, area);
    if (check == EERevisionCheck::Unread) return Fail(kUpdateFailed);
    if (check == EERevisionCheck::Newer) {
      ShowStatus(kUpdatingDevice);
      if (!Link.WriteEEAreaFromFile(area, index, path, Progress())) return Fail(kUpdateFailed);
    }
    if (restart && !RestartLoader()) return Fail();
  }
  if (!entry.ImageP.empty()) {
    const std::string path = imagePath(entry.ImageP);
    if (!ImageFileFound(path)) return Fail("ERROR file not found." + path);
    if (!Link.WriteEEFromFile(index, path, Progress())) return Fail(kUpdateFailed);
  }
  return PhaseEnd::Next;
}

MainWindowSteps::PhaseEnd MainWindowSteps::AutoUpdateCommImages() {
  const int comm = SelectedModule();
  const stUpdateList* entry = EntryOf(comm);
  if (!entry) return Fail(kFormatIncorrect);
  // A copy: the images are loaded while nothing may change the catalog under them.
  const stUpdateList images = *entry;
  if (PhaseEnd end = LoadEepromImages(comm, images, true); end != PhaseEnd::Next) return end;
  WriteStackSerials();
  Link.WriteFWSuiteRev(comm, FwSuiteText);
  // An image of area 9, A or B leaves the communication module in its RAM loader,
  // where it answers for itself alone: the stack inventory needs its firmware back.
  const bool inLoader = std::any_of(images.ImagesE.begin() + 1, images.ImagesE.end(),
                                    [](const std::string& name) { return !name.empty(); });
  if (inLoader) {
    OnBnClickedResetCard();
    Pause();
  }
  return PhaseEnd::Next;
}

// Puts the stack into its bootstrap loaders, gives the waiting modules temporary addresses and
// lists them. The addresses must be given before the interrogation, because InventoryFault
// compares the two.
MainWindowSteps::PhaseEnd MainWindowSteps::AutoUpdateInventory() {
  ShowStatus("Getting module update information...");
  AllModules = 1;
  CommOnlyOption = 0;
  Pause();
  // With AllModules at 1 each round goes to index -1, meaning all modules. OnBnClickedInitBsl
  // takes no result from the link, so nothing here tells whether a round arrived; a module that
  // missed one can still take the next. AutoUpdateModule relies on this and starts with
  // StartLoader.
  for (int i = 0; i < 3; ++i) OnBnClickedInitBsl();
  OnBnClickedAssignTempAddress();
  ShowStatus("Interrogating and determining modules to update...");
  AllModules = 0;
  InterrogateDevice();
  // A single line is the communication module alone, with no stack behind it.
  if (ModuleListBox.Lines.size() <= 1) return Fail("ERROR retrieving stack inventory: stack not found");
  // Only a whole inventory is brought up to date: a module the scan missed would
  // keep its old firmware under a run that says the stack is up to date.
  if (std::string fault = InventoryFault(); !fault.empty()) return Fail(fault);
  return PhaseEnd::Next;
}

// Brings one module up to date: loader, version, firmware if the catalog asks for it, EEPROM
// images, then serial and suite revision. The index serves both as list line and as position in
// Link.ModuleList, and it becomes the selection because the button steps act on the selected
// module.
MainWindowSteps::PhaseEnd MainWindowSteps::AutoUpdateModule(int index) {
  ModuleListBox.Selection = index;
  ShowMembers();
  if (!StartLoader()) return Fail();
  if (!Link.ReadFirmwareVersion(index)) return Fail();
  ModuleFirmwareText = Link.FirmwareVersionText;

  stModule& module = Link.ModuleList.at(static_cast<size_t>(index));
  if (MatchModulesToCatalog(Link.ModuleList, Catalog, index, ModuleFirmwareText) && module.NeedsUpdate == 1) {
    UpdatedFlag = 1;
    const stUpdateList* entry = EntryOf(index);
    if (entry && !entry->FirmwareFile.empty()) {
      char status[300];
      std::snprintf(status, sizeof status, "Updating firmware: %s", module.Description.c_str());
      ShowStatus(status);
      const std::string path = (std::filesystem::path(ImageFolder) / entry->FirmwareFile).string();
      SelectFile(path);
      if (!ImageFileFound(path)) return Fail("ERROR file not found." + path);
      OnBnClickedUpdateFlash();
      if (!StepDone) return Fail();
      Pause();
    }
  }
  // Looked up again outside the firmware branch: a module whose firmware is current still gets its
  // images, serial and suite revision.
  const stUpdateList* entry = EntryOf(index);
  if (!entry) return Fail(kFormatIncorrect);
  const stUpdateList images = *entry;
  if (PhaseEnd end = LoadEepromImages(index, images, false); end != PhaseEnd::Next) return end;
  // Every module takes the stack's serial: the last module's, which only a
  // module that answered gives.
  if (!WriteStackSerials()) return Fail(kUpdateFailed);
  if (!Link.WriteFWSuiteRev(index, FwSuiteText)) return Fail(kUpdateFailed);
  return PhaseEnd::Next;
}

MainWindowSteps::PhaseEnd MainWindowSteps::AutoUpdateClose() {
  // The initialisation and the reset below go to index -1, so they reach the whole stack and not
  // just the module handled last. Fixed addresses are restored before the reset.
  AllModules = 1;
  for (int i = 0; i < 3; ++i) OnBnClickedInitBsl();
  UseFixedAddressOnNetwork();
  OnBnClickedResetCard();
  Pause();
  ShowStatus("Getting stack inventory");
  CommOnlyOption = 0;
  CommTempOnlyOption = 0;
  ShowStatus(UpdatedFlag == 1 ? "Update completed" : "Device up to date");
  return PhaseEnd::Finished;
}

void MainWindowSteps::AutoUpdateRecover() {
  ShowStatus("Error.  Resetting device.  Pleast wait.");
  AllModules = 1;
  // Sent as broadcasts straight through the link: a failed interrogation leaves no
  // module to select, and every module must still leave its loader and its
  // temporary address.
  ExchangeControls();
  // Set here directly, because PortForLink would refuse an empty port or baud rate with a message
  // of its own and so end the recovery.
  Link.LinkBaudRate = std::atoi(BaudChoice.c_str());
  Link.LinkPortName = PortDeviceName(PortChoice);
  {
    Busy busy(*this);
    for (int i = 0; i < 3; ++i) Link.InitBSL(Address(), -1);
    Link.UseFixedAddressAll(DstNet);
    if (Link.ModuleList.empty()) Link.ResetCardAll(DstNet, DstBridge);
    else Link.ResetCard(-1);
  }
  Pause();
  ShowStatus("Automatic update failed");
}

// Runs the phases in order as long as each returns Next; Finished, Stopped and Failed each skip
// the rest. ShowStatus pumps messages, so a second click can arrive during a run, and the flag
// turns it away. The Running object clears the flag on each way out, including an exception that
// is not caught below.
void MainWindowSteps::OnBnClickedAutoUpdate() {
  if (autoUpdateRunning_) return;
  autoUpdateRunning_ = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running {autoUpdateRunning_};
  Busy busy(*this);
  CModuleLink::PortReportScope portReports(Link);

  PhaseEnd end = PhaseEnd::Next;
  try {
    end = AutoUpdatePrepare();
    if (end == PhaseEnd::Next) end = AutoUpdateReadCatalog();
    if (end == PhaseEnd::Next) end = AutoUpdateCommModule();
    if (end == PhaseEnd::Next) end = AutoUpdateCommImages();
    if (end == PhaseEnd::Next) end = AutoUpdateInventory();
    for (int i = 1; end == PhaseEnd::Next && i < static_cast<int>(ModuleListBox.Lines.size()); ++i) {
      end = AutoUpdateModule(i);
    }
    if (end == PhaseEnd::Next) end = AutoUpdateClose();
  } catch (const std::out_of_range&) {
    // A module list that changed under the run: nothing valid is selected.
    end = Fail("No module selected!");
  }

  // A stop with no text, as when BuildUpdateProfilePath returns false, ends without a message.
  // Failed goes on to the recovery even without one.
  if (end == PhaseEnd::Stopped) {
    if (!FailureText.empty()) {
      platform::ShowMessage(FailureText, platform::MB_OK | platform::MB_ICONWARNING);
      ShowStatus("Automatic update failed");
    }
    return;
  }
  if (end == PhaseEnd::Failed) {
    if (!FailureText.empty()) platform::ShowMessage(FailureText, platform::MB_OK | platform::MB_ICONWARNING);
    AutoUpdateRecover();
  }
}
