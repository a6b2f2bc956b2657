#pragma once
// The main window's members and its bootstrap-loader steps, without widgets.
// CBrenlowDlg adds the widgets and binds them to these members; tests drive the
// steps directly. "Exchange" copies the controls into the members, "show" the
// members into the controls.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modulelink/module_link.h"
#include "modulelink/progress.h"
#include "platform/profile.h"
#include "platform/window_hooks.h"
#include "programmer/update_list.h"

// A list box as the steps see it: its lines and its selection (-1 for none).
struct ListBoxModel {
  std::vector<std::string> Lines;
  int Selection = -1;

  void Clear() { Lines.clear(); Selection = -1; }
  bool HasSelection() const { return Selection >= 0 && Selection < static_cast<int>(Lines.size()); }
};

class MainWindowSteps : public platform::WindowHooks {
 public:
  MainWindowSteps();
  virtual ~MainWindowSteps() = default;

  // ---- Settings -------------------------------------------------------------
  // The writes every start makes, then the reading of the setup program's key and
  // LoadSettings. currentFolder is where the default paths point.
  void StartOfRun(const std::string& currentFolder);
  void LoadSettings();
  // The image folder the start's paths point at: currentFolder's "S28".
  static std::filesystem::path StartImageFolder(const std::string& currentFolder);

  // ---- Log ------------------------------------------------------------------
  // Appends "<yyyymmddhhmmss> <message>" and CR LF to LogFilePath (a time-stamped
  // file in the program folder when it is empty); line feeds inside message are
  // stored as CR LF too (platform::LogLine). True when written or logging is off.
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

  // ---- Update list --------------------------------------------------------------
  // Finds the communication module, identifies it alone and sets UpdateListPath to
  // the list in the program folder's "S28" that fits it ("autoupdate.ini" may name
  // a published one). False, after its own boxes, when no module or product ID was
  // found; the path is then unchanged.
  bool BuildUpdateProfilePath();
  // Reads UpdateListPath into Catalog (building the path first when it is empty).
  // A read that fails leaves Catalog empty, so that nothing is matched against the
  // list read before it.
  bool GetUpdateList();

  // ---- Check Web ------------------------------------------------------------------
  // Finds the communication module and fetches its update list and every image the
  // list names from the firmware FTP server into the program folder's "S28".
  void OnBnClickedCheckWeb();

  // ---- Automatic update -----------------------------------------------------------
  // Brings the connected stack up to date from the update list, in the phases
  // below; after a failure it runs AutoUpdateRecover. A click while a run is in
  // progress does nothing.
  void OnBnClickedAutoUpdate();
  bool AutoUpdateRunning() const { return autoUpdateRunning_; }

  // How a phase ended.
  enum class PhaseEnd {
    Next,      // go on with the next phase
    Finished,  // the run is over; the status line says how
    Failed,    // recovery must run; FailureText is the box text, empty for none
    Stopped,   // over before anything was written; nothing to recover
  };
  // The phases, each usable on its own by the windows that vary the update.
  PhaseEnd AutoUpdatePrepare();               // list path, image folder, suite texts
  PhaseEnd AutoUpdateReadCatalog();           // "Reading Update Profile..."
  PhaseEnd AutoUpdateCommModule();            // the communication module's firmware
  PhaseEnd AutoUpdateCommImages();            // its EEPROM images, serials, suite text
  PhaseEnd AutoUpdateInventory();             // temporary addresses and the full stack
  PhaseEnd AutoUpdateModule(int index);       // one module behind the communication module
  PhaseEnd AutoUpdateClose();                 // fixed addresses, reset, final status
  // "Error.  Resetting device.  Pleast wait.": every module of DstNet leaves its
  // loader and its temporary address, also when no module list could be read.
  void AutoUpdateRecover();

  // The status line shown at once: window repainted, messages drained.
  void ShowStatus(const std::string& text);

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
  // What the last Assign Temp Address did: the temporary addresses it handed out,
  // in order, and the one at which a reply came that gave no address (0 when the
  // handing-out ended in silence, or never ended early).
  std::vector<uint8_t> TempAddressesGiven;
  uint8_t TempAddressGarbled = 0;
  std::vector<stUpdateList> Catalog;
  // The run of the automatic update: the list's folder, whether a module other
  // than the communication module took new firmware, and the text of a failure.
  std::string ImageFolder;
  int32_t UpdatedFlag = 0;
  std::string FailureText;

  // The address block the steps send to.
  stAddress Address() const { return {SrcNet, SrcBridge, SrcMod, DstNet, DstBridge, DstMod}; }

 protected:
  // Where the image loaders report progress.
  virtual ProgressSink* Progress() { return nullptr; }

  // Where another window's interrogation differs; the defaults are the main window's.
  struct InterrogateVariant {
    bool needsDevice = false;         // nothing is scanned while DstMod is 0 (no device found)
    const char* busyLine = nullptr;   // stands in the module list while the scan runs
    bool failureBox = true;           // "No modules found"
    unsigned productInfoPauseMs = 0;  // before module 0's product information is read
    size_t fwRevisionChars = std::string::npos;  // of FwSuiteRev kept in ProductFwRevision
  };
  // The body of InterrogateDevice; true when the module lines were listed.
  bool InterrogateWith(const InterrogateVariant& variant);
  // The body of Find 1st Device: the search goes through bridge 128, or through
  // DstBridge when ownBridge is set.
  bool FindFirstDeviceWith(bool ownBridge);
  // Pause after Update Flash's opening and erase commands (none in the main window).
  unsigned flashCommandPauseMs_ = 0;
  // Pause before the image is written record by record and before Update Flash closes.
  unsigned flashClosePauseMs_ = 0;

  // Sets UpdateListPath to the list in the program folder's "S28" named by the
  // communication module's product information; false, after a box, when its
  // product ID does not give a plain file name.
  bool BuildListPathFrom(const stModule& comm);
  // Reads UpdateListPath into catalog, running buildPath first when the path is
  // empty. A read that fails leaves catalog empty, so that nothing is matched
  // against the list read before it.
  template <class Entry, class BuildPath>
  bool ReadListInto(std::vector<Entry>& catalog, BuildPath buildPath) {
    if (UpdateListPath.empty()) buildPath();
    if (UpdateListPath.empty()) return false;
    if (ReadUpdateList(UpdateListPath, catalog)) return true;
    catalog.clear();
    return false;
  }

  // The common checks; each shows its box and returns false when it fails.
  bool ModuleCheck();
  bool AddressingCheck();
  int SelectedModule() const { return ModuleListBox.Selection; }
  // Shows a failure box quoting the link's status texts; returns the text shown.
  std::string StatusFailure(const char* format);

  // Where a window that varies the steps differs: the failure box of a step's link
  // command (format as StatusFailure takes it), whether Update Flash asks about an
  // image whose name does not fit the module, what the steps log, and the
  // productization port the loaders quote.
  virtual std::string StepFailure(const char* format);
  virtual bool AskAboutImageName() const { return true; }
  virtual void StepLog(const std::string& text) { WriteLog(text); }
  virtual const std::string& ProductPort() const;

  std::unique_ptr<platform::Profile> profile_;

  // The automatic update's pieces shared by its phases.
  PhaseEnd Fail(const std::string& text = {});
  // The one line of FileListBox, selected: the image Update Flash writes.
  void SelectFile(const std::string& path);
  // Whether path names a regular file ("ERROR file not found." and the path when not).
  bool ImageFileFound(const std::string& path);
  // The stack serial written into a module: refused, unsent, when the last
  // interrogation gave none ("" or "0", a module that answered with a status).
  bool WriteStackSerials();
  // The EEPROM images of a catalog entry into module index; compareAreaImages says
  // whether the images of areas 9, A and B are written only when newer.
  PhaseEnd LoadEepromImages(int index, const stUpdateList& entry, bool compareAreaImages);
  // The box text of a module list that names a module it did not get a whole
  // identity from ("ERROR Incomplete identify reply from module address 65");
  // empty when every entry has one. Nothing may be flashed or written by such a
  // list.
  std::string IdentityFault() const;
  // The box text of a stack inventory, taken after Assign Temp Address, that may
  // miss a module: the handing-out ended at a reply it could not use, an entry has
  // no whole identity, or a temporary address handed out is not listed with one.
  // Empty when the inventory is complete.
  std::string InventoryFault() const;
  // Init BSL, then StartLoader; false when a step failed.
  bool RestartLoader();
  // RAM loader, pause, Jump to Mem, pause; false when a step failed.
  bool StartLoader();
  const stUpdateList* EntryOf(int index) const;

 private:
  bool autoUpdateRunning_ = false;
};
