#pragma once
// Productization step 3 without widgets: the bench tests of a productized stack,
// each a fixed sequence of production test commands whose outcome goes to the
// status line, the productization log and the caption of its numbered group.
// Productize3Form adds the widgets; tests drive these steps directly.

#include <array>
#include <cstdint>
#include <string>

#include "modulelink/module_link.h"
#include "platform/window_hooks.h"
#include "productize/productize_log.h"
#include "programmer/brenlow_app.h"

class Productize3Steps : public platform::WindowHooks {
 public:
  explicit Productize3Steps(ProductizeState& state);

  // Takes the product, serial number, port and log path that step 1 or step 2 left.
  void OnInitDialog();

  void OnBnClickedTempOffset();
  void OnBnClickedQuickTest();
  void OnBnClickedUsbIsolationTest();
  void OnBnClickedSdCardCheck();
  void OnBnClickedRtcBatteryBackup();

  // Appends a line to the productization log (step 2's, or one of its own).
  bool WriteLog(const std::string& text) { return Log.WriteLog(text); }

  // The module a test command addresses: network 40, bridge 240.
  static stAddress TestAddressOf(uint8_t module) { return {128, 240, 128, 40, 240, module}; }

  // ---- Members ----------------------------------------------------------------
  std::string StatusText;
  std::string ProductLine;  // "Product ID: ..."
  std::string SerialLine;   // "S/N: ..."
  std::string PortLine;     // "Port: ..."
  std::array<std::string, 5> GroupCaption;
  std::string StepProduct;
  std::string StepBaudText;
  stAddress TestAddress {};
  CModuleLink Link;
  ProductizeLog Log {ProductizeLog::OpenFailure::FileErrorOnly};
  // The reference value of the last temperature offset.
  float ReferenceValue = 0.0f;

 private:
  bool RunTempOffset();
  // The group's caption: "n: Done" or "n: Failed".
  void SetCaption(int group, bool done);
  void Finish();

  ProductizeState& state_;
};
