// The configuration dialog's opening, status display, units, zero and damping.

#include "setup/config_dlg_steps.h"

#include "platform/clock.h"
#include "platform/pump.h"
#include "platform/ui.h"
#include "board_address/board_address.h"
#include "setup/recal_texts.h"
#include "setup/settings_converters.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

using platform::GetUi;

constexpr uint8_t kCmdUnits = 0x03;
constexpr uint8_t kTemperatureReadUnits = 0x80;
// The temperature's units record: status, unit code, two decimals and the 12-byte name.
constexpr size_t kTemperatureRecord = 18;
constexpr uint8_t kNotSupported = 0x10;
constexpr uint32_t kP1DampType = 0x2811, kP2DampType = 0x2A11;
constexpr uint8_t kDefaultModule = 64;

const char* const kDashes = "------";

}  // namespace

ConfigDlgSteps::ConfigDlgSteps() {
  // At opening: both Stop buttons, the damping value fields and their "Set" are off.
  for (int id : {IDC_CFG_STOP_READ, IDC_CFG_STOP_COLLECT, IDC_CFG_P1_DAMP_VALUE, IDC_CFG_P2_DAMP_VALUE,
                 IDC_CFG_P1_DAMP_SET, IDC_CFG_P2_DAMP_SET}) {
    Enable(id, false);
  }
}

void ConfigDlgSteps::SetFieldColor(Field field, unsigned color) {
  colors_[static_cast<int>(field)] = color;
  FieldColorChanged(field);
}

uint8_t ConfigDlgSteps::QpiModule() const {
  int32_t module = 0;
  GetModuleAddress(QpiAddressText, module);
  return static_cast<uint8_t>(module);
}

void ConfigDlgSteps::OnInitDialog() {
  XmtrAppState& app = XmtrApp();
  WaitCursor(true);
  QpiAddressText = app.GetSetting(app.QPIAddressEntry, "64");
  Address.DstMod = QpiModule();
  app.PortText = app.GetSetting(app.PortEntry, "COM1");
  int32_t port = 0;  // a port name outside the table leaves the source network 0
  GetPortNumber(app.PortText, port);
  Address.SrcNet = static_cast<uint8_t>(port);
  uint8_t board = 40;
  GetBoardAddress(app.GetSetting(app.CommBoardAddressEntry, "40"), board);
  Address.DstNet = board;
  Address.SrcBridge = 128;
  Address.SrcMod = 128;
  Address.DstBridge = 240;

  ChannelP2 = app.TwoSensorDevice == 1 ? 1 : 0;
  ModuleNumber = 40;
  GetCommModule(app.GetSetting(app.CommModuleEntry, "40"), ModuleNumber);

  // Each control shows what its read brought, or what it held before when that read
  // failed: the box below then says that not all of them are the device's.
  bool allRead = true;
  auto note = [&allRead](bool read) { allRead = allRead && read; };
  Comm.GetProductInfo(Address, ModuleNumber);
  note(Comm.ReadDampSettings(ChannelP1, ChannelP2, ChannelTemp, Address) &&
       (Comm.DampSettingsGStat == 0 || Comm.DampSettingsGStat == kNotSupported));
  const bool smartUnsupported = Comm.DampSettingsGStat == kNotSupported;
  CheckOneOf(IDC_CFG_P1_EXPONENTIAL, IDC_CFG_P1_SMART);
  if (smartUnsupported) {
    Enable(IDC_CFG_P1_SMART, false);
  } else if (Comm.P1DampType == 1) {
    CheckOneOf(IDC_CFG_P1_SMART, IDC_CFG_P1_EXPONENTIAL);
  }

  CheckOneOf(IDC_CFG_P1_PRECISION, IDC_CFG_P1_ACCURACY);
  CheckOneOf(IDC_CFG_DEG_F, IDC_CFG_DEG_C);
  CheckOneOf(IDC_CFG_P2_PRECISION, IDC_CFG_P2_ACCURACY);

  note(ReadTemperatureUnits());
  Enable(IDC_CFG_STOP_READ, false);
  Enable(IDC_CFG_STOP_COLLECT, false);

  note(Comm.ReadSensorInfoP1(Address));
  Comm.P1TypeText += Comm.P1UpperLimitText;

  if (app.TwoSensorDevice) {
    note(Comm.ReadSensorInfoP2(Address));
    Enable(IDC_CFG_P2_DAMP_ON);
    note(Comm.ReadDampStateP2(Address));
    if (Comm.P2DampState != 0) {
      P2DampOn = 1;
      note(Comm.ReadDampValueP2(Address));
      Enable(IDC_CFG_P2_DAMP_VALUE);
      Enable(IDC_CFG_P2_DAMP_SET);
      CheckOneOf(IDC_CFG_P2_EXPONENTIAL, IDC_CFG_P2_SMART);
      if (smartUnsupported) {
        Enable(IDC_CFG_P2_SMART, false);
      } else if (Comm.P2DampType == 1) {
        CheckOneOf(IDC_CFG_P2_SMART, IDC_CFG_P2_EXPONENTIAL);
      }
    }
  } else {
    Comm.P2TypeText = "P2: N/A ";
    Comm.P2UnitCode = 0;
    for (int id : {IDC_CFG_P2_DAMP_ON, IDC_CFG_P2_PRECISION, IDC_CFG_P2_ACCURACY, IDC_CFG_P2_SPIN}) {
      Enable(id, false);
    }
    Show(IDC_CFG_P2_CONTROLS, false);
    P2StatusText.clear();
  }

  if (app.OldFirmware == 1) {
    Enable(IDC_CFG_P1_DAMP_ON, false);
    Enable(IDC_CFG_P2_DAMP_ON, false);
  }

  Comm.P1MinText = Comm.P1MaxText = Comm.P1ValueText;
  Comm.P2MinText = Comm.P2MaxText = Comm.P2ValueText;

  note(Comm.ReadDampStateP1(Address));
  if (Comm.P1DampState != 0) {
    P1DampOn = 1;
    note(Comm.ReadDampValueP1(Address));
    Enable(IDC_CFG_P1_DAMP_VALUE);
    Enable(IDC_CFG_P1_DAMP_SET);
  }
  ResetMinMaxCheck = 1;
  Comm.P2TypeText += Comm.P2UpperLimitText;

  ShowMembers();
  RepaintNow();
  WaitCursor(false);
  // Once, however many reads failed: a line that has gone fails them all.
  if (!allRead) ShowErrorBox(kDeviceReadError);
}

bool ConfigDlgSteps::ReadTemperatureUnits() {
  Comm.Request = BuildXmtrRequest(kCmdUnits, kTemperatureReadUnits, 0, nullptr, 0, Address);
  const bool exchanged = Comm.SerialTransact(Comm.Request, 18, Comm.Reply, 30);
  Comm.LastGStat = exchanged ? Comm.Reply[kGStat] : -1;
  // Only this request's own good reply is decoded: a failed exchange leaves the
  // previous command's reply in the buffer. The data must hold the whole record, its
  // unit name included; the address block behind a shorter one is no part of it.
  if (Comm.LastGStat == 0 && !Comm.DataReaches(Comm.Reply, kData + kTemperatureRecord)) Comm.LastGStat = -1;
  const bool read = Comm.LastGStat == 0;
  if (read) {
    auto byte = [this](size_t at) { return ReplyDataByte(Comm.Reply, at, Comm.ReplyLength); };
    Comm.TempStatus = byte(kData);
    Comm.TempUnitCode = byte(kData + 1);
    Comm.TempAccuracyDecimals = static_cast<int8_t>(byte(kData + 3));
    Comm.TempPrecisionDecimals = static_cast<int8_t>(byte(kData + 4));
    Comm.TempUnitName = FrameText(Comm.Reply, kData + 6, 12, Comm.ReplyLength);
  }
  ShowTemperatureUnit();
  const bool status = ReadAndShowStatus();
  return read && status;
}

void ConfigDlgSteps::ShowTemperatureUnit() {
  const bool fahrenheit = Comm.TempUnitCode == 0;
  SetCheck(IDC_CFG_DEG_F, fahrenheit);
  SetCheck(IDC_CFG_DEG_C, !fahrenheit);
}

bool ConfigDlgSteps::ReadAndShowStatus() {
  Comm.ReadMeasurements(ChannelP1, ChannelP2, ChannelTemp, Address, WithMinMax, P1Display, P2Display);
  const bool measured = Comm.LastGStat == 0;
  ShowChannelStatus(0);
  if (Comm.P2Status == 1) {
    GetUi().MessageBox("Unit Invalid", "Error", platform::MB_OK | platform::MB_ICONERROR);
  }
  ShowChannelStatus(1);
  Comm.ReadUnits(ChannelP1, ChannelP2, ChannelTemp, Address);
  const bool units = Comm.LastGStat == 0;
  Address.DstMod = QpiModule();
  WaitCursor(false);
  ShowMembers();
  RepaintNow();
  return measured && units;
}

void ConfigDlgSteps::ShowChannelStatus(int channel, bool liveP1) {
  const bool p1 = channel == 0;
  const int status = p1 ? Comm.P1Status : Comm.P2Status;
  std::string& text = p1 ? P1StatusText : P2StatusText;
  std::string& value = p1 ? Comm.P1ValueText : Comm.P2ValueText;
  const Field own = p1 ? Field::P1 : Field::P2;
  switch (status) {
    case 0:
      text = "OK";
      SetFieldColor(own, kNormalColor);
      SetFieldColor(Field::Temperature, kNormalColor);
      break;
    case 16:
    case 17:
      text = "Pres over range";
      SetFieldColor(own, kFaultColor);
      value = kDashes;
      break;
    case 18:
    case 19:
      text = status == 18 || (p1 && liveP1) ? "Temp over range" : "Temp Overrange";
      SetFieldColor(Field::Temperature, kFaultColor);
      Comm.TempValueText = kDashes;
      break;
    case 20:
      text = "Cal expired";
      break;
    case 32:
      text = "Pres soft over range";
      SetFieldColor(own, kFaultColor);
      break;
    case 33:
      text = "Pres hard over range";
      SetFieldColor(own, kFaultColor);
      value = kDashes;
      break;
    case 34:
      text = "Temp soft over range";
      SetFieldColor(Field::Temperature, kFaultColor);
      break;
    case 35:
      text = "Temp hard over range";
      SetFieldColor(Field::Temperature, kFaultColor);
      Comm.TempValueText = kDashes;
      break;
    default:
      break;
  }
}

bool ConfigDlgSteps::WriteTaken(bool written, const char* failure) {
  if (!written) ShowErrorBox(failure);
  return written;
}

bool ConfigDlgSteps::WriteUnitCode(int& code, int wanted) {
  const int held = code;
  code = wanted;
  // Every unit write sends the codes of all selected channels: a code the device
  // did not take must not stay behind to go out with the next change.
  if (WriteTaken(Comm.WriteUnits(ChannelP1, ChannelP2, ChannelTemp, Address))) return true;
  code = held;
  return false;
}

bool ConfigDlgSteps::WriteTemperatureUnits(int code) {
  const bool written = WriteUnitCode(Comm.TempUnitCode, code);
  ShowMembers();
  RepaintNow();
  return written;
}

void ConfigDlgSteps::ChangeTemperatureUnits(int code, int checked, int cleared) {
  CheckOneOf(checked, cleared);
  WriteTemperatureUnits(code);
  // The units are read back after a failed write too, in case only its reply was
  // lost: the radios show the unit the device holds.
  ReadAndShowStatus();
  ShowTemperatureUnit();
}

void ConfigDlgSteps::OnBnClickedDegC() { ChangeTemperatureUnits(1, IDC_CFG_DEG_C, IDC_CFG_DEG_F); }

void ConfigDlgSteps::OnBnClickedDegF() { ChangeTemperatureUnits(0, IDC_CFG_DEG_F, IDC_CFG_DEG_C); }

void ConfigDlgSteps::OnBnClickedP1Precision() {
  CheckOneOf(IDC_CFG_P1_PRECISION, IDC_CFG_P1_ACCURACY);
  P1Display = 1;
  ReadAndShowStatus();
}

void ConfigDlgSteps::OnBnClickedP1Accuracy() {
  CheckOneOf(IDC_CFG_P1_ACCURACY, IDC_CFG_P1_PRECISION);
  P1Display = 0;
  ReadAndShowStatus();
}

void ConfigDlgSteps::OnBnClickedP2Precision() {
  CheckOneOf(IDC_CFG_P2_PRECISION, IDC_CFG_P2_ACCURACY);
  P2Display = 1;
  ReadAndShowStatus();
}

void ConfigDlgSteps::OnBnClickedP2Accuracy() {
  CheckOneOf(IDC_CFG_P2_ACCURACY, IDC_CFG_P2_PRECISION);
  P2Display = 0;
  ReadAndShowStatus();
}

void ConfigDlgSteps::OnDeltaposP1Units(int delta) { ChangeUnits(0, delta); }

void ConfigDlgSteps::OnDeltaposP2Units(int delta) { ChangeUnits(1, delta); }

void ConfigDlgSteps::ChangeUnits(int channel, int delta) {
  if (!ChannelP1) return;
  int& code = channel == 0 ? Comm.P1UnitCode : Comm.P2UnitCode;
  if (!WriteUnitCode(code, code + delta)) {
    // The device may have taken the code and only its reply was lost: the spin
    // shows the unit the device answers with now, or else the one it held.
    Comm.ReadUnits(ChannelP1, ChannelP2, ChannelTemp, Address);
  }
  Comm.ReadMeasurements(ChannelP1, ChannelP2, ChannelTemp, Address, WithMinMax, P1Display, P2Display);
  ShowChannelStatus(channel);
  ShowMembers();
  RepaintNow();
}

void ConfigDlgSteps::OnBnClickedZero() {
  Comm.ResetMinMax(ChannelP1, ChannelP2, ChannelTemp, Address, WithMinMax, P1Display, P2Display);
  if (GetUi().MessageBox("Equalize and or vent to atmosphere as appropriate", "Zero",
                         platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES) {
    return;
  }
  Comm.RecalZero(ChannelP1, ChannelP2, ChannelTemp, Address);
  ReportZeroResult();
  platform::SleepMs(500);
  Comm.ReadMeasurements(ChannelP1, ChannelP2, ChannelTemp, Address, WithMinMax, P1Display, P2Display);
  Comm.P1MinText = Comm.P1MaxText = Comm.P1ValueText;
  if (ChannelP2) Comm.P2MinText = Comm.P2MaxText = Comm.P2ValueText;
  ShowMembers();
  RepaintNow();
}

void ConfigDlgSteps::ReportZeroResult() {
  // Without a good reply the statuses are the previous command's, not the zero's.
  if (!WriteTaken(Comm.LastGStat == 0)) return;
  if (const char* text = ZeroStatusText(Comm.P1Status)) ShowErrorBox(text);
}

void ConfigDlgSteps::DampingOn(int channel) {
  const bool p1 = channel == 0;
  int& on = p1 ? P1DampOn : P2DampOn;
  const int before = on;
  ExchangeControls();
  const int valueId = p1 ? IDC_CFG_P1_DAMP_VALUE : IDC_CFG_P2_DAMP_VALUE;
  const int setId = p1 ? IDC_CFG_P1_DAMP_SET : IDC_CFG_P2_DAMP_SET;
  const uint8_t state = on ? 1 : 0;
  const bool written = p1 ? Comm.WriteDampStateP1(state, Address) : Comm.WriteDampStateP2(state, Address);
  if (!WriteTaken(written, "Error setting damp state")) {
    // The device keeps its damping as it was; so does the box.
    on = before;
  } else {
    Comm.ResetDevice(Address);
    if (state) {
      if (p1) Comm.ReadDampValueP1(Address);
      else Comm.ReadDampValueP2(Address);
    }
    Enable(valueId, state != 0);
    Enable(setId, state != 0);
  }
  ShowMembers();
  RepaintNow();
}

void ConfigDlgSteps::OnBnClickedP1DampingOn() { DampingOn(0); }
void ConfigDlgSteps::OnBnClickedP2DampingOn() { DampingOn(1); }

void ConfigDlgSteps::DampingSet(int channel) {
  if (!ExchangeControls()) return;
  // A value that is not a number is refused unsent; a refused or failed write must
  // not reset the device as if the value had been taken.
  const bool written = channel == 0 ? Comm.WriteDampValueP1(Address) : Comm.WriteDampValueP2(Address);
  if (!WriteTaken(written)) return;
  Comm.ResetDevice(Address);
}

void ConfigDlgSteps::OnBnClickedP1DampingSet() { DampingSet(0); }
void ConfigDlgSteps::OnBnClickedP2DampingSet() { DampingSet(1); }

void ConfigDlgSteps::ShowDampType(int channel, bool smart) {
  const int exponentialId = channel == 0 ? IDC_CFG_P1_EXPONENTIAL : IDC_CFG_P2_EXPONENTIAL;
  const int smartId = channel == 0 ? IDC_CFG_P1_SMART : IDC_CFG_P2_SMART;
  if (smart) CheckOneOf(smartId, exponentialId);
  else CheckOneOf(exponentialId, smartId);
}

void ConfigDlgSteps::WriteDampType(int channel, uint8_t type) {
  const uint32_t at = channel == 0 ? kP1DampType : kP2DampType;
  const bool heldSmart = Checked(channel == 0 ? IDC_CFG_P1_SMART : IDC_CFG_P2_SMART);
  ShowDampType(channel, type == 1);
  if (WriteTaken(Comm.WriteParamByte(at, type, Address))) return;
  // The device may have taken the type and only its reply was lost: the radios show
  // the type the device answers with now, or else the one it held.
  const bool smart = Comm.ReadParamByte(at, Address) ? Comm.ByteResult == 1 : heldSmart;
  ShowDampType(channel, smart);
}

void ConfigDlgSteps::OnBnClickedP1Exponential() { WriteDampType(0, 0); }
void ConfigDlgSteps::OnBnClickedP1Smart() { WriteDampType(0, 1); }
void ConfigDlgSteps::OnBnClickedP2Exponential() { WriteDampType(1, 0); }
void ConfigDlgSteps::OnBnClickedP2Smart() { WriteDampType(1, 1); }

// ---- Live reading ------------------------------------------------------------------

void ConfigDlgSteps::Pump() {
  if (platform::PumpMessages() == 0) StopRequested = 1;
}

void ConfigDlgSteps::OnBnClickedRead() {
  LoopScope loop(*this);
  for (int id : {IDC_CFG_READ, IDC_CFG_START, IDC_CFG_FILE, IDC_CFG_APPEND, IDC_CFG_P1_SPIN, IDC_CFG_P2_SPIN}) {
    Enable(id, false);
  }
  Enable(IDC_CFG_STOP_READ);
  SamplesTaken = 0;
  Comm.ResetMinMax(ChannelP1, ChannelP2, ChannelTemp, Address, WithMinMax, P1Display, P2Display);
  Comm.P1MinText = Comm.P1MaxText = Comm.P1ValueText;
  Comm.P2MinText = Comm.P2MaxText = Comm.P2ValueText;
  ShowMembers();
  while (true) {
    Pump();
    if (StopRequested) break;
    Address.DstMod = QpiModule();
    Comm.ReadMeasurements(ChannelP1, ChannelP2, ChannelTemp, Address, WithMinMax, P1Display, P2Display);
    // With no port or no line every pass fails at once: the loop would spin.
    if (ReportLostLine(Comm)) break;
    ShowChannelStatus(0, true);
    if (XmtrApp().TwoSensorDevice == 1) ShowChannelStatus(1);
    ShowMembers();
    RepaintNow();
  }
  for (int id : {IDC_CFG_READ, IDC_CFG_START, IDC_CFG_FILE, IDC_CFG_APPEND, IDC_CFG_P1_SPIN, IDC_CFG_P2_SPIN}) {
    Enable(id);
  }
  Enable(IDC_CFG_STOP_READ, false);
  StopRequested = 0;
  ShowMembers();
  RepaintNow();
  Address.DstMod = kDefaultModule;
}

void ConfigDlgSteps::OnBnClickedStop() { StopRequested = 1; }

void ConfigDlgSteps::OnBnClickedClose() {
  StopRequested = 1;
  CloseWhenIdle();
}

bool ConfigDlgSteps::WaitUnlessStopped(uint64_t ms) {
  while (ms > 0 && !StopRequested) {
    const auto slice = static_cast<unsigned>(std::min<uint64_t>(ms, kWaitSliceMs));
    platform::SleepMs(slice);
    ms -= slice;
    Pump();
  }
  return !StopRequested;
}
