#pragma once
// While a step or a long handler of a window runs: the wait cursor shows, the
// window's command buttons and hot keys are disabled, and a quit request is held
// back. Everything is put back when the guard goes out of scope, on every way out.

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/pump.h"

class QShortcut;

namespace platform {

class BusyGuard {
 public:
  // Disables every widget given (each that was enabled) and every shortcut given.
  BusyGuard(std::initializer_list<QWidget*> widgets, std::initializer_list<QShortcut*> shortcuts = {});
  ~BusyGuard();
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

  // True while any guard is active: a handler that finds one running returns at once.
  static bool Active();

 private:
  std::vector<QPointer<QWidget>> disabled_;
  std::vector<QPointer<QShortcut>> shortcuts_;
  LongOperation operation_;
};

// A window's busy time and the close asked for during it: Esc or the close box
// while a step runs closes the window once the step has returned.
class BusyWindow {
 public:
  void Begin(std::initializer_list<QWidget*> widgets, std::initializer_list<QShortcut*> shortcuts = {}) {
    guard_ = std::make_unique<BusyGuard>(widgets, shortcuts);
  }
  // Ends the busy time; true when a close waited for it.
  bool End() {
    guard_.reset();
    const bool close = closePending_;
    closePending_ = false;
    return close;
  }
  // True when the close must wait for the busy time to end (it is then noted).
  bool HoldClose() {
    if (!guard_) return false;
    closePending_ = true;
    return true;
  }

 private:
  std::unique_ptr<BusyGuard> guard_;
  bool closePending_ = false;
};

}  // namespace platform
