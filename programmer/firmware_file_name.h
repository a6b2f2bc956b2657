#pragma once
// An S-record image carries its target in its file name, "GQRX_E830_0A10.s28":
// product letters, memory letter, area, module class and type, major and minor
// revision, each at a fixed position.

#include <cstddef>
#include <cstdint>
#include <string>

struct FirmwareFileInfo {
  std::string Prefix;       // positions 1-4
  char Memory = 0;          // position 6: 'F', 'E', 'P', 'C', 'B' or 'R'
  uint8_t Area = 0;         // position 7 (the EEPROM area of EEPROM images)
  uint8_t Class = 0;        // position 8
  uint8_t Type = 0;         // position 9
  uint8_t RevisionMajor = 0;  // positions 11-12
  uint8_t RevisionMinor = 0;  // positions 13-14
};

// Every image name is at least this long; positions past 14 are not read.
constexpr size_t kFirmwareFileNameLength = 18;

// The value of one revision digit: upper-case letters count from 'A' = 10, every
// character below 'A' from '0' = 0. Nothing is validated, so any character yields
// some value (lower-case 'a' gives 42), as the published image names rely on.
uint8_t FirmwareDigitValue(char c);

// Fills info from the fixed positions of name (a file name without folder).
// Returns false and leaves info untouched when name is shorter than 18 characters;
// nothing but the length is checked.
bool ParseFirmwareFileName(const std::string& name, FirmwareFileInfo& info);
