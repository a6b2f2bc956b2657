/*
 * Parses settings texts into address numbers, writing the target only after a full match, so a
 * caller presets it with the value to keep when the text is bad.
 */
#include "setup/settings_converters.h"

#include "xmtrlink/port_numbers.h"

namespace {

constexpr int kFirstModule = 16;
constexpr int kLastModule = 112;

// The number of the port named text, or 0 when no port has that name.
int PortNumberOf(const std::string& text) {
  // The whole name must match, so "COM01" finds no port.
  for (int number = kFirstPortNumber; number <= kLastPortNumber; ++number) {
    if (text == PortNameForNumber(number)) return number;
  }
  return 0;
}

}  // namespace

void GetModuleAddress(const std::string& text, int32_t& target) {
  int value = 0;
  if (ExactDecimal(text, kFirstModule, kLastModule, value)) target = value;
}

void GetPortNumber(const std::string& text, int32_t& target) {
  if (int number = PortNumberOf(text)) target = number;
}

void GetPortNumber(const std::string& text, uint8_t& target) {
  // The highest port, 100, fits a byte, and 0 means no match, so it is never stored.
  if (int number = PortNumberOf(text)) target = static_cast<uint8_t>(number);
}

void GetCommModule(const std::string& text, uint8_t& target) {
  int value = 0;
  if (ExactDecimal(text, kFirstModule, kLastModule, value)) target = static_cast<uint8_t>(value);
}
