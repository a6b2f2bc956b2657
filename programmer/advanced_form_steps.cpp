// The advanced form's opening, settings, path buttons and command dispatch.

#include "programmer/advanced_form_steps.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/ui.h"
#include "programmer/brenlow_app.h"
#include "programmer/command_line.h"
#include "programmer/port_names.h"
#include "programmer/profile_sections.h"

namespace {

using namespace profile_section;

// A stored option of 1 sets the member; any other value leaves it as it is.
void SetWhenOne(platform::Profile& profile, const char* name, int32_t& member) {
  // A missing entry reads as 0, so whatever value the member already had stands, and a stored 0
  // does not switch an option off.
  if (profile.GetInt(kOptions, name, 0) == 1) member = 1;
}

platform::FileRequest Request(const char* filter, const char* extension, const char* name) {
  platform::FileRequest request;
  request.filter = filter;
  request.defaultExtension = extension;
  request.proposedName = name;
  return request;
}

const char kImageFilter[] = ".s28 Files (*.s28)|*.s28||";

}  // namespace

AdvancedFormSteps::AdvancedFormSteps() {
  // The form has no log switch: it always logs.
  LogDisabled = 0;
  flashCommandPauseMs_ = 20;
}

// Returns false when the command line carries the productize switch, which tells the caller to
// close the form at once. Settings are loaded and shown even then.
bool AdvancedFormSteps::OpenForm() {
  profile_->WriteString(kOptions, "Advanced", "1");
  BrenlowCommandLine commandLine;
  ParseCommandLine(commandLine, theApp().Arguments());

  // Opening the form starts a productization from scratch: the values a product
  // file set are forgotten.
  theApp().Productize.ResetProductFileFlags();

  LoadSettings();
  // Has to follow LoadSettings: the form opens with this option off even when the profile holds
  // CommOnly as 1.
  CommOnlyOption = 0;
  // The profile holds the port's device name while the box lists the shown name. SaveSettings and
  // OnSelChangePort convert it back with PortDeviceName.
  PortChoice = PortShownName(PortChoice);
  ShowMembers();
  return !commandLine.ProductizeSwitch;
}

// Section and key names must match those in SaveSettings, or a saved value is not found again and
// its default is used.
void AdvancedFormSteps::LoadSettings() {
  platform::Profile& p = *profile_;
  BaudChoice = p.GetString(kComm, "Baud", "115200");
  PortChoice = p.GetString(kComm, "Port", "COM1");
  // The link's present timeout is the default, and the result is copied back, so the field and the
  // link start out equal.
  LongReadTimeoutValue = p.GetInt(kComm, "LongReadTimeout", Link.LongTimeout);
  Link.LongTimeout = LongReadTimeoutValue;

  // The cast keeps only the low eight bits: a stored 300 would become 44. The defaults here all
  // fit.
  SrcNet = static_cast<uint8_t>(p.GetInt(kAddressing, "SrcNet", 128));
  SrcBridge = static_cast<uint8_t>(p.GetInt(kAddressing, "SrcBridge", 128));
  SrcMod = static_cast<uint8_t>(p.GetInt(kAddressing, "SrcMod", 128));
  DstNet = static_cast<uint8_t>(p.GetInt(kAddressing, "DstNet", 40));
  DstBridge = static_cast<uint8_t>(p.GetInt(kAddressing, "DstBridge", 240));
  DstMod = static_cast<uint8_t>(p.GetInt(kAddressing, "DstMod", 40));

  RamFlashPath = p.GetString(kPaths, "RamFlash", "");
  LogFilePath = p.GetString(kPaths, "LogFile", "");
  UpdateListPath = p.GetString(kPaths, "UpdateProfile", "");

  // SaveSettings writes no entry for AutoSave, CommTempOnly or EE32K, so these are read as found
  // in the profile and not changed by a save.
  SetWhenOne(p, "AutoSave", AutoSaveOption);
  SetWhenOne(p, "CommTempOnly", CommTempOnlyOption);
  SetWhenOne(p, "CommOnly", CommOnlyOption);
  SetWhenOne(p, "LargeBlocks", LargeBlocksOption);
  SetWhenOne(p, "ExtAddr", ExtendedAddressing);
  SetWhenOne(p, "LaunchExpert", LaunchExpertFlag);
  // The 32 KB RAM loader image has no control of its own.
  if (p.GetInt(kOptions, "EE32K", 0) == 1) Link.Eeprom32K = 1;

  ProductId = p.GetString(kProduct, "ID", "");
  ProductRevision = p.GetString(kProduct, "Revision", "");
}

bool AdvancedFormSteps::SaveSettings() {
  // With a control out of range nothing at all is written, so the profile never receives a
  // half-taken set of values.
  if (!TakeControls()) return false;
  platform::Profile& p = *profile_;
  bool ok = true;
  // The &= does not short-circuit: a failed write makes the result false, but the remaining values
  // are still written.
  ok &= p.WriteString(kComm, "Baud", BaudChoice);
  // As the port box stores it: ports 10 to 20 by their device names.
  ok &= p.WriteString(kComm, "Port", PortDeviceName(PortChoice));
  ok &= p.WriteInt(kComm, "LongReadTimeout", LongReadTimeoutValue);
  ok &= p.WriteInt(kAddressing, "SrcNet", SrcNet);
  ok &= p.WriteInt(kAddressing, "SrcBridge", SrcBridge);
  ok &= p.WriteInt(kAddressing, "SrcMod", SrcMod);
  ok &= p.WriteInt(kAddressing, "DstNet", DstNet);
  ok &= p.WriteInt(kAddressing, "DstBridge", DstBridge);
  ok &= p.WriteInt(kAddressing, "DstMod", DstMod);
  ok &= p.WriteString(kPaths, "RamFlash", RamFlashPath);
  ok &= p.WriteString(kPaths, "LogFile", LogFilePath);
  ok &= p.WriteString(kPaths, "UpdateProfile", UpdateListPath);
  // Reduced to 0 or 1 because SetWhenOne accepts nothing but 1: a member holding 2 is stored as 1.
  // LaunchExpert below is compared with 1 instead, so a 2 there is stored as 0.
  ok &= p.WriteInt(kOptions, "LargeBlocks", LargeBlocksOption ? 1 : 0);
  ok &= p.WriteInt(kOptions, "CommOnly", CommOnlyOption ? 1 : 0);
  ok &= p.WriteInt(kOptions, "ExtAddr", ExtendedAddressing ? 1 : 0);
  ok &= p.WriteInt(kOptions, "LaunchExpert", LaunchExpertFlag == 1 ? 1 : 0);
  ok &= p.WriteString(kProduct, "ID", ProductId);
  ok &= p.WriteString(kProduct, "Revision", ProductRevision);
  return ok;
}

// The port is stored as soon as it is chosen, without waiting for SaveSettings.
void AdvancedFormSteps::OnSelChangePort() {
  ExchangeControls();
  profile_->WriteString(kComm, "Port", PortDeviceName(PortChoice));
}

// ---- Path and list buttons ---------------------------------------------------

void AdvancedFormSteps::TakeChosenPath(const std::optional<std::string>& path, std::string& member) {
  if (!path) return;
  // The order matters: the exchange copies the old control text into the members, so it must come
  // before the new path is assigned, and ShowMembers then puts that path into its control. An
  // empty optional, from a cancelled dialog, changes nothing.
  ExchangeControls();
  member = *path;
  ShowMembers();
}

void AdvancedFormSteps::OnBnClickedUpdateProfile() {
  TakeChosenPath(platform::GetUi().OpenFile(Request(".csv Files (*.csv)|*.csv||", "csv", "*.csv")), UpdateListPath);
}

void AdvancedFormSteps::OnBnClickedLogFilePath() {
  // The log is appended to: the file need not exist yet.
  TakeChosenPath(platform::GetUi().SaveFile(Request(".txt Files (*.txt)|*.txt||", "txt", "logfile.txt")), LogFilePath);
}

void AdvancedFormSteps::OnBnClickedRamFlashPath() {
  TakeChosenPath(platform::GetUi().OpenFile(Request(kImageFilter, "s28", "*.s28")), RamFlashPath);
}

void AdvancedFormSteps::OnBnClickedFiles() {
  ExchangeControls();
  // The old list is emptied and repainted before the dialog opens, so cancelling leaves an empty
  // list, not the previous one.
  FileListBox.Clear();
  ShowMembers();
  RepaintNow();
  std::vector<std::string> files = platform::GetUi().OpenFiles(Request(kImageFilter, "s28", "*.s28"));
  // Files beyond kMaxFiles are dropped from the end without a message.
  const size_t count = std::min(files.size(), kMaxFiles);
  FileListBox.Lines.assign(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count));
  // A single file needs no click before it can be used. With several, the user has to select one,
  // since OnBnClickedUpdateEeprom refuses to run without a selection.
  if (FileListBox.Lines.size() == 1) FileListBox.Selection = 0;
  ShowMembers();
}

void AdvancedFormSteps::OnBnClickedClearList() {
  // Done before the empty check and before ShowMembers, so that edits still in the controls are
  // not overwritten.
  ExchangeControls();
  if (FileListBox.Lines.empty()) return;
  FileListBox.Clear();
  ShowMembers();
}

// ---- Commands -------------------------------------------------------------------

bool AdvancedFormSteps::WritesToModules(AdvancedCommand command) {
  // Names the commands that RunCommand must not start with invalid controls. A new command that
  // writes to a module has to be added here, because the default lets it run unchecked.
  switch (command) {
    case AdvancedCommand::InitBsl:
    case AdvancedCommand::LoadRamFlash:
    case AdvancedCommand::JumpToMem:
    case AdvancedCommand::UpdateFlash:
    case AdvancedCommand::ResetCard:
    case AdvancedCommand::AssignTempAddress:
    case AdvancedCommand::UseFixedAddress:
    case AdvancedCommand::UpdateEeprom:
    case AdvancedCommand::AssignSerialNumbers:
    case AdvancedCommand::SetProductInfo:
    case AdvancedCommand::AutoUpdate:
      return true;
    default:
      return false;
  }
}

void AdvancedFormSteps::RunCommand(AdvancedCommand command) {
  // A value that failed its check would leave the members half taken: nothing is
  // written to a module with them.
  if (WritesToModules(command) && !TakeControls()) return;
  try {
    // Without a default label, compilers can warn when a new command has no case.
    // OnBnClickedAutoUpdate catches out_of_range itself, so that it can still show its closing
    // failure status.
    switch (command) {
      case AdvancedCommand::InterrogateDevice: return InterrogateDevice();
      case AdvancedCommand::SelectSavedDevice: return OnBnClickedSelectSavedDevice();
      case AdvancedCommand::FindFirstDevice: return OnBnClickedFindFirstDevice();
      case AdvancedCommand::InitBsl: return OnBnClickedInitBsl();
      case AdvancedCommand::LoadRamFlash: return OnBnClickedLoadRamFlash();
      case AdvancedCommand::JumpToMem: return OnBnClickedJumpToMem();
      case AdvancedCommand::UpdateFlash: return OnBnClickedUpdateFlash();
      case AdvancedCommand::ResetCard: return OnBnClickedResetCard();
      case AdvancedCommand::AssignTempAddress: return OnBnClickedAssignTempAddress();
      case AdvancedCommand::UseFixedAddress: return OnBnClickedUseFixedAddr();
      case AdvancedCommand::UpdateEeprom: return OnBnClickedUpdateEeprom();
      case AdvancedCommand::AssignSerialNumbers: return OnBnClickedAssignSerialNumbers();
      case AdvancedCommand::SetProductInfo: return OnBnClickedSetProductInfo();
      case AdvancedCommand::GetProductInfo: return OnBnClickedGetProductInfo();
      case AdvancedCommand::ModuleProperties: return ShowModuleProperties();
      case AdvancedCommand::CheckWeb: return OnBnClickedCheckWeb();
      case AdvancedCommand::AutoUpdate: return OnBnClickedAutoUpdate();
    }
  } catch (const std::out_of_range&) {
    // A selection that no longer names a module of the list (a list read since).
    platform::GetUi().MessageBox("No module selected!", "Error", platform::MB_OK | platform::MB_ICONWARNING);
  }
}

// AutoUpdateRun follows each of these waits with its own one-second Pause before it next talks to
// a module or finishes, so a module gets about two seconds after a loader start or the final
// reset.
void AdvancedFormSteps::WaitOneSecondTimer() { platform::SleepMs(1000); }
