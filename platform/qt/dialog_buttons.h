#pragma once
// Enter in a dialog's field presses none of its buttons: in the setup dialogs and
// the productization forms a button talks to the instrument, so only a click (or
// Space on a focused button) may press one. A default button set explicitly stays.

class QWidget;

namespace platform {

// Call after the dialog's buttons are built.
void NoDefaultButton(QWidget* dialog);

}  // namespace platform
