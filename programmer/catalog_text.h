#pragma once
// Text rules shared by the update-list readers and the update-list selection:
// numbers read as the C library reads them on a 32-bit platform, list lines taken
// as their text, and the check that a name from a list is a bare file name.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Reads an unsigned number the way strtoul reads it where unsigned long has 32 bits:
// leading white space skipped, an optional sign (a minus negates modulo 2^32), for
// base 16 an optional "0x", reading stops at the first character that is not a
// digit of the base, no digits give 0, and a value above 4294967295 gives 4294967295.
uint32_t ReadUnsigned32(std::string_view text, int base);

// The first or last count characters of text, all of it when it is shorter.
inline std::string_view TextLeft(std::string_view text, size_t count) { return text.substr(0, count); }
inline std::string_view TextRight(std::string_view text, size_t count) {
  return count >= text.size() ? text : text.substr(text.size() - count);
}

// The text of a list line: a CR of a CR LF end and trailing blanks removed.
std::string_view ListLineText(std::string_view line);

// Reads a small text file as lines (LF or CR LF, a leading byte-order mark dropped,
// each line as ListLineText gives it). False when the file does not open or is
// not a file; error then says why.
bool ReadListLines(const std::filesystem::path& path, std::vector<std::string>& lines, std::string& error);

// The box that reports a list file that does not open or is refused.
void ShowListError(const std::string& error);

// Names read from update lists and "autoupdate.ini" become local paths and FTP
// requests: they must name a file inside the folder they are looked for in. True
// for a non-empty name without folder separators, "..", a drive letter or control
// characters.
bool IsBareFileName(std::string_view name);
