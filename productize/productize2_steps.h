#pragma once
// Productization step 2 without widgets: its interrogation, its variants of the
// main window's bootstrap-loader steps (whose bodies it shares), and the whole
// firmware and EEPROM run of a product, ProgramProduct. Productize2Form adds the
// widgets; tests drive these steps directly.

#include <cstdint>
#include <string>
#include <vector>

#include "productize/productize_log.h"
#include "productize/work_folder.h"
#include "programmer/brenlow_app.h"
#include "programmer/main_window_steps.h"
#include "programmer/update_list.h"

class Productize2Steps : public MainWindowSteps {
 public:
  explicit Productize2Steps(ProductizeState& state);

  // Takes the product, serial number and port of step 1 and the baud rate it stored.
  void OnInitDialog();

  // "Load Firmware and EE": the run, with the buttons as it leaves them.
  void OnBnClickedLoadFirmwareAndEE();
  // The whole run; its outcome is in FirmwareGood, EEGood, StatusText, the log and
  // the buttons. The work folder is gone when it returns.
  void ProgramProduct();

  // ---- Step variants ----------------------------------------------------------
  // Step 2's own interrogation: port and baud rate of the product, the
  // communication module alone while CommOnlyOption is 1, no box when nothing answers.
  void InterrogateDevice();
  // The first module to answer on CurrentPort at the product's baud rate.
  bool OnBnClickedFindFirstDevice();
  // The RAM loader of the work folder's images.
  void OnBnClickedLoadRamFlash();
  // The product serial number as module and stack serial number.
  bool WriteSerialNumbers();
  // Finds and identifies the communication module; it takes the product code and
  // suite revisions 01.00 in the module list (not in the module). The list's path
  // is left to ProgramProduct.
  bool BuildUpdateProfilePath();
  // Reads UpdateListPath into Catalog; CsvFormatError notes a malformed list.
  bool GetUpdateList();

  bool WriteLog(const std::string& text) { return Log.WriteLog(text); }

  // ---- Members ----------------------------------------------------------------
  std::string& PortText = PortChoice;
  std::string& BaudText = BaudChoice;
  std::string ProductText;
  std::string SerialText;
  std::string ModuleDescription;
  std::string SensorEEPath;
  std::string HWSuiteRevText;
  std::string FWSuiteRevText;
  std::string WorkFolder;
  std::string SourceFolder;
  uint8_t FirmwareGood = 0;
  uint8_t EEGood = 0;
  // Step 2's own catalog, of its own records (the main window's stays unused here).
  std::vector<strUpdateList> Catalog;
  ProductizeLog Log {ProductizeLog::OpenFailure::ErrorBoxFirst};

  // What the summary is made of, one entry per module of the last interrogation;
  // every run starts them empty.
  std::vector<std::string> ProgrammedModuleTexts;
  std::vector<std::string> FirmwareRevisionTexts;
  std::vector<std::string> FirmwareFileTexts;

  // The page's buttons.
  bool LoadEnabled = true;
  bool NextEnabled = false;
  bool ExitEnabled = true;
  bool BackEnabled = true;

  bool Running() const { return running_; }

  // The revision text of an image name: "01.02" of "GQRX_F300_0102.s28".
  static std::string ImageRevision(const std::string& name);

 protected:
  std::string StepFailure(const char* format) override;
  bool AskAboutImageName() const override { return state_.FixedAddressFlag == 0; }
  void StepLog(const std::string&) override {}
  const std::string& ProductPort() const override { return state_.CurrentPort; }

  // A status shown at once and written to the log.
  void ShowStatusLogged(const std::string& text);
  // The window's beep when an interrogation is done.
  virtual void Beep() {}
  // A failure text: shown in the status line and a box, written to the log.
  bool Report(const std::string& text);

  ProductizeState& state_;

 private:
  // The run up to its successful end; false after a failure was reported.
  bool RunSteps();
  bool PrepareWorkFolder();
  bool ReadProductList();
  bool LoadCommModuleFirmware();
  bool TakeInventory(int& count);
  bool LoadModuleFirmware(int count, bool& firmwareLoaded, int& sensorModule);
  bool ReInterrogate(int count);
  void EndFirmwarePhase(bool firmwareLoaded);
  bool LoadEeproms();
  bool LoadStockSensor(uint8_t sensorModule);
  void Complete();
  void FailureExit();
  // Sends the stack back to its working mode once the run has put it into setup mode.
  void LeaveSetupMode();
  // An image of the work folder's copy of the list's folder.
  std::string ImagePath(const std::string& name) const;
  // The entry MatchModulesToCatalog chose for module index, or nullptr (after the
  // failure was reported) when none fits.
  const strUpdateList* EntryFor(int index);
  void SetText(std::vector<std::string>& table, size_t index, const std::string& text);

  PrivateWorkFolder work_;
  stAddress setupModeBlock_ {};
  bool running_ = false;
};
