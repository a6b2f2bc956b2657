#pragma once
// A Ui for tests: every box must have been announced with Expect, in order; its
// text (and caption, when given) is checked and the scripted answer returned. A
// box nobody expected, or an expected box that never came, fails the test.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace testing_support {

class ScriptedUi : public platform::Ui {
 public:
  ScriptedUi();   // installs itself
  ~ScriptedUi() override;  // uninstalls itself and reports boxes that never came

  // Expects a box with exactly this text; answers it with answer.
  ScriptedUi& Expect(const std::string& text, int answer = platform::IDOK,
                     std::optional<std::string> caption = std::nullopt);
  // Expects a box whose text starts with prefix.
  ScriptedUi& ExpectPrefix(const std::string& prefix, int answer = platform::IDOK);
  // Answers to file and folder choosers, in order; nothing means the user cancels.
  ScriptedUi& AnswerFile(std::optional<std::string> path);
  ScriptedUi& AnswerFiles(std::vector<std::string> paths);
  ScriptedUi& AnswerFolder(std::optional<std::string> path);
  // Handles the next nested dialog; the handler returns the dialog's result.
  ScriptedUi& OnModal(std::function<int(QDialog&)> handler);

  // Called with the text of each box as it shows, to look at the program's state then.
  ScriptedUi& WhileBoxShows(std::function<void(const std::string&)> look) {
    look_ = std::move(look);
    return *this;
  }

  // Every box shown so far, as "caption: text".
  const std::vector<std::string>& Shown() const { return shown_; }
  // Ends the script: reports what is still expected and clears it.
  void Verify();

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> OpenFile(const platform::FileRequest& request) override;
  std::vector<std::string> OpenFiles(const platform::FileRequest& request) override;
  std::optional<std::string> SaveFile(const platform::FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title) override;
  int RunModal(QDialog& dialog) override;

  // The flags of the last box.
  unsigned LastFlags() const { return lastFlags_; }
  // The requests the file choosers received.
  const std::vector<platform::FileRequest>& FileRequests() const { return fileRequests_; }

 private:
  struct Box {
    std::string text;
    bool prefix = false;
    int answer = platform::IDOK;
    std::optional<std::string> caption;
  };
  std::deque<Box> boxes_;
  std::deque<std::optional<std::string>> files_;
  std::deque<std::vector<std::string>> fileLists_;
  std::deque<std::optional<std::string>> folders_;
  std::deque<std::function<int(QDialog&)>> modals_;
  std::vector<std::string> shown_;
  std::vector<platform::FileRequest> fileRequests_;
  unsigned lastFlags_ = 0;
  std::function<void(const std::string&)> look_;
};

}  // namespace testing_support
