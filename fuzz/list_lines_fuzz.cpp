// Any bytes as a list file read line by line: every line comes out without its
// line end and without trailing blanks.

#include "fuzz/fuzz_support.h"
#include "programmer/catalog_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  fuzz::ScratchFile file(".csv");
  if (!file.Write(data, size)) return 0;
  std::vector<std::string> lines;
  std::string error;
  if (!ReadListLines(file.Path(), lines, error)) return 0;
  size_t total = 0;
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos) __builtin_trap();
    if (!line.empty() && (line.back() == '\r' || line.back() == ' ')) __builtin_trap();
    total += line.size();
  }
  if (total > size) __builtin_trap();
  return 0;
}
