// Any bytes as Ports.conf: the reader ends, every port name resolves to a path or
// nothing, and an entry written afterwards reads back while the other lines stay.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "platform/serial/port_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once per process, with the process id in the path so that fuzzers running side by side
  // keep separate files. The variable has to be set before PortMapPath is called below.
  static const std::string home = [] {
    std::string folder = "/tmp/velmora-fuzz-ports-" + std::to_string(getpid());
    std::filesystem::create_directories(folder + "/Velmora");
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder;
  }();
  {
    // The inner block closes the stream, so the bytes are flushed to the file before ReadPortMap
    // reads it.
    std::ofstream out(platform::PortMapPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto map = platform::ReadPortMap();
  for (const auto& [name, path] : map) {
    if (name.find('\n') != std::string::npos || path.find('\n') != std::string::npos) __builtin_trap();
    platform::ResolvePortName(name);
  }
  for (const char* name : {"COM1", "COM7", "\\\\.\\COM10", "COM300", "COM0", "/dev/pts/1", "PRN"}) {
    platform::ResolvePortName(name);
  }
  // A write that reports failure is accepted; only a reported success must read back exactly.
  if (platform::WritePortMapEntry("COM7", "/dev/pts/99")) {
    const auto after = platform::ReadPortMap();
    auto it = after.find("COM7");
    if (it == after.end() || it->second != "/dev/pts/99") __builtin_trap();
    for (const auto& [name, path] : map) {
      // COM7 is left out because its path was just replaced on purpose.
      if (name != "COM7" && after.count(name) && after.at(name) != path) __builtin_trap();
    }
  }
  std::filesystem::remove(platform::PortMapPath());
  return 0;
}
