/*
 * Carries the states held by DialogControls over to the Qt widgets. Bind stores the widgets and
 * applies every state once; after that Apply updates a single control, and ids without a widget
 * are ignored.
 */
#include "setup/dialog_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QWidget>

DialogWidgets::~DialogWidgets() { WaitCursor(false); }

void DialogWidgets::Bind(std::map<int, QWidget*> controls) {
  controls_ = std::move(controls);
  for (const auto& [id, widget] : controls_) Apply(id);
}

QWidget* DialogWidgets::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void DialogWidgets::Apply(int id) const {
  QWidget* widget = Control(id);
  if (!widget) return;
  widget->setEnabled(states_.Enabled(id));
  if (!states_.Shown(id)) widget->hide();
  else if (widget->isHidden()) widget->show();
  auto* button = qobject_cast<QAbstractButton*>(widget);
  // A button whose check the steps never set keeps the one it has.
  if (button && states_.CheckKnown(id)) {
    const bool checked = states_.Checked(id);
    // An exclusive group cannot uncheck its checked button by itself.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive && !checked) group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive && !checked) group->setExclusive(true);
  }
}

void DialogWidgets::WaitCursor(bool on) {
  // Qt stacks override cursors, so each set needs exactly one restore. Ignoring repeats keeps the
  // pair balanced, also for the destructor's call.
  if (on == waitCursor_) return;
  waitCursor_ = on;
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}
