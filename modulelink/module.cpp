/*
 * Resets, copies and describes the record kept for one module. Active carries the identification
 * state: ClearModule sets it to 'X' and HasIdentity tests nothing else, so code that fills in an
 * identity must change Active too.
 */
#include "modulelink/module.h"

#include <cctype>

void ClearModule(stModule& module) {
  module.Active = 'X';
  module.FW = "0.0.0";
  module.MySerial = "0";
  module.OwnerSerial = "0";
  module.NET = module.BRI = module.MOD = 0;
  module.HW = 0;
  module.MemMap = 0;
  // Zero would be a valid class; 0xFF lies outside the table, so a cleared module is described as
  // unknown.
  module.Class = 0xFF;
  module.Type = 0xFF;
  module.CatalogIndex = -1;
}

bool HasIdentity(const stModule& module) { return module.Active != 'X'; }

std::string ModuleDescription(uint8_t moduleClass, uint8_t moduleType) {
  struct ClassTexts {
    const char* name;
    const char* types[5];
    const char* unknownType;
  };
  static const ClassTexts kClasses[] = {
      {"Meas/Sim -", {" QPI", " QVI", " QIO", " QAO", " QRI"}, " MOD_TYPE UNKNOWN"},
      {"Comm/Bridge -", {" RS232/485", " USB20"}, " MOD_TYPE UNKNOWN"},
      {"Repos/DataLog -", {" Repository"}, " Type Unknown"},
      {"Control/UI -", {" Control - T8xx", " Graphics - T8xx"}, " Type Unknown"},
      {"Power Supply -", {" T8xx", " Pelonic"}, " Type Unknown"},
  };
  if (moduleClass >= std::size(kClasses)) return "Class and Type Unknown";
  const ClassTexts& c = kClasses[moduleClass];
  // Rows with fewer than five types end in null pointers, hence both tests: class 1, type 1 gives
  // " USB20", while type 2 finds null and takes the unknown text.
  const char* type = moduleType < 5 && c.types[moduleType] ? c.types[moduleType] : c.unknownType;
  return std::string(c.name) + type;
}

void CopyModule(stModule& destination, const stModule& source) { destination = source; }

void CopyProductInfo(stModule& destination, const stModule& source) {
  destination.ProdId = source.ProdId;
  destination.ProdRev = source.ProdRev;
  destination.FwSuiteRev = source.FwSuiteRev;
  destination.ProdRevMajor = source.ProdRevMajor;
  destination.ProdRevMinor = source.ProdRevMinor;
  destination.FwSuiteRevMajor = source.FwSuiteRevMajor;
  destination.FwSuiteRevMinor = source.FwSuiteRevMinor;
  destination.ProdName = source.ProdName;
}

uint8_t RevisionPairValue(const std::string& text, size_t offset) {
  // Like atoi over the two characters: leading digits count, the rest stops it.
  int value = 0;
  for (size_t i = offset; i < offset + 2 && i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
    value = value * 10 + (text[i] - '0');
  }
  // Two digits make at most 99, so the cast loses nothing. An offset at or past the end gives 0.
  return static_cast<uint8_t>(value);
}
