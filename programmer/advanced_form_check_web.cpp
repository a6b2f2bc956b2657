// The advanced form's Check Web: the update list named by the form's product
// fields, and the images it names, fetched without reaching the stack.

#include <filesystem>

#include "platform/folders.h"
#include "programmer/advanced_form_steps.h"
#include "programmer/catalog_text.h"
#include "programmer/check_web.h"

namespace {

// Whether path (with or without a trailing separator) is the image folder a start
// of the main window points the update-list path at.
bool NamesStartImageFolder(const std::string& path) {
  std::filesystem::path named = std::filesystem::path(path).lexically_normal();
  if (!named.has_filename()) named = named.parent_path();
  return named == MainWindowSteps::StartImageFolder(platform::CurrentFolder()).lexically_normal();
}

class AdvancedFormFetch : public CheckWebWindow {
 public:
  explicit AdvancedFormFetch(AdvancedFormSteps& form) : form_(form) {}
  void ShowStatus(const std::string& text) override { form_.ShowStatus(text); }
  bool ReadUpdateList() override { return form_.ReadUpdateProfile(); }
  std::vector<std::string> ImageNames() override { return CheckWebImageNames(form_.Catalog); }

 private:
  AdvancedFormSteps& form_;
};

}  // namespace

void AdvancedFormSteps::OnBnClickedCheckWeb() {
  Busy busy(*this);
  // A value that fails its check has shown its box; the fetch goes on with the rest.
  TakeControls();
  // An update-list path that names a folder (the main window's first start leaves
  // one) stands for the list of these product values in that folder, so that the
  // list is fetched into it and read from there. The folder that first start names
  // need not exist yet: the fetch makes it, as it makes the main window's.
  std::error_code ec;
  if (!UpdateListPath.empty() &&
      (std::filesystem::is_directory(UpdateListPath, ec) || NamesStartImageFolder(UpdateListPath))) {
    const std::string name = CheckWebListName(ProductId, ProductRevision, ProductFwRevision);
    if (IsBareFileName(name)) {
      UpdateListPath = (std::filesystem::path(UpdateListPath) / name).string();
      ShowMembers();
    }
  }
  CheckWebVariant variant = AdvancedFormCheckWebVariant(std::filesystem::path(platform::ProgramFolder()) / "S28",
                                                        UpdateListPath, OverwriteOption != 0);
  variant.ProductId = ProductId;
  variant.ProductRevision = ProductRevision;
  variant.ProductFwRevision = ProductFwRevision;
  AdvancedFormFetch fetch(*this);
  RunCheckWeb(fetch, variant);
}
