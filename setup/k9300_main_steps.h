#pragma once
// Tamsel's main window without widgets: the link mode, the device search and
// selection, the address change and the start of Brenlow, with the state of every
// button as members. CK9300PCDialog adds the widgets; tests drive these steps
// against the simulated K9300. "Exchange" copies the controls into the members,
// "show" the members into the controls.

#include <array>
#include <cstdint>
#include <string>

#include "modulelink/frame.h"
#include "platform/window_hooks.h"
#include "setup/recal_texts.h"
#include "xmtrlink/xmtr_comm.h"

// The buttons whose state the search sets.
enum class MainButton {
  SetNewAddress,
  MeasurementConfiguration,
  AnalogOutput,
  DeviceInfo,
  FieldRecalibration,
  UpdateFirmware,
  DataLogUtility,
};
constexpr int kMainButtonCount = 7;

// The trailing blanks belong to the text.
inline constexpr const char* kNoDeviceFound = "No device found    ";

class K9300MainSteps : public platform::WindowHooks {
 public:
  K9300MainSteps();
  // The link calls back into this object: it is never copied.
  K9300MainSteps(const K9300MainSteps&) = delete;
  K9300MainSteps& operator=(const K9300MainSteps&) = delete;

  // The start of the window: the registry's connection values reset, USB mode.
  void StartOfRun();

  // ---- Link buttons ----------------------------------------------------------------
  void OnBnClickedUsb();
  void OnBnClickedRs232();
  void OnBnClickedRs485();

  // ---- Device search and selection ------------------------------------------------
  void OnBnClickedFindDevice();
  void ScanRs485Addresses();
  // The selection of a device found on a USB or RS232 port.
  void SelectPortDevice();

  // ---- Address change and hand-over ---------------------------------------------------
  void OnBnClickedSetNewAddress();
  // Writes "FromTamsel" = "1" and starts Brenlow beside this program; false (after a
  // box) when it could not be started.
  bool OnBnClickedUpdateFirmware();

  // The absolute path of the brenlow executable in programFolder.
  static std::string BrenlowPath(const std::string& programFolder);

  // ---- Members ---------------------------------------------------------------------
  cXmtrComm Comm;
  stAddress Address {0, 128, 128, 40, 240, 0};
  uint8_t PortNumber = 0;
  uint8_t SelectedModule = 0;
  uint8_t AddressValue = 40;
  uint8_t SearchRetry = 1;
  std::string FromTamselText;
  int UsbMode = 1, Rs232Mode = 0, Rs485Mode = 0;
  std::string PortComboText = "COM1";
  std::string BaudComboText = "115200";
  std::string SourceNetworkText;

  // What the search allows; the window also keeps a button off whose dialog is not built.
  std::array<bool, kMainButtonCount> ButtonEnabled {};
  bool SetNewAddressShown = false;
  bool AddressEditable = false;

  bool Enabled(MainButton button) const { return ButtonEnabled[static_cast<int>(button)]; }
  void Enable(MainButton button, bool on) { ButtonEnabled[static_cast<int>(button)] = on; }

 protected:
  // Hooks the window fills in beside those of WindowHooks; the defaults do nothing.
  // Selects text in the hidden baud list (without widgets: the baud text itself).
  virtual void SelectBaud(const std::string& text) { BaudComboText = text; }
  // Runs the RS232 or RS485 connect dialog modally.
  virtual void RunConnectDialog(bool rs485) { (void)rs485; }
  // Starts the program at path with no arguments in workingFolder; false when it did not start.
  virtual bool StartProgram(const std::string& path, const std::string& workingFolder);
  // The folder of the running program.
  virtual std::string ProgramFolder() const;

 private:
  // Shows the members and repaints at once.
  void Refresh();
  // Probing starts: the device shown so far is no longer the one the search is at.
  void ForgetShownDevice();
  // One pass of the port walk with its offers; true when a device was selected.
  enum class WalkEnd { Selected, NothingSelected, ReadError };
  WalkEnd WalkPorts();
  // Before a device is read: nothing of the previous one may be taken for it.
  void ForgetDevice();
  // The offer of the device just read; true on Yes.
  bool OfferDevice(bool secondSensor);
  // "No device found    " with its button changes and the port written back.
  void NoDeviceFound();
  void ReadError();
  void EnableFeatures(bool on);
  // A T800 or T802 instrument: no address change and no field recalibration.
  void EnableForModular();
  // The shown name of the application's PortText.
  static std::string ShownPort();
};

// The old-firmware forms of the firmware text.
bool IsOldFirmwareText(const std::string& text);
// A transmitter code of the list, and one of them with an analog output.
bool IsListedTransmitter(const std::string& productId);
bool HasAnalogOutput(const std::string& productId);
bool IsModularInstrument(const std::string& productId);
