/*
 * Colours the field through its palette, alike for the active, inactive and disabled groups, so it
 * looks the same without focus.
 */
#include "setup/read_only_edit.h"

#include <QPalette>

CReadOnlyEdit::CReadOnlyEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void CReadOnlyEdit::SetBackgroundColor(unsigned color) {
  background_ = color;
  QPalette colours = palette();
  // Red is the low byte: 0x00C0C0FF gives red 255, green 192, blue 192.
  const QColor fill(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                    static_cast<int>((color >> 16) & 0xFF));
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::Base, fill);
    colours.setColor(group, QPalette::Text, Qt::black);
  }
  setPalette(colours);
  update();
}
