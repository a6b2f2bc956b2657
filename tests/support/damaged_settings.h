#pragma once
// The box a program shows when its settings file cannot be parsed and is kept aside.

#include <string>

namespace testing_support {

inline std::string DamagedSettingsBox(const std::string& file, const std::string& kept) {
  return "The settings file " + file + " cannot be read: it is damaged.\nIt has been kept unchanged as " + kept +
         ", and the settings start again from their defaults.";
}

}  // namespace testing_support
