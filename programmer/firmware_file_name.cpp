/*
 * Decodes fixed character positions of an image name into numbers, without checking the
 * characters.
 */
#include "programmer/firmware_file_name.h"

uint8_t FirmwareDigitValue(char c) {
  unsigned code = static_cast<unsigned char>(c);
  return static_cast<uint8_t>(code >= 'A' ? code - 55 : code - '0');
}

bool ParseFirmwareFileName(const std::string& name, FirmwareFileInfo& info) {
  if (name.size() < kFirmwareFileNameLength) return false;
  auto pair = [&name](size_t at) {
    // "0A10" gives major 0 * 16 + 10 = 10 and minor 1 * 16 + 0 = 16; larger sums keep their low
    // byte.
    return static_cast<uint8_t>(16 * FirmwareDigitValue(name[at]) + FirmwareDigitValue(name[at + 1]));
  };
  info.Prefix = name.substr(0, 4);
  info.Memory = name[5];
  info.Area = FirmwareDigitValue(name[6]);
  info.Class = FirmwareDigitValue(name[7]);
  info.Type = FirmwareDigitValue(name[8]);
  info.RevisionMajor = pair(10);
  info.RevisionMinor = pair(12);
  return true;
}
