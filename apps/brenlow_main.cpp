// Brenlow, the firmware programmer of a modular instrument stack.

#include <QApplication>

#include "platform/qt/qt_services.h"
#include "programmer/advanced_form.h"
#include "programmer/brenlow_app.h"
#include "productize/productize_forms.h"

// Starts Qt, installs the platform services under the name Brenlow, registers the forms before
// InitInstance runs, passes it the arguments without the program name, and returns 0.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InitBrenlowResources();
  platform::InstallQtServices("Brenlow");
  RegisterProductizeForms(theApp());
  RegisterAdvancedForm();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  theApp().InitInstance(arguments);
  return 0;
}
