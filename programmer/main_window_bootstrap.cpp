// The main window's bootstrap-loader steps.

#include <cstdio>
#include <filesystem>
#include <variant>

#include "platform/clock.h"
#include "platform/pump.h"
#include "platform/ui.h"
#include "programmer/brenlow_app.h"
#include "programmer/firmware_file_name.h"
#include "programmer/main_window_steps.h"
#include "programmer/port_names.h"

namespace {

using platform::MB_ICONWARNING;
using platform::MB_OK;

const char kUpdateFlashLog[] = "OnBnClickedUpdateFlash() - ";

void ErrorBox(const std::string& text) { platform::GetUi().MessageBox(text, "Error", MB_OK | MB_ICONWARNING); }

}  // namespace

// The address is shown in hex, so module 65 appears as 0x41, and the serial is padded or cut to
// exactly ten characters. The whole line is cut at 511 characters.
std::string MainWindowSteps::ModuleLine(const stModule& m) {
  char line[512];
  std::snprintf(line, sizeof line, "(%c) ADDR: 0x%2x SERIAL: %10.10s DESC: %s FW: %s", m.Active, m.MOD,
                m.MySerial.c_str(), m.Description.c_str(), m.FW.c_str());
  return line;
}

// Shared precondition of the button steps: a selected line in the module list. It shows its own
// message, so a caller has only to return.
bool MainWindowSteps::ModuleCheck() {
  if (ModuleListBox.Lines.empty() || !ModuleListBox.HasSelection()) {
    ErrorBox("No module selected!");
    return false;
  }
  return true;
}

bool MainWindowSteps::AddressingCheck() {
  if (!ExtendedAddressing) {
    platform::ShowMessage("Select Extended Addressing", MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

// The format must hold exactly two %s, filled with the link's GStat text and then its IStat text.
// The text is shown and also returned, so that a caller can log the same words; it is cut at 511
// characters.
std::string MainWindowSteps::StatusFailure(const char* format) {
  char text[512];
  std::snprintf(text, sizeof text, format, Link.GStatText.c_str(), Link.IStatText.c_str());
  ErrorBox(text);
  return text;
}

std::string MainWindowSteps::StepFailure(const char* format) { return StatusFailure(format); }

const std::string& MainWindowSteps::ProductPort() const { return theApp().Productize.CurrentPort; }

void MainWindowSteps::InterrogateDevice() { InterrogateWith({}); }

// Empties the module list box, has the link look for modules, then lists them and makes the first
// one the destination. It returns false when the port is not set, a required device is missing or
// nothing answers. The box is then empty, and since InterrogateDevice drops the result, the
// automatic update tests the box instead.
bool MainWindowSteps::InterrogateWith(const InterrogateVariant& variant) {
  Busy busy(*this);
  if (!ModuleListBox.Lines.empty()) {
    ModuleListBox.Clear();
    ShowMembers();
    RepaintNow();
  }
  platform::PumpMessages();
  if (!PortForLink()) return false;
  // Only zero or not zero matters to the call below: zero asks for the communication module alone,
  // as InterrogateCommModule does with false.
  int scanLimit = 112;
  if (CommOnlyOption == 1) scanLimit = 0;
  else if (CommTempOnlyOption == 1 && TempAddressResult > 0) scanLimit = TempAddressResult;

  if (variant.needsDevice && DstMod == 0) {
    ModuleListBox.Clear();
    ShowMembers();
    return false;
  }
  platform::PumpMessages();
  if (variant.busyLine) {
    ModuleListBox.Clear();
    ModuleListBox.Lines.push_back(variant.busyLine);
    ShowMembers();
    RepaintNow();
  }
  // Interrogate may change the destination module in this copy, so DstMod is taken back from it
  // whether or not a module was found.
  stAddress address = Address();
  bool found = Link.Interrogate(address, ExtendedAddressing != 0, scanLimit != 0);
  DstMod = address.DstMod;
  if (variant.busyLine) {
    ModuleListBox.Clear();
    ShowMembers();
  }
  if (!found) {
    if (variant.failureBox) platform::ShowMessage("No modules found", MB_OK | MB_ICONWARNING);
    return false;
  }
  if (variant.productInfoPauseMs) platform::SleepMs(variant.productInfoPauseMs);
  // Product information is optional: without it the product members keep their earlier values and
  // the modules are still listed.
  if (Link.GetProductInfo(0)) {
    const stModule& first = Link.ModuleList.at(0);
    ProductId = first.ProdId;
    ProductRevision = first.ProdRev;
    ProductFwRevision = first.FwSuiteRev.substr(0, variant.fwRevisionChars);
    ProductName = first.ProdName;
    ShowMembers();
  }
  platform::PumpMessages();
  for (const stModule& module : Link.ModuleList) {
    platform::PumpMessages();
    ModuleListBox.Lines.push_back(ModuleLine(module));
    // Overwritten in each round, so the last module's serial remains. WriteStackSerials later
    // gives that serial to the modules it writes.
    LastModuleSerial = module.MySerial;
  }
  const stModule& first = Link.ModuleList.at(0);
  DstNet = first.NET;
  DstBridge = first.BRI;
  DstMod = first.MOD;
  // A lone module is selected at once, so that steps needing a selection can follow directly. With
  // several, the user or the caller has to choose.
  if (ModuleListBox.Lines.size() == 1) ModuleListBox.Selection = 0;
  ShowMembers();

  if (AutoSaveOption == 1) {
    platform::FileRequest request;
    request.filter = ".dat Files (*.dat)|*.dat||";
    request.defaultExtension = "dat";
    request.proposedName = first.MySerial + ".dat";
    // Without a chosen path nothing is saved, and the interrogation still counts as successful.
    if (auto path = platform::GetUi().SaveFile(request)) Link.SaveModuleList(*path);
  }
  return true;
}

// Finds the communication module without touching the module list box. Its results are
// Link.ModuleList, the product members and the destination address, and these are what Check Web
// goes on to use.
void MainWindowSteps::InterrogateCommModule() {
  Busy busy(*this);
  CommOnlyOption = 1;
  ExchangeControls();
  if (!PortForLink()) return;
  platform::PumpMessages();
  stAddress address = Address();
  bool found = Link.Interrogate(address, ExtendedAddressing != 0, false);
  DstMod = address.DstMod;
  if (!found) {
    platform::ShowMessage("No modules found", MB_OK | MB_ICONWARNING);
    return;
  }
  if (Link.GetProductInfoByAddress(Address())) {
    const stModule& first = Link.ModuleList.at(0);
    ProductId = first.ProdId;
    ProductRevision = first.ProdRev;
    ProductFwRevision = first.FwSuiteRev;
    ProductName = first.ProdName;
  }
  const stModule& first = Link.ModuleList.at(0);
  DstNet = first.NET;
  DstBridge = first.BRI;
  DstMod = first.MOD;
  CommOnlyOption = 0;
  ShowMembers();
}

bool MainWindowSteps::OnBnClickedFindFirstDevice() { return FindFirstDeviceWith(false); }

bool MainWindowSteps::FindFirstDeviceWith(bool ownBridge) {
  Busy busy(*this);
  ExchangeControls();
  Link.LinkBaudRate = std::atoi(BaudChoice.c_str());
  Link.LinkPortName = PortDeviceName(PortChoice);
  // The destination net and module go in as 0 and come back filled in by the search. The bridge is
  // 128 unless the caller wants the window's own.
  stAddress address {SrcNet, SrcBridge, SrcMod, 0, ownBridge ? DstBridge : uint8_t {128}, 0};
  bool found = Link.FindFirstDevice(address);
  DstMod = address.DstMod;
  DstNet = address.DstNet;
  ShowMembers();
  RepaintNow();
  if (DstMod == 0) platform::ShowMessage("No Devices Found", MB_OK);
  return found;
}

// StepDone at 1 says here that the checks passed and the command was handed to the link; no result
// is taken from InitBSL. Whether the module is in its bootstrap loader shows only in the steps
// that follow. An index of -1 addresses all modules.
void MainWindowSteps::OnBnClickedInitBsl() {
  StepDone = 0;
  if (!ModuleCheck() || !AddressingCheck()) return;
  Busy busy(*this);
  ExchangeControls();
  Link.InitBSL(Address(), AllModules == 1 ? -1 : SelectedModule());
  StepDone = 1;
}

void MainWindowSteps::OnBnClickedLoadRamFlash() {
  StepDone = 0;
  if (!ModuleCheck()) return;
  if (RamFlashPath.empty()) {
    ErrorBox("Select RamFlash path");
    return;
  }
  Busy busy(*this);
  Link.CurrentPort = ProductPort();  // quoted in the loaders' failure texts
  bool ok = LargeBlocksOption == 1 ? Link.WriteRAMFromFileErase(Progress(), SelectedModule(), RamFlashPath)
                                   : Link.WriteRAMFromFile(Progress(), RamFlashPath, SelectedModule());
  if (ok) {
    StepDone = 1;
    return;
  }
  StepFailure(LargeBlocksOption == 1 ? "WriteRAMFromFileErase failed\nGStat: %s\nIStat: %s"
                                       : "WriteRAMFromFile failed\nGStat: %s\nIStat: %s");
}

void MainWindowSteps::OnBnClickedJumpToMem() {
  StepDone = 0;
  if (!ModuleCheck()) return;
  Busy busy(*this);
  // A module still busy with the RAM load refuses the jump for a while; the
  // attempts are bounded so that a module that never answers ends the step.
  for (int attempt = 0; attempt < kJumpToMemAttempts; ++attempt) {
    if (attempt > 0) {
      platform::PumpMessages();
      // The messages just pumped may have run a handler that emptied the list or dropped the
      // selection, so the check is repeated before the module is addressed again.
      if (!ModuleCheck()) return;
    }
    if (Link.JumpToMem(SelectedModule())) {
      StepDone = 1;
      return;
    }
  }
}

// Writes SelectedFile into the selected module's flash. StepDone stays 0 on each early return,
// whether a check failed, the user declined or the link reported an error, and becomes 1 only
// after the closing command. Callers must have the module in its loader, with file and module
// selected.
void MainWindowSteps::OnBnClickedUpdateFlash() {
  StepDone = 0;
  if (!ModuleCheck()) {
    StepLog(std::string(kUpdateFlashLog) + "No module selected!");
    return;
  }
  if (FileListBox.Lines.empty() || !FileListBox.HasSelection()) {
    ErrorBox("No file selected!");
    StepLog(std::string(kUpdateFlashLog) + "No file selected!");
    return;
  }
  Busy busy(*this);
  ExchangeControls();
  const int index = SelectedModule();
  const stModule& module = Link.ModuleList.at(index);

  // A name that cannot be parsed brings one question and skips the comparisons, as there is
  // nothing to compare. A parsed name can bring two, for class or type and for memory; a single No
  // ends the step before the module is told anything.
  if (AskAboutImageName()) {
    auto ask = [this](const char* question) {
      int answer = platform::GetUi().MessageBox(question, "Error", platform::MB_YESNO | platform::MB_ICONQUESTION);
      StepLog(std::string(kUpdateFlashLog) + question);
      return answer == platform::IDYES;
    };
    FirmwareFileInfo info;
    const std::string name = std::filesystem::path(SelectedFile).filename().string();
    if (!ParseFirmwareFileName(name, info)) {
      if (!ask("Unable to parse filename, proceed anyway?")) return;
    } else {
      if ((info.Class != module.Class || info.Type != module.Type) &&
          !ask("Selected file does not match module class / type, proceed anyway?")) {
        return;
      }
      if (info.Memory != 'F' && !ask("Selected file does not match target memory, proceed anyway?")) return;
    }
  }

  auto fail = [this](const char* format) { StepLog(kUpdateFlashLog + StepFailure(format)); };
  Link.CurrentPort = ProductPort();  // quoted in the loaders' failure texts
  // The whole image is read before the module is told anything: a faulty file must
  // never leave it with its flash erased. The load then sends what was read, not
  // the file as it may be by then.
  image_loader::FlashImage image;
  if (std::string refused; !CModuleLink::CheckFlashImage(SelectedFile, LargeBlocksOption == 1, refused, image)) {
    StepLog(kUpdateFlashLog + refused);
    return;
  }
  // The sequence is command 0x00, erase, write, command 0x01, with optional pauses between. After
  // EraseFlash the old firmware is gone, so a failure from there on leaves the module without a
  // complete image.
  if (!Link.UpdateFlash(index, 0x00)) return fail("Update Flash (0x00) failed\nGStat: %s\nIStat: %s");
  if (flashCommandPauseMs_) platform::SleepMs(flashCommandPauseMs_);
  if (!Link.EraseFlash(index)) return fail("Erase Flash failed\nGStat: %s\nIStat: %s");
  if (flashCommandPauseMs_) platform::SleepMs(flashCommandPauseMs_);
  // The loader is the one the image was read for.
  if (const auto* blocks = std::get_if<image_loader::MemoryImage>(&image)) {
    if (!Link.WriteFlashFromFileErase(Progress(), *blocks, index)) {
      return fail("WriteFlashFromFileErase failed\nGStat: %s\nIStat: %s");
    }
  } else {
    if (flashClosePauseMs_) platform::SleepMs(flashClosePauseMs_);
    if (!Link.WriteFlashFromFile(Progress(), std::get<image_loader::RecordImage>(image), index)) {
      return fail("WriteFlashFromFile failed\nGStat: %s\nIStat: %s");
    }
  }
  if (flashClosePauseMs_) platform::SleepMs(flashClosePauseMs_);
  // An image that was written but whose 0x01 command failed counts as a failed step: StepDone is
  // set only below.
  if (!Link.UpdateFlash(index, 0x01)) return fail("Update Flash (0x01) failed\nGStat: %s\nIStat: %s");
  StepDone = 1;
}

void MainWindowSteps::OnBnClickedResetCard() {
  StepDone = 0;
  if (!ModuleCheck()) return;
  Busy busy(*this);
  // Unlike OnBnClickedInitBsl, this step reports the link's own result in StepDone.
  if (Link.ResetCard(AllModules == 1 ? -1 : SelectedModule())) StepDone = 1;
}

// Hands out temporary addresses from 96 down to 68, one for each reply, until a request gets no
// address back. With the first module at 65 and two others waiting, 96 and 95 are given and the
// request for 94 meets silence, so TempAddressesGiven holds 96 and 95. InventoryFault later checks
// that list.
void MainWindowSteps::OnBnClickedAssignTempAddress() {
  if (!ModuleCheck() || !AddressingCheck()) return;
  Busy busy(*this);
  TempAddressResult = 0;
  TempAddressesGiven.clear();
  TempAddressGarbled = 0;
  ExchangeControls();
  // Sent to index -1 before the first assignment, so that modules do not go into it with temporary
  // addresses from an earlier run.
  Link.UseFixedAddress(-1);
  const uint8_t firstModule = Link.ModuleList.at(0).MOD;
  for (int temp = 96; temp >= 68; --temp) {
    // The first listed module keeps its address, and giving the same one to another module would
    // put two modules on it. With that module at 96, the first address tried is 95.
    if (temp == firstModule) continue;
    stAddress address = Address();
    address.DstMod = static_cast<uint8_t>(temp);
    uint8_t result = Link.AssignTempAddress(address);
    if (result == 0) {
      // Silence: no module waits at 0. A reply that came but gave no address may
      // come from a module that took this one, with others still waiting.
      if (Link.ReplyHeard) TempAddressGarbled = static_cast<uint8_t>(temp);
      break;
    }
    TempAddressResult = result;
    TempAddressesGiven.push_back(static_cast<uint8_t>(temp));
  }
}

void MainWindowSteps::UseFixedAddressOnNetwork() {
  if (!ModuleCheck() || !AddressingCheck()) return;
  Busy busy(*this);
  Link.UseFixedAddressAll(DstNet);
}

// Writes LastModuleSerial twice, with a last argument of 0 and then 1, and succeeds only if both
// writes do. The second is not tried after a failed first. A pause of 20 ms follows each write,
// even a failed one.
bool MainWindowSteps::WriteSerialNumbers() {
  Busy busy(*this);
  const int index = SelectedModule();
  bool ok = Link.WriteSerialNumber(index, LastModuleSerial, 0);
  platform::SleepMs(20);
  if (ok) {
    ok = Link.WriteSerialNumber(index, LastModuleSerial, 1);
    platform::SleepMs(20);
  }
  ShowMembers();
  return ok;
}
