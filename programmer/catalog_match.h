#pragma once
// Matching the modules of a link's module list against an update catalog, and the
// revision comparisons that decide whether a module needs new firmware.

#include <cstdint>
#include <string>
#include <vector>

#include "modulelink/module.h"
#include "programmer/update_list.h"

// Advanced form and productization step 2: the entry's FwRevision ("1.02", one
// major digit) against the module's FW ("01.02", two major digits), compared
// character by character at fixed positions.
bool IsNewerRevision(const stUpdateListAdv& entry, const stModule& module);
bool IsNewerRevision(const strUpdateList& entry, const stModule& module);
// Main window: the revision digits of the entry's FirmwareFile name (positions
// 11-14) against the module's firmware text ("01.02"), in character order.
bool IsNewerRevision(const stUpdateList& entry, const std::string& moduleFirmwareText);

// Finds the last catalog entry of the module's class and type whose serial range
// holds the module's serial number, and sets the module's CatalogIndex to it and
// NeedsUpdate from that same entry's revision. True when an entry fits; a module
// that no entry fits keeps both values. Warns "No modules loaded", "Invalid module
// index" or "Update catalog not loaded" and gives false with the records unchanged.
// A negative moduleIndex (no module selected) throws std::out_of_range.
bool MatchModulesToCatalog(std::vector<stModule>& modules, const std::vector<stUpdateList>& catalog,
                           int moduleIndex, const std::string& moduleFirmwareText);
bool MatchModulesToCatalog(std::vector<stModule>& modules, const std::vector<stUpdateListAdv>& catalog,
                           int moduleIndex);
// Productization step 2 loads every module it is given: NeedsUpdate always ends at
// 1 and the result is true once the module index is valid, an empty catalog (after
// its warning) included.
bool MatchModulesToCatalog(std::vector<stModule>& modules, const std::vector<strUpdateList>& catalog,
                           int moduleIndex);

// The catalog entry the module at index was matched to; none when the match left
// no valid entry. An index outside the module list throws std::out_of_range.
template <class Entry>
const Entry* MatchedEntry(const std::vector<stModule>& modules, const std::vector<Entry>& catalog, int index) {
  const int entry = modules.at(static_cast<size_t>(index)).CatalogIndex;
  if (entry < 0 || entry >= static_cast<int>(catalog.size())) return nullptr;
  return &catalog[static_cast<size_t>(entry)];
}
