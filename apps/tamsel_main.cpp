// Tamsel, the setup program of the K9300 pressure transmitter.

#include <QApplication>

#include "platform/qt/qt_services.h"
#include "setup/tamsel_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InitTamselResources();
  platform::InstallQtServices("Tamsel");
  TamselApp().InitInstance();
  return 0;
}
