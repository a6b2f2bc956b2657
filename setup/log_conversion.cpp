#include "setup/log_conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <ext/stdio_filebuf.h>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/ui.h"
#include "setup/data_log_file.h"

namespace datalog {
namespace {

constexpr const char* kReadErrorCaption = "Error reading file";
constexpr const char* kShortFileHeader = "File header length less than expected, continue?";
constexpr const char* kShortModuleHeader = "Module header length less than expected, continue?";
constexpr const char* kInvalidArgument = "An invalid argument was encountered.";

constexpr size_t kIoBlock = 64 * 1024;
constexpr uint32_t kSecondsPerDay = 24 * 60 * 60;

bool AskToContinue(const char* question) {
  return platform::GetUi().MessageBox(question, kReadErrorCaption,
                                      platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

void ShowFileError(const char* what, const std::filesystem::path& path, const std::string& reason) {
  platform::ShowMessage(std::string(what) + " \"" + path.string() + "\".\n" + reason,
                        platform::MB_OK | platform::MB_ICONERROR);
}

// Hands the input out in pieces of any size while reading it in large blocks.
class ByteReader {
 public:
  explicit ByteReader(std::istream& in) : in_(in), buffer_(kIoBlock) {}

  // Copies up to count bytes into out; fewer than count means the input has ended.
  size_t Read(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
      if (pos_ == end_ && !Fill()) break;
      size_t n = std::min(count - done, end_ - pos_);
      std::memcpy(out + done, buffer_.data() + pos_, n);
      pos_ += n;
      done += n;
    }
    return done;
  }

  // Reads count bytes, the missing ones as zeros; returns how many came.
  size_t ReadPadded(uint8_t* out, size_t count) {
    std::memset(out, 0, count);
    return Read(out, count);
  }

  bool Failed() const { return in_.bad(); }

 private:
  bool Fill() {
    if (ended_) return false;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    pos_ = 0;
    end_ = static_cast<size_t>(in_.gcount());
    if (end_ < buffer_.size()) ended_ = true;
    return end_ > 0;
  }

  std::istream& in_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// The output file, written in large blocks. Lines carry their own CR LF. It
// replaces an older file of the same name only when Commit succeeds.
class TextWriter {
 public:
  explicit TextWriter(const std::filesystem::path& path) : file_(path.string()) {}

  bool Open() {
    buffer_.reserve(kIoBlock + 1024);
    return file_.Open();
  }

  std::string& Buffer() { return buffer_; }

  // Call after each line: writes the buffer out once it is large.
  void LineDone() {
    if (buffer_.size() >= kIoBlock) Flush();
  }

  // Writes the rest and puts the file in place; false when any write failed.
  bool Commit() {
    Flush();
    return file_.Commit();
  }

  const platform::FileError& Error() const { return file_.Error(); }

 private:
  void Flush() {
    file_.Write(buffer_);  // a failure is kept and reported by Commit
    buffer_.clear();
  }

  platform::AtomicFile file_;
  std::string buffer_;
};

// Appends value in decimal, with leading zeros up to width digits.
void AppendNumber(std::string& out, uint64_t value, int width = 0) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const int length = static_cast<int>(end - digits);
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(digits, end);
}

// "hh:mm:ss" as "%02d:%02d:%02d" writes it.
void AppendClock(std::string& out, unsigned hour, unsigned minute, unsigned second) {
  AppendNumber(out, hour, 2);
  out += ':';
  AppendNumber(out, minute, 2);
  out += ':';
  AppendNumber(out, second, 2);
}

// Text mode: every "\n" goes out as CR LF.
void AppendText(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
}

// Appends value as printf's "%12.*f" with the C locale: a negative precision is
// the default 6, any positive one is honoured without a fixed-size buffer to overflow.
void AppendFixed(std::string& out, double value, int decimals) {
  if (decimals < 0) decimals = 6;
  // The largest float has 39 integer digits; a signed byte allows 127 decimals.
  char text[8 + 39 + 1 + 127 + 8];
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
  const auto length = static_cast<size_t>(end - text);
  if (length < 12) out.append(12 - length, ' ');
  out.append(text, length);
}

// The channel whose interval and sample count set the rows of the text: the
// last logged one, modules in file order, channels 1 to 4.
struct RowPlan {
  uint32_t seconds = 0;  // s, the row interval
  uint32_t count = 0;    // N, the row count
};

RowPlan PlanRows(const std::vector<moduleHeader_v0>& modules) {
  RowPlan plan;
  for (const auto& module : modules) {
    for (const auto& channel : module.Channels) {
      if (channel.Interval != 0) plan = {channel.Interval / 100, channel.SampleCount};
    }
  }
  return plan;
}

const moduleHeader_v0* FindModule(const std::vector<moduleHeader_v0>& modules, uint8_t kind) {
  for (const auto& module : modules) {
    if (module.ModuleKind == kind) return &module;
  }
  return nullptr;
}

std::string HeaderLines(const logHeader_v0& header, const std::vector<moduleHeader_v0>& modules,
                        const RowPlan& plan) {
  std::string out;
  out += "Log Name: ";
  out += header.LogName;
  out += "\nStart Time: ";
  AppendNumber(out, header.StartMonth, 2);
  out += '/';
  AppendNumber(out, header.StartDay, 2);
  out += '/';
  AppendNumber(out, header.StartYear, 4);
  out += ' ';
  AppendClock(out, header.StartHour, header.StartMinute, header.StartSecond);
  out += "\nUnit S/N: ";
  out += header.SerialNumber;

  // Duration s x (N - 1) in whole seconds; a log without samples lasts 0.
  uint64_t seconds = plan.count == 0 ? 0 : uint64_t{plan.seconds} * (plan.count - 1);
  out += "\nInterval: ";
  AppendNumber(out, plan.seconds);
  out += " sec\nNumber of Samples: ";
  AppendNumber(out, plan.count);
  out += "\nData Log Duration: ";
  if (seconds <= 59 * 60) {
    AppendNumber(out, seconds / 60);
  } else {
    AppendNumber(out, seconds / 3600);
    out += " hours ";
    AppendNumber(out, seconds / 60 % 60);
  }
  out += " mins\n\n";

  const moduleHeader_v0* pressure = FindModule(modules, kPressureModule);
  const moduleHeader_v0* voltCurrent = FindModule(modules, kVoltCurrentModule);
  out += ",,Pressure: ";
  out += pressure ? PressureModeText(pressure->ModuleMode) : "Measure";
  out += ",,Volt Current: ";
  out += voltCurrent ? VoltCurrentModeText(voltCurrent->ModuleMode) : "V Measure    ";
  out += '\n';

  std::string p2Unit = pressure ? pressure->Channels[1].Unit : "";
  out += "Sample,Time,P1:";
  out += pressure ? pressure->Channels[0].Unit : "";
  out += ",P2:";
  out += p2Unit.empty() ? "N/A" : p2Unit;
  out += ",Volts:V,Curr:mA,Temp:";
  out += voltCurrent ? voltCurrent->Channels[3].Unit : "";
  out += ",Status\n";

  std::string text;
  AppendText(text, out);
  return text;
}

// The record loop: one line per sample time, written when the next time's
// records begin, with held-back lines, gap lines and padding up to line N.
class RecordLoop {
 public:
  enum Field { kP1, kP2, kVolts, kCurrent, kTemp, kFieldCount };

  RecordLoop(const std::vector<moduleHeader_v0>& modules, uint8_t moduleCount, const RowPlan& plan,
             uint32_t startSecondOfDay, ByteReader& in, TextWriter& out)
      : modules_(modules),
        moduleCount_(moduleCount),
        s_(plan.seconds),
        n_(plan.count),
        timeOfDay_(startSecondOfDay),
        in_(in),
        out_(out) {
    const moduleHeader_v0* pressure = FindModule(modules, kPressureModule);
    const moduleHeader_v0* voltCurrent = FindModule(modules, kVoltCurrentModule);
    p2NotAvailable_ = !pressure || pressure->Channels[1].Unit.empty();
    fahrenheit_ = voltCurrent && voltCurrent->Channels[3].Unit == "\xB0" "F";
  }

  // False when a record names a module header the file did not hold; FailureText says which.
  bool Run() {
    if (n_ == 0) return modules_.empty() ? ScanWithoutHeaders() : true;
    uint8_t bytes[kSampleRecordSize];
    for (;;) {
      in_.ReadPadded(bytes, sizeof bytes);
      const sampleRecord_v0 record = ReadSampleRecord(bytes);
      if (first_) t0_ = record.TimeStamp;
      gapLine_ = false;
      Step step;
      if (record.Kind == kEmptyRecord) {
        WriteLine(fields_, line_ == n_ ? "" : "D");
        step = Step::kNext;
      } else if (first_) {
        step = Step::kDecode;
      } else {
        if (record.Kind != prevKind_) ++moduleCounter_;
        step = LineComplete(record) ? Step::kModuleLine : Step::kTimeCheck;
      }
      while (step != Step::kNext) {
        switch (step) {
          case Step::kTimeCheck: step = TimeCheck(record); break;
          case Step::kModuleLine: step = ModuleLine(record); break;
          case Step::kLineReset: step = LineReset(record); break;
          case Step::kDecode: step = Decode(record); break;
          case Step::kStatus: step = Status(record); break;
          case Step::kFailed: return false;
          case Step::kNext: break;
        }
      }
      prevKind_ = record.Kind;
      first_ = false;
      if (line_ > n_) return true;
    }
  }

  std::string FailureText() const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "\nA record of kind 0x%02X names module header %zu; the file holds %zu.",
                  failedKind_, failedIndex_ + 1, modules_.size());
    return kInvalidArgument + std::string(text);
  }

 private:
  enum class Step { kTimeCheck, kModuleLine, kLineReset, kDecode, kStatus, kNext, kFailed };
  using Fields = std::array<std::string, kFieldCount>;

  // The records of one sample time are complete when every module has had its
  // turn. A single module never changes kind, so its next time stamp ends the
  // line; counting kinds alone would write its lines only when the byte counter
  // wrapped round after 255 sample times.
  bool LineComplete(const sampleRecord_v0& record) const {
    if (moduleCount_ == 1) return record.TimeStamp != t0_;
    return moduleCounter_ == moduleCount_;
  }

  // A log without module headers has no lines; its records are still read to the
  // end, so that a value record, which names a header the file does not hold, fails
  // the log here too instead of passing as an empty log.
  bool ScanWithoutHeaders() {
    uint8_t bytes[kSampleRecordSize];
    while (in_.ReadPadded(bytes, sizeof bytes) > 0) {
      const sampleRecord_v0 record = ReadSampleRecord(bytes);
      if (record.Kind == kEmptyRecord || record.Channel > 4 || record.Channel == 0) continue;
      if (!HeaderFor(record)) return false;
    }
    return true;
  }

  // The header index of a value record; false (with the failure noted) when the
  // file holds no such header.
  bool HeaderFor(const sampleRecord_v0& record) {
    size_t index = record.Kind == kFirstModuleRecord    ? 0
                   : record.Kind == kSecondModuleRecord ? 1
                                                        : headerIndex_;
    if (index >= modules_.size()) {
      failedKind_ = record.Kind;
      failedIndex_ = index;
      return false;
    }
    headerIndex_ = index;
    return true;
  }

  bool Gap(uint32_t t0, uint32_t t) const {
    const int64_t d = int64_t{t} - int64_t{t0};
    const int64_t e = 100 * int64_t{s_};
    const int64_t f = e + e / 2;
    return d != e && d != 0 && !(d > 0 && d < e) && d >= f && line_ > 2;
  }

  bool AnyPresent() const {
    return std::find(present_.begin(), present_.end(), true) != present_.end();
  }

  void ClearLineFlags() {
    moduleCounter_ = 0;
    present_.fill(false);
    statusSet_ = false;
    carriedOver_ = false;
  }

  Step TimeCheck(const sampleRecord_v0& record) {
    if (record.TimeStamp == t0_) return Step::kDecode;
    if (AnyPresent()) {
      // Fields that did not come at this time repeat their last values.
      bool repeated = false;
      for (int field = 0; field < kFieldCount; ++field) {
        if (present_[field]) continue;
        if (field == kP2 && p2NotAvailable_) {
          fields_[field].clear();
        } else {
          fields_[field] = last_[field];
          repeated = true;
        }
      }
      if (repeated) status_ = "D";
    }
    if (Gap(t0_, record.TimeStamp) && record.Channel > 4) {
      WriteLine(last_, "D");
      gapLine_ = true;
      return Step::kLineReset;
    }
    if (status_ == "D") {
      // Hold the line back: the next module's values join it.
      t0_ = record.TimeStamp;
      carriedOver_ = true;
      --moduleCounter_;
      if (record.Kind != prevKind_) ++moduleCounter_;
      return LineComplete(record) ? Step::kModuleLine : Step::kTimeCheck;
    }
    WriteLine(fields_, status_);
    return Step::kLineReset;
  }

  Step ModuleLine(const sampleRecord_v0& record) {
    if (carriedOver_) status_ = "D";
    WriteLine(fields_, status_);
    if (Gap(t0_, record.TimeStamp) && record.Channel > 4) {
      WriteLine(fields_, "D");
      gapLine_ = true;
    }
    ClearLineFlags();
    t0_ = record.TimeStamp;
    return gapLine_ ? Step::kNext : Step::kTimeCheck;
  }

  Step LineReset(const sampleRecord_v0& record) {
    status_ = "";
    ClearLineFlags();
    t0_ = record.TimeStamp;
    return gapLine_ && record.Channel > 4 ? Step::kNext : Step::kDecode;
  }

  Step Decode(const sampleRecord_v0& record) {
    if (record.Channel > 4 || record.Channel == 0) return Step::kNext;
    if (!HeaderFor(record)) return Step::kFailed;
    const moduleHeader_v0& module = modules_[headerIndex_];
    const channelRecord_v0& channel = module.Channels[record.Channel - 1];

    int field = -1;
    if (module.ModuleKind == kPressureModule) {
      if (record.Channel == 1) field = kP1;
      if (record.Channel == 2) field = kP2;
    } else if (module.ModuleKind == kVoltCurrentModule) {
      if (record.Channel == 1) field = kVolts;
      if (record.Channel == 2) field = kCurrent;
      if (record.Channel == 4) field = kTemp;
    }
    if (field >= 0) {
      // The voltage/current module's channel 4 is logged in its unit already.
      const bool raw = module.ModuleKind == kVoltCurrentModule && record.Channel == 4;
      float value = raw ? record.RawValue : record.RawValue * channel.ScaleFactor;
      if (field == kTemp && fahrenheit_) value = value * 9 / 5 + 32;
      std::string& text = fields_[field];
      text.clear();
      AppendFixed(text, value, channel.Interval == 0 ? 0 : channel.Decimals);
      last_[field] = text;
      present_[field] = true;
    }
    return Step::kStatus;
  }

  Step Status(const sampleRecord_v0& record) {
    if (!statusSet_ && record.Status == 0) status_ = "";
    if (record.Status != 0) {
      status_ = SampleStatusText(record.Status);
      statusSet_ = true;
    }
    return Step::kNext;
  }

  // Writes one data line at the current line number and time, then advances both.
  // A log has N lines: a gap line that would follow line N is not written.
  void WriteLine(const Fields& values, std::string_view status) {
    if (line_ > n_) return;
    std::string& out = out_.Buffer();
    AppendNumber(out, line_);
    out += ',';
    AppendClock(out, timeOfDay_ / 3600, timeOfDay_ / 60 % 60, timeOfDay_ % 60);
    for (const std::string& value : values) {
      out += ',';
      out += value;
    }
    out += ',';
    out += status;
    out += "\r\n";
    out_.LineDone();
    ++line_;
    timeOfDay_ = (timeOfDay_ + s_ % kSecondsPerDay) % kSecondsPerDay;
  }

  const std::vector<moduleHeader_v0>& modules_;
  const uint8_t moduleCount_;
  const uint32_t s_;
  const uint32_t n_;
  bool p2NotAvailable_ = false;
  bool fahrenheit_ = false;

  uint32_t line_ = 1;
  uint32_t timeOfDay_;
  Fields fields_;
  Fields last_;
  std::array<bool, kFieldCount> present_{};
  std::string_view status_;
  bool statusSet_ = false;
  bool carriedOver_ = false;
  uint8_t moduleCounter_ = 0;
  uint8_t prevKind_ = 0;
  uint32_t t0_ = 0;
  bool first_ = true;
  bool gapLine_ = false;
  size_t headerIndex_ = 0;
  uint8_t failedKind_ = 0;
  size_t failedIndex_ = 0;

  ByteReader& in_;
  TextWriter& out_;
};

}  // namespace

int ConvertLogFile(std::istream& input, const std::filesystem::path& outputPath) {
  ByteReader in(input);

  uint8_t bytes[kModuleHeaderSize];
  if (in.ReadPadded(bytes, kLogHeaderSize) < kLogHeaderSize && !AskToContinue(kShortFileHeader)) return 0;
  const logHeader_v0 header = ReadLogHeader(bytes);

  std::vector<moduleHeader_v0> modules;
  for (int i = 0; i < header.ModuleCount; ++i) {
    if (in.ReadPadded(bytes, kModuleHeaderSize) < kModuleHeaderSize && !AskToContinue(kShortModuleHeader)) {
      return 0;
    }
    modules.push_back(ReadModuleHeader(bytes));
  }

  const RowPlan plan = PlanRows(modules);
  if (plan.count > kMaxRowCount) {
    platform::GetUi().MessageBox("The log asks for " + std::to_string(plan.count) + " samples; at most " +
                                     std::to_string(kMaxRowCount) + " can be converted.",
                                 kReadErrorCaption, platform::MB_OK | platform::MB_ICONERROR);
    return 0;
  }

  TextWriter out(outputPath);
  if (!out.Open()) {
    ShowFileError("Cannot open the file", outputPath, out.Error().reason);
    return 0;
  }
  out.Buffer() += HeaderLines(header, modules, plan);

  const uint32_t start = (header.StartHour * 3600u + header.StartMinute * 60u + header.StartSecond) % kSecondsPerDay;
  RecordLoop loop(modules, header.ModuleCount, plan, start, in, out);
  const bool complete = loop.Run();
  if (in.Failed()) {
    // Nothing is written from a log that could not be read whole.
    platform::ShowMessage("Cannot read the data log.", platform::MB_OK | platform::MB_ICONERROR);
    return 0;
  }
  // The lines before a record that names a missing module header are kept.
  if (!out.Commit()) {
    ShowFileError("Cannot write the file", outputPath, out.Error().reason);
    return 0;
  }
  if (!complete) {
    platform::ShowMessage(loop.FailureText(), platform::MB_OK | platform::MB_ICONERROR);
    return 0;
  }
  return 1;
}

int ConvertLogFile(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath) {
  // Opened by the rules for every file a user names: a FIFO is never waited on and
  // only a regular file is read. Its length needs no bound of its own here: the
  // conversion reads no more than the sample count it has checked.
  platform::FileError error;
  const int fd = platform::OpenRegularFile(inputPath, std::numeric_limits<size_t>::max(), &error);
  if (fd < 0) {
    ShowFileError("Cannot open the file", inputPath, error.reason);
    return 0;
  }
  __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in | std::ios::binary);  // closes fd
  std::istream input(&file);
  // Written onto itself, the log would be replaced by its own text: compare the
  // files themselves, so that another name or a link for the same file is caught too.
  struct stat in {}, out {};
  if (::fstat(fd, &in) == 0 && ::stat(outputPath.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino) {
    ShowFileError("Cannot write the file", outputPath, "It is the data log being converted.");
    return 0;
  }
  return ConvertLogFile(input, outputPath);
}

}  // namespace datalog
