/*
 * Clears auto-default on the push buttons found at any depth below dialog.
 */
#include "platform/qt/dialog_buttons.h"

#include <QPushButton>

namespace platform {

void NoDefaultButton(QWidget* dialog) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) button->setAutoDefault(false);
}

}  // namespace platform
