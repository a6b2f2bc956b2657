#pragma once
// What the windows of the setup program share: the connection every exchange uses,
// what the device search learned about the selected device, the values the link
// leaves for the analog output dialog, and the names of the registry values. The
// setup program's application object owns one and installs it; until then a
// default instance serves (tests, tools).

#include <cstdint>
#include <string>

class XmtrAppState {
 public:
  XmtrAppState() = default;
  virtual ~XmtrAppState() = default;
  XmtrAppState(const XmtrAppState&) = delete;
  XmtrAppState& operator=(const XmtrAppState&) = delete;

  // ---- Registry names (section and values) ------------------------------------
  const char* const SettingsSection = "Settings";
  const char* const PortEntry = "Port";
  const char* const BaudRateEntry = "BaudRate";
  const char* const SourceNetworkEntry = "SourceNetwork";
  const char* const QPIAddressEntry = "QPIAddress";
  const char* const QVIAddressEntry = "QVIAddress";
  const char* const CommBoardAddressEntry = "CommBoardAddress";
  const char* const CommModuleEntry = "CommModule";
  const char* const FromTamselEntry = "FromTamsel";

  // ---- Connection state ----------------------------------------------------------
  std::string PortText;  // "COM1".."COM9", "\\.\COM10".."\\.\COM100"
  std::string BaudText;
  uint32_t BaudValue = 0;  // BaudText as a decimal number; 0 when it is none

  // ---- The selected device ---------------------------------------------------------
  int TwoSensorDevice = 0;
  int ModularInstrument = 0;
  int OldFirmware = 0;
  int NetworkAddress = 0;
  int InfoNetwork = 0;
  int Rs232Cancelled = 0;
  int Rs485Cancelled = 0;

  // ---- Left by the link for the analog output dialog, and that dialog's own ------------
  float Lsl = 0.0f;
  float Usl = 0.0f;
  int UnitCode = 0;
  float UnitFactor = 0.0f;
  float AoAtLrv = 0.0f;
  float AoAtUrv = 0.0f;

  // Sets BaudText and BaudValue from it.
  void SetBaudText(const std::string& text);
  // BaudValue := BaudText as a decimal number.
  void UpdateBaudValue();
  // A decimal number as the baud conversion reads it: leading blanks, digits up to
  // the first non-digit; 0 when there are none, and when it does not fit 32 bits.
  static uint32_t DecimalValue(const std::string& text);

  // Registry values of section "Settings" of Tamsel's profile, as texts.
  std::string GetSetting(const std::string& entry, const std::string& fallback) const;
  void WriteSetting(const std::string& entry, const std::string& value) const;

  // PortText := "Port" (default "COM1"); BaudText := "BaudRate" (default "115200"),
  // and BaudValue from it.
  void LoadConnectionSettings();
};

// The installed application state, or the default instance.
XmtrAppState& XmtrApp();
// Installs state (not owned); nullptr puts the default instance back.
void SetXmtrApp(XmtrAppState* state);
