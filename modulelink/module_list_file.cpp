// The module-list file (".dat"): one line per module, its data text, a comma, the
// CRC-16 of the data text as four hex digits, and CR CR LF.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modulelink/module_link.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/ui.h"

namespace {

// The longest data text a line carries; the reader's CRC covers no more.
constexpr size_t kMaxDataText = 99;
constexpr size_t kMaxLine = 99;
// A line ends in a comma, four CRC digits and a CR after its data text.
constexpr size_t kCrcTail = 6;
constexpr size_t kCrcDigits = 5;  // the four digits and the CR
constexpr size_t kFields = 11;
const char* const kLineEnd = "\r\r\n";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

void ShowFileError(const char* what, const std::string& path, const std::string& reason) {
  platform::ShowMessage(std::string(what) + " \"" + path + "\".\n" + reason, platform::MB_OK | platform::MB_ICONERROR);
}

void ShowWarning(const std::string& text) {
  platform::ShowMessage(text, platform::MB_OK | platform::MB_ICONWARNING);
}

uint16_t TextCrc(const std::string& text) {
  return UpdateCrc16(0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
}

std::string DataText(const stModule& m) {
  // Formatted to its full length, however long the texts are.
  return Format("%s,%s,%x,%x,%x,%x,%x,%x,%s,%x", m.MySerial.c_str(), m.OwnerSerial.c_str(), m.NET, m.MOD, m.BRI,
                m.Class, m.Type, m.HW, m.FW.c_str(), m.MemMap);
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ',') fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

uint8_t HexByte(const std::string& field) {
  return static_cast<uint8_t>(std::strtoul(field.c_str(), nullptr, 16));
}

bool Blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

bool CModuleLink::SaveModuleList(const std::string& path) {
  if (ModuleList.empty()) {
    ShowWarning("No modules to save!");
    return false;
  }
  std::string file;
  for (const stModule& m : ModuleList) {
    std::string text = DataText(m);
    file += Format("%s,%.4x", text.c_str(), TextCrc(text)) + kLineEnd;
  }
  // The old list is replaced only once the new one is wholly on disk.
  platform::AtomicFile out(path);
  if (!out.Open()) {
    ShowFileError("Cannot create the file", path, out.Error().reason);
    return false;
  }
  if (!out.Write(file) || !out.Commit()) {
    ShowFileError("Cannot write the file", path, out.Error().reason);
    return false;
  }
  return true;
}

bool CModuleLink::LoadModuleList(const std::string& path) {
  if (!ModuleList.empty()) {
    ModuleList.clear();
    ClearCurrentModule();
  }
  std::string bytes;
  platform::FileError error;
  if (!platform::ReadRegularFile(path, bytes, &error)) {
    ShowFileError(error.number == EFBIG ? "Cannot read the file" : "Cannot open the file", path, error.reason);
    return false;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.size() > platform::kMaxTextLine) {
      ShowFileError("Cannot read the file", path, platform::kLineTooLong);
      ModuleList.clear();
      return false;
    }
    // Read as text: the CR of the final CR LF goes with the LF, the line keeps the
    // writer's extra CR.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (Blank(line)) continue;
    if (line.size() > kMaxLine) ShowWarning("File read error. Line length > 99.");

    std::vector<std::string> fields = SplitFields(line);
    if (fields.size() < kFields) {
      // Without all its fields the line cannot be checked; it is as bad as a wrong CRC.
      ShowWarning("File read error. Missing fields.\r\nData:" + line);
      ModuleList.clear();
      return false;
    }
    std::string text = line.substr(0, line.size() - kCrcTail);
    if (text.size() > kMaxDataText) text.resize(kMaxDataText);
    const uint16_t calculated = TextCrc(text);

    CurrentModule.MySerial = fields[0];
    CurrentModule.OwnerSerial = fields[1];
    CurrentModule.NET = HexByte(fields[2]);
    CurrentModule.MOD = HexByte(fields[3]);
    CurrentModule.BRI = HexByte(fields[4]);
    CurrentModule.Class = HexByte(fields[5]);
    CurrentModule.Type = HexByte(fields[6]);
    CurrentModule.HW = HexByte(fields[7]);
    CurrentModule.FW = fields[8];
    CurrentModule.MemMap = HexByte(fields[9]);

    const std::string tail = line.substr(line.size() - kCrcDigits);
    const auto expected = static_cast<uint16_t>(std::strtoul(tail.c_str(), nullptr, 16));
    if (expected != calculated) {
      ShowWarning(Format("CRC Error - Expected: %.4x, Calculated: %.4x\r\nData:%s", expected, calculated,
                         line.c_str()));
      ModuleList.clear();
      return false;
    }
    ModuleList.push_back(CurrentModule);
    ClearCurrentModule();
  }
  return true;
}
