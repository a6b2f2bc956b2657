/*
 * Builds port names; Windows opens ports above COM9 only with the device prefix.
 */
#include "xmtrlink/port_numbers.h"

std::string PortNameForNumber(int number) {
  if (number < kFirstPortNumber || number > kLastPortNumber) return {};
  std::string name = "COM" + std::to_string(number);
  return number < 10 ? name : "\\\\.\\" + name;
}
