#pragma once
// While a step or a long handler of a window runs: the wait cursor shows, the
// window's command buttons and hot keys are disabled, and a quit request is held
// back. Everything is put back when the guard goes out of scope, on every way out.

#include <QPointer>
#include <QWidget>
#include <initializer_list>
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

}  // namespace platform
