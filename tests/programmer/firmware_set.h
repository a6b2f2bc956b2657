#pragma once
// The demo's firmware set (scripts/firmware-set, images made by srec_cat) in a
// folder of the test's own.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

// Images, list and "autoupdate.ini" for a stack of `modules` modules; false when
// the script failed.
inline bool MakeFirmwareSet(const std::filesystem::path& folder, int modules = 2) {
  const std::string make = std::string(VELMORA_FIXTURES) + "/../../scripts/firmware-set '" + folder.string() + "' " +
                           std::to_string(modules) + " >/dev/null 2>&1";
  return std::system(make.c_str()) == 0;
}

}  // namespace testing_support
