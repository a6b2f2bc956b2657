#pragma once
// The main window's members and its bootstrap-loader steps, without widgets.
// CBrenlowDlg adds the widgets and binds them to these members; tests drive the
// steps directly. "Exchange" copies the controls into the members, "show" the
// members into the controls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modulelink/module_link.h"
#include "modulelink/progress.h"
#include "platform/profile.h"

// A list box as the steps see it: its lines and its selection (-1 for none).
struct ListBoxModel {
  std::vector<std::string> Lines;
  int Selection = -1;

  void Clear() { Lines.clear(); Selection = -1; }
  bool HasSelection() const { return Selection >= 0 && Selection < static_cast<int>(Lines.size()); }
};

class MainWindowSteps {
 public:
  MainWindowSteps();
  virtual ~MainWindowSteps() = default;

  // ---- Settings -------------------------------------------------------------
  // The writes every start makes, then the reading of the setup program's key and
  // LoadSettings. currentFolder is where the default paths point.
  void StartOfRun(const std::string& currentFolder);
  void LoadSettings();

  // ---- Log ------------------------------------------------------------------
  // Appends "<yyyymmddhhmmss> <message>" and CR LF to LogFilePath (a time-stamped
  // file in the program folder when it is empty). True when written or logging is off.
  bool WriteLog(const std::string& message);

  // ---- Steps ----------------------------------------------------------------
  // Each step clears StepDone on entry and sets it on success where it has one.
  void InterrogateDevice();
  void InterrogateCommModule();
  bool OnBnClickedFindFirstDevice();
  void OnBnClickedInitBsl();
  void OnBnClickedLoadRamFlash();
  void OnBnClickedJumpToMem();
  void OnBnClickedUpdateFlash();
  void OnBnClickedResetCard();
  void OnBnClickedAssignTempAddress();
  void UseFixedAddressOnNetwork();
  bool WriteSerialNumbers();

  // Port and baud rate from the controls into the link; false (after a box) when
  // either is empty.
  bool PortForLink();
  // The module line of the module list: "(F) ADDR: 0x40 SERIAL: ... DESC: ... FW: ...".
  static std::string ModuleLine(const stModule& module);

  // How often Jump to Mem is tried before the step gives up.
  static constexpr int kJumpToMemAttempts = 10;

  // ---- Members ----------------------------------------------------------------
  uint8_t LogDisabled = 0;
  uint8_t StepDone = 0;
  CModuleLink Link;
  std::string ModuleFirmwareText;
  ListBoxModel ModuleListBox;
  std::string UpdateListPath;
  std::string LogFilePath;
  std::string RamFlashPath;
  ListBoxModel FileListBox;
  std::string SelectedFile;
  int32_t AutoSaveOption = 0;
  uint8_t SrcNet = 0, SrcBridge = 0, SrcMod = 0, DstNet = 0, DstBridge = 0, DstMod = 0;
  std::string TamselBoardText;
  std::string TamselModuleText;
  int32_t ExtendedAddressing = 1;
  std::string PortChoice;
  std::string BaudChoice;
  std::string FromTamselText;
  std::string HwSuiteText;
  std::string FwSuiteText;
  int32_t CommOnlyOption = 0;
  int32_t LargeBlocksOption = 1;
  int32_t AllModules = 0;
  int32_t LongReadTimeoutValue = 0;
  int32_t CommTempOnlyOption = 0;
  std::string StatusText;
  std::string LastModuleSerial;
  std::string ProductId;
  std::string ProductRevision;
  std::string ProductFwRevision;
  std::string ProductName;
  int32_t TempAddressResult = 0;

  // The address block the steps send to.
  stAddress Address() const { return {SrcNet, SrcBridge, SrcMod, DstNet, DstBridge, DstMod}; }

 protected:
  // Hooks the window fills in; the defaults do nothing.
  virtual void ExchangeControls() {}
  virtual void ShowMembers() {}
  virtual void RepaintNow() {}
  // Wait cursor on, the window's commands and hot key off, until EndBusy.
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
  // Where the image loaders report progress.
  virtual ProgressSink* Progress() { return nullptr; }

  // Marks a step as running for as long as it lives; steps nest.
  class StepScope {
   public:
    explicit StepScope(MainWindowSteps& steps) : steps_(steps) {
      if (steps_.busyDepth_++ == 0) steps_.BeginBusy();
    }
    ~StepScope() {
      if (--steps_.busyDepth_ == 0) steps_.EndBusy();
    }
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

   private:
    MainWindowSteps& steps_;
  };

  // The common checks; each shows its box and returns false when it fails.
  bool ModuleCheck();
  bool AddressingCheck();
  int SelectedModule() const { return ModuleListBox.Selection; }
  // Shows a failure box quoting the link's status texts; returns the text shown.
  std::string StatusFailure(const char* format);

  std::unique_ptr<platform::Profile> profile_;

 private:
  int busyDepth_ = 0;
};
