/*
 * Reads the small text files that describe products and checks the names and paths found in them.
 * ReadLines does the file work for both the product list and the product files; ReadProductFile
 * then picks values by line number. Numbers go through ProductNumber and the update list's path
 * through IsContainedRelativePath, so a bad value becomes a defined result, not a failed read.
 * ReadProductFileOf adds the check of the product name before any file is opened.
 */
#include "productize/product_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/bounded_read.h"

namespace {

// Product files are a few short lines; anything far larger is not one.
constexpr size_t kMaxFileSize = 64 * 1024;
constexpr size_t kMaxLine = 1024;
constexpr size_t kValueLines = 16;

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  // The cut comes after the trim, so trailing blanks do not use up the limit.
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  return line;
}

// The lines of a regular file of bounded size; a file that ends with a line end
// has an empty last line. Nothing when the file does not open.
std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
  std::string content;
  if (!platform::ReadRegularFile(path, content, nullptr, kMaxFileSize)) return std::nullopt;
  std::vector<std::string> lines;
  // An empty file has no lines at all, while "a\n" has two: "a" and an empty one.
  if (content.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t end = content.find('\n', start);
    lines.push_back(Trimmed(content.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

uint32_t ProductNumber(const std::string& text) {
  // strtoull sets errno on overflow but does not clear it, so an old ERANGE would be taken for
  // this text's.
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
  // "0x10" gives 16 and "010" gives 8. "-1" wraps to the largest 64-bit value and ends here as
  // well, as 4294967295.
  if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

bool IsBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A zero character is refused because C file calls would end the name there.
  return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

bool IsContainedRelativePath(const std::string& path) {
  if (path.empty()) return true;
  if (path.front() == '/' || path.front() == '\\') return false;
  if (path.find(':') != std::string::npos || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // For "a/../b" the parts are "a", then "..", which is refused; "a..b" is one part and passes.
  // The last part sets start to size + 1, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

std::string ProductListPath(const std::string& currentFolder) {
  return (std::filesystem::path(currentFolder) / "S28" / "QRXProducts.ini").string();
}

std::string ProductFilePath(const std::string& currentFolder, const std::string& product) {
  return (std::filesystem::path(currentFolder) / "S28").string() + "/" + product + ".ini";
}

std::optional<std::vector<std::string>> ReadProductList(const std::string& path) { return ReadLines(path); }

std::optional<ProductFileValues> ReadProductFile(const std::string& path) {
  auto lines = ReadLines(path);
  if (!lines) return std::nullopt;
  ProductFileValues values;
  auto line = [&lines](size_t number) -> std::string {
    // Numbers start at 1, so 0 must not be passed. A line past the end reads as empty, which
    // ProductNumber turns into 0.
    return number <= lines->size() ? (*lines)[number - 1] : std::string();
  };
  if (lines->size() > kValueLines) lines->resize(kValueLines);
  if (IsContainedRelativePath(line(2))) values.UpdateList = line(2);
  else values.RefusedUpdateList = line(2);
  values.SetupMode = ProductNumber(line(4));
  values.ModuleCount = ProductNumber(line(6));
  values.SensorEE = ProductNumber(line(8));
  values.LoadFirmware = ProductNumber(line(10));
  values.FixedAddress = ProductNumber(line(12));
  values.Baud = line(14);
  values.Rack = ProductNumber(line(16));
  return values;
}

std::optional<ProductFileValues> ReadProductFileOf(const std::string& currentFolder, const std::string& product,
                                                   std::string& path) {
  // Set before the name is checked, so a caller can report the path even for a refused product.
  path = ProductFilePath(currentFolder, product);
  if (!IsBareFileName(product)) return std::nullopt;
  return ReadProductFile(path);
}

bool SerialNumberFits(const std::string& serial) {
  return !serial.empty() && serial.size() <= kSerialNumberField;
}
