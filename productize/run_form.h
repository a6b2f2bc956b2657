#pragma once
// Opens one productization window modally over the shared productization state.

#include <QWidget>

#include "platform/ui.h"

struct ProductizeState;

template <class Form>
void RunProductizeForm(ProductizeState& state, QWidget* parent = nullptr) {
  Form form(state, parent);
  form.OnInitDialog();
  platform::GetUi().RunModal(form);
}
