/*
 * Turns update-list text into numbers, lines and checked file names. ReadListLines loads the whole
 * file before splitting it and hands back its error as text, which a caller can show with
 * ShowListError. The helpers keep no state between calls.
 */
#include "programmer/catalog_text.h"

#include <cerrno>

#include "platform/bounded_read.h"
#include "platform/ui.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base up to 36, so the one test against the base also rejects characters that are
  // no digit at all.
  return 99;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

uint32_t ReadUnsigned32(std::string_view text, int base) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" counts only when a hexadecimal digit follows; "0xg" reads as 0.
  if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      DigitValue(text[i + 2]) < 16) {
    i += 2;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(text[i]));
    // Clamping keeps the 64-bit product from wrapping however many digits follow, and the loop
    // still consumes them.
    if (value > UINT32_MAX) {
      overflow = true;
      value = UINT32_MAX;
    }
  }
  // Tested before the sign: "-4294967296" gives 4294967295, whereas "-1" is negated modulo 2^32
  // and gives 4294967295 by that route.
  if (overflow) return UINT32_MAX;
  uint32_t result = static_cast<uint32_t>(value);
  return negative ? 0u - result : result;
}

std::string_view ListLineText(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

bool ReadListLines(const std::filesystem::path& path, std::vector<std::string>& lines, std::string& error) {
  // Only a regular file of bounded size: a FIFO or a device is refused, not waited on.
  std::string text;
  platform::FileError failure;
  if (!platform::ReadRegularFile(path.string(), text, &failure)) {
    error = (failure.number == EFBIG ? "Unable to read " : "Unable to open ") + path.string() + ": " + failure.reason;
    return false;
  }
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // Cleared only once the file was read, so a failed open leaves the caller's lines as they were;
  // an overlong line empties them.
  lines.clear();
  // Blank lines inside the file are kept, but a final line feed adds none: "a\n\nb\n" gives "a",
  // "" and "b".
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.size() > platform::kMaxTextLine) {
      lines.clear();
      error = "Unable to read " + path.string() + ": " + platform::kLineTooLong;
      return false;
    }
    lines.emplace_back(ListLineText(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

void ShowListError(const std::string& error) {
  platform::ShowMessage(error, platform::MB_OK | platform::MB_ICONWARNING);
}

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  // Values 10 to 35 are the letters, so "C:x" is refused as a drive path.
  if (name.size() >= 2 && name[1] == ':' && DigitValue(name[0]) >= 10 && DigitValue(name[0]) < 36) return false;
  for (char c : name) {
    // Without the cast, UTF-8 bytes could be negative where char is signed, and be refused as
    // control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}
