#pragma once
// The user-facing services the programs need outside their own windows: message
// boxes, file and folder choosers, and modal runs of nested dialogs. The links
// (modulelink, xmtrlink) use only this interface; the Qt implementation lives in
// platform/qt and tests install a scripted one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;

namespace platform {

// Message-box results.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Message-box flags: buttons in the low nibble, icon in the next one.
enum : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_BUTTONMASK = 0x0F,
  MB_ICONMASK = 0xF0,
};

// A file chooser request. Filter is in the classic "Name (*.x)|*.x|Other|*.y||" form.
struct FileRequest {
  std::string title;
  std::string filter;
  std::string defaultExtension;
  std::string proposedName;
  std::string folder;
  // OpenFile only: false lets a name that does not exist yet be chosen, and an
  // existing one is taken without asking whether to replace it.
  bool mustExist = true;
};

class Ui {
 public:
  virtual ~Ui() = default;
  // Shows text in a box; returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // Each returns nothing (or an empty list) when the user cancels.
  virtual std::optional<std::string> OpenFile(const FileRequest& request) = 0;
  virtual std::vector<std::string> OpenFiles(const FileRequest& request) = 0;
  virtual std::optional<std::string> SaveFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> BrowseFolder(const std::string& title) = 0;
  // Runs a nested dialog modally and returns its result code.
  virtual int RunModal(QDialog& dialog) = 0;
};

// The installed Ui. Before anything is installed, a Ui that writes boxes to
// standard error and answers every question with its safe default (OK, No,
// Cancel) serves, so nothing blocks on a missing user.
Ui& GetUi();
// Installs ui (not owned); nullptr puts the default back.
void SetUi(Ui* ui);

// The caption that boxes without a caption of their own carry: the program's title.
const std::string& AppTitle();
void SetAppTitle(const std::string& title);

// A box with the program's title as its caption.
int ShowMessage(const std::string& text, unsigned flags = MB_OK);

// Splits a "Name (*.x)|*.x|Other|*.y||" filter into (name, patterns) pairs.
std::vector<std::pair<std::string, std::string>> SplitFileFilter(const std::string& filter);

}  // namespace platform
