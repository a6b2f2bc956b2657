#pragma once
// The data-log utility's members and steps, without widgets: the source (a log file
// on the PC or a log in the instrument), the instrument's log listing, Erase All, the
// upload block by block and the conversion to comma-separated text.
// cDataFileConversion adds the widgets; tests drive the steps against the simulated
// instrument.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "xmtrlink/xmtr_comm.h"

class DataFileConversionSteps {
 public:
  static constexpr int kMaxLogs = 127;
  static constexpr uint8_t kLogModule = 0x20;
  static constexpr uint8_t kSetupModule = 0x10;

  struct LogListEntry {
    std::string Name;
    std::string Title;
    std::string StartTime;
    uint32_t SampleCount = 0;
    uint8_t ModuleCount = 0;
  };
  // The controls as the steps see them.
  struct ControlsModel {
    int BrowsePcChecked = 1, InstrumentChecked = 0;
    bool InstrumentEnabled = true;
    bool InputFileEnabled = true, InputPathEnabled = true;
    bool EraseAllEnabled = false, ListEnabled = false;
    std::vector<std::string> ListLines;
    int ListSelection = -1;
  };

  DataFileConversionSteps();
  virtual ~DataFileConversionSteps() = default;
  DataFileConversionSteps(const DataFileConversionSteps&) = delete;
  DataFileConversionSteps& operator=(const DataFileConversionSteps&) = delete;

  // ---- Handlers ----------------------------------------------------------------
  void OnInitDialog();
  void OnBnClickedBrowsePc();
  void OnBnClickedInstrument();
  void OnBnClickedInputFile();
  void OnBnClickedOutputFile();
  void OnBnClickedEraseAll();
  // False when the dialog is to close (the user had enough).
  bool OnBnClickedSaveFile();

  // ---- Operations ----------------------------------------------------------------
  // 1 when the instrument may be browsed, 0 otherwise.
  int ListInstrumentLogs();
  // Whether name equals one of entries 1 to n - 1 of this listing.
  bool IsLogListed(const std::string& name, int n) const;
  // "mm/dd/yyyy hh:mm:ss" of a directory entry's start time.
  static std::string FormatLogStartTime(const std::array<uint8_t, 8>& startTime);
  // Upload (instrument source) and conversion; 1 on success.
  int ConvertLogFile();
  // The name "Output File" proposes for the input path.
  static std::string ProposedOutputName(const std::string& inputPath);
  // How many blocks an upload of a log reads at most before it gives up on it.
  static uint64_t UploadBlockLimit(uint8_t moduleCount, uint32_t sampleCount);

  // ---- Members -------------------------------------------------------------------
  cXmtrComm Comm;
  stAddress Address {};
  uint8_t PortNumber = 1;
  int SourceIsFile = 1;
  std::string InputPath;
  std::string OutputPath;
  int ProgressValue = 0;
  std::array<LogListEntry, kMaxLogs + 1> LogListEntries {};  // by log number, 1 to 127
  std::vector<int> ListLogNumbers;  // the log number of each list position
  ControlsModel Controls;

 protected:
  // Hooks the window fills in: the list's selection into Controls, Controls into the
  // widgets, the progress bar shown at once, and the whole window off while an upload
  // runs (Cancel included) and on again afterwards.
  virtual void TakeControls() {}
  virtual void ShowControls() {}
  virtual void ShowProgress(int /*percent*/) {}
  virtual void BeginUpload() {}
  virtual void EndUpload() {}

 private:
  class UploadFile;
  // Uploads the selected log into file; false after a failure the user has been told of.
  bool UploadLog(UploadFile& file);
  void SetProgress(int percent);
  stAddress SetupAddress() const;
};
