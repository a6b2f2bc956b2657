// Any bytes as a data log: the conversion ends, with bounded output.

#include <filesystem>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "setup/log_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  fuzz::ScratchFile output(".csv");
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  datalog::ConvertLogFile(input, output.Path());
  std::error_code ec;
  // Lines are a few dozen bytes each and their number is capped.
  if (std::filesystem::file_size(output.Path(), ec) > 200ull * datalog::kMaxRowCount && !ec) __builtin_trap();
  return 0;
}
