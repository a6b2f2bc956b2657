#include "platform/ui.h"

#include <cstdio>

namespace platform {
namespace {

class StderrUi : public Ui {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    // Icon bits are masked off first: flags 0x34 leave 0x04, which is MB_YESNO, so the answer is
    // IDNO.
    switch (flags & MB_BUTTONMASK) {
      case MB_YESNO: return IDNO;
      case MB_YESNOCANCEL:
      case MB_OKCANCEL: return IDCANCEL;
      default: return IDOK;
    }
  }
  std::optional<std::string> OpenFile(const FileRequest&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const FileRequest&) override { return {}; }
  std::optional<std::string> SaveFile(const FileRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  int RunModal(QDialog&) override { return IDCANCEL; }
};

StderrUi g_defaultUi;
Ui* g_ui = nullptr;
std::string g_title = "Velmora";

}  // namespace

Ui& GetUi() { return g_ui ? *g_ui : g_defaultUi; }
void SetUi(Ui* ui) { g_ui = ui; }

const std::string& AppTitle() { return g_title; }
void SetAppTitle(const std::string& title) { g_title = title; }

int ShowMessage(const std::string& text, unsigned flags) {
  return GetUi().MessageBox(text, g_title, flags);
}

std::vector<std::pair<std::string, std::string>> SplitFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  std::vector<std::pair<std::string, std::string>> result;
  // "A|*.x||" gives the parts "A", "*.x" and "", so one pair is made; a name without patterns
  // after it is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;  // the "||" that ends the list
    result.emplace_back(parts[i], parts[i + 1]);
  }
  return result;
}

}  // namespace platform
