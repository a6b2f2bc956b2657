/*
 * Converts a data log to a CSV file, either straight from a file on the PC or after uploading it
 * from the instrument into a temporary file. SourceIsFile picks the route; the instrument route
 * needs ListInstrumentLogs first, since it fills LogListEntries and the row-to-log map
 * ListLogNumbers that UploadLog reads. OnBnClickedSaveFile checks the choices, then ConvertLogFile
 * uploads where needed and hands the input path to datalog::ConvertLogFile. The handlers change
 * the Controls members and call ShowControls, one of the hooks through which a window takes part.
 */
#include "setup/data_file_conversion_steps.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/pump.h"
#include "platform/ui.h"
#include "setup/log_conversion.h"
#include "setup/settings_converters.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

constexpr const char* kErrorCaption = "Error";

int ErrorBox(const std::string& text) {
  return platform::GetUi().MessageBox(text, kErrorCaption, platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

// The upload's private copy of the log: made with mkstemp (mode 0600) in the
// temporary folder, removed on every way out.
class DataFileConversionSteps::UploadFile {
 public:
  UploadFile() = default;
  ~UploadFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  // mkstemp fills in the X's of name itself, so path_ is taken only after it succeeds; after a
  // failure the destructor has nothing to close or remove.
  bool Open() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string name = (folder / "tamsel-upload-XXXXXX").string();
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
      error_ = errno;
      return false;
    }
    path_ = name;
    return true;
  }

  // Appends exactly count bytes; false with the reason kept when any is not written.
  bool Append(const uint8_t* bytes, size_t count) {
    // write may take fewer bytes than asked, so the loop advances by what was taken: if 100 of 128
    // bytes go out, 28 are left for the next pass. A result of 0 sets no errno and is reported as
    // EIO instead of being retried for ever.
    while (count > 0) {
      const ssize_t n = ::write(fd_, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return false;
      }
      bytes += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  // Closes the file so that the converter reads it whole.
  bool Close() {
    // fd_ is dropped before the close, so the destructor does not close the same descriptor again
    // even when this close fails. path_ stays, so the file is still removed.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      error_ = errno;
      return false;
    }
    return true;
  }

  const std::string& Path() const { return path_; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string path_;
  int error_ = 0;
};

DataFileConversionSteps::DataFileConversionSteps() = default;

// Works on a copy, so Address keeps kLogModule for the log exchanges.
stAddress DataFileConversionSteps::SetupAddress() const {
  stAddress setup = Address;
  setup.DstMod = kSetupModule;
  return setup;
}

void DataFileConversionSteps::SetProgress(int percent) {
  ProgressValue = percent;
  ShowProgress(percent);
}

void DataFileConversionSteps::OnInitDialog() {
  Controls.BrowsePcChecked = 1;
  Controls.InstrumentChecked = 0;
  OnBnClickedBrowsePc();
  XmtrAppState& app = XmtrApp();
  app.PortText = app.GetSetting(app.PortEntry, "COM1");
  // PortNumber has to be set before Address, which copies it.
  GetPortNumber(app.PortText, PortNumber);
  Address = {PortNumber, 0xF0, 0x80, static_cast<uint8_t>(app.NetworkAddress & 0xFF), 0xF0, kLogModule};
  SetProgress(0);
  Controls.InstrumentEnabled = app.ModularInstrument != 0;
  ShowControls();
}

void DataFileConversionSteps::OnBnClickedBrowsePc() {
  Controls.ListLines.clear();
  Controls.ListSelection = -1;
  ListLogNumbers.clear();
  SourceIsFile = 1;
  Controls.BrowsePcChecked = 1;
  Controls.InstrumentChecked = 0;
  Controls.InputFileEnabled = Controls.InputPathEnabled = true;
  Controls.EraseAllEnabled = false;
  Controls.ListEnabled = false;
  ShowControls();
}

void DataFileConversionSteps::OnBnClickedInstrument() {
  SourceIsFile = 0;
  Controls.BrowsePcChecked = 0;
  Controls.InstrumentChecked = 1;
  Controls.ListEnabled = true;
  // 0 means that the instrument is still collecting; the dialog then falls back to the PC source,
  // which undoes the changes above. An instrument without logs gives 1 and stays selected with an
  // empty list.
  if (ListInstrumentLogs() == 0) {
    OnBnClickedBrowsePc();
    return;
  }
  Controls.InputFileEnabled = Controls.InputPathEnabled = false;
  Controls.EraseAllEnabled = true;
  ShowControls();
}

// Looks only at entries 1 to n - 1, those stored by the current listing; later ones may be left
// from an earlier listing.
bool DataFileConversionSteps::IsLogListed(const std::string& name, int n) const {
  for (int i = 1; i < n && i <= kMaxLogs; ++i) {
    if (LogListEntries[i].Name == name) return true;
  }
  return false;
}

// Bytes 0 and 1 hold the year, low byte first, and byte 4 is not used: {0xE8, 0x07, 3, 5, 0, 14,
// 7, 9} gives "03/05/2024 14:07:09".
std::string DataFileConversionSteps::FormatLogStartTime(const std::array<uint8_t, 8>& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t[2], t[3], t[0] | (t[1] << 8), t[5], t[6],
                t[7]);
  return text;
}

int DataFileConversionSteps::ListInstrumentLogs() {
  Controls.ListLines.clear();
  Controls.ListSelection = -1;
  ListLogNumbers.clear();
  TakeControls();
  if (Comm.ReadLogState(Address) == 'W') {
    platform::ShowMessage("Wait until data collection in progress\n is complete before accessing log files",
                          platform::MB_OK);
    Controls.BrowsePcChecked = 1;
    Controls.InstrumentChecked = 0;
    return 0;
  }
  int count = 0;
  for (int n = 1; n <= kMaxLogs; ++n) {
    std::string name = Comm.ReadLogDirectoryEntry(static_cast<uint8_t>(n), Address);
    // An empty name or one already listed ends the listing, so entries 1 to count have no gaps and
    // no repeated names.
    if (name.empty() || IsLogListed(name, n)) break;
    LogListEntry& entry = LogListEntries[n];
    entry.Name = name;
    entry.ModuleCount = Comm.LogModuleCount;
    entry.StartTime = FormatLogStartTime(Comm.LogStartTime);
    entry.Title = Comm.LogTitle;
    entry.SampleCount = Comm.LogSampleCount;
    count = n;
  }
  // Shown from the highest log number down: with three logs, row 0 is log 3 and row 2 is log 1.
  // ListLogNumbers is filled in step, so that a row can be turned back into its log number.
  for (int n = count; n >= 1; --n) {
    const LogListEntry& entry = LogListEntries[n];
    Controls.ListLines.push_back(entry.Name + "     " + entry.Title + "        start time: " + entry.StartTime +
                                 "        " + std::to_string(entry.SampleCount) + " samples");
    ListLogNumbers.push_back(n);
  }
  Controls.ListSelection = Controls.ListLines.empty() ? -1 : 0;
  ShowControls();
  return 1;
}

void DataFileConversionSteps::OnBnClickedInputFile() {
  platform::FileRequest request;
  request.defaultExtension = "bin";
  request.proposedName = "*.bin";
  request.filter = ".bin Files (*.bin)|*.bin||";
  if (auto path = platform::GetUi().OpenFile(request)) {
    InputPath = *path;
    ShowControls();
  }
}

std::string DataFileConversionSteps::ProposedOutputName(const std::string& inputPath) {
  std::string name;
  if (inputPath.empty()) {
    name = "Output";
  } else {
    const size_t slash = inputPath.find_last_of("\\/");
    if (slash != std::string::npos) {
      name = inputPath.substr(slash + 1);
      // Drops a four-character extension: "C:\logs\run1.bin" proposes "run1.csv". The size check
      // keeps the unsigned length of a shorter name from wrapping.
      name.resize(name.size() >= 4 ? name.size() - 4 : 0);
    }
  }
  return name + ".csv";
}

void DataFileConversionSteps::OnBnClickedOutputFile() {
  TakeControls();
  platform::FileRequest request;
  request.defaultExtension = "csv";
  request.proposedName = ProposedOutputName(InputPath);
  request.filter = ".csv Files (*.csv)|*.csv||";
  // Choosing a name deletes nothing: the conversion replaces the file only once it
  // has written the new one whole.
  if (auto path = platform::GetUi().SaveFile(request)) {
    OutputPath = *path;
    ShowControls();
  }
}

void DataFileConversionSteps::OnBnClickedEraseAll() {
  const int answer =
      platform::ShowMessage("Are you sure you want to erase all files?", platform::MB_YESNO | platform::MB_ICONQUESTION);
  if (answer == platform::IDYES && !Comm.EraseAllLogs(Address)) {
    ErrorBox("The logs could not be erased.\n" + Comm.GStatText);
    // What is left in the instrument is listed again.
    if (ListInstrumentLogs() == 0) OnBnClickedBrowsePc();
    return;
  }
  Controls.ListLines.clear();
  Controls.ListSelection = -1;
  ListLogNumbers.clear();
  ShowControls();
}

// Returns true when the dialog is to stay open: after a missing choice, or when the user answers
// Yes. A failure keeps the paths for the retry; a success clears them.
bool DataFileConversionSteps::OnBnClickedSaveFile() {
  TakeControls();
  if (SourceIsFile) {
    if (InputPath.empty() || OutputPath.empty()) {
      ErrorBox("Specify Input and Output files");
      return true;
    }
  } else {
    if (OutputPath.empty()) {
      ErrorBox("Specify Output file");
      return true;
    }
    if (Controls.ListSelection < 0 || Controls.ListSelection >= static_cast<int>(ListLogNumbers.size())) {
      ErrorBox("Select the log to upload in the list");
      return true;
    }
  }
  const int converted = ConvertLogFile();
  SetProgress(0);
  int answer;
  if (converted) {
    answer = platform::GetUi().MessageBox("File save complete. Another?", "Success",
                                          platform::MB_YESNO | platform::MB_ICONQUESTION);
    InputPath.clear();
    OutputPath.clear();
    ShowControls();
  } else {
    answer = platform::GetUi().MessageBox("File save failed. Retry?", kErrorCaption,
                                          platform::MB_YESNO | platform::MB_ICONQUESTION);
  }
  return answer == platform::IDYES;
}

int DataFileConversionSteps::ConvertLogFile() {
  if (SourceIsFile) return datalog::ConvertLogFile(InputPath, OutputPath);
  // Each upload starts from an empty file of its own.
  UploadFile upload;
  if (!upload.Open()) {
    ErrorBox(std::string("Cannot make a temporary file for the upload.\n") + std::strerror(upload.Error()));
    return 0;
  }
  if (!UploadLog(upload)) return 0;
  // upload lives until this call has returned, so the temporary file exists while it is converted
  // and is removed afterwards.
  return datalog::ConvertLogFile(upload.Path(), OutputPath);
}

uint64_t DataFileConversionSteps::UploadBlockLimit(uint8_t moduleCount, uint32_t sampleCount) {
  // A log holds its headers and, per module and sample time, at most four values and
  // a marker record of 12 bytes each. Twice that, and never less than 512 KB, leaves
  // room for what the directory entry does not count.
  const uint64_t bytes = 60 + 112ull * moduleCount + 60ull * moduleCount * sampleCount;
  // For 4 modules and 10000 samples, 2400508 bytes make 18753 whole blocks of 128; plus 2 and
  // doubled, that is 37510. For 2 modules and 1000 samples the result is 1882, so the floor of
  // 4096 applies.
  return std::max<uint64_t>(2 * (bytes / 128 + 2), 4096);
}

bool DataFileConversionSteps::UploadLog(UploadFile& file) {
  // The block the upload runs under: the window's controls off and setup mode on for
  // the instrument, both undone on every way out.
  struct UploadScope {
    DataFileConversionSteps& steps;
    explicit UploadScope(DataFileConversionSteps& s) : steps(s) {
      steps.BeginUpload();
      steps.Comm.SetSetupMode(255, steps.SetupAddress());
    }
    ~UploadScope() {
      platform::SleepMs(200);
      steps.Comm.SetSetupMode(0, steps.SetupAddress());
      steps.EndUpload();
    }
    UploadScope(const UploadScope&) = delete;
    UploadScope& operator=(const UploadScope&) = delete;
  };

  const int number = ListLogNumbers.at(static_cast<size_t>(Controls.ListSelection));
  const LogListEntry& entry = LogListEntries[number];
  const auto log = static_cast<uint8_t>(number);
  auto fileError = [&file] {
    ErrorBox("Cannot write the file \"" + file.Path() + "\".\n" + std::strerror(file.Error()));
    return false;
  };

  platform::LongOperation operation;
  // Declared after operation, so it is undone first. The controls must be off before the loop
  // pumps messages, or a click could start another step in the middle of the upload.
  UploadScope scope(*this);
  SetProgress(0);
  if (!Comm.OpenLog(log, Address)) {
    ErrorBox("The log could not be opened.\n" + Comm.GStatText);
    return false;
  }
  // The progress counts against the blocks the instrument's own arithmetic expects
  // (modulo 2^32); the upload stops at a bound with room beyond it.
  const uint32_t expected = 20u * entry.ModuleCount * entry.SampleCount / 128 + 2;
  const uint64_t limit = UploadBlockLimit(entry.ModuleCount, entry.SampleCount);
  bool ok = true;
  for (uint64_t i = 1;; ++i) {
    SetProgress(static_cast<int>(std::clamp<uint64_t>(i * 100 / expected, 1, 100)));
    platform::PumpMessages();
    const bool full = Comm.ReadLogBlock(log, Address);
    if (Comm.LogReadFailed) {
      ok = false;
      break;
    }
    if (!file.Append(Comm.LogBlock.data(), Comm.LogBlockLength)) {
      ok = fileError();
      break;
    }
    // A block that is not full ends the log. Its bytes are already written, and the limit below is
    // tested only after a full block.
    if (!full) break;
    if (i >= limit) {
      ErrorBox("The log did not end within " + std::to_string(limit) + " blocks; the upload was stopped.");
      ok = false;
      break;
    }
  }
  // Reached from each way out of the loop, so an opened log is closed also when the upload failed.
  Comm.CloseLog(log, Address);
  // A failed close fails the upload too, because a write error can show up only here. After an
  // earlier failure the destructor closes the file.
  if (ok && !file.Close()) ok = fileError();
  return ok;
}
