// Any bytes as an update list, through all three readers, and as "autoupdate.ini":
// every name that comes out is a bare file name.

#include <sstream>

#include "fuzz/fuzz_support.h"
#include "programmer/catalog_text.h"
#include "programmer/update_list.h"
#include "programmer/update_list_selection.h"

namespace {

// Splits at the newline character only: a carriage return stays at the end of its line and zero
// bytes stay inside it. A last line without a newline still counts, and empty input gives no
// lines.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void CheckName(const std::string& name) {
  // An empty name passes because a field may be left blank; anything else that is no bare file
  // name ends the process, so the fuzzer keeps the input.
  if (!name.empty() && !IsBareFileName(name)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  const std::vector<std::string> lines = Lines(data, size);
  std::string error;
  std::vector<stUpdateList> main;
  if (ParseUpdateList(lines, main, error)) {
    for (const auto& e : main) CheckName(e.FirmwareFile);
  }
  std::vector<stUpdateListAdv> advanced;
  if (ParseUpdateList(lines, advanced, error)) {
    for (const auto& e : advanced) CheckName(e.FirmwareFile);
  }
  std::vector<strUpdateList> step2;
  uint8_t csvFormatError = 0;
  if (ParseUpdateList(lines, step2, csvFormatError, error)) {
    for (const auto& e : step2) {
      CheckName(e.FirmwareFile);
      CheckName(e.MainEeFile);
      CheckName(e.PatchEeFile);
      CheckName(e.SensorEeFile);
    }
  }
  // Runs on the raw lines whatever the three parsers returned, so input they refuse still reaches
  // the selection.
  CheckName(SelectUpdateListName(lines, "930", "01.00").name);
  return 0;
}
