// The main window's choice and reading of the update list.

#include <filesystem>

#include "platform/folders.h"
#include "platform/ui.h"
#include "programmer/catalog_text.h"
#include "programmer/main_window_steps.h"
#include "programmer/update_list_selection.h"

namespace {

// Lists, images and "autoupdate.ini" live where Check Web puts them.
std::filesystem::path ListFolder() { return std::filesystem::path(platform::ProgramFolder()) / "S28"; }

}  // namespace

bool MainWindowSteps::BuildUpdateProfilePath() {
  if (!OnBnClickedFindFirstDevice()) return false;
  CommOnlyOption = 1;
  ShowMembers();
  InterrogateDevice();
  if (ModuleListBox.Lines.empty() || Link.ModuleList.empty()) return false;
  const stModule& comm = Link.ModuleList.front();
  if (comm.ProdId.empty()) {
    // A blank product block, or a product read that failed: without the word the
    // click would end with nothing said.
    platform::GetUi().MessageBox("Product ID not found", "Error", platform::MB_OK);
    return false;
  }
  if (!BuildListPathFrom(comm)) return false;

  const std::filesystem::path index = ListFolder() / "autoupdate.ini";
  std::vector<std::string> lines;
  std::string error;
  if (!ReadListLines(index, lines, error)) {
    platform::ShowMessage("Error: Unable to open " + index.string(), platform::MB_OK);
    return true;
  }
  UpdateListChoice choice = SelectUpdateListName(lines, comm.ProdId, comm.ProdRev);
  if (!choice.error.empty()) {
    // A published name that would leave the folder is not followed; the built one stays.
    ShowListError(choice.error);
  } else if (!choice.name.empty()) {
    UpdateListPath = (ListFolder() / choice.name).string();
    ShowMembers();
  }
  return true;
}

bool MainWindowSteps::GetUpdateList() {
  return ReadListInto(Catalog, [this] { BuildUpdateProfilePath(); });
}

bool MainWindowSteps::BuildListPathFrom(const stModule& comm) {
  // The product ID comes from the module: it becomes a path only as a bare name.
  const std::string built = UpdateListName(comm);
  if (!IsBareFileName(built)) {
    ShowListError("The product ID \"" + comm.ProdId + "\" does not give a plain update-list name");
    return false;
  }
  UpdateListPath = (ListFolder() / built).string();
  ShowMembers();
  return true;
}
