// The advanced form's manual commands: the stack scans, saved module lists, fixed
// addresses, EEPROM images, serial numbers, product information and the
// properties of one module. The bootstrap-loader steps are the main window's.

#include <cstdio>
#include <filesystem>

#include "platform/ui.h"
#include "programmer/advanced_form_steps.h"
#include "programmer/brenlow_app.h"
#include "programmer/firmware_file_name.h"
#include "programmer/port_names.h"

namespace {

using platform::MB_ICONWARNING;
using platform::MB_OK;

// The module's product information is read after this pause behind the scan.
constexpr unsigned kProductInfoPauseMs = 20;
// The form's firmware-suite field holds at most this many characters.
constexpr size_t kSuiteRevisionChars = 5;

void ErrorBox(const std::string& text) { platform::GetUi().MessageBox(text, "Error", MB_OK | MB_ICONWARNING); }

// Only a Yes answer returns true. Callers negate the result and return, so any other answer ends
// the command before anything is written.
bool AskError(const char* question) {
  return platform::GetUi().MessageBox(question, "Error", platform::MB_YESNO | platform::MB_ICONQUESTION) ==
         platform::IDYES;
}

}  // namespace

void AdvancedFormSteps::InterrogateStack() {
  InterrogateVariant variant;
  variant.productInfoPauseMs = kProductInfoPauseMs;
  if (InterrogateWith(variant)) Beep();
}

// Unlike InterrogateStack, this first looks for a device, so the scan uses the address and port
// which that search leaves behind. Product information is cut to the width of the firmware-suite
// field.
void AdvancedFormSteps::InterrogateDevice() {
  Busy busy(*this);
  OnBnClickedFindFirstDevice();
  InterrogateVariant variant;
  variant.needsDevice = true;
  variant.busyLine = "Interrogating...";
  variant.failureBox = false;
  variant.productInfoPauseMs = kProductInfoPauseMs;
  variant.fwRevisionChars = kSuiteRevisionChars;
  if (InterrogateWith(variant)) Beep();
}

void AdvancedFormSteps::OnBnClickedFindFirstDevice() {
  FindFirstDeviceWith(true);
  // Kept in device-name form because OnBnClickedUpdateEeprom later copies it into Link.CurrentPort
  // for its failure texts.
  theApp().Productize.CurrentPort = PortDeviceName(PortChoice);
}

// Numbers are written in hexadecimal without a prefix, so a NET of 40 appears as 28 and a MOD of
// 240 as f0. snprintf cuts a line that would pass 511 characters instead of overrunning the
// buffer.
std::string AdvancedFormSteps::SavedListLine(const stModule& m) {
  char line[512];
  std::snprintf(line, sizeof line, "%s,%s,%x,%x,%x,%x,%x,%x,%s,%x", m.MySerial.c_str(), m.OwnerSerial.c_str(),
                m.NET, m.MOD, m.BRI, m.Class, m.Type, m.HW, m.FW.c_str(), m.MemMap);
  return line;
}

void AdvancedFormSteps::OnBnClickedSelectSavedDevice() {
  platform::FileRequest request;
  request.filter = ".dat Files (*.dat)|*.dat||";
  request.defaultExtension = "dat";
  request.proposedName = "*.dat";
  auto path = platform::GetUi().OpenFile(request);
  // A cancelled dialog leaves the present module list and its lines as they were.
  if (!path) return;
  Busy busy(*this);
  Link.LoadModuleList(*path);
  ExchangeControls();
  ModuleListBox.Clear();
  // One line per module in list order: the selected line number is used directly as the index into
  // Link.ModuleList, so the two must stay in step.
  for (const stModule& module : Link.ModuleList) ModuleListBox.Lines.push_back(SavedListLine(module));
  ShowMembers();
}

// Success is silent. On failure the text StatusFailure returns is also logged, under the handler's
// name.
void AdvancedFormSteps::OnBnClickedUseFixedAddr() {
  if (!ModuleCheck() || !AddressingCheck()) return;
  Busy busy(*this);
  if (Link.UseFixedAddress(SelectedModule())) return;
  const std::string text = StatusFailure("UseFixedAddress failed:\nGStat: %s\nIStat: %s");
  WriteLog("OnBnClickedUseFixedAddr() " + text);
}

void AdvancedFormSteps::OnBnClickedUpdateEeprom() {
  // Cleared before the first check, so that each early return below counts as a step not done.
  // Only a write that succeeded sets it again, at the end.
  StepDone = 0;
  if (!ModuleCheck()) return;
  if (FileListBox.Lines.empty() || !FileListBox.HasSelection()) {
    ErrorBox("No file selected!");
    return;
  }
  const int index = SelectedModule();
  // A copy, so the checks below do not depend on the list entry staying in place. at() throws
  // std::out_of_range for a stale index, which RunCommand turns into a box.
  const stModule module = Link.ModuleList.at(index);
  if (module.Active != 'F' && !AskError("Selected module is not in running code, try anyway?")) return;
  ExchangeControls();

  // The image's name says which memory and area it belongs to: a main image
  // of area 8 replaces the whole part, an image of another area goes into that
  // area, and a patch writes only its own records. A name that says nothing (or
  // a non-EEPROM image, confirmed) is written as the main image.
  enum class Route { MainArea, OtherArea, Patch } route = Route::MainArea;
  FirmwareFileInfo info;
  const std::string name = std::filesystem::path(SelectedFile).filename().string();
  // When the name cannot be parsed and the user goes on, the route stays MainArea and nothing in
  // info is used.
  if (!ParseFirmwareFileName(name, info)) {
    if (!AskError("Unable to parse filename, proceed?")) return;
  } else {
    if ((info.Class != module.Class || info.Type != module.Type) &&
        !AskError("Selected file does not match module class / type, proceed anyway?")) {
      return;
    }
    if (info.Memory != 'E' && info.Memory != 'P' &&
        !AskError("Selected file does not match target memory, proceed anyway?")) {
      return;
    }
    // Memory E with area 8 stays on the main route, E with area 3 goes to OtherArea, and P is a
    // patch whatever its area. C has already needed a confirmation above, and then follows the
    // same area rule as E.
    if (info.Memory == 'P') route = Route::Patch;
    else if ((info.Memory == 'E' || info.Memory == 'C') && info.Area != 8) route = Route::OtherArea;
  }

  // Taken only now, after the last question has been answered.
  Busy busy(*this);
  Link.CurrentPort = theApp().Productize.CurrentPort;  // quoted in the loaders' failure texts
  switch (route) {
    case Route::MainArea:
      // Large blocks select the loader that erases, which also needs the source network address.
      if (LargeBlocksOption) {
        if (!Link.WriteEEFromFileErase(index, SelectedFile, Progress(), SrcNet)) {
          StatusFailure("WriteEEFromFileErase failed\nGStat: %s\nIStat: %s");
          return;
        }
      } else if (!Link.WriteEEFromFile(index, SelectedFile, Progress())) {
        StatusFailure("WriteEEFromFile failed\nGStat: %s\nIStat: %s");
        return;
      }
      break;
    case Route::OtherArea:
    case Route::Patch:
      // Both routes use the same call; the area number from the file name tells it where to write.
      if (!Link.WriteEEAreaFromFile(info.Area, index, SelectedFile, Progress())) {
        StatusFailure("WriteEEAreaFromFile failed\nGStat: %s\nIStat: %s");
        return;
      }
      break;
  }
  StepDone = 1;
}

void AdvancedFormSteps::OnBnClickedAssignSerialNumbers() {
  if (!ModuleCheck()) return;
  const int index = SelectedModule();
  const stModule module = Link.ModuleList.at(index);
  // Stricter than the EEPROM update, which lets the user go on with a module that is not in
  // running code.
  if (module.Active != 'F') {
    ErrorBox("Selected module is not in running code");
    return;
  }
  Busy busy(*this);
  ExchangeControls();
  // Each failed write is reported, so that a serial number that did not arrive
  // is not taken for written.
  auto write = [&](const std::string& text, int kind) {
    if (!Link.WriteSerialNumber(index, text, kind)) StatusFailure("WriteSerialNumber failed\nGStat: %s\nIStat: %s");
  };
  // The writes are independent: an empty field is skipped, and a failed write does not hold back
  // the next. The stack number goes out a second time, as kind 2, only with the sensor option set
  // and a module of class 0 and type 0.
  if (!ModuleSnText.empty()) write(ModuleSnText, 0);
  if (!StackSnText.empty()) write(StackSnText, 1);
  if (SensorAssyOption && !StackSnText.empty() && module.Class == 0 && module.Type == 0) write(StackSnText, 2);
  // Cleared only after the kind 2 write, which still needs it. The module number stays in its
  // field.
  StackSnText.clear();
  ShowMembers();
}

void AdvancedFormSteps::OnBnClickedSetProductInfo() {
  if (!ModuleCheck()) return;
  Busy busy(*this);
  ExchangeControls();
  const int index = SelectedModule();
  // A reference, not a copy: SetProductInfo gets only the index, so the new values have to be in
  // the list entry before the call.
  stModule& module = Link.ModuleList.at(index);
  module.ProdId = ProductId;
  module.ProdRev = ProductRevision;
  module.FwSuiteRev = ProductFwRevision;
  module.ProdName = ProductName;
  if (!Link.SetProductInfo(index)) platform::ShowMessage("SetProductInfo failed", MB_OK);
  // Attempted even when SetProductInfo failed, and reported in its own box.
  if (!Link.WriteDNSFlag(false, index)) platform::ShowMessage("WriteDNSFlag failed", MB_OK);
}

void AdvancedFormSteps::OnBnClickedGetProductInfo() {
  if (!ModuleCheck()) return;
  Busy busy(*this);
  // Takes what the user typed in the other fields, which ShowMembers would otherwise overwrite
  // with old member values. A failed read returns before the product members change.
  ExchangeControls();
  const int index = SelectedModule();
  if (!Link.GetProductInfo(index)) {
    platform::ShowMessage("GetProductInfo failed", MB_OK);
    return;
  }
  const stModule& module = Link.ModuleList.at(index);
  ProductId = module.ProdId;
  ProductRevision = module.ProdRev;
  ProductFwRevision = module.FwSuiteRev;
  ProductName = module.ProdName;
  ShowMembers();
}

// Sends nothing to the module: the box shows what the list entry holds from the last scan, load or
// edit. The numbers are hexadecimal, so a MOD of 40 reads 0x28.
void AdvancedFormSteps::ShowModuleProperties() {
  if (!ModuleCheck()) return;
  const stModule& m = Link.ModuleList.at(SelectedModule());
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "MOD: 0x%x\nBRI: 0x%x\nNET: 0x%x\nClass: 0x%x\nType: 0x%x\nHW: 0x%x\n", m.MOD,
                m.BRI, m.NET, m.Class, m.Type, m.HW);
  char memMap[32];
  std::snprintf(memMap, sizeof memMap, "MM: 0x%x\n", m.MemMap);
  const std::string text = "Prod ID: " + m.ProdId + "\nProd Name: " + m.ProdName + "\nProd Rev: " + m.ProdRev +
                           "\nMy S/N: " + m.MySerial + "\nOwner S/N: " + m.OwnerSerial + "\n" + numbers +
                           "FW: " + m.FW + "\n" + memMap + "Active: " + std::string(1, m.Active);
  platform::GetUi().MessageBox(text, "Module Properties", MB_OK);
}
