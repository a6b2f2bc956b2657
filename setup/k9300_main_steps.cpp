/*
 * Runs the device search of the main window, lets the user accept or decline what it finds, and
 * sets the buttons to suit the choice. OnBnClickedFindDevice is the centre: USB and RS232 go port
 * by port through WalkPorts, RS485 address by address through ScanRs485Addresses. Both read the
 * device through Comm, put it to the user with OfferDevice and, on Yes, leave its address in
 * Address, AddressValue and the state shared through XmtrApp(). Comm holds the texts of the device
 * last read, so they must be cleared before the next one is read. The address change then works on
 * that selection.
 */
#include "setup/k9300_main_steps.h"

#include <QProcess>
#include <QString>
#include <cstdio>
#include <filesystem>

#include "platform/folders.h"
#include "platform/serial/port_map.h"
#include "platform/ui.h"
#include "setup/settings_converters.h"
#include "xmtrlink/port_numbers.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

constexpr uint8_t kCommModule = 40;
constexpr uint8_t kSensorModule = 0x40;
constexpr uint8_t kPcNetwork = 0x80;
constexpr uint8_t kBroadcastBridge = 0xF0;

bool Among(const std::string& text, std::initializer_list<const char*> list) {
  for (const char* item : list) {
    if (text == item) return true;
  }
  return false;
}

}  // namespace

// The comparison is exact, so the forms with one and two trailing blanks have to be listed beside
// the plain one.
bool IsOldFirmwareText(const std::string& text) { return Among(text, {"00.90", "00.90 ", "00.90  "}); }

bool IsListedTransmitter(const std::string& productId) {
  return Among(productId, {"9300", "9302", "930A", "930B", "930C", "930D", "932A", "932B", "932C", "932D"});
}

bool HasAnalogOutput(const std::string& productId) { return Among(productId, {"930D", "932D"}); }

bool IsModularInstrument(const std::string& productId) { return Among(productId, {"T800", "T802"}); }

K9300MainSteps::K9300MainSteps() {
  XmtrAppState& app = XmtrApp();
  app.Rs485Cancelled = 0;
  app.TwoSensorDevice = 0;
  app.ModularInstrument = 0;
  app.OldFirmware = 0;
  // The RS485 scan probes one address after the other without returning; the window
  // is blocked, but must not keep the last box's picture for the whole scan.
  Comm.BeforeAddressProbe = [this] { RepaintNow(); };
}

std::string K9300MainSteps::ShownPort() { return platform::StripDevicePrefix(XmtrApp().PortText); }

void K9300MainSteps::Refresh() {
  ShowMembers();
  RepaintNow();
}

void K9300MainSteps::ForgetShownDevice() {
  Comm.P1TypeText.clear();
  Comm.P2TypeText.clear();
  Refresh();
}

void K9300MainSteps::StartOfRun() {
  XmtrAppState& app = XmtrApp();
  UsbMode = 1;
  Rs232Mode = Rs485Mode = 0;
  Address = {PortNumber, 128, 128, 40, 240, SelectedModule};
  app.PortText = "COM1";
  app.WriteSetting(app.BaudRateEntry, BaudComboText);
  app.BaudText = app.GetSetting(app.BaudRateEntry, "115200");
  PortComboText = app.PortText;
  BaudComboText = app.BaudText;
  SelectedModule = 0;
  FromTamselText = "0";
  app.WriteSetting(app.FromTamselEntry, FromTamselText);
  GetPortNumber(app.PortText, PortNumber);
  // Nothing is selected yet, so the buttons that need a device start off. The data log utility
  // stays on because it can also convert a log file on the PC.
  ButtonEnabled.fill(false);
  Enable(MainButton::DataLogUtility, true);
  SetNewAddressShown = false;
  AddressEditable = false;
  AddressValue = 40;
  OnBnClickedUsb();
  PortComboText = "COM1";
  app.WriteSetting(app.PortEntry, "COM1");
  app.PortText = app.GetSetting(app.PortEntry, "COM1");
  app.WriteSetting(app.BaudRateEntry, BaudComboText);
  app.SetBaudText(app.GetSetting(app.BaudRateEntry, "115200"));
  Refresh();
}

void K9300MainSteps::OnBnClickedUsb() {
  XmtrAppState& app = XmtrApp();
  // Grants the next search a second pass over the ports if the first one selects nothing.
  SearchRetry = 1;
  SelectBaud("115200");
  app.WriteSetting(app.BaudRateEntry, "115200");
  Rs485Mode = Rs232Mode = 0;
  UsbMode = 1;
  ExchangeControls();
  RepaintNow();
}

void K9300MainSteps::OnBnClickedRs485() {
  XmtrAppState& app = XmtrApp();
  Rs232Mode = UsbMode = 0;
  Rs485Mode = 1;
  SelectBaud("19200");
  app.WriteSetting(app.BaudRateEntry, "19200");
  SearchRetry = 1;
  ExchangeControls();
  RepaintNow();
}

// Unlike the USB and RS485 buttons, this leaves the baud rate as it is; OnBnClickedFindDevice runs
// the connect dialog for this mode before it searches.
void K9300MainSteps::OnBnClickedRs232() {
  SearchRetry = 1;
  Rs485Mode = 0;
  Rs232Mode = 1;
  UsbMode = 0;
}

// Leaves SetNewAddress and AnalogOutput alone, because they depend on the kind of device and link;
// callers switch those themselves.
void K9300MainSteps::EnableFeatures(bool on) {
  for (MainButton b : {MainButton::FieldRecalibration, MainButton::MeasurementConfiguration,
                       MainButton::DeviceInfo, MainButton::UpdateFirmware}) {
    Enable(b, on);
  }
  Enable(MainButton::DataLogUtility, true);
}

void K9300MainSteps::EnableForModular() {
  Enable(MainButton::SetNewAddress, false);
  Enable(MainButton::FieldRecalibration, false);
  for (MainButton b : {MainButton::MeasurementConfiguration, MainButton::DeviceInfo,
                       MainButton::UpdateFirmware, MainButton::DataLogUtility}) {
    Enable(b, true);
  }
}

void K9300MainSteps::ForgetDevice() {
  Comm.ProdIdText.clear();
  Comm.ProdNameText.clear();
  Comm.ProdRevText.clear();
  Comm.ProdRevLength = 0;
  Comm.P1TypeText.clear();
  Comm.P2TypeText.clear();
  Comm.P1UpperLimitText.clear();
  Comm.P2UpperLimitText.clear();
}

void K9300MainSteps::NoDeviceFound() {
  XmtrAppState& app = XmtrApp();
  platform::ShowMessage(kNoDeviceFound, platform::MB_OK);
  EnableFeatures(false);
  // A transmitter with an analog output selected earlier is no longer known to be there.
  Enable(MainButton::AnalogOutput, false);
  Comm.ProdIdText.clear();
  Comm.P1TypeText.clear();
  Comm.P2TypeText.clear();
  Comm.FoundPortCount = 0;
  // The setting keeps the port shown when the search ended, and PortText is read back from it so
  // that both agree.
  app.WriteSetting(app.PortEntry, PortComboText);
  app.PortText = app.GetSetting(app.PortEntry, "COM1");
}

void K9300MainSteps::ReadError() {
  platform::GetUi().MessageBox(kDeviceReadError, "Error", platform::MB_OK | platform::MB_ICONERROR);
  // The device that was selected before is no longer known to be there.
  EnableFeatures(false);
  Enable(MainButton::AnalogOutput, false);
  Enable(MainButton::SetNewAddress, false);
}

bool K9300MainSteps::OfferDevice(bool secondSensor) {
  // An upper limit of "0" would otherwise be appended to the second sensor's type as if it were
  // part of it.
  if (secondSensor && Comm.P2UpperLimitText == "0") Comm.P2UpperLimitText.clear();
  // The limits are appended to the members themselves, not to copies, so the window shows the same
  // text as the box. After a No the callers clear both type texts.
  Comm.P1TypeText += Comm.P1UpperLimitText;
  Comm.P2TypeText += Comm.P2UpperLimitText;
  const std::string port = PortComboText;
  char text[512];
  if (secondSensor) {
    std::snprintf(text, sizeof text, "Found device (%s) (%s)\nat address %d, %s\n\nSelect this device?",
                  Comm.P1TypeText.c_str(), Comm.P2TypeText.c_str(), Comm.FoundAddress, port.c_str());
  } else {
    Comm.P2TypeText.clear();
    std::snprintf(text, sizeof text, "Found device (%s) at address %d, %s\n\nSelect this device?",
                  Comm.P1TypeText.c_str(), Comm.FoundAddress, port.c_str());
  }
  return platform::ShowMessage(text, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

// Takes the ports in turn until the user accepts a device, no further port answers or a read
// fails. PortNumberIndex carries the position from one round to the next, so the caller must set
// it to 1 before a new pass.
K9300MainSteps::WalkEnd K9300MainSteps::WalkPorts() {
  XmtrAppState& app = XmtrApp();
  while (true) {
    const bool answered = Comm.FindDeviceOnPorts(Address);
    PortComboText = ShownPort();
    if (!answered) return WalkEnd::NothingSelected;

    ForgetDevice();
    // A failed read ends the whole walk instead of moving on to the next port, and the caller then
    // makes no second pass.
    if (!Comm.GetProductInfo(Address, Comm.ModuleAddress)) return WalkEnd::ReadError;
    app.NetworkAddress = Comm.FoundAddress;
    Address = {PortNumber, kBroadcastBridge, kPcNetwork, Comm.FoundAddress, kBroadcastBridge, kSensorModule};
    // A result of 0 means that the second sensor is there; only then is its information read.
    const bool secondSensor = Comm.ProbeSecondSensor(Address) == 0;
    if (secondSensor) {
      app.TwoSensorDevice = 1;
      if (!Comm.ReadSensorInfoP2(Address)) return WalkEnd::ReadError;
    }
    if (!Comm.ReadSensorInfoP1(Address)) return WalkEnd::ReadError;

    // A device is offered when it gave a product id and a five-character revision, or when its
    // firmware is 1.0 or 0.9, whatever the id says. One that meets neither condition is passed
    // over without a box, in the same way as a declined one.
    const bool offered = (!Comm.ProdIdText.empty() && Comm.ProdRevLength == 5) ||
                         Comm.FirmwareVersion == 1.0 || Comm.FirmwareVersion == 0.9;
    if (offered && OfferDevice(secondSensor)) {
      SelectPortDevice();
      // Only ports 1 to 20 become the source network text. With port 21 the earlier text stays and
      // is what gets written to the setting below.
      if (PortNumber >= 1 && PortNumber <= 20) SourceNetworkText = std::to_string(PortNumber);
      AddressValue = Comm.FoundAddress;
      app.WriteSetting(app.SourceNetworkEntry, SourceNetworkText);
      // Must follow SelectPortDevice, which sets SelectedModule to 64; built earlier, the address
      // would carry the module of the previous selection.
      Address = {PortNumber, kBroadcastBridge, kPcNetwork, AddressValue, kBroadcastBridge, SelectedModule};
      Comm.PortsWrapped = 0;
      Refresh();
      return WalkEnd::Selected;
    }
    // Declined: the walk goes on from the next port; the last port ends it.
    Comm.P1TypeText.clear();
    Comm.P2TypeText.clear();
    app.TwoSensorDevice = 0;
    // Tested before the increment, so the index does not go past the last port.
    if (Comm.PortNumberIndex >= kLastPortNumber) return WalkEnd::NothingSelected;
    ++Comm.PortNumberIndex;
    Address.DstNet = Comm.FoundAddress;
    Comm.SelectPortByNumber();
  }
}

void K9300MainSteps::OnBnClickedFindDevice() {
  // Lives until the handler returns, so it covers every early return below as well as the normal
  // end.
  Busy busy(*this);
  XmtrAppState& app = XmtrApp();
  Comm.FoundPortCount = 0;
  Comm.FoundPorts.fill(0);
  SetNewAddressShown = false;
  Refresh();
  app.BaudText = app.GetSetting(app.BaudRateEntry, "115200");
  if (Rs232Mode) {
    RunConnectDialog(false);
    if (app.Rs232Cancelled) {
      // The flag is reset once it has been seen; left set, it would make the next search look
      // cancelled too.
      app.Rs232Cancelled = 0;
      Refresh();
      return;
    }
  }
  if (UsbMode) app.BaudText = "115200";

  while (true) {
    Comm.PortNumberIndex = 1;
    app.UpdateBaudValue();
    // These flags describe the device found, so each pass starts without those of an earlier pass
    // or selection.
    app.ModularInstrument = app.OldFirmware = app.TwoSensorDevice = 0;
    PortComboText = "COM1";
    app.PortText = "COM1";

    if (Rs485Mode) {
      RunConnectDialog(true);
      if (app.Rs485Cancelled) {
        app.Rs485Cancelled = 0;
        Refresh();
        return;
      }
      AddressValue = static_cast<uint8_t>(app.NetworkAddress);
      ForgetShownDevice();
      ScanRs485Addresses();
      Refresh();
      break;
    }

    ForgetShownDevice();
    const WalkEnd end = WalkPorts();
    if (end == WalkEnd::ReadError) {
      ReadError();
      Refresh();
      return;
    }
    if (end == WalkEnd::Selected) break;
    Comm.PortsWrapped = 0;
    Refresh();
    // With SearchRetry at 1, a pass that selects nothing sets it to 0 and starts again from port
    // 1; the second such pass reports that no device was found. It then stays 0, giving later
    // searches a single pass, until a link button sets it to 1 again.
    if (SearchRetry == 1) {
      SearchRetry = 0;
      continue;
    }
    NoDeviceFound();
    break;
  }

  // The address scan sets the buttons as for a transmitter, so a modular instrument accepted there
  // gets its own set here. After NoDeviceFound the product id is empty and this test fails.
  if (IsModularInstrument(Comm.ProdIdText)) {
    app.ModularInstrument = 1;
    EnableForModular();
  }
  Refresh();
}

void K9300MainSteps::SelectPortDevice() {
  XmtrAppState& app = XmtrApp();
  Comm.GetProductInfo(Address, Comm.ModuleAddress);
  Comm.ReadFirmwareVersion();
  Comm.OldAddress = Comm.FoundAddress;
  SetNewAddressShown = false;
  AddressEditable = false;
  Comm.FoundPortCount = 0;
  Address.DstNet = Comm.FoundAddress;
  // A modular instrument returns here, before the firmware checks and the analog output, which
  // concern transmitters.
  if (IsModularInstrument(Comm.ProdIdText)) {
    app.WriteSetting(app.QPIAddressEntry, "64");
    app.WriteSetting(app.QVIAddressEntry, "65");
    SelectedModule = 64;
    EnableForModular();
    return;
  }
  Enable(MainButton::SetNewAddress, true);
  EnableFeatures(true);
  // The two tests work in order, and the second can take back the first. A 930D with version 1.0
  // and a text other than the 00.90 forms is first marked as old, then cleared and given its
  // analog output. With the text "00.90" it stays marked.
  if (Comm.FirmwareVersion == 1.0 || Comm.FirmwareVersion == 0.9 || IsOldFirmwareText(Comm.FirmwareVersionText)) {
    app.OldFirmware = 1;
  }
  if (IsListedTransmitter(Comm.ProdIdText) && !IsOldFirmwareText(Comm.FirmwareVersionText)) {
    app.OldFirmware = 0;
    if (HasAnalogOutput(Comm.ProdIdText)) Enable(MainButton::AnalogOutput, true);
  }
  app.WriteSetting(app.QPIAddressEntry, "64");
  SelectedModule = 64;
}

void K9300MainSteps::ScanRs485Addresses() {
  XmtrAppState& app = XmtrApp();
  app.TwoSensorDevice = 0;
  // Taken before ExchangeControls below, which copies the controls into the members and could
  // replace the address chosen in the connect dialog.
  const uint8_t start = AddressValue;
  const int answer = platform::ShowMessage("This process may take a few minutes.  Continue?",
                                           platform::MB_YESNO | platform::MB_ICONQUESTION);
  // The buttons go off even when the user answers No: the search has already dropped the device
  // shown before.
  EnableFeatures(false);
  Enable(MainButton::SetNewAddress, false);
  Enable(MainButton::AnalogOutput, false);
  Refresh();
  if (answer != platform::IDYES) return;

  app.UpdateBaudValue();
  ExchangeControls();
  uint8_t found = Comm.FindRs485Address(start);
  // An address of 0 means that the scan found nothing more. Each declined device lets the scan
  // continue from NextScanAddress, so several devices on one line are offered one after the other.
  while (found != 0) {
    Comm.FoundAddress = found;
    Comm.ModuleAddress = kCommModule;
    Comm.ReadFirmwareVersion();
    PortComboText = ShownPort();

    ForgetDevice();
    app.TwoSensorDevice = 0;
    Comm.GetProductInfo(Address, Comm.ModuleAddress);
    Comm.ReadFirmwareVersion();
    Address = {kPcNetwork, kBroadcastBridge, kPcNetwork, Comm.FoundAddress, kBroadcastBridge, kSensorModule};
    const bool secondSensor = Comm.ProbeSecondSensor(Address) == 0;
    if (secondSensor) {
      app.TwoSensorDevice = 1;
      Comm.ReadSensorInfoP1(Address);
      Comm.ReadSensorInfoP2(Address);
    } else {
      Comm.ReadSensorInfoP1(Address);
    }

    if (OfferDevice(secondSensor)) {
      Comm.OldAddress = Comm.FoundAddress;
      Address.DstNet = AddressValue = Comm.FoundAddress;
      app.NetworkAddress = Comm.FoundAddress;
      // Only a device chosen by this scan gets the editable address field; SelectPortDevice hides
      // it again for one found on a port.
      SetNewAddressShown = true;
      Enable(MainButton::SetNewAddress, true);
      EnableFeatures(true);
      app.WriteSetting(app.QPIAddressEntry, "64");
      SelectedModule = 64;
      AddressEditable = true;
      return;
    }
    Comm.P1TypeText.clear();
    Comm.P2TypeText.clear();
    // The last address has been offered: there is none above it to go on with.
    if (Comm.NextScanAddress <= Comm.FoundAddress) break;
    Address.DstNet = Comm.FoundAddress;
    app.UpdateBaudValue();
    ExchangeControls();
    found = Comm.FindRs485Address(Comm.NextScanAddress);
  }

  // Reached both when no address answered and when every device found was declined.
  SetNewAddressShown = false;
  platform::ShowMessage(kNoDeviceFound, platform::MB_OK);
  EnableFeatures(false);
  Comm.ProdIdText.clear();
  Comm.FoundPortCount = 0;
  app.WriteSetting(app.PortEntry, PortComboText);
  app.PortText = app.GetSetting(app.PortEntry, "COM1");
}

void K9300MainSteps::OnBnClickedSetNewAddress() {
  Busy busy(*this);
  if (platform::ShowMessage("Are you sure you want to change the network address?",
                            platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    return;
  }
  // A refused "Addr:" text sends nothing.
  if (!ExchangeControls()) return;
  // Read after the exchange, so it is the address now in the field and not the one the search left
  // there.
  const uint8_t newAddress = AddressValue;
  if (Comm.SetNetworkAddress(newAddress, Address, Comm.CommModuleValue)) {
    // From now on the device answers at its new address.
    Comm.OldAddress = Comm.FoundAddress = newAddress;
    Address.DstNet = newAddress;
    XmtrApp().NetworkAddress = newAddress;
    char text[80];
    std::snprintf(text, sizeof text, "Device set to new network address %d", newAddress);
    platform::ShowMessage(text, platform::MB_OK);
  } else if (newAddress != 0 && newAddress != 255) {
    // 0 and 255 were refused with their own box; anything else is a failed write.
    platform::GetUi().MessageBox(kDeviceWriteError, "Error", platform::MB_OK | platform::MB_ICONERROR);
  }
  Refresh();
}

std::string K9300MainSteps::BrenlowPath(const std::string& programFolder) {
  // The path is made absolute and its dot parts are resolved as text, without following links:
  // "/opt/a/../b" gives "/opt/b/brenlow".
  return (std::filesystem::absolute(programFolder) / "brenlow").lexically_normal().string();
}

std::string K9300MainSteps::ProgramFolder() const { return platform::ProgramFolder(); }

bool K9300MainSteps::StartProgram(const std::string& path, const std::string& workingFolder) {
  // The started program is detached and outlives this one. The result tells only whether it was
  // launched, not how it ends.
  return QProcess::startDetached(QString::fromLocal8Bit(path.c_str()), {},
                                 QString::fromLocal8Bit(workingFolder.c_str()));
}

bool K9300MainSteps::OnBnClickedUpdateFirmware() {
  XmtrAppState& app = XmtrApp();
  FromTamselText = "1";
  // Written before the start so that the value is in place when Brenlow runs; it stays written if
  // the start fails.
  app.WriteSetting(app.FromTamselEntry, FromTamselText);
  // Always the program beside this one, never one found by a search of folders.
  const std::string path = BrenlowPath(ProgramFolder());
  if (StartProgram(path, platform::CurrentFolder())) return true;
  platform::ShowMessage("Brenlow could not be started:\n" + path, platform::MB_OK | platform::MB_ICONERROR);
  return false;
}
