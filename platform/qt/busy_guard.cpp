/*
 * Disables controls and shows the wait cursor for a guard's lifetime, then undoes just that.
 */
#include "platform/qt/busy_guard.h"

#include <QApplication>
#include <QShortcut>

namespace platform {
namespace {
int g_guards = 0;
}

BusyGuard::BusyGuard(std::initializer_list<QWidget*> widgets, std::initializer_list<QShortcut*> shortcuts) {
  ++g_guards;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (QWidget* w : widgets) {
    // A widget already off is not recorded, so the destructor leaves it off.
    if (w && w->isEnabled()) {
      w->setEnabled(false);
      disabled_.emplace_back(w);
    }
  }
  for (QShortcut* s : shortcuts) {
    if (s && s->isEnabled()) {
      s->setEnabled(false);
      shortcuts_.emplace_back(s);
    }
  }
}

BusyGuard::~BusyGuard() {
  for (auto& w : disabled_) {
    if (w) w->setEnabled(true);
  }
  for (auto& s : shortcuts_) {
    if (s) s->setEnabled(true);
  }
  QApplication::restoreOverrideCursor();
  // operation_ is destroyed after this body, so controls and cursor are back before a held-back
  // quit runs.
  --g_guards;
}

bool BusyGuard::Active() { return g_guards > 0; }

}  // namespace platform
