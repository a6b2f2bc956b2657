// Brenlow, the firmware programmer of a modular instrument stack.

#include <QApplication>

#include "platform/qt/qt_services.h"
#include "programmer/brenlow_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InitBrenlowResources();
  platform::InstallQtServices("Brenlow");
  std::vector<std::string> arguments(argv + 1, argv + argc);
  theApp().InitInstance(arguments);
  return 0;
}
