/*
 * Keeps the enabled, shown and checked state of a dialog's controls by id and reports each change
 * through ControlChanged. Closing goes through busy_, so a close asked for during a live loop is
 * carried out by the LoopScope destructor.
 */
#include "setup/dialog_controls.h"

void DialogControls::Enable(int id, bool enabled) {
  states_[id].enabled = enabled;
  ControlChanged(id);
}

void DialogControls::Show(int id, bool shown) {
  states_[id].shown = shown;
  ControlChanged(id);
}

void DialogControls::SetCheck(int id, bool checked) {
  states_[id].checked = checked ? 1 : 0;
  ControlChanged(id);
}

void DialogControls::CheckOneOf(int checked, int cleared) {
  SetCheck(checked, true);
  SetCheck(cleared, false);
}

bool DialogControls::Enabled(int id) const {
  auto it = states_.find(id);
  // An id no step has touched counts as enabled; asking does not add it to the map.
  return it == states_.end() || it->second.enabled;
}

bool DialogControls::Shown(int id) const {
  auto it = states_.find(id);
  return it == states_.end() || it->second.shown;
}

bool DialogControls::Checked(int id) const {
  auto it = states_.find(id);
  return it != states_.end() && it->second.checked == 1;
}

bool DialogControls::CheckKnown(int id) const {
  auto it = states_.find(id);
  return it != states_.end() && it->second.checked >= 0;
}

void DialogControls::CloseWhenIdle() {
  if (!busy_.HoldClose()) CloseDialog();
}

DialogControls::LoopScope::~LoopScope() {
  if (dialog_.busy_.EndLoop()) dialog_.CloseDialog();
}
