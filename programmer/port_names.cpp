/*
 * Converts port names in both directions through one exact, case-sensitive test, so both cover the
 * same ports.
 */
#include "programmer/port_names.h"

namespace {

const char kPrefix[] = "\\\\.\\";

bool IsComTenToTwenty(const std::string& name) {
  for (int n = 10; n <= 20; ++n) {
    if (name == "COM" + std::to_string(n)) return true;
  }
  return false;
}

}  // namespace

std::string PortDeviceName(const std::string& shown) {
  return IsComTenToTwenty(shown) ? kPrefix + shown : shown;
}

std::string PortShownName(const std::string& device) {
  if (device.rfind(kPrefix, 0) == 0) {
    // sizeof counts the terminating NUL, hence the minus 1: four characters go, and "\\.\COM12"
    // leaves "COM12".
    std::string shown = device.substr(sizeof(kPrefix) - 1);
    if (IsComTenToTwenty(shown)) return shown;
  }
  return device;
}
