/*
 * Chooses the catalog entry for one module and marks whether that module needs new firmware. The
 * overloads share the same index and catalog checks and the same search by class, type and serial
 * range. They differ in how revisions are compared, and the strUpdateList overload marks the
 * module without comparing at all. Results are written into the module record, where CatalogIndex
 * is a position in the catalog passed in, so it holds only while that catalog keeps its order.
 */
#include "programmer/catalog_match.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/ui.h"
#include "programmer/catalog_text.h"

namespace {

// The character at position pos (from 1) of text; past the end counts below every character.
int CharAt(std::string_view text, size_t pos) {
  // The cast keeps bytes from 0x80 up positive; as signed values they could equal or fall below
  // the -1 that marks a missing character.
  return pos <= text.size() ? static_cast<unsigned char>(text[pos - 1]) : -1;
}

// Positions differ by one because the module text has an extra leading digit. Entry "1.10" against
// module "01.02": '1' equals '1', then '1' is above '0', so the entry is newer. Equal revisions
// give false.
bool IsNewerFwRevision(std::string_view entry, std::string_view module) {
  if (CharAt(entry, 1) != CharAt(module, 2)) return CharAt(entry, 1) > CharAt(module, 2);
  if (CharAt(entry, 3) != CharAt(module, 4)) return CharAt(entry, 3) > CharAt(module, 4);
  return CharAt(entry, 4) > CharAt(module, 5);
}


void Warn(const char* text) { platform::ShowMessage(text, platform::MB_OK | platform::MB_ICONWARNING); }

// The checks before matching; false after the warning. A negative index reaches
// the module list and throws there, after the checks, as the list's own access does.
template <class Entry>
bool MatchChecks(const std::vector<stModule>& modules, const std::vector<Entry>& catalog, int moduleIndex,
                 bool warnEmptyCatalogOnly) {
  if (modules.empty()) {
    Warn("No modules loaded");
    return false;
  }
  // The sign is tested before the cast, since -1 as size_t would be huge and end in this warning
  // instead of the exception below.
  if (moduleIndex >= 0 && static_cast<size_t>(moduleIndex) >= modules.size()) {
    Warn("Invalid module index");
    return false;
  }
  if (catalog.empty()) {
    Warn("Update catalog not loaded");
    if (!warnEmptyCatalogOnly) return false;
  }
  if (moduleIndex < 0) throw std::out_of_range("module index " + std::to_string(moduleIndex));
  return true;
}

// The last entry of the module's class and type whose serial range holds the module.
template <class Entry>
std::optional<size_t> FittingEntry(const stModule& module, const std::vector<Entry>& catalog) {
  uint32_t serial = ReadUnsigned32(module.MySerial, 10);
  std::optional<size_t> fit;
  for (size_t i = 0; i < catalog.size(); ++i) {
    const Entry& e = catalog[i];
    // Both range ends are inclusive and compared as numbers, so "0999" lies below "1000". Text
    // without digits reads as 0.
    if (e.Class == module.Class && e.Type == module.Type && ReadUnsigned32(e.SerialMin, 10) <= serial &&
        serial <= ReadUnsigned32(e.SerialMax, 10)) {
      // The search goes on after a hit: if entries 0 and 3 both hold the serial, the result is 3.
      fit = i;
    }
  }
  return fit;
}

template <class Entry, class Newer>
bool Match(std::vector<stModule>& modules, const std::vector<Entry>& catalog, int moduleIndex, Newer isNewer) {
  if (!MatchChecks(modules, catalog, moduleIndex, false)) return false;
  stModule& module = modules[static_cast<size_t>(moduleIndex)];
  std::optional<size_t> fit = FittingEntry(module, catalog);
  if (!fit) return false;
  module.CatalogIndex = static_cast<int32_t>(*fit);
  module.NeedsUpdate = isNewer(catalog[*fit], module) ? 1 : 0;
  return true;
}

}  // namespace

bool IsNewerRevision(const stUpdateListAdv& entry, const stModule& module) {
  return IsNewerFwRevision(entry.FwRevision, module.FW);
}

bool IsNewerRevision(const strUpdateList& entry, const stModule& module) {
  return IsNewerFwRevision(entry.FwRevision, module.FW);
}

bool IsNewerRevision(const stUpdateList& entry, const std::string& moduleFirmwareText) {
  // Cutting to 14 characters and then taking the last 4 gives positions 11 to 14:
  // "ABCDEFGHIJ0103.hex" yields "0103". A module text of "01.02" becomes "0102" below, so that
  // file is newer. For a name shorter than 14 characters, its own last 4 are used.
  std::string_view file = TextRight(TextLeft(entry.FirmwareFile, 14), 4);
  std::string_view text = TextLeft(moduleFirmwareText, 5);
  std::string module = std::string(TextLeft(text, 2)).append(TextRight(text, 2));
  // Shorter texts compare below their longer continuations, as a past-the-end position counts lowest.
  return file > std::string_view(module);
}

bool MatchModulesToCatalog(std::vector<stModule>& modules, const std::vector<stUpdateList>& catalog,
                           int moduleIndex, const std::string& moduleFirmwareText) {
  return Match(modules, catalog, moduleIndex, [&moduleFirmwareText](const stUpdateList& e, const stModule&) {
    return IsNewerRevision(e, moduleFirmwareText);
  });
}

bool MatchModulesToCatalog(std::vector<stModule>& modules, const std::vector<stUpdateListAdv>& catalog,
                           int moduleIndex) {
  return Match(modules, catalog, moduleIndex,
               [](const stUpdateListAdv& e, const stModule& m) { return IsNewerRevision(e, m); });
}

bool MatchModulesToCatalog(std::vector<stModule>& modules, const std::vector<strUpdateList>& catalog,
                           int moduleIndex) {
  if (!MatchChecks(modules, catalog, moduleIndex, true)) return false;
  stModule& module = modules[static_cast<size_t>(moduleIndex)];
  // Without a fitting entry CatalogIndex keeps its earlier value while NeedsUpdate is still set,
  // so neither NeedsUpdate nor the true result proves that an entry was found.
  if (std::optional<size_t> fit = FittingEntry(module, catalog)) module.CatalogIndex = static_cast<int32_t>(*fit);
  module.NeedsUpdate = 1;
  return true;
}
