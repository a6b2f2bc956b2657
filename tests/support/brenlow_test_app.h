#pragma once
// The one QApplication of a Brenlow window test program, built on first use with
// the program's compiled-in images registered.

#include <QApplication>

#include "programmer/brenlow_app.h"

namespace testing_support {

inline QApplication& BrenlowTestApp() {
  static int argc = 1;
  static char name[] = "brenlow-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    InitBrenlowResources();
    return a;
  }();
  return *app;
}

}  // namespace testing_support
