#pragma once
// The one QApplication of a Brenlow window test program, built on first use with
// the program's compiled-in images registered.

#include <QApplication>

#include "programmer/brenlow_app.h"
#include "tests/support/test_app.h"

namespace testing_support {

inline QApplication& BrenlowTestApp() {
  static const bool resources = (InitBrenlowResources(), true);
  (void)resources;
  return TestApp("brenlow-test");
}

}  // namespace testing_support
