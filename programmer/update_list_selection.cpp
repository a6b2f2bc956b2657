/*
 * Builds the update-list file name for a module and, in the other direction, cuts the suite
 * revisions out of a name by position from its end. SelectUpdateListName uses that cutting to
 * match list lines against a product and revision, and refuses a match that is more than a plain
 * file name.
 */
#include "programmer/update_list_selection.h"

#include <cctype>
#include <cstdio>

#include "programmer/catalog_text.h"

namespace {


// "0100" -> "01.00".
std::string RevisionText(std::string_view digits) {
  return std::string(TextLeft(digits, 2)).append(".").append(TextRight(digits, 2));
}

}  // namespace

std::string UpdateListName(const stModule& commModule) {
  char name[300];
  std::snprintf(name, sizeof name, "%s_%02d%02d_%02d%02d.csv", commModule.ProdId.c_str(), commModule.ProdRevMajor,
                commModule.ProdRevMinor, commModule.FwSuiteRevMajor, commModule.FwSuiteRevMinor);
  return name;
}

SuiteRevisionTexts UpdateListSuiteRevisions(std::string_view name) {
  // Counting from the end makes the length of the product ID or path irrelevant:
  // "930A_0100_0102.csv" gives "0100_0102.csv", then "0100_0102".
  std::string_view revisions = TextLeft(TextRight(name, 13), 9);
  return {RevisionText(TextLeft(revisions, 4)), RevisionText(TextRight(revisions, 4))};
}

bool HasSuiteRevisions(std::string_view name) {
  // A shorter name has no full tail, and the fixed positions read below would lie outside it.
  if (name.size() < 13) return false;
  std::string_view tail = TextRight(name, 13);
  auto digits = [](std::string_view text) {
    for (char c : text) {
      // isdigit is undefined for negative values, which a plain char may hold.
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  return digits(tail.substr(0, 4)) && tail[4] == '_' && digits(tail.substr(5, 4)) && tail[9] == '.';
}

UpdateListChoice SelectUpdateListName(const std::vector<std::string>& lines, const std::string& productId,
                                      const std::string& productRevision) {
  std::string_view chosen;
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = ListLineText(lines[i]);
    // A UTF-8 byte order mark left in place would become part of the chosen name.
    if (i == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line.find(productId) == std::string_view::npos) continue;
    if (UpdateListSuiteRevisions(line).hardware == productRevision) {
      chosen = line;
      found = true;
    }
  }
  UpdateListChoice choice;
  if (!found) return choice;
  if (!IsBareFileName(chosen)) {
    choice.error = "autoupdate.ini names \"" + std::string(chosen) + "\", which is not a plain file name";
    return choice;
  }
  choice.name = chosen;
  return choice;
}
