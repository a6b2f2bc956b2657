#pragma once
// The one QApplication of a test program, built by whichever test needs it first.
// Window tests of both programs share a test binary with plain ones, so no caller
// may build a second one.

#include <QApplication>
#include <string>

namespace testing_support {

inline QApplication& TestApp(const char* name = "test") {
  static int argc = 1;
  static std::string program;
  static char* argv[] = {nullptr, nullptr};
  if (!QApplication::instance()) {
    program = name;
    argv[0] = program.data();
    new QApplication(argc, argv);
  }
  return *static_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace testing_support
