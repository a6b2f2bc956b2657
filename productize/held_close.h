#pragma once
// What every productization window does while one of its steps runs: the
// window's commands are off, and a close asked for meanwhile (Exit, Esc, the
// close box) waits until the step has returned.

#include <QWidget>
#include <initializer_list>
#include <memory>

#include "platform/qt/busy_guard.h"

class HeldClose {
 public:
  void Begin(std::initializer_list<QWidget*> controls) { busy_ = std::make_unique<platform::BusyGuard>(controls); }
  // Puts the controls back; true when a close was asked for meanwhile.
  bool End() {
    busy_.reset();
    const bool close = closePending_;
    closePending_ = false;
    return close;
  }
  // True, and the close remembered, while a step runs (or the caller says one does).
  bool Hold(bool running = false) {
    if (!busy_ && !running) return false;
    closePending_ = true;
    return true;
  }
  bool Active() const { return busy_ != nullptr; }

 private:
  std::unique_ptr<platform::BusyGuard> busy_;
  bool closePending_ = false;
};
