#pragma once
// A window over its widget-free steps: the steps' exchange and repaint go onto the
// widgets, and a close asked for while a step runs waits until the step has
// returned. The window copies its members to and from the widgets in
// DoDataExchange and names the controls a step disables in BeginBusy.

#include <QDialog>
#include <utility>

#include "platform/qt/busy_guard.h"

namespace platform {

template <class Steps>
class StepsForm : public QDialog, public Steps {
 public:
  // Copies members into controls (save false) or controls into members (save true).
  virtual bool DoDataExchange(bool save) = 0;

  // Exit, Esc and the close box; while a step runs, the close waits for it.
  void reject() override {
    if (!busy_.HoldClose()) Close();
  }

 protected:
  template <class... Args>
  explicit StepsForm(QWidget* parent, Args&&... args) : QDialog(parent), Steps(std::forward<Args>(args)...) {}

  // What the close does once no step holds it.
  virtual void Close() { QDialog::reject(); }

  bool ExchangeControls() override { return DoDataExchange(true); }
  void ShowMembers() override { DoDataExchange(false); }
  void RepaintNow() override { QWidget::repaint(); }
  void EndBusy() override {
    if (busy_.End()) reject();
  }

  BusyWindow busy_;
};

}  // namespace platform
