#pragma once
// The widget side of DialogControls: which widget stands for which control id, the
// steps' states put on them, and the wait cursor of a dialog.

#include <map>

#include "setup/dialog_controls.h"

class QWidget;

class DialogWidgets {
 public:
  explicit DialogWidgets(const DialogControls& states) : states_(states) {}
  ~DialogWidgets();
  DialogWidgets(const DialogWidgets&) = delete;
  DialogWidgets& operator=(const DialogWidgets&) = delete;

  // Binds the widgets and puts the steps' present states on them.
  void Bind(std::map<int, QWidget*> controls);
  QWidget* Control(int id) const;
  // Puts the steps' state of id (enabled, shown, a radio's check) on its widget.
  void Apply(int id) const;
  void WaitCursor(bool on);

 private:
  const DialogControls& states_;
  std::map<int, QWidget*> controls_;
  bool waitCursor_ = false;
};
