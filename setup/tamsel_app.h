#pragma once
// Tamsel's application object: the state every window of the program shares
// (installed for the transmitter link), the last port and baud rate read at the
// start, and the main window run modally.

#include "xmtrlink/xmtr_app_state.h"

class CK9300PCInterfaceApp : public XmtrAppState {
 public:
  CK9300PCInterfaceApp();
  ~CK9300PCInterfaceApp() override;

  // Reads "Port" and "BaudRate" and runs the main window. Returns false, as the
  // program ends when the main window closes.
  bool InitInstance();
};

// The one application object.
CK9300PCInterfaceApp& TamselApp();

// Registers the program's compiled-in images with Qt.
void InitTamselResources();
