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
// while a step or a live loop runs closes the window once it has returned.
class BusyWindow {
 public:
  // A step: the wait cursor shows and the given controls and hot keys are off.
  void Begin(std::initializer_list<QWidget*> widgets, std::initializer_list<QShortcut*> shortcuts = {}) {
    guard_ = std::make_unique<BusyGuard>(widgets, shortcuts);
  }
  // Ends the busy time; true when a close waited for it.
  bool End() {
    guard_.reset();
    return TakeClose();
  }
  // A live loop: the window stays usable, so its Stop is heard, and loops may nest.
  void BeginLoop() { ++loops_; }
  // Ends one live loop; true when the last has ended and a close waited for it.
  bool EndLoop() {
    --loops_;
    return TakeClose();
  }
  bool Busy() const { return guard_ || loops_ > 0; }
  // True when the close must wait for the busy time to end (it is then noted).
  bool HoldClose() {
    if (!Busy()) return false;
    closePending_ = true;
    return true;
  }

 private:
  bool TakeClose() {
    if (Busy() || !closePending_) return false;
    closePending_ = false;
    return true;
  }

  std::unique_ptr<BusyGuard> guard_;
  int loops_ = 0;
  bool closePending_ = false;
};

}  // namespace platform
