#pragma once
// A main window without widgets that records each status text it shows.

#include <functional>
#include <string>
#include <vector>

#include "programmer/main_window_steps.h"

class RecordingSteps : public MainWindowSteps {
 public:
  std::vector<std::string> statuses;
  std::function<void(const std::string&)> onStatus;

 protected:
  void ShowMembers() override {
    if (StatusText.empty() || (!statuses.empty() && statuses.back() == StatusText)) return;
    statuses.push_back(StatusText);
    if (onStatus) onStatus(StatusText);
  }
};
