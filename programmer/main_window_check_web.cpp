// The main window's Check Web: find the stack's communication module, then fetch
// its update list and images into the program folder's "S28".

#include <filesystem>

#include "platform/folders.h"
#include "programmer/check_web.h"
#include "programmer/main_window_steps.h"

namespace {

class MainWindowFetch : public CheckWebWindow {
 public:
  explicit MainWindowFetch(MainWindowSteps& window) : window_(window) {}
  void ShowStatus(const std::string& text) override { window_.ShowStatus(text); }
  bool ReadUpdateList() override { return window_.GetUpdateList(); }
  std::vector<std::string> ImageNames() override { return CheckWebImageNames(window_.Catalog); }

 private:
  MainWindowSteps& window_;
};

}  // namespace

void MainWindowSteps::OnBnClickedCheckWeb() {
  Busy busy(*this);
  // The list read after the fetch chooses its path anew.
  UpdateListPath.clear();
  OnBnClickedFindFirstDevice();
  InterrogateCommModule();

  CheckWebVariant variant = MainWindowCheckWebVariant(std::filesystem::path(platform::ProgramFolder()) / "S28");
  variant.ProductId = ProductId;
  variant.ProductRevision = ProductRevision;
  variant.ProductFwRevision = ProductFwRevision;
  // With no module found the list is empty: the window's own product ID serves.
  variant.IndexProductId = Link.ModuleList.empty() ? ProductId : Link.ModuleList.front().ProdId;
  MainWindowFetch fetch(*this);
  RunCheckWeb(fetch, variant);
}
