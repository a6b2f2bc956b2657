#pragma once
// The finalization form without widgets: the last station of the factory line.
// It connects to a finished instrument, clears the do-not-ship flag in every module
// of its product, sets the display defaults of a T8 and writes a stack serial
// number where the communication module still reports the placeholder.
// FinalizeForm adds the widgets; tests drive these steps directly.

#include <string>

#include "modulelink/module_link.h"
#include "platform/window_hooks.h"
#include "programmer/brenlow_app.h"

class FinalizeSteps : public platform::WindowHooks {
 public:
  explicit FinalizeSteps(ProductizeState& state);

  void OnBnClickedCheckConnection();
  void OnBnClickedClearDoNotShip();
  void OnBnClickedSetDisplayDefaults();
  void OnBnClickedWriteSerialNumber();
  void OnSelChangePort();

  // ---- Members ----------------------------------------------------------------
  CModuleLink Link;  // its StackSerialText and ProductIdText are the form's serial and product
  stAddress Address {128, 128, 128, 40, 128, 40};
  std::string PortText;
  std::string BaudText;
  std::string ConnectText;
  std::string DnsText;
  std::string DisplayText;
  // The groups a successful check enables.
  bool SerialGroupEnabled = false;
  bool DisplayGroupEnabled = false;
  bool ShippingGroupEnabled = false;

  // The stack serial number the communication module reports until one is written.
  static constexpr const char* kPlaceholderSerial = "9999999999";

 private:
  ProductizeState& state_;
};
