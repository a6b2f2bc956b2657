#pragma once
// Which update list fits a stack: its name is built from the communication
// module's product ID and suite revisions, "930A_0100_0102.csv", and the main
// window may pick a published one from the lines of "autoupdate.ini".

#include <string>
#include <string_view>
#include <vector>

#include "modulelink/module.h"

// "%s_%02d%02d_%02d%02d.csv" from ProdId, ProdRevMajor, ProdRevMinor,
// FwSuiteRevMajor and FwSuiteRevMinor. The product ID comes from the module, so
// the name becomes a path or an FTP request only after IsBareFileName accepts it.
std::string UpdateListName(const stModule& commModule);

// The suite revisions a list name (or path) carries: of its last 13 characters the
// first 9, "0100_0102"; the first four give the hardware-suite text "01.00", the
// last four the firmware-suite text "01.02".
struct SuiteRevisionTexts {
  std::string hardware;
  std::string firmware;
};
SuiteRevisionTexts UpdateListSuiteRevisions(std::string_view name);
// Whether a name ends as update-list names do, so that the suite texts above are
// revisions: four digits, "_", four digits and a four-character extension
// ("930A_0100_0102.csv").
bool HasSuiteRevisions(std::string_view name);

// The line of "autoupdate.ini" chosen for a product: the last line that contains
// productId and whose hardware-suite text equals productRevision ("01.00"). name
// is empty when no line fits; when the chosen line is not a bare file name it is
// refused: name stays empty and error says why.
struct UpdateListChoice {
  std::string name;
  std::string error;
};
UpdateListChoice SelectUpdateListName(const std::vector<std::string>& lines, const std::string& productId,
                                      const std::string& productRevision);
