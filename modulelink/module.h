#pragma once
// One module of an instrument stack as the programmer knows it.

#include <cstdint>
#include <string>

struct stModule {
  std::string ProdId;      // product ID, product-information offset 0
  std::string ProdRev;     // hardware-suite revision, offset 72
  std::string FwSuiteRev;  // firmware-suite revision, offset 112
  uint8_t ProdRevMajor = 0;
  uint8_t ProdRevMinor = 0;
  uint8_t FwSuiteRevMajor = 0;
  uint8_t FwSuiteRevMinor = 0;
  std::string ProdName;     // product name, offset 8
  std::string MySerial;     // the module's own serial number, at most 10 characters
  std::string OwnerSerial;  // serial number of the owning stack, at most 10 characters
  uint8_t NET = 0;
  uint8_t BRI = 0;
  uint8_t MOD = 0;
  uint8_t Class = 0xFF;  // 0 meas/sim, 1 comm/bridge, 2 repository, 3 control/UI, 4 power supply
  uint8_t Type = 0xFF;
  uint8_t HW = 0;
  std::string FW = "0.0.0";
  uint8_t MemMap = 0;
  char Active = 'X';  // 'F' firmware; 'B'/'R' from the communication module end a scan; 'X' unknown
  std::string Description;
  int32_t CatalogIndex = -1;
  uint8_t NeedsUpdate = 0;
};

// Resets the identification fields to the cleared state; product information,
// Description and NeedsUpdate stay as they are.
void ClearModule(stModule& module);

// True when the entry's identity came from a whole identify reply. A scan lists an
// address whose reply was a status, or no whole identify, with the cleared values
// ('X' not yet identified): such an entry names no module kind, and nothing may be
// flashed or written by it.
bool HasIdentity(const stModule& module);

// "Meas/Sim - QVI" and the like, from Class and Type.
std::string ModuleDescription(uint8_t moduleClass, uint8_t moduleType);

void CopyModule(stModule& destination, const stModule& source);
// Copies only the product-information fields.
void CopyProductInfo(stModule& destination, const stModule& source);

// The decimal value of two revision characters ("01" -> 1, "1." -> 1, ".." -> 0).
uint8_t RevisionPairValue(const std::string& text, size_t offset);
