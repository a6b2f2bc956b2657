/*
 * Plays the user for code that shows boxes and dialogs through platform's UI interface. A test
 * queues its answers first, one queue per kind, and each call from the program takes the front
 * entry of its queue. A call that finds its queue empty records a test failure and returns a
 * refusing or empty answer, so the code under test runs on. Boxes and dialogs still queued at the
 * end are reported by Verify.
 */
#include "tests/support/scripted_ui.h"

#include <gtest/gtest.h>

namespace testing_support {

ScriptedUi::ScriptedUi() { platform::SetUi(this); }

ScriptedUi::~ScriptedUi() {
  Verify();
  platform::SetUi(nullptr);
}

void ScriptedUi::Verify() {
  for (const auto& box : boxes_) ADD_FAILURE() << "expected box never shown: \"" << box.text << "\"";
  // Clearing keeps the destructor's call from reporting the same entries again after a test has
  // called Verify itself.
  boxes_.clear();
  for (size_t i = 0; i < modals_.size(); ++i) ADD_FAILURE() << "expected dialog never opened";
  modals_.clear();
}

ScriptedUi& ScriptedUi::Expect(const std::string& text, int answer, std::optional<std::string> caption) {
  boxes_.push_back({text, false, answer, std::move(caption)});
  return *this;
}

ScriptedUi& ScriptedUi::ExpectPrefix(const std::string& prefix, int answer) {
  boxes_.push_back({prefix, true, answer, std::nullopt});
  return *this;
}

ScriptedUi& ScriptedUi::AnswerFile(std::optional<std::string> path) {
  files_.push_back(std::move(path));
  return *this;
}

ScriptedUi& ScriptedUi::AnswerFiles(std::vector<std::string> paths) {
  fileLists_.push_back(std::move(paths));
  return *this;
}

ScriptedUi& ScriptedUi::AnswerFolder(std::optional<std::string> path) {
  folders_.push_back(std::move(path));
  return *this;
}

ScriptedUi& ScriptedUi::OnModal(std::function<int(QDialog&)> handler) {
  modals_.push_back(std::move(handler));
  return *this;
}

int ScriptedUi::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  shown_.push_back(caption + ": " + text);
  lastFlags_ = flags;
  // Runs before the queue is looked at, so the callback sees unexpected boxes too.
  if (look_) look_(text);
  if (boxes_.empty()) {
    ADD_FAILURE() << "unexpected box: \"" << text << "\" (caption \"" << caption << "\")";
    return (flags & platform::MB_BUTTONMASK) == platform::MB_YESNO ? platform::IDNO : platform::IDCANCEL;
  }
  // The entry is used up even when its text or caption turns out wrong, so one mismatch does not
  // shift the answers of later boxes.
  Box box = boxes_.front();
  boxes_.pop_front();
  if (box.prefix) {
    EXPECT_EQ(text.substr(0, box.text.size()), box.text) << "box text: \"" << text << "\"";
  } else {
    EXPECT_EQ(text, box.text);
  }
  if (box.caption) {
    EXPECT_EQ(caption, *box.caption) << "caption of box \"" << text << "\"";
  }
  return box.answer;
}

std::optional<std::string> ScriptedUi::OpenFile(const platform::FileRequest& request) {
  fileRequests_.push_back(request);
  if (files_.empty()) {
    ADD_FAILURE() << "unexpected open-file dialog: " << request.title;
    return std::nullopt;
  }
  auto answer = files_.front();
  files_.pop_front();
  return answer;
}

std::vector<std::string> ScriptedUi::OpenFiles(const platform::FileRequest& request) {
  fileRequests_.push_back(request);
  if (fileLists_.empty()) {
    ADD_FAILURE() << "unexpected open-files dialog: " << request.title;
    return {};
  }
  auto answer = fileLists_.front();
  fileLists_.pop_front();
  return answer;
}

std::optional<std::string> ScriptedUi::SaveFile(const platform::FileRequest& request) {
  fileRequests_.push_back(request);
  if (files_.empty()) {
    ADD_FAILURE() << "unexpected save-file dialog: " << request.title;
    return std::nullopt;
  }
  // Save dialogs draw on the same queue as OpenFile, so answers must be queued in the order in
  // which the two kinds of dialog appear.
  auto answer = files_.front();
  files_.pop_front();
  return answer;
}

std::optional<std::string> ScriptedUi::BrowseFolder(const std::string& title) {
  if (folders_.empty()) {
    ADD_FAILURE() << "unexpected folder browser: " << title;
    return std::nullopt;
  }
  auto answer = folders_.front();
  folders_.pop_front();
  return answer;
}

int ScriptedUi::RunModal(QDialog& dialog) {
  if (modals_.empty()) {
    ADD_FAILURE() << "unexpected nested dialog";
    return 0;
  }
  // Copied and removed before it runs, so a dialog opened from inside the handler gets the next
  // handler in the queue.
  auto handler = modals_.front();
  modals_.pop_front();
  return handler(dialog);
}

}  // namespace testing_support
