#pragma once
// The advanced form's members and handlers, without widgets. The form offers the
// main window's bootstrap-loader steps on buttons, run with its own members, and
// adds the engineering commands (saved module lists, EEPROM images, serial
// numbers, product information), its settings and its own automatic update.
// AdvancedForm adds the widgets; tests drive these handlers directly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programmer/main_window_steps.h"
#include "programmer/update_list.h"

// The form's buttons that run commands.
enum class AdvancedCommand {
  InterrogateDevice,
  SelectSavedDevice,
  FindFirstDevice,
  InitBsl,
  LoadRamFlash,
  JumpToMem,
  UpdateFlash,
  ResetCard,
  AssignTempAddress,
  UseFixedAddress,
  UpdateEeprom,
  AssignSerialNumbers,
  SetProductInfo,
  GetProductInfo,
  ModuleProperties,
  CheckWeb,
  AutoUpdate,
};

class AdvancedFormSteps : public MainWindowSteps {
 public:
  AdvancedFormSteps();

  // ---- Opening and settings -------------------------------------------------
  // Writes "Advanced" = "1", resets the productization's product-file flags, reads
  // the settings and shows them. False when the command line's "p" switch closes
  // the form again at once.
  bool OpenForm();
  void LoadSettings();
  // Takes the controls and writes the settings; false (nothing written) when a
  // control fails its check, or when the settings could not be written.
  bool SaveSettings();
  // A new port in the port box is stored at once.
  void OnSelChangePort();
  // Each runs a command button's handler. Commands that write to modules run only
  // once every control's value was taken.
  void RunCommand(AdvancedCommand command);
  static bool WritesToModules(AdvancedCommand command);

  // ---- Path and list buttons ------------------------------------------------
  void OnBnClickedUpdateProfile();
  void OnBnClickedLogFilePath();
  void OnBnClickedRamFlashPath();
  void OnBnClickedFiles();
  void OnBnClickedClearList();
  // At most this many files are listed by "Files...".
  static constexpr size_t kMaxFiles = 100;

  // ---- Manual commands ------------------------------------------------------
  // Find 1st Device, then the stack scan with the module lines.
  void InterrogateDevice();
  // The stack scan of the form, also used by its automatic update.
  void InterrogateStack();
  void OnBnClickedSelectSavedDevice();
  void OnBnClickedFindFirstDevice();
  void OnBnClickedUseFixedAddr();
  void OnBnClickedUpdateEeprom();
  void OnBnClickedAssignSerialNumbers();
  void OnBnClickedSetProductInfo();
  void OnBnClickedGetProductInfo();
  void ShowModuleProperties();
  // The lines of a module list read from a file: "serial,owner,net,mod,...".
  static std::string SavedListLine(const stModule& module);

  // ---- Update list, Check Web and automatic update --------------------------
  // Finds the communication module, identifies it alone and sets UpdateListPath
  // to the list in the program folder's "S28" named by its product information.
  bool BuildUpdateProfilePath();
  // Reads UpdateListPath into Catalog (building the path first when it is empty).
  bool ReadUpdateProfile();
  // Fetches the update list named by the product fields, and every image it
  // names, from the firmware FTP server.
  void OnBnClickedCheckWeb();
  void OnBnClickedAutoUpdate();
  // A pause of one second.
  void WaitOneSecondTimer();

  // ---- Members ----------------------------------------------------------------
  std::vector<stUpdateListAdv> Catalog;
  int32_t OverwriteOption = 0;
  std::string ModuleSnText;
  std::string StackSnText;
  int32_t SensorAssyOption = 0;
  // The stored "LaunchExpert", written back as it was read.
  int32_t LaunchExpertFlag = 0;

 protected:
  // Controls into members; false when a control failed its check (the exchange
  // has shown why).
  virtual bool TakeControls() {
    ExchangeControls();
    return true;
  }
  virtual void Beep() {}
  // The status line shown at once and written to the log.
  void ShowLoggedStatus(const std::string& text);

 private:
  bool AutoUpdateRun();
  // True when fault is empty; otherwise shows it in a box, logs it and gives false.
  bool NoFault(const std::string& fault);
  // A path the user chose goes into its member after the controls were taken.
  void TakeChosenPath(const std::optional<std::string>& path, std::string& member);
};
