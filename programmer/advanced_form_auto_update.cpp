// The advanced form's update list and its automatic update: firmware only, the
// communication module first, then every module behind it that runs older
// firmware than its list entry; failures end in the steps' own boxes and one
// closing status, and every status is logged.

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/ui.h"
#include "programmer/advanced_form_steps.h"
#include "programmer/catalog_match.h"

namespace {

const char kFailed[] = "Automatic update failed";
const char kCurrent[] = "Device firmware current, no update necessary";
const char kInventory[] = "Getting stack inventory";

// Modules restart after jumps, flash updates and resets.
void Pause() { platform::SleepMs(1000); }

}  // namespace

void AdvancedFormSteps::ShowLoggedStatus(const std::string& text) {
  ShowStatus(text);
  WriteLog(text);
}

bool AdvancedFormSteps::BuildUpdateProfilePath() {
  OnBnClickedFindFirstDevice();
  if (DstMod == 0) return false;
  CommOnlyOption = 1;
  ShowMembers();
  InterrogateStack();
  if (ModuleListBox.Lines.empty() || Link.ModuleList.empty()) return false;
  const stModule& comm = Link.ModuleList.front();
  return !comm.ProdId.empty() && BuildListPathFrom(comm);
}

bool AdvancedFormSteps::NoFault(const std::string& fault) {
  if (fault.empty()) return true;
  // No step has said it: the run says it once, in a box and in the log.
  platform::ShowMessage(fault, platform::MB_OK | platform::MB_ICONWARNING);
  WriteLog(fault);
  return false;
}

bool AdvancedFormSteps::ReadUpdateProfile() {
  return ReadListInto(Catalog, [this] { BuildUpdateProfilePath(); });
}

void AdvancedFormSteps::OnBnClickedAutoUpdate() {
  Busy busy(*this);
  CModuleLink::PortReportScope portReports(Link);
  bool finished = false;
  try {
    finished = AutoUpdateRun();
  } catch (const std::out_of_range&) {
    // A module list that changed under the run: nothing valid is selected.
    platform::GetUi().MessageBox("No module selected!", "Error", platform::MB_OK | platform::MB_ICONWARNING);
  }
  if (!finished) ShowLoggedStatus(kFailed);
}

bool AdvancedFormSteps::AutoUpdateRun() {
  // Preparation.
  LargeBlocksOption = 1;
  UpdatedFlag = 0;
  WriteLog("OnBnClickedAutoUpdate()");
  BuildUpdateProfilePath();
  ShowMembers();
  RepaintNow();
  if (UpdateListPath.empty()) {
    BuildUpdateProfilePath();
    if (UpdateListPath.empty()) return false;
  }
  BuildUpdateProfilePath();
  ImageFolder = std::filesystem::path(UpdateListPath).parent_path().string();
  auto imagePath = [this](const std::string& name) { return (std::filesystem::path(ImageFolder) / name).string(); };
  auto entryOf = [this](int index) { return MatchedEntry(Link.ModuleList, Catalog, index); };

  // Catalog.
  ShowLoggedStatus("Reading Update Profile...");
  if (!ReadUpdateProfile()) return false;

  // The communication module, alone.
  CommOnlyOption = 1;
  ShowMembers();
  ShowLoggedStatus("Interrogating Com card...");
  InterrogateStack();
  if (ModuleListBox.Lines.empty()) return false;
  if (!NoFault(IdentityFault())) return false;
  ShowStatus("");
  const int comm = SelectedModule();
  const stUpdateListAdv* entry = nullptr;
  if (MatchModulesToCatalog(Link.ModuleList, Catalog, comm) && Link.ModuleList.at(comm).NeedsUpdate == 1) {
    entry = entryOf(comm);
  }
  if (entry && !entry->FirmwareFile.empty()) {
    ShowLoggedStatus("Updating communication module firmware");
    SelectFile(imagePath(entry->FirmwareFile));
    AllModules = 0;
    ShowMembers();
    OnBnClickedInitBsl();
    if (!StepDone) return false;
    OnBnClickedLoadRamFlash();
    if (!StepDone) return false;
    OnBnClickedJumpToMem();
    if (!StepDone) return false;
    Pause();
    OnBnClickedUpdateFlash();
    if (!StepDone) return false;
    OnBnClickedResetCard();
    Pause();
    InterrogateStack();
    if (ModuleListBox.Lines.empty()) return false;
    MatchModulesToCatalog(Link.ModuleList, Catalog, SelectedModule());
    if (Catalog.size() == 1 && Catalog.front().SecondFile.empty()) {
      ShowLoggedStatus(kCurrent);
      return true;
    }
  }

  // Temporary addresses for the modules behind the communication module.
  ShowStatus("Assigning temporary addresses");
  AllModules = 1;
  CommOnlyOption = 0;
  ShowMembers();
  WriteLog("Assigning temporary addresses");
  Pause();
  for (int i = 0; i < 3; ++i) OnBnClickedInitBsl();
  OnBnClickedAssignTempAddress();

  // Stack inventory.
  ShowStatus(kInventory);
  AllModules = 0;
  ShowMembers();
  WriteLog(kInventory);
  InterrogateStack();
  if (ModuleListBox.Lines.size() <= 1) return false;
  // Only a whole inventory is brought up to date: a module the scan missed would
  // keep its old firmware under a run that says the stack is current.
  if (!NoFault(InventoryFault())) return false;

  // Each module behind the communication module.
  for (int i = 1; i < static_cast<int>(ModuleListBox.Lines.size()); ++i) {
    Pause();
    if (!MatchModulesToCatalog(Link.ModuleList, Catalog, i)) continue;
    ModuleListBox.Selection = i;
    ShowMembers();
    const stModule& module = Link.ModuleList.at(static_cast<size_t>(i));
    if (module.NeedsUpdate != 1) continue;
    const stUpdateListAdv* moduleEntry = entryOf(i);
    if (!moduleEntry || moduleEntry->FirmwareFile.empty()) continue;
    char status[300];
    std::snprintf(status, sizeof status, "Updating firmware: %s", module.Description.c_str());
    ShowLoggedStatus(status);
    SelectFile(imagePath(moduleEntry->FirmwareFile));
    if (!StartLoader()) return false;
    OnBnClickedUpdateFlash();
    if (!StepDone) return false;
    // Only firmware that went in counts as an update.
    UpdatedFlag = 1;
    Pause();
    OnBnClickedInitBsl();
    WaitOneSecondTimer();
  }

  // Every module back to its fixed address and out of its loader. The broadcasts
  // reach all modules whichever line is selected; with none selected (no module
  // matched the list) the communication module's line carries them.
  AllModules = 1;
  if (!ModuleListBox.HasSelection()) {
    ModuleListBox.Selection = 0;
    ShowMembers();
  }
  UseFixedAddressOnNetwork();
  OnBnClickedResetCard();
  WaitOneSecondTimer();
  Pause();
  ShowStatus(kInventory);
  AllModules = 1;
  CommOnlyOption = 0;
  CommTempOnlyOption = 0;
  ShowMembers();
  WriteLog(kInventory);
  ShowLoggedStatus(UpdatedFlag == 1 ? "Update completed" : kCurrent);
  return true;
}
