// Productization step 2: its steps and the firmware and EEPROM run of a product.

#include "productize/productize2_steps.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/pump.h"
#include "platform/ui.h"
#include "productize/product_file.h"
#include "programmer/catalog_match.h"
#include "programmer/catalog_text.h"
#include "programmer/port_names.h"
#include "programmer/update_list_selection.h"

namespace fs = std::filesystem;

namespace {

using platform::MB_ICONINFORMATION;
using platform::MB_ICONWARNING;
using platform::MB_OK;
using platform::PumpMessages;
using platform::SleepMs;

const char kFailureStatus[] = "Error, reconnect product and retry from Step 1";
const char kNoUpdate[] = "Device firmware current, no update necessary";
const char kSetupPrompt[] = "Press the Setup button on T8 then click OK";
// The firmware suite whose modules enter setup mode only by their button.
const char kButtonSetupSuite[] = "01.00";
// Where the stock-sensor EEPROM goes: the voltage/current module's fixed address.
constexpr uint8_t kStockSensorModule = 65;

// Text beyond 1023 characters is cut. Strings must be passed as C strings, because the arguments
// go straight to snprintf.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

Productize2Steps::Productize2Steps(ProductizeState& state) : state_(state) {
  SrcNet = SrcBridge = SrcMod = 128;
  ExtendedAddressing = 1;
  LargeBlocksOption = 1;
  // The modules' loaders are given time around the flash commands.
  flashCommandPauseMs_ = 200;
  flashClosePauseMs_ = 200;
}

// Loads the form from the state step 1 left and resets both result marks, since Next opens only
// when a run has set FirmwareGood and EEGood to 1.
void Productize2Steps::OnInitDialog() {
  PortText = PortShownName(state_.CurrentPort);
  ProductText = state_.ProductCode;
  SerialText = state_.ProductSerialNumber;
  BaudText = profile_->GetString("Addressing", "Baud", "");
  FirmwareGood = EEGood = 0;
  Log.Product = state_.ProductCode;
  Log.SerialNumber = state_.ProductSerialNumber;
  Log.Port = state_.CurrentPort;
  ShowMembers();
}

// ---- Step variants -----------------------------------------------------------

std::string Productize2Steps::StepFailure(const char* format) {
  // The step's own text names the module and the port: "<what> failed\nModule: ...".
  const std::string what(format, std::string_view(format).find('\n') == std::string_view::npos
                                     ? std::string_view(format).size()
                                     : std::string_view(format).find('\n'));
  // The first line of format is used as plain text, so its placeholders are not filled: "X
  // failed\nModule: %s" gives "X failed", and the details come from the members here.
  const std::string text = what + "\nModule: " + ModuleDescription + "\nGStat: " + Link.GStatText +
                           "\nIStat: " + Link.IStatText + " " + state_.CurrentPort;
  platform::GetUi().MessageBox(text, "Error", MB_OK | MB_ICONWARNING);
  return text;
}

// A failed interrogation returns quietly, so callers test ModuleListBox afterwards. Descriptions
// are stored by module index, which keeps them in line with the firmware text tables that Complete
// joins to them.
void Productize2Steps::InterrogateDevice() {
  InterrogateVariant variant;
  variant.failureBox = false;  // callers look at the module list
  if (!InterrogateWith(variant)) return;
  for (size_t j = 0; j < Link.ModuleList.size(); ++j) SetText(ProgrammedModuleTexts, j, Link.ModuleList[j].Description);
  Beep();
}

bool Productize2Steps::OnBnClickedFindFirstDevice() {
  // OnInitDialog put the shown name in PortText; the search starts from the port as the state
  // holds it.
  PortText = state_.CurrentPort;
  SrcNet = SrcBridge = SrcMod = 128;
  return MainWindowSteps::OnBnClickedFindFirstDevice();
}

void Productize2Steps::OnBnClickedLoadRamFlash() {
  // ImageFolder must be set by then, which ReadProductList does before any firmware step.
  RamFlashPath = ImagePath("GQRX_R0FF_0102.s28");
  MainWindowSteps::OnBnClickedLoadRamFlash();
}

bool Productize2Steps::WriteSerialNumbers() {
  // Each module gets the product's serial number, not one of its own.
  LastModuleSerial = SerialText;
  return MainWindowSteps::WriteSerialNumbers();
}

bool Productize2Steps::BuildUpdateProfilePath() {
  if (!OnBnClickedFindFirstDevice()) return false;
  CommOnlyOption = 1;
  ShowMembers();
  InterrogateDevice();
  if (ModuleListBox.Lines.empty()) return false;
  stModule& comm = Link.ModuleList.at(0);
  if (comm.ProdId.empty()) return false;
  // These values change only the list in memory: the first module stands for the chosen product at
  // revision 1.0, and nothing is written to the device here.
  comm.ProdId = state_.ProductCode;
  comm.ProdRevMajor = 1;
  comm.ProdRevMinor = 0;
  comm.FwSuiteRevMajor = 1;
  comm.FwSuiteRevMinor = 0;
  ShowMembers();
  return true;
}

bool Productize2Steps::GetUpdateList() {
  if (UpdateListPath.empty()) {
    BuildUpdateProfilePath();
    if (UpdateListPath.empty()) return false;
  }
  // The flag goes through a byte because ReadUpdateList works on one; it is copied back even when
  // the read fails, so the caller can test it.
  uint8_t formatError = state_.CsvFormatError ? 1 : 0;
  const bool read = ReadUpdateList(UpdateListPath, Catalog, formatError);
  state_.CsvFormatError = formatError;
  return read;
}

// Takes the four characters before a four-character extension: "GQRX_R0FF_0102.s28" gives
// "0102.s28", then "0102", then "01.02".
std::string Productize2Steps::ImageRevision(const std::string& name) {
  std::string_view digits = TextLeft(TextRight(name, 8), 4);
  return std::string(TextLeft(digits, 2)) + "." + std::string(TextRight(digits, 2));
}

std::string Productize2Steps::ImagePath(const std::string& name) const {
  return (fs::path(ImageFolder) / name).string();
}

void Productize2Steps::SetText(std::vector<std::string>& table, size_t index, const std::string& text) {
  // Setting index 3 in an empty table creates four entries, the first three empty, so modules that
  // took no firmware keep their place.
  if (table.size() <= index) table.resize(index + 1);
  table[index] = text;
}

void Productize2Steps::ShowStatusLogged(const std::string& text) {
  WriteLog(text);
  ShowStatus(text);
}

// Returns false in every case, so a step can fail with "return Report(...)". The status is painted
// before the box because the box holds up the run until it is answered.
bool Productize2Steps::Report(const std::string& text) {
  StatusText = text;
  ShowMembers();
  RepaintNow();
  platform::ShowMessage(text, MB_OK | MB_ICONWARNING);
  WriteLog(text);
  return false;
}

// ---- The run -----------------------------------------------------------------

void Productize2Steps::OnBnClickedLoadFirmwareAndEE() {
  if (running_) return;
  LoadEnabled = ExitEnabled = BackEnabled = false;
  ShowMembers();
  profile_->WriteInt("Options", "Productize", 1);
  ProgramProduct();
  // Load stays off after a good run. After a failed one FailureExit has already set the buttons,
  // and this line leaves them alone.
  if (FirmwareGood == 1 && EEGood == 1) NextEnabled = ExitEnabled = BackEnabled = true;
  ShowMembers();
  RepaintNow();
}

// Wraps a run so that success, a reported failure and an out_of_range from a module lookup all end
// in the same cleanup. Because busy is destroyed after the last line, EndBusy finds running_
// already false and can carry out a held close.
void Productize2Steps::ProgramProduct() {
  if (running_) return;
  running_ = true;
  Busy busy(*this);
  CModuleLink::PortReportScope portReports(Link);
  // Every run reports its own modules only.
  ProgrammedModuleTexts.clear();
  FirmwareRevisionTexts.clear();
  FirmwareFileTexts.clear();
  HWSuiteRevText.clear();
  FWSuiteRevText.clear();
  // Reset for each run because EndFirmwarePhase changes DstMod, and LeaveSetupMode sends to
  // whatever the block then holds.
  setupModeBlock_ = {40, 128, 128, 40, 128, 16};
  Link.CurrentPort = state_.CurrentPort;
  bool done = false;
  try {
    done = RunSteps();
  } catch (const std::out_of_range& e) {
    Report(std::string("ERROR ") + e.what());
  }
  // The failure exit logs and leaves setup mode before the work folder is removed; the folder goes
  // after a good run too.
  if (!done) FailureExit();
  work_.Remove();
  WorkFolder.clear();
  running_ = false;
}

bool Productize2Steps::RunSteps() {
  int count = 0;
  bool firmwareLoaded = false;
  // Stays -1 when no stock sensor is found. LoadModuleFirmware fails in that case if the product
  // needs one, so the cast further down gets a real address.
  int sensorModule = -1;
  // The order matters: the work folder gives the list path, the list gives the catalog and image
  // folder, and the inventory gives the count and modules for the firmware loop. The first false
  // stops the rest.
  if (!PrepareWorkFolder() || !ReadProductList() || !LoadCommModuleFirmware() || !TakeInventory(count) ||
      !LoadModuleFirmware(count, firmwareLoaded, sensorModule)) {
    return false;
  }
  EndFirmwarePhase(firmwareLoaded);
  if (!ReInterrogate(count) || !LoadEeproms()) return false;
  if (state_.SensorEEFlag != 0 && !LoadStockSensor(static_cast<uint8_t>(sensorModule))) return false;
  Complete();
  return true;
}

bool Productize2Steps::PrepareWorkFolder() {
  LargeBlocksOption = 1;
  ShowStatusLogged("Getting Firmware and EE filenames...");
  WriteLog(state_.CurrentPort);
  // The suite revisions of the list's name go into every module: a name that does
  // not carry them ends the run before the stack is touched.
  std::string listName = state_.ProductUpdateList;
  // Backslashes become slashes so that a list in a subfolder is found on platforms where a
  // backslash is an ordinary character; messages still show the name as it was given.
  for (char& c : listName) {
    if (c == '\\') c = '/';
  }
  if (!IsContainedRelativePath(listName) || !HasSuiteRevisions(listName)) {
    return Report("ERROR update list name does not end with its suite revisions (_0100_0102.csv): " +
                  state_.ProductUpdateList);
  }
  std::string error;
  if (!work_.Create(PortShownName(state_.CurrentPort), error)) {
    return Report("ERROR creating work folder: " + error);
  }
  WorkFolder = work_.Path().string();
  SourceFolder = (fs::path(platform::CurrentFolder()) / "S28").string();
  WriteLog((fs::path(SourceFolder) / listName).string());
  WriteLog((fs::path(WorkFolder) / listName).string());
  if (!CopyPath(SourceFolder, WorkFolder, error)) return Report("ERROR copying firmware files: " + error);
  // The copied folder keeps its name, so the list lies at WorkFolder/S28/<listName>.
  UpdateListPath = (fs::path(WorkFolder) / "S28" / listName).string();
  // The result is not tested here: a stack that does not answer is reported by the interrogations
  // that follow.
  BuildUpdateProfilePath();
  ShowMembers();
  RepaintNow();
  return true;
}

bool Productize2Steps::ReadProductList() {
  // Images are looked for beside the list itself. If the list is in a subfolder of S28, its images
  // must be there too.
  ImageFolder = fs::path(UpdateListPath).parent_path().string();
  const SuiteRevisionTexts suite = UpdateListSuiteRevisions(UpdateListPath);
  // Kept for the whole run: both texts go into each module's EEPROM, and the firmware one also
  // decides how setup mode is entered.
  HWSuiteRevText = suite.hardware;
  FWSuiteRevText = suite.firmware;
  WriteLog("Firmware Suite Revision: " + FWSuiteRevText);
  if (!GetUpdateList()) return Report("ERROR Could not build update list (!GetUpdateList())");
  if (state_.CsvFormatError == 1) return Report("ERROR .csv file formatted incorrectly.  Contact engineering");
  UseFixedAddressOnNetwork();
  AllModules = 0;
  return true;
}

const strUpdateList* Productize2Steps::EntryFor(int index) {
  // A negative index becomes a huge size_t, so at() throws and ProgramProduct reports it, instead
  // of reading outside the list.
  const stModule& module = Link.ModuleList.at(static_cast<size_t>(index));
  if (module.CatalogIndex >= 0 && module.CatalogIndex < static_cast<int>(Catalog.size())) {
    // Points into Catalog, so it is good only until the catalog is read again.
    return &Catalog[static_cast<size_t>(module.CatalogIndex)];
  }
  Report(Format("ERROR %s:\nno update list entry for class %u type %u serial %s", module.Description.c_str(),
                module.Class, module.Type, module.MySerial.c_str()));
  return nullptr;
}

bool Productize2Steps::LoadCommModuleFirmware() {
  // With the flag at 0 the communication module's firmware is left alone, and LoadEeproms leaves
  // out USB and RS232 modules for the same flag.
  if (state_.LoadFirmwareFlag == 0) return true;
  CommOnlyOption = 1;
  ShowMembers();
  ShowStatusLogged("Interrogating Com card...");
  InterrogateDevice();
  if (ModuleListBox.Lines.empty()) return Report("ERROR No modules found");
  if (std::string fault = IdentityFault(); !fault.empty()) return Report(fault);
  StatusText.clear();
  ShowMembers();
  const int comm = SelectedModule();
  MatchModulesToCatalog(Link.ModuleList, Catalog, comm);
  const strUpdateList* entry = EntryFor(comm);
  if (!entry) return false;
  // A module that needs no update, or an entry without an image, is a success and the run goes on.
  if (Link.ModuleList.at(static_cast<size_t>(comm)).NeedsUpdate != 1 || entry->FirmwareFile.empty()) return true;

  ShowStatusLogged("Loading communication module firmware");
  SelectFile(ImagePath(entry->FirmwareFile));
  // Slot 0 belongs to the communication module; the loop over the other modules starts at 1.
  SetText(FirmwareFileTexts, 0, "\nFirmware Filename: " + entry->FirmwareFile);
  SetText(FirmwareRevisionTexts, 0, "\nFirmware Revision: " + ImageRevision(entry->FirmwareFile));
  AllModules = 0;
  ShowMembers();
  // Borrowed from the state, so CurrentPort must not change while the messages below use it.
  const char* port = state_.CurrentPort.c_str();
  // Each step here relies on the one before it, so StepDone is tested after each, and a failure
  // names the step that stopped. The handlers act on SelectedFile, which must be set beforehand.
  OnBnClickedInitBsl();
  if (!StepDone) return Report(Format("ERROR Comm Module: Init BSL failed %s", port));
  SleepMs(300);
  PumpMessages();
  OnBnClickedLoadRamFlash();
  if (!StepDone) return Report(Format("ERROR Comm Module: Load RamFlash failed %s", port));
  PumpMessages();
  OnBnClickedJumpToMem();
  if (!StepDone) return Report(Format("ERROR Comm Module: Jump to Mem failed %s", port));
  SleepMs(200);
  OnBnClickedUpdateFlash();
  if (!StepDone) return Report(Format("ERROR Comm Module: Update Flash failed %s", port));
  SleepMs(200);
  PumpMessages();
  OnBnClickedResetCard();
  PumpMessages();
  SleepMs(200);
  // The module has been reset with new firmware, so the list is read again and must not be empty
  // before the run goes on.
  InterrogateDevice();
  if (ModuleListBox.Lines.empty()) return Report(Format("ERROR Comm Module: Interrogate failed %s", port));
  return true;
}

bool Productize2Steps::TakeInventory(int& count) {
  ShowStatusLogged("Assigning temporary addresses");
  AllModules = 1;
  CommOnlyOption = 0;
  ShowMembers();
  SleepMs(200);
  // Neither these three calls nor the address assignment is tested; the inventory below shows
  // whether the modules answer.
  for (int i = 0; i < 3; ++i) OnBnClickedInitBsl();
  PumpMessages();
  OnBnClickedAssignTempAddress();
  PumpMessages();

  ShowStatusLogged("Getting stack inventory");
  AllModules = 0;
  ShowMembers();
  InterrogateDevice();
  PumpMessages();
  count = static_cast<int>(ModuleListBox.Lines.size());
  // One line means that only the communication module answered, which is not a stack.
  if (count <= 1) return Report("ERROR retrieving stack inventory: stack not found");
  // The addresses that are missing say more than the count alone.
  if (std::string fault = InventoryFault(); !fault.empty()) return Report(fault);
  // The expected count includes the communication module, since count is the length of the whole
  // list.
  if (count != state_.ModuleCount) {
    return Report(Format("ERROR: number of modules found does not equal number expected for %s\n found:%d  expected:%d",
                         state_.ProductCode.c_str(), count, state_.ModuleCount));
  }
  return true;
}

bool Productize2Steps::LoadModuleFirmware(int count, bool& firmwareLoaded, int& sensorModule) {
  const char* port = state_.CurrentPort.c_str();
  // Module 0 is left to LoadCommModuleFirmware.
  for (int i = 1; i < static_cast<int>(ModuleListBox.Lines.size()); ++i) {
    PumpMessages();
    SleepMs(200);
    MatchModulesToCatalog(Link.ModuleList, Catalog, i);
    ModuleListBox.Selection = i;
    const stModule& module = Link.ModuleList.at(static_cast<size_t>(i));
    if (module.Class == 255 && module.Type == 255) return Report("Board does not have class and type");
    // A rack product takes no firmware into these kinds, so their serial range in
    // the list does not matter (the stock-sensor module, class 0 type 1, is not one).
    const bool skip = state_.RackFlag == 1 && module.Type == 0 && (module.Class == 0 || module.Class == 1);
    // With RackFlag 1, class 1 type 0 is passed over here, while class 2 type 0 goes on to the
    // lookup.
    if (skip) continue;
    const strUpdateList* entry = EntryFor(i);
    if (!entry) return false;
    if (module.Class == 0 && module.Type == 1) {
      // Noted before the update test, because a sensor with current firmware still needs its
      // EEPROM. The address is kept, not the index, since the list is read again before it is
      // used; with several such modules the last one counts.
      sensorModule = module.MOD;
      SensorEEPath = ImagePath(entry->SensorEeFile);
    }
    if (module.NeedsUpdate != 1 || entry->FirmwareFile.empty()) continue;

    ModuleDescription = module.Description;
    // The number shown counts the communication module: the first pass in a stack of five shows
    // (2/5).
    StatusText = Format("Loading firmware (%d/%d): %s", i + 1, count, module.Description.c_str());
    ShowMembers();
    RepaintNow();
    PumpMessages();
    SelectFile(ImagePath(entry->FirmwareFile));
    SetText(FirmwareFileTexts, static_cast<size_t>(i), "\nFirmware Filename: " + entry->FirmwareFile);
    SetText(FirmwareRevisionTexts, static_cast<size_t>(i), "\nFirmware Revision: " + ImageRevision(entry->FirmwareFile));
    // A copy, so the messages below do not depend on a member that the steps can change.
    const std::string description = ModuleDescription;
    OnBnClickedLoadRamFlash();
    if (!StepDone) return Report(Format("ERROR %s:\nload RamFlash failed %s", description.c_str(), port));
    PumpMessages();
    SleepMs(200);
    OnBnClickedJumpToMem();
    if (!StepDone) return Report(Format("ERROR %s:\nload Jump to Mem failed %s", description.c_str(), port));
    PumpMessages();
    SleepMs(200);
    OnBnClickedUpdateFlash();
    if (!StepDone) return Report(Format("ERROR %s:\nload Update Flash failed %s", description.c_str(), port));
    // Only a module that took an image counts as loaded.
    firmwareLoaded = true;
    WriteLog(StatusText);
    WriteLog(SelectedFile);
    PumpMessages();
    SleepMs(200);
    SleepMs(200);
  }
  // Checked before the EEPROM phase, so a stack without the sensor fails before any EEPROM is
  // written.
  if (state_.SensorEEFlag != 0 && sensorModule < 0) {
    return Report(Format("ERROR %s needs a stock sensor module (class 0 type 1), and the stack has none",
                         state_.ProductCode.c_str()));
  }
  return true;
}

void Productize2Steps::EndFirmwarePhase(bool firmwareLoaded) {
  AllModules = 1;
  SleepMs(200);
  ShowStatusLogged("Getting stack inventory");
  AllModules = 1;
  CommOnlyOption = 0;
  ShowMembers();
  if (firmwareLoaded) {
    ShowStatusLogged("Firmware complete");
    if (state_.SetupModeFlag == 1) {
      // Suite "01.00" needs the operator to press the button; other suites get the command with
      // 255. Either happens only if at least one module took firmware in the loop before.
      if (FWSuiteRevText != kButtonSetupSuite) {
        // Stays 0 for the rest of the run, so the command that ends setup mode goes to the same
        // destination.
        setupModeBlock_.DstMod = 0;
        Link.SetSetupMode(255, setupModeBlock_);
      } else {
        platform::ShowMessage(kSetupPrompt, MB_OK | MB_ICONWARNING);
      }
    }
  } else {
    StatusText = kNoUpdate;
  }
  ShowMembers();
  RepaintNow();
  PumpMessages();
}

bool Productize2Steps::ReInterrogate(int count) {
  ShowStatusLogged("Re-interrogating, getting ready to load EEPROMs");
  // Records only that the firmware phase is over. A later failure leaves it at 1, but EEGood is
  // then 0, which is enough to keep Next off.
  FirmwareGood = 1;
  CommOnlyOption = 0;
  InterrogateDevice();
  const int now = static_cast<int>(ModuleListBox.Lines.size());
  // A module that does not come back after flashing shows up here, before any EEPROM is written.
  if (now != count) {
    return Report(Format("Pre-EE load error: Module count does not match Firmware load board count\n EE load "
                         "count:%d FW load count:%d",
                         now, count));
  }
  // The EEPROM loop writes into every module of this list.
  if (std::string fault = IdentityFault(); !fault.empty()) return Report(fault);
  return true;
}

bool Productize2Steps::LoadEeproms() {
  for (int i = 0; i < static_cast<int>(ModuleListBox.Lines.size()); ++i) {
    ModuleListBox.Selection = i;
    const std::string& line = ModuleListBox.Lines[static_cast<size_t>(i)];
    const bool leftOut = state_.LoadFirmwareFlag == 0 &&
                         (line.find("USB") != std::string::npos || line.find("RS232") != std::string::npos ||
                          (state_.RackFlag == 1 && line.find("QPI") != std::string::npos));
    // A module left out gets no images, suite revisions or serial number, and keeps what it holds.
    if (!leftOut) {
      const stModule& module = Link.ModuleList.at(static_cast<size_t>(i));
      const std::string description = module.Description;
      AllModules = 0;
      ShowStatusLogged(Format("Loading EEPROM (%d/%d): %s", i + 1, state_.ModuleCount, description.c_str()));
      FileListBox.Clear();
      // The first entry of the module's kind, wherever it stands in the list.
      const strUpdateList* entry = nullptr;
      for (const strUpdateList& candidate : Catalog) {
        if (candidate.Class == module.Class && candidate.Type == module.Type) {
          entry = &candidate;
          break;
        }
      }
      if (!entry) {
        return Report(Format("ERROR %s:\nno update list entry for class %u type %u", description.c_str(),
                             module.Class, module.Type));
      }
      // Names are cut to 18 characters, the length of "GQRX_R0FF_0102.s28", so text after that in
      // the list does not reach the path.
      const std::string mainImage = ImagePath(entry->MainEeFile.substr(0, 18));
      const std::string patchName = entry->PatchEeFile.substr(0, 18);
      ShowMembers();
      SelectFile(mainImage);
      // Outside a rack, class 0 type 3 gets no main image, but its patch, revisions and serial
      // number are still written.
      const bool skipMain = module.Class == 0 && module.Type == 3 && state_.RackFlag == 0;
      SleepMs(200);
      if (!skipMain) {
        // Returns without Report, so only the general failure status from FailureExit follows on
        // this path.
        if (!Link.WriteEEFromFileErase(i, SelectedFile, Progress(), SrcNet)) return false;
        WriteLog(SelectedFile);
        SleepMs(1000);
      }
      // The patch comes after the main image so that its data is the one that stays where both
      // cover the same place. An empty name means there is no patch.
      if (!patchName.empty()) {
        const std::string patchImage = ImagePath(patchName);
        ShowStatusLogged(Format("Patching EEPROM: %s", description.c_str()));
        SleepMs(200);
        if (!Link.WriteEEFromFile(i, patchImage, Progress())) return false;
        WriteLog(patchImage);
      }
      SleepMs(200);
      // Revisions and serial number are written after both images, so that an image cannot replace
      // them.
      if (!Link.WriteHWSuiteRev(i, HWSuiteRevText)) {
        return Report(Format("Error writing HW Suite to EEPROM: %s", description.c_str()));
      }
      if (!Link.WriteFWSuiteRev(i, FWSuiteRevText)) {
        return Report(Format("Error writing FW Suite to EEPROM: %s", description.c_str()));
      }
      WriteLog("Writing HW and FW Suite for " + description);
      SleepMs(200);
      if (!WriteSerialNumbers()) return Report(Format("Error writing Serial Number to EEPROM: %s", description.c_str()));
      WriteLog("Writing SerialNumber for " + description);
      if (module.Class == 1) {
        // AllModules is 0 and the selection is this module, so the reset is meant for it alone;
        // the long wait lets it start again before the next module is handled.
        OnBnClickedResetCard();
        SleepMs(4000);
      }
    }
    SleepMs(20);
  }
  return true;
}

bool Productize2Steps::LoadStockSensor(uint8_t sensorModule) {
  StatusText = "Loading QVI Stock Sensor EE";
  WriteLog(StatusText);
  ShowMembers();
  RepaintNow();
  int index = -1;
  // The list has been read again since the address was noted, so the index is looked up anew.
  for (size_t j = 0; j < Link.ModuleList.size(); ++j) {
    if (Link.ModuleList[j].MOD == sensorModule) index = static_cast<int>(j);
  }
  if (index < 0) return Report("ERROR the stock sensor module no longer answers");
  // The reset goes to the address found during the firmware loop, but the write below uses the
  // fixed address 65. The order must therefore stay: reset, wait, then write.
  if (!Link.ResetCardAtModule(sensorModule)) return false;
  SleepMs(200);
  return Link.WriteEEFromFileEraseAtModule(index, SensorEEPath, Progress(), SrcNet, kStockSensorModule);
}

void Productize2Steps::Complete() {
  ShowStatusLogged("Resetting, almost done");
  AllModules = 1;
  OnBnClickedResetCard();
  // Set once all EEPROM steps have returned true; together with FirmwareGood it opens Next.
  EEGood = 1;
  if (state_.FixedAddressFlag == 1) UseFixedAddressOnNetwork();

  const size_t modules = ModuleListBox.Lines.size();
  std::string summary = "Modules programmed:";
  for (size_t k = 0; k < modules; ++k) {
    // Joins three tables that can differ in length, so each is checked. A module without new
    // firmware shows only its description. The result replaces the description in place, so a
    // second pass would repeat the firmware texts; ProgramProduct clears the tables before each
    // run.
    SetText(ProgrammedModuleTexts, k,
            (k < ProgrammedModuleTexts.size() ? ProgrammedModuleTexts[k] : std::string()) +
                (k < FirmwareRevisionTexts.size() ? FirmwareRevisionTexts[k] : std::string()) +
                (k < FirmwareFileTexts.size() ? FirmwareFileTexts[k] : std::string()));
    summary += "\n\n" + ProgrammedModuleTexts[k];
  }
  summary += "\n";
  platform::ShowMessage(summary, MB_OK | MB_ICONINFORMATION);
  ShowStatusLogged("Firmware, Main EE and Patch EE successful for all modules");
  // Passed on in the shared state, which outlives this form.
  state_.ProductizeLogPath = Log.LogFilePath;
  // Runs after the summary box has been answered, so the modules stay in setup mode until then.
  LeaveSetupMode();
  ShowMembers();
  RepaintNow();
}

void Productize2Steps::FailureExit() {
  // Replaces the specific error on the status line; that text has already been logged by Report
  // where a step used it.
  ShowStatusLogged(kFailureStatus);
  EEGood = 0;
  ExitEnabled = BackEnabled = true;
  // Load stays off too, because the retry begins at step 1.
  NextEnabled = LoadEnabled = false;
  ShowMembers();
  LeaveSetupMode();
}

void Productize2Steps::LeaveSetupMode() {
  // An empty revision means the run failed before the list name was read, so it is not known how
  // setup mode is controlled and nothing is sent. For "01.00" the button is used, so no command is
  // sent either.
  if (state_.SetupModeFlag == 1 && !FWSuiteRevText.empty() && FWSuiteRevText != kButtonSetupSuite) {
    Link.SetSetupMode(0, setupModeBlock_);
  }
}
