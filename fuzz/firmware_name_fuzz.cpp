// Any bytes as a firmware image name and its revision texts: the fixed positions
// are read only inside the name, and a name shorter than an image name is refused.

#include "fuzz/fuzz_support.h"
#include "programmer/catalog_text.h"
#include "programmer/ee_file_revision.h"
#include "programmer/firmware_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  FirmwareFileInfo info;
  info.Memory = '?';
  const bool parsed = ParseFirmwareFileName(name, info);
  if (parsed != (name.size() >= kFirmwareFileNameLength)) __builtin_trap();
  if (!parsed && info.Memory != '?') __builtin_trap();
  IsBareFileName(name);
  const size_t half = size / 2;
  IsEERevisionNewer(size > 0 ? data[0] : 0, size > 1 ? data[1] : 0, name.substr(0, half), name.substr(half));
  return 0;
}
