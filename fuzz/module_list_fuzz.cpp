// Any bytes as a module-list file: a load either fails or yields whole records.

#include "fuzz/fuzz_support.h"
#include "modulelink/module_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  fuzz::ScratchFile file(".dat");
  if (!file.Write(data, size)) return 0;
  CModuleLink link;
  link.LoadModuleList(file.Path());
  for (const stModule& m : link.ModuleList) {
    if (m.MySerial.size() > 1000 || m.Description.size() > 100000) __builtin_trap();
  }
  return 0;
}
