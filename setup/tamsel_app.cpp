/*
 * Installs the application object as the shared transmitter state for as long as it lives, and
 * loads the settings before building and running the main dialog.
 */
#include "setup/tamsel_app.h"

#include <QtGlobal>

#include "platform/ui.h"
#include "setup/k9300_pc_dlg.h"

CK9300PCInterfaceApp::CK9300PCInterfaceApp() { SetXmtrApp(this); }

CK9300PCInterfaceApp::~CK9300PCInterfaceApp() { SetXmtrApp(nullptr); }

CK9300PCInterfaceApp& TamselApp() {
  // Built on the first call, which also installs it through SetXmtrApp.
  static CK9300PCInterfaceApp app;
  return app;
}

bool CK9300PCInterfaceApp::InitInstance() {
  platform::SetAppTitle("Tamsel");
  LoadConnectionSettings();
  CK9300PCDialog dialog;
  dialog.Run();
  return false;
}

void InitTamselResources() { Q_INIT_RESOURCE(tamsel); }
