#pragma once
// An S-record image damaged as a bad copy damages one: lines first to last (from 1)
// each have one data digit changed, so that each fails its checksum.

#include <string>

#include "tests/support/file_bytes.h"

namespace testing_support {

inline void DamageRecords(const std::string& path, int first, int last) {
  std::string text = ReadFileBytes(path);
  size_t start = 0;
  for (int line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t digits = end;
    if (digits > start && text[digits - 1] == '\r') --digits;
    // The last data digit stands before the two of the checksum.
    if (line >= first && line <= last && digits - start > 4) {
      char& digit = text[digits - 3];
      digit = digit == '0' ? '1' : '0';
    }
    start = end + 1;
  }
  WriteFileBytes(path, text);
}

}  // namespace testing_support
