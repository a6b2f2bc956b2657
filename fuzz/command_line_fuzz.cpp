// Any bytes as Brenlow's command line (arguments split at zero bytes): both parsers
// end, and at most one form switch is set.

#include "fuzz/fuzz_support.h"
#include "programmer/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  CCmdLine first;
  ParseCommandLine(first, arguments);
  BrenlowCommandLine second;
  ParseCommandLine(second, arguments);
  if (first.NoLogSwitch > 1) __builtin_trap();
  const int forms = (second.ProductizeSwitch != 0) + (second.AdvancedSwitch != 0) + (second.FinalizeSwitch != 0);
  if (forms > 1) __builtin_trap();
  return 0;
}
