/*
 * Reads a transmitter's output settings, takes the user's changes, checks them and writes them
 * back. Open fills Comm, Outputs and the texts, and DoDataExchange carries texts between these and
 * Controls. The device keeps switch values and deadbands as percent of the pressure range while
 * the dialog holds display units, so opening and saving convert between the two. A save converts
 * to percent during its checks and ShowAfterSave converts back. Address.DstMod is shared state
 * that selects the module for the next exchange, so it must be set before each group of device
 * calls.
 */
#include "setup/analog_output_steps.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "board_address/board_address.h"
#include "platform/clock.h"
#include "platform/qt/data_exchange.h"
#include "platform/ui.h"
#include "setup/recal_texts.h"
#include "xmtrlink/number_text.h"
#include "xmtrlink/xmtr_app_state.h"

namespace {

constexpr const char* kSpanTooSmall = "Pressure range (URV - LRV) is lower than minimum span";
constexpr const char* kAlarmHiText = "22.50";
constexpr const char* kInactiveText = "Inactive";

// These parameters hold the base addresses of the working and factory blocks; Open reads both
// before it touches either block.
constexpr uint32_t kWorkingBaseAt = 0x3016, kFactoryBaseAt = 0x3014;
constexpr uint32_t kLrvAt = 0x2830, kUrvAt = 0x2834;
constexpr uint32_t kVoltsLrvAt = 0x2830, kVoltsUrvAt = 0x2834;
constexpr uint32_t kMilliampsLrvAt = 0x2A30, kMilliampsUrvAt = 0x2A34;
constexpr uint32_t kCutoffAt = 0x3406;
constexpr uint8_t kVoltsOutputType = 0x40;
// The other two mode bytes that OnModeRadio sets are 0 for open and 1 for closed.
constexpr uint8_t kInactiveMode = 255;

// Offsets in the output-parameter block.
constexpr uint32_t kAlarmAt = 0x40, kSecondAlarmAt = 0x60;
// Offsets of a digital output's fields from its own base (0x80 or 0xA0).
constexpr uint32_t kConditionAt = 0x02, kLowerAt = 0x0C, kUpperAt = 0x10, kDeadbandAt = 0x14;

// Maps a list position to the device's code. The first two positions are the conditions with a
// lower and an upper value, which TwoValued tests by index and CheckAndWrite by code, so the order
// here must not change alone.
constexpr int kConditionCodes[] = {1, 2, 5, 6, 7, 8};

// Copies the bytes because an offset need not be aligned for a float: 0x0A is not a multiple of
// four. The bytes are taken in host order, and the caller keeps at + 4 within the 128 bytes.
float FloatAt(const std::array<uint8_t, 128>& block, size_t at) {
  float value;
  std::memcpy(&value, block.data() + at, sizeof value);
  return value;
}

// A value as "%1.*f" or "%12.*f" shows it, read back.
float Rounded(float value, int decimals) {
  // Going through the text drops the digits the display does not show, so later arithmetic agrees
  // with the visible number: 1.234 with two decimals becomes 1.23.
  double parsed = 0;
  ParseNumber(FormatFixed(value, 1, decimals), parsed);
  return static_cast<float>(parsed);
}

bool TwoValued(int index) { return index == 0 || index == 1; }

std::string OutputName(int output) { return output == 0 ? "Digital Output 1" : "Digital Output 2"; }

}  // namespace

// What the save keeps per digital output for one run.
struct AnalogOutputSteps::SaveState {
  // The condition code to write, which may be one that the list does not hold.
  int code = 0;
  bool twoValued = false;
  // Copies in display units, because CheckOutput overwrites the live numbers with percent before
  // it compares them with the sensor's limits.
  float enteredLower = 0, enteredUpper = 0;
  bool tooLarge = false, invalid = false;
  float maxDeadband = 0;
  // Set one at a time as each number becomes percent. A check that fails midway thus lets
  // ShowAfterSave convert back exactly those numbers already converted.
  bool lowerConverted = false, upperConverted = false, deadbandConverted = false;
};

// Hides the digital-output fields until LayOutOutput has a mode to go by; an opening that fails
// before then leaves them hidden.
AnalogOutputSteps::AnalogOutputSteps() {
  for (auto& output : Controls.Outputs) {
    output.Lower.Visible = output.Upper.Visible = output.Deadband.Visible = false;
    output.Condition.Visible = false;
    output.WhenVisible = false;
  }
}

int AnalogOutputSteps::ConditionCode(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kConditionCodes)) ? kConditionCodes[index] : -1;
}

// The -1 for an unlisted code doubles as the list's "no selection" index.
int AnalogOutputSteps::ConditionIndex(int code) {
  for (int i = 0; i < static_cast<int>(std::size(kConditionCodes)); ++i) {
    if (kConditionCodes[i] == code) return i;
  }
  return -1;
}

float AnalogOutputSteps::Lsl() const { return XmtrApp().Lsl; }
float AnalogOutputSteps::Usl() const { return XmtrApp().Usl; }

// Returns a reference so that DoDataExchange parses straight into the live value. The default
// stands for the second output's deadband, so a new field without its own case would silently
// alias it.
float& AnalogOutputSteps::Number(Editable field) {
  switch (field) {
    case kLrv: return Comm.LrvValue;
    case kUrv: return Comm.UrvValue;
    case kAoAtLrv: return XmtrApp().AoAtLrv;
    case kAoAtUrv: return XmtrApp().AoAtUrv;
    case kDo1Lower: return Outputs[0].Lower;
    case kDo1Upper: return Outputs[0].Upper;
    case kDo1Deadband: return Outputs[0].Deadband;
    case kDo2Lower: return Outputs[1].Lower;
    case kDo2Upper: return Outputs[1].Upper;
    default: return Outputs[1].Deadband;
  }
}

// Must stay parallel to Number and FieldControl: the three switches together tie a field's text,
// number and control to one another.
std::string& AnalogOutputSteps::NumberText(Editable field) {
  switch (field) {
    case kLrv: return Comm.LrvText;
    case kUrv: return Comm.UrvText;
    case kAoAtLrv: return Comm.AoLrvText;
    case kAoAtUrv: return Comm.AoUrvText;
    case kDo1Lower: return Outputs[0].LowerText;
    case kDo1Upper: return Outputs[0].UpperText;
    case kDo1Deadband: return Outputs[0].DeadbandText;
    case kDo2Lower: return Outputs[1].LowerText;
    case kDo2Upper: return Outputs[1].UpperText;
    default: return Outputs[1].DeadbandText;
  }
}

namespace {

AnalogOutputSteps::Control& FieldControl(AnalogOutputSteps::ControlsModel& c, AnalogOutputSteps::Editable field) {
  using S = AnalogOutputSteps;
  switch (field) {
    case S::kLrv: return c.Lrv;
    case S::kUrv: return c.Urv;
    case S::kAoAtLrv: return c.AoAtLrv;
    case S::kAoAtUrv: return c.AoAtUrv;
    case S::kDo1Lower: return c.Outputs[0].Lower;
    case S::kDo1Upper: return c.Outputs[0].Upper;
    case S::kDo1Deadband: return c.Outputs[0].Deadband;
    case S::kDo2Lower: return c.Outputs[1].Lower;
    case S::kDo2Upper: return c.Outputs[1].Upper;
    default: return c.Outputs[1].Deadband;
  }
}

}  // namespace

// Saving parses the edited fields in order and stops at the first text that fails: fields before
// it have been stored, those after it are not looked at. The other direction copies the stored
// texts and states into Controls and shows them, so a control changed without its stored
// counterpart is overwritten.
bool AnalogOutputSteps::DoDataExchange(bool save) {
  if (save) {
    TakeControls();
    platform::DataExchange dx(true);
    for (int i = 0; i < kEditableCount && dx.Ok(); ++i) {
      // A field the user did not type in holds what the dialog put there, or nothing
      // when the opening could not fill it: its number stays as it is, unasked.
      if (!EditedFlags[i]) continue;
      const auto field = static_cast<Editable>(i);
      const std::string& text = FieldControl(Controls, field).Text;
      dx.Float(text, Number(field));
      // The text is stored as typed, so a redraw does not reformat it; the next save does that.
      if (dx.Ok()) NumberText(field) = text;
    }
    return dx.Ok();
  }
  for (int i = 0; i < kEditableCount; ++i) {
    const auto field = static_cast<Editable>(i);
    FieldControl(Controls, field).Text = NumberText(field);
  }
  Controls.Measurement = Comm.P1ValueText;
  Controls.Lsl.Text = LslText;
  Controls.Usl.Text = UslText;
  Controls.MinSpan.Text = MinSpanText;
  Controls.Alarm.Text = AlarmText;
  Controls.AlarmHiChecked = AlarmOn ? 1 : 0;
  Controls.VoltsChecked = OutputIsCurrent ? 0 : 1;
  // After a failed opening neither button is offered, since the block bases and numbers may be
  // incomplete.
  Controls.SaveEnabled = Controls.ResetEnabled = Opened;
  ShowControls();
  return true;
}

bool AnalogOutputSteps::ReadControlsKeepingUnedited() {
  const bool ok = DoDataExchange(true);
  // Cleared whether or not the texts parsed. The redraw that follows in the callers replaces each
  // field with its stored text, so nothing typed stays pending.
  EditedFlags.fill(false);
  return ok;
}

void AnalogOutputSteps::OnEnChange(Editable field) {
  EditedFlags[field] = true;
  // Outlives the per-field flags, which the next handler clears, and makes closing ask about a
  // save.
  ValuesEdited = true;
}

// The fixed false result lets a failing step report and leave in one statement.
bool AnalogOutputSteps::ReadError() {
  ShowErrorBox(kDeviceReadError);
  return false;
}

bool AnalogOutputSteps::WriteError() {
  ShowErrorBox(kDeviceWriteError);
  return false;
}

float AnalogOutputSteps::SwitchFromPercent(float percent) const {
  // Uses the current LRV and range, so both must already be in display units. With an LRV of 10
  // and a range of 200, 25 percent gives 10 + 50 = 60.
  const double r = percent * 0.01 * Range();
  return Comm.LrvValue + Rounded(static_cast<float>(r), 6);
}

float AnalogOutputSteps::DeadbandFromPercent(float percent) const {
  // A deadband is a width and not a position, so the LRV is not added: 2 percent of a range of 200
  // is 4.
  return static_cast<float>(percent * 0.01 * Range());
}

void AnalogOutputSteps::FormatOutputTexts(int output) {
  DigitalOutput& d = Outputs[output];
  d.LowerText = FormatFixed(d.Lower, 12, P1Decimals());
  d.UpperText = FormatFixed(d.Upper, 12, P1Decimals());
  d.DeadbandText = FormatFixed(d.Deadband, 12, P1Decimals());
}

// Labels and edits for a condition: one value, or a lower and an upper one.
void AnalogOutputSteps::ShowConditionEdits(int output, int index) {
  DigitalOutputControls& c = Controls.Outputs[output];
  c.Lower.Enabled = true;
  // The upper edit is switched off first and brought back only for a two-valued condition, so
  // every index, -1 included, ends in a complete layout.
  c.Upper.Enabled = false;
  c.Upper.Visible = false;
  c.LowerLabel = "Value";
  c.UpperLabel = "";
  c.DeadbandLabel = "Reset Deadband";
  if (TwoValued(index)) {
    c.Upper.Enabled = true;
    c.Upper.Visible = true;
    c.LowerLabel = "Lower Value";
    c.UpperLabel = "Upper Value";
  }
}

// Changes the controls only; the caller sets Mode in Outputs itself, as OnModeRadio and the reset
// do.
void AnalogOutputSteps::SetInactive(int output) {
  DigitalOutputControls& c = Controls.Outputs[output];
  c.Checked = kInactiveRadio;
  c.Condition.Enabled = c.Condition.Visible = false;
  c.WhenVisible = false;
  for (Control* edit : {&c.Lower, &c.Upper, &c.Deadband}) edit->Enabled = edit->Visible = false;
  c.LowerLabel = c.UpperLabel = c.DeadbandLabel = "";
}

// Lays out one output from its mode and condition index, so both must have been read before.
void AnalogOutputSteps::LayOutOutput(int output) {
  DigitalOutputControls& c = Controls.Outputs[output];
  const uint8_t mode = Outputs[output].Mode;
  c.LowerLabel = "Value";
  c.UpperLabel = "";
  c.DeadbandLabel = "Reset Deadband";
  c.Lower.Visible = c.Deadband.Visible = c.Condition.Visible = c.WhenVisible = true;
  c.Lower.Enabled = c.Deadband.Enabled = c.Condition.Enabled = true;
  c.Upper.Visible = false;
  c.Upper.Enabled = true;
  if (TwoValued(c.ConditionIndex)) {
    c.Upper.Visible = true;
    c.LowerLabel = "Lower Value";
    c.UpperLabel = "Upper Value";
  }
  // Only this mode hides the fields. A mode that is neither 0, 1 nor this one, such as 5, also
  // selects the inactive radio below but leaves its fields visible and disabled.
  if (mode == kInactiveMode) {
    c.Lower.Visible = c.Upper.Visible = c.Deadband.Visible = false;
    c.Condition.Visible = c.WhenVisible = false;
  }
  c.Checked = mode == 0 ? kOpenRadio : mode == 1 ? kClosedRadio : kInactiveRadio;
  if ((mode == 0 || mode == 1) && !TwoValued(c.ConditionIndex)) c.Upper.Enabled = false;
  if (c.Checked == kInactiveRadio) {
    c.Condition.Enabled = false;
    c.Lower.Enabled = c.Upper.Enabled = c.Deadband.Enabled = false;
    c.LowerLabel = c.UpperLabel = c.DeadbandLabel = "";
  }
}

// Expects AoLrvAddress and AoUrvAddress to be set for volts or milliamps already. A failed read
// keeps the previous number and does not stop the other read, and both texts are formatted in
// either case.
bool AnalogOutputSteps::ReadOutputValues() {
  Address.DstMod = kOutputModule;
  bool ok = true;
  if (Comm.ReadParamFloat(AoLrvAddress, Address)) XmtrApp().AoAtLrv = Comm.FloatResult;
  else ok = ReadError();
  if (Comm.ReadParamFloat(AoUrvAddress, Address)) XmtrApp().AoAtUrv = Comm.FloatResult;
  else ok = ReadError();
  Comm.AoLrvText = FormatFixed(XmtrApp().AoAtLrv, 1, 2);
  Comm.AoUrvText = FormatFixed(XmtrApp().AoAtUrv, 1, 2);
  return ok;
}

void AnalogOutputSteps::OnInitDialog() {
  Busy busy(*this);
  XmtrAppState& app = XmtrApp();
  GetBoardAddress(app.GetSetting(app.CommBoardAddressEntry, "40"), BoardAddress);
  Address = {0x80, 0x80, 0x28, BoardAddress, 0x80, kOutputModule};
  app.PortText = app.GetSetting(app.PortEntry, "COM1");
  Opened = Open();
  for (auto& output : Outputs) output.DeadbandCorrected = false;
  // Corrections made during the opening are not the user's edits; clearing the flags afterwards
  // lets an untouched dialog close without a question.
  ValuesEdited = false;
  EditedFlags.fill(false);
  WriteControls();
}

// The opening sequence. Every read it depends on comes before the first write, so a
// failed read leaves the device as it was; any failure ends it early.
bool AnalogOutputSteps::Open() {
  XmtrAppState& app = XmtrApp();
  Address.DstMod = kOutputModule;
  if (!Comm.ReadParamWord(kWorkingBaseAt, Address)) return ReadError();
  WorkingBlockBase = Comm.WordResult;
  if (!Comm.ReadParamWord(kFactoryBaseAt, Address)) return ReadError();
  FactoryBlockBase = Comm.WordResult;

  if (!Comm.ReadParamBlock(WorkingBlockBase, Address)) return ReadError();
  // Take everything needed from ParamBlock before the next block read, which fills the same buffer
  // again.
  TransferMode = Comm.ParamBlock[0x00];
  AlarmOn = Comm.ParamBlock[kAlarmAt];
  MinSpanRatio = FloatAt(Comm.ParamBlock, 0x0A);
  if (!Comm.ReadParamBlock(WorkingBlockBase + 128u, Address)) return ReadError();
  for (int i = 0; i < 2; ++i) {
    // This read starts at offset 0x80 of the working block, so the outputs' bases 0x80 and 0xA0
    // become 0x00 and 0x20 here. The second output's lower value is therefore at 0x20 + 0x0C =
    // 0x2C.
    const size_t at = i == 0 ? 0x00 : 0x20;
    DigitalOutput& d = Outputs[i];
    d.Mode = Comm.ParamBlock[at];
    d.ConditionRead = Comm.ParamBlock[at + kConditionAt];
    // Still percent of the range at this point; CorrectOutputAtOpening converts the three numbers
    // once the range is known.
    d.Lower = FloatAt(Comm.ParamBlock, at + kLowerAt);
    d.Upper = FloatAt(Comm.ParamBlock, at + kUpperAt);
    d.Deadband = FloatAt(Comm.ParamBlock, at + kDeadbandAt);
    // A code the list does not hold shows no selection; the save writes it back as read.
    Controls.Outputs[i].ConditionIndex = ConditionIndex(d.ConditionRead);
  }
  AoLrvAddress = kMilliampsLrvAt;
  AoUrvAddress = kMilliampsUrvAt;
  ValuesEdited = false;

  if (AlarmOn) {
    // Any nonzero byte from the device counts as on and is reduced to 1, the value a save writes
    // back.
    AlarmOn = 1;
    AlarmText = kAlarmHiText;
    Controls.Alarm.Visible = true;
  } else {
    AlarmText = kInactiveText;
    Controls.Alarm.Visible = false;
  }

  if (!Comm.ReadOutputType(Address)) return ReadError();
  // Any type other than volts keeps the milliamp addresses set above.
  if (Comm.ByteResult == kVoltsOutputType) {
    AoLrvAddress = kVoltsLrvAt;
    AoUrvAddress = kVoltsUrvAt;
    OutputIsCurrent = 0;
    Controls.OutputCaption = "Output (V)";
  } else {
    OutputIsCurrent = 1;
    Controls.OutputCaption = "Output (mA)";
  }
  ReadOutputValues();

  Address.DstMod = kPressureModule;
  // The decimals and the unit name of P1 shape every pressure text below: without
  // them the dialog would show old values as the device's.
  Comm.ReadMeasurements(true, false, false, Address, false, 1, 1);
  if (Comm.LastGStat != 0) return ReadError();
  Comm.ReadUnits(true, false, false, Address);
  if (Comm.LastGStat != 0) return ReadError();
  if (!Comm.ReadSensorLimits(Address)) return ReadError();
  if (!Comm.LookupUnitFactor(Address)) return ReadError();
  LslText = FormatFixed(Lsl(), 1, P1Decimals());
  UslText = FormatFixed(Usl(), 1, P1Decimals());
  // The spans below are computed from the limits as displayed, so the minimum span agrees with the
  // numbers the user sees.
  RoundedLsl = Rounded(Lsl(), P1Decimals());
  RoundedUsl = Rounded(Usl(), P1Decimals());

  if (!Comm.ReadLrv(Address) || !Comm.ReadUrv(Address)) return ReadError();
  RawLrv = Comm.LrvValue;
  RawUrv = Comm.UrvValue;
  // Device pressure times UnitFactor is display pressure, and each write of a range limit divides
  // by it again: with a factor of 2, a stored 50 shows as 100.
  Comm.LrvValue *= app.UnitFactor;
  Comm.UrvValue *= app.UnitFactor;
  // Only transfer mode 1 uses the cutoff. It is read here so that WriteAll can write it back in
  // that mode.
  if (TransferMode == 1) {
    Address.DstMod = kOutputModule;
    if (!Comm.ReadParamFloat(kCutoffAt, Address)) return ReadError();
    SqrtCutoff = Comm.FloatResult;
    Address.DstMod = kPressureModule;
  }

  // Must precede the corrections below, which divide by the factor; zero would send infinity or
  // NaN to the device.
  if (app.UnitFactor == 0.0f) {
    ShowErrorBox("Read error (bad conversion value)       ");
    return false;
  }
  // The range the device holds must lie within the sensor's limits.
  if (Lsl() > Comm.LrvValue) {
    // A shortfall within kTolerance is treated as rounding: the dialog's number is clamped, but
    // nothing is written and no box appears. The URV is handled the same way.
    if (Lsl() - Comm.LrvValue > kTolerance) {
      ShowErrorBox("LRV value less than LSL.  Saving corrected value to device");
      if (!Comm.WriteParamFloat(kLrvAt, Lsl() / app.UnitFactor, Address)) return WriteError();
    }
    Comm.LrvValue = Lsl();
  }
  if (Comm.UrvValue > Usl()) {
    if (Comm.UrvValue - Usl() > kTolerance) {
      ShowErrorBox("URV value greater than USL.  Saving corrected value to device");
      if (!Comm.WriteParamFloat(kUrvAt, Usl() / app.UnitFactor, Address)) return WriteError();
    }
    Comm.UrvValue = Usl();
  }
  if (Comm.UrvValue == 0.0f) {
    // No range set: the sensor's upper limit is the range's end.
    if (!Comm.WriteParamFloat(kUrvAt, Usl() / app.UnitFactor, Address)) return WriteError();
    Comm.UrvValue = Usl();
  }

  Comm.LrvText = FormatFixed(Comm.LrvValue, 1, P1Decimals());
  Comm.UrvText = FormatFixed(Comm.UrvValue, 1, P1Decimals());
  const std::string& unit = Comm.P1UnitName;
  Controls.PressureCaption = "Pressure (" + unit + ")";
  Controls.Outputs[0].Caption = "Digital Output 1 (" + unit + ")";
  Controls.Outputs[1].Caption = "Digital Output 2 (" + unit + ")";
  Address.DstMod = kOutputModule;

  LayOutOutput(0);
  LayOutOutput(1);

  const float sensorSpan = RoundedUsl - RoundedLsl;
  // With sensor limits 0 and 250 and a ratio of 0.02, the minimum span is 5 and the minimum
  // deadband 250 * 0.005 = 1.25.
  MinSpan = sensorSpan * MinSpanRatio;
  MinSpanText = FormatFixed(MinSpan, 12, P1Decimals());
  MinDeadband = static_cast<float>(sensorSpan * 0.005);
  for (auto& output : Outputs) output.MinDeadbandText = FormatFixed(MinDeadband, 12, P1Decimals());

  // The first pair of calls may flag a deadband and the second pair writes the flagged ones, so
  // the order matters. Each chain stops at the first failed exchange.
  if (!CorrectOutputAtOpening(0) || !CorrectOutputAtOpening(1)) return false;
  return WriteDeadbandCorrection(0) && WriteDeadbandCorrection(1);
}

// Brings one digital output's switch values within the sensor's limits.
bool AnalogOutputSteps::CorrectOutputAtOpening(int output) {
  DigitalOutput& d = Outputs[output];
  const uint32_t base = OutputBase(output);
  const std::string name = OutputName(output);

  // From here on the number is in display units and can be compared with the sensor's limits.
  d.Lower = SwitchFromPercent(d.Lower);
  if (Lsl() > d.Lower) {
    if (Lsl() - d.Lower > kTolerance) {
      ShowErrorBox(name + " lower value less than LSL.  Saving corrected value to device");
      if (!Comm.WriteParamFloat(base + kLowerAt, 0.0f, Address)) return WriteError();
    }
    d.Lower = Lsl();
  }
  d.LowerText = FormatFixed(d.Lower, 12, P1Decimals());

  d.Deadband = DeadbandFromPercent(d.Deadband);
  if (d.Deadband < MinDeadband) {
    // A deadband that is below the minimum by no more than kTolerance is raised without a box or a
    // write, unless the two-valued test below flags it.
    if (MinDeadband - d.Deadband > kTolerance) d.DeadbandCorrected = true;
    d.Deadband = MinDeadband;
  }

  d.Upper = SwitchFromPercent(d.Upper);
  if (d.Upper > Usl()) {
    if (d.Upper - Usl() > kTolerance) {
      ShowErrorBox(output == 0 ? "Digital Output 1 upper value higher than USL.  Saving corrected value to device"
                               : "Digital Output 2 Upper Value higher than USL.  Saving corrected value to device");
      if (!Comm.WriteParamFloat(base + kUpperAt, 100.0f, Address)) return WriteError();
    }
    d.Upper = Usl();
  }
  d.UpperText = FormatFixed(d.Upper, 12, P1Decimals());

  if (TwoValued(Controls.Outputs[output].ConditionIndex)) {
    const float distance = std::fabs(d.Upper - d.Lower);
    // With two switch points the deadband may be at most half their distance: points 40 and 60
    // allow 10, so 12 is flagged.
    if (d.Deadband > distance * 0.5 || d.Deadband < MinDeadband) d.DeadbandCorrected = true;
  }
  d.DeadbandText = FormatFixed(d.Deadband, 12, P1Decimals());
  return true;
}

bool AnalogOutputSteps::WriteDeadbandCorrection(int output) {
  DigitalOutput& d = Outputs[output];
  // With no range there is no percent to write.
  if (!d.DeadbandCorrected || Range() == 0.0f) return true;
  const uint32_t at = OutputBase(output) + kDeadbandAt;
  ShowErrorBox(OutputName(output) + " Reset Deadband value invalid.  Saving corrected value to device");
  // The device takes percent: a minimum of 1.25 on a range of 50 is written as 2.5. Reading it
  // back makes the dialog show what the device now holds.
  if (!Comm.WriteParamFloat(at, static_cast<float>(MinDeadband / Range() * 100), Address)) return WriteError();
  if (!Comm.ReadParamFloat(at, Address)) return ReadError();
  d.Deadband = DeadbandFromPercent(Comm.FloatResult);
  d.DeadbandText = FormatFixed(d.Deadband, 12, P1Decimals());
  return true;
}

// ---- Radios and lists ---------------------------------------------------------------

void AnalogOutputSteps::OnBnClickedAlarmHi() {
  ValuesEdited = true;
  AlarmOn = 1;
  Controls.Alarm.Visible = true;
  // Takes in what was typed before the redraw, which would otherwise replace it with the stored
  // texts. The other radio and list handlers do the same.
  ReadControlsKeepingUnedited();
  AlarmText = kAlarmHiText;
  WriteControls();
}

void AnalogOutputSteps::OnBnClickedAlarmInactive() {
  ValuesEdited = true;
  AlarmOn = 0;
  Controls.Alarm.Visible = false;
  ReadControlsKeepingUnedited();
  AlarmText = kInactiveText;
  WriteControls();
}

void AnalogOutputSteps::OnBnClickedVolts() {
  Address.DstMod = kOutputModule;
  AoLrvAddress = kVoltsLrvAt;
  AoUrvAddress = kVoltsUrvAt;
  // Comes before ReadOutputValues so that the values read for the new output kind win over those
  // typed for the old one. Nothing is written to the device until a save.
  ReadControlsKeepingUnedited();
  Controls.OutputCaption = "Output (V)";
  OutputIsCurrent = 0;
  ReadOutputValues();
  WriteControls();
}

void AnalogOutputSteps::OnBnClickedCurrent() {
  Address.DstMod = kOutputModule;
  AoLrvAddress = kMilliampsLrvAt;
  AoUrvAddress = kMilliampsUrvAt;
  // The same order as for volts: typed texts first, then the device's values for this output kind.
  ReadControlsKeepingUnedited();
  Controls.OutputCaption = "Output (mA)";
  OutputIsCurrent = 1;
  ReadOutputValues();
  WriteControls();
}

void AnalogOutputSteps::OnModeRadio(int output, ModeRadio radio) {
  ReadControlsKeepingUnedited();
  DigitalOutput& d = Outputs[output];
  DigitalOutputControls& c = Controls.Outputs[output];
  const uint8_t mode = radio == kClosedRadio ? 1 : radio == kOpenRadio ? 0 : kInactiveMode;
  c.Checked = radio;
  // Clicking the radio already in force is no edit and only redraws.
  if (d.Mode != mode) {
    ValuesEdited = true;
    // A mode change gives an output without a listed condition the first entry, so a later save
    // writes code 1 in place of the unlisted code.
    if (c.ConditionIndex < 0) c.ConditionIndex = 0;
    d.Mode = mode;
    if (mode == kInactiveMode) {
      SetInactive(output);
    } else {
      c.Condition.Enabled = c.Condition.Visible = true;
      c.WhenVisible = true;
      c.Lower.Enabled = c.Lower.Visible = true;
      c.Deadband.Enabled = c.Deadband.Visible = true;
      ShowConditionEdits(output, c.ConditionIndex);
    }
  }
  WriteControls();
}

void AnalogOutputSteps::OnConditionChange(int output, int index) {
  ReadControlsKeepingUnedited();
  DigitalOutputControls& c = Controls.Outputs[output];
  // The box also reports a repeated choice of the same entry, which is no edit. The comparison has
  // to come before the index is stored.
  if (index != c.ConditionIndex) ValuesEdited = true;
  c.ConditionIndex = index;
  ShowConditionEdits(output, index);
  WriteControls();
}

// ---- Zero ---------------------------------------------------------------------------------

void AnalogOutputSteps::OnBnClickedZero() {
  // The zero goes to the pressure module; both ways out set the output module again.
  Address.DstMod = kPressureModule;
  Comm.ResetMinMax(true, false, false, Address, false, 1, 1);
  if (platform::GetUi().MessageBox("Equalize and or vent to atmosphere as appropriate", "Zero",
                                   platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES) {
    Address.DstMod = kOutputModule;
    return;
  }
  Busy busy(*this);
  // Zero of P1 and temperature (operation 0), built in the object's request buffer.
  Comm.Request = BuildXmtrRequest(0x06, 0x90, 0, nullptr, 0, Address);
  // Cleared so that bytes of an earlier reply cannot pass for this one's status.
  Comm.Reply.fill(0);
  const bool exchanged = Comm.SerialTransact(Comm.Request, 18, Comm.Reply, 20);
  const uint8_t status = ReplyDataByte(Comm.Reply, kIStat, Comm.ReplyLength);
  // Texts for status 64 to 70 in order, so status 66 picks entry 2, "Point out of range". The
  // table and the range test below must change together.
  static const char* const kStatusTexts[] = {
      "Recal not allowed         ",  "Too far from zero         ",  "Point out of range        ",
      "Point beyond limit         ", "Recal script error         ", "Recal point error          ",
      "Recal command out of sequence       "};
  // A reply without its status byte is no word on the zero.
  if (!exchanged || Comm.Reply[kGStat] != 0 || !Comm.DataReaches(Comm.Reply, kIStat + 1)) {
    ShowErrorBox(kDeviceWriteError);
  } else if (status >= 64 && status <= 70) {
    ShowErrorBox(kStatusTexts[status - 64]);
  } else if (status != 0) {
    ShowErrorBox(kDeviceWriteError);
  } else {
    platform::SleepMs(500);
    // Reads P1 again so that the dialog shows the measurement taken after the zero.
    Comm.ReadMeasurements(true, false, false, Address, false, 1, 1);
    WriteControls();
  }
  Address.DstMod = kOutputModule;
}

// ---- Reset Defaults -------------------------------------------------------------------------

void AnalogOutputSteps::OnBnClickedResetDefaults() {
  // Without a complete opening the block bases used below may not have been read.
  if (!Opened) return;
  Busy busy(*this);
  if (platform::ShowMessage("This will reset values (excluding Pressure and Output LRV/URV) back to factory "
                            "defaults.\n\nContinue?",
                            platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    return;
  }
  Address.DstMod = kOutputModule;
  const uint32_t f = FactoryBlockBase;
  // The reset works in two passes: it first reads everything it needs from the factory block into
  // these locals, then changes the dialog's state and the working block. A failed read leaves both
  // as they were.
  std::array<uint8_t, 2> codes {};
  std::array<float, 4> values {};  // lower and upper of each output, percent
  // The factory block uses the working block's offsets. Listing lower and upper per output puts
  // output i's pair at values[2 * i] and values[2 * i + 1], so the second output uses 2 and 3.
  const uint32_t fieldAt[4] = {0x80 + kLowerAt, 0x80 + kUpperAt, 0xA0 + kLowerAt, 0xA0 + kUpperAt};
  for (int i = 0; i < 2; ++i) {
    if (!Comm.ReadParamByte(f + (i == 0 ? 0x80u : 0xA0u) + kConditionAt, Address)) {
      ReadError();
      return;
    }
    codes[i] = Comm.ByteResult;
  }
  for (int i = 0; i < 4; ++i) {
    if (!Comm.ReadParamFloat(f + fieldAt[i], Address)) {
      ReadError();
      return;
    }
    values[i] = Comm.FloatResult;
  }
  // The alarm byte is read with the others, so that a failed read changes nothing.
  if (!Comm.ReadParamByte(f + kAlarmAt, Address)) {
    ReadError();
    return;
  }
  const uint8_t factoryAlarm = Comm.ByteResult;

  // Both outputs become inactive whatever the factory block says; its mode bytes are not read.
  for (int i = 0; i < 2; ++i) {
    Outputs[i].Mode = kInactiveMode;
    Outputs[i].ConditionRead = codes[i];
    Controls.Outputs[i].ConditionIndex = ConditionIndex(codes[i]);
    SetInactive(i);
  }
  // Matches the transfer byte written below and makes a later save skip the cutoff.
  TransferMode = 0;
  if (factoryAlarm == 1) {
    AlarmOn = 1;
    AlarmText = kAlarmHiText;
    Controls.Alarm.Visible = true;
  } else {
    AlarmOn = 0;
    AlarmText = kInactiveText;
    Controls.Alarm.Visible = false;
  }

  const uint32_t b = WorkingBlockBase;
  const uint8_t alarm = static_cast<uint8_t>(AlarmOn);
  bool ok = Comm.WriteParamByte(b + kAlarmAt, alarm, Address) && Comm.WriteParamByte(b + kSecondAlarmAt, alarm, Address) &&
            Comm.WriteTransferByte(0, b, Address);
  // ok and the chained conditions end the writing at the first failure; what was written before it
  // stays in the device.
  for (int i = 0; i < 2 && ok; ++i) {
    const uint32_t base = OutputBase(i);
    ok = Comm.WriteParamByte(base, kInactiveMode, Address) && Comm.WriteParamByte(base + kConditionAt, codes[i], Address) &&
         Comm.WriteParamFloat(base + kLowerAt, values[2 * i], Address) &&
         Comm.WriteParamFloat(base + kUpperAt, values[2 * i + 1], Address);
  }
  if (!ok) {
    WriteError();
  } else {
    for (int i = 0; i < 2; ++i) {
      // The factory numbers are percentages, scaled here with the present pressure range, which a
      // reset does not touch.
      Outputs[i].Lower = SwitchFromPercent(values[2 * i]);
      Outputs[i].Upper = SwitchFromPercent(values[2 * i + 1]);
      FormatOutputTexts(i);
    }
  }
  for (int i = 0; i < 2; ++i) {
    DigitalOutputControls& c = Controls.Outputs[i];
    c.LowerLabel = c.UpperLabel = c.DeadbandLabel = "";
    Outputs[i].DeadbandCorrected = false;
  }
  WriteControls();
}

// ---- Close ------------------------------------------------------------------------------------

bool AnalogOutputSteps::OnBnClickedClose() {
  if (!ValuesEdited) return true;
  const int answer = platform::ShowMessage("Values have been edited. Save new values to device before closing?",
                                           platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
  if (answer == platform::IDCANCEL) return false;
  if (answer == platform::IDYES) OnBnClickedSaveValues();
  return true;
}

// ---- Save -----------------------------------------------------------------------------------------

void AnalogOutputSteps::OnBnClickedSaveValues() {
  // A text that does not parse makes this false and skips checking and writing, but the refresh
  // below still runs.
  const bool exchanged = ReadControlsKeepingUnedited();
  Busy busy(*this);
  SaveState states[2];
  // After a failed opening the dialog holds no complete setting to write.
  if (exchanged && Opened) CheckAndWrite(states);
  // Needed after every outcome, because a failed check can leave some numbers in percent. Without
  // it the next handler would treat them as display units.
  ShowAfterSave(states);
  WriteControls();
  ValuesEdited = false;
}

bool AnalogOutputSteps::CheckAndWrite(SaveState* states) {
  for (int i = 0; i < 2; ++i) {
    const int index = Controls.Outputs[i].ConditionIndex;
    // A selected entry yields its own code, for example index 2 yields 5. With no selection the
    // code read from the device goes back unchanged.
    states[i].code = index >= 0 ? ConditionCode(index) : Outputs[i].ConditionRead;
    states[i].twoValued = states[i].code == 1 || states[i].code == 2;
    DigitalOutput& d = Outputs[i];
    // Reversed switch points are swapped and not refused: 60 and 40 become 40 and 60. The texts
    // move along so that the redraw shows the new order.
    if (states[i].twoValued && d.Upper < d.Lower) {
      std::swap(d.Lower, d.Upper);
      std::swap(d.LowerText, d.UpperText);
    }
  }
  WriteControls();

  if (!CheckRangeAndOutput()) {
    platform::GetUi().MessageBox("All values not valid.  No values were saved to device", "Values Not Saved",
                                 platform::MB_OK | platform::MB_ICONINFORMATION);
    return false;
  }
  // The order is fixed: each CheckOutput turns its output's numbers into percent, which WriteAll
  // expects. A failed check ends the chain before the first write.
  return CheckOutput(0, states[0]) && CheckOutput(1, states[1]) && WriteAll(states);
}

// The pressure range and output value rules; false after the failed rule's box.
bool AnalogOutputSteps::CheckRangeAndOutput() {
  auto fail = [](const char* text) {
    ShowErrorBox(text);
    return false;
  };
  // References, so that the clamp of the URV below changes the number that is later used for the
  // percent conversion and written.
  float& lrv = Comm.LrvValue;
  float& urv = Comm.UrvValue;
  Address.DstMod = kPressureModule;
  // An empty or inverted range has no percent to convert to; checked again after the
  // clamp to the USL, which can close the range.
  auto spanTooSmall = [&] { return MinSpan > urv - lrv || !(urv - lrv > 0); };
  if (Lsl() > lrv) return fail("Pressure LRV too low- lower than LSL");
  if (urv < lrv) return fail("Pressure LRV too high- higher than URV");
  // The test asks for "not greater than zero", so a span that is not a number is refused as well.
  if (spanTooSmall()) return fail(kSpanTooSmall);
  if (urv > Usl()) {
    // A URV above the limit by no more than kTolerance is pulled down to it and not refused.
    if (urv - Usl() > kTolerance) return fail("Pressure URV too high- higher than USL");
    urv = Usl();
    if (spanTooSmall()) return fail(kSpanTooSmall);
  }

  Address.DstMod = kOutputModule;
  const float aoLrv = XmtrApp().AoAtLrv, aoUrv = XmtrApp().AoAtUrv;
  // The limits follow the selected output kind, 0 to 5 V or 4 to 20 mA. The two values are not
  // compared with each other, so a reversed output with 20 mA at the LRV and 4 mA at the URV
  // passes.
  if (Controls.VoltsChecked != 0) {
    if (aoLrv < 0) return fail("AO@LRV too low- lower than 0V");
    if (aoLrv > 5) return fail("AO@LRV too high- higher than 5V");
    if (aoUrv < 0) return fail("AO@URV too low- lower than 0V");
    if (aoUrv > 5) return fail("AO@URV too high- higher than 5V");
  } else {
    if (aoLrv < 4) return fail("AO@LRV too low- lower than 4mA");
    if (aoLrv > 20) return fail("AO@LRV too high- higher than 20mA");
    if (aoUrv < 4) return fail("AO@URV too low- lower than 4mA");
    if (aoUrv > 20) return fail("AO@URV too high- higher than 20mA");
  }
  return true;
}

// The digital-output rules; converts the numbers to percent as it goes.
bool AnalogOutputSteps::CheckOutput(int output, SaveState& s) {
  DigitalOutput& d = Outputs[output];
  const std::string name = OutputName(output);
  auto fail = [output](const std::string& text) {
    ShowErrorBox(text);
    // Only the first output's failures are summed up.
    if (output == 0) {
      platform::GetUi().MessageBox("All values not valid.  No values were saved to device", "Values Not Saved",
                                   platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    return false;
  };
  const float lrv = Comm.LrvValue;
  // Half the distance between the switch points, taken while they are still in display units: 40
  // and 60 allow a deadband of 10.
  s.maxDeadband = static_cast<float>(std::fabs(d.Upper - d.Lower) * 0.5);
  s.enteredLower = d.Lower;
  s.enteredUpper = d.Upper;
  const float range = Range();
  // With an LRV of 0 and a range of 200, a switch value of 50 becomes 25 percent.
  // CheckRangeAndOutput must have passed first, since it refuses the empty range that would make
  // this a division by zero.
  d.Lower = (d.Lower - lrv) / range * 100;
  s.lowerConverted = true;
  if (s.twoValued) {
    // Compared before the deadband becomes percent, but acted on only after the limit tests, so a
    // switch value out of limits is reported first.
    if (d.Deadband > s.maxDeadband) s.tooLarge = true;
    if (d.Deadband < MinDeadband) s.invalid = true;
  }
  if (d.Deadband < MinDeadband) {
    s.invalid = true;
    d.Deadband = MinDeadband;
  }
  d.Deadband = d.Deadband / range * 100;
  s.deadbandConverted = true;

  const std::string value = s.twoValued ? " Lower Value" : " Value";
  if (Lsl() - s.enteredLower > kTolerance) return fail(name + value + " less than LSL");
  if (s.enteredLower - Usl() > kTolerance) return fail(name + value + " greater than USL");
  // A deadband that is too large stops the save, whereas one that is too small is corrected with a
  // notice and the save goes on.
  if (s.tooLarge) {
    return fail(name + " values range smaller than max valid Reset Deadband\nor\n"
                       "Reset Deadband value too large for Digital Output values range");
  }
  if (s.invalid) {
    ShowErrorBox(name + " Reset Deadband value invalid.  Correcting value written to device");
    d.Deadband = MinDeadband / range * 100;
  }
  // A one-valued condition's upper number is converted too, so the device never
  // holds a display-unit value where it expects percent.
  d.Upper = (d.Upper - lrv) / range * 100;
  s.upperConverted = true;
  // For a one-valued condition the upper number is not in use, so its limits are not checked.
  if (s.twoValued) {
    if (s.enteredUpper < Lsl()) return fail(name + " Upper Value less than LSL");
    if (s.enteredUpper - Usl() > kTolerance) return fail(name + " Upper Value greater than USL");
  }
  return true;
}

// Expects both outputs in percent. It stops at the first failed write, and what was written before
// that stays in the device.
bool AnalogOutputSteps::WriteAll(const SaveState* states) {
  XmtrAppState& app = XmtrApp();
  const uint32_t b = WorkingBlockBase;
  const uint8_t alarm = static_cast<uint8_t>(AlarmOn);
  Address.DstMod = kOutputModule;
  // The alarm byte is kept at two offsets, and both must get the same value, as in the reset.
  if (!Comm.WriteParamByte(b + kAlarmAt, alarm, Address) || !Comm.WriteParamByte(b + kSecondAlarmAt, alarm, Address)) {
    return WriteError();
  }
  if (TransferMode == 1) {
    if (!Comm.WriteTransferByte(1, b, Address) || !Comm.WriteParamFloat(kCutoffAt, SqrtCutoff, Address)) {
      return WriteError();
    }
  } else if (!Comm.WriteTransferByte(0, b, Address)) {
    return WriteError();
  }
  Address.DstMod = kPressureModule;
  // The range goes back to device units here, undoing the multiplication by UnitFactor done at the
  // opening.
  if (!Comm.WriteParamFloat(kLrvAt, Comm.LrvValue / app.UnitFactor, Address) ||
      !Comm.WriteParamFloat(kUrvAt, Comm.UrvValue / app.UnitFactor, Address)) {
    return WriteError();
  }
  Address.DstMod = kOutputModule;
  // Chosen from the radio state at the time of the save, so the values go to the address pair
  // whose limits CheckRangeAndOutput applied.
  const bool volts = Controls.VoltsChecked != 0;
  if (!Comm.WriteParamFloat(volts ? kVoltsLrvAt : kMilliampsLrvAt, app.AoAtLrv, Address) ||
      !Comm.WriteParamFloat(volts ? kVoltsUrvAt : kMilliampsUrvAt, app.AoAtUrv, Address)) {
    return WriteError();
  }
  for (int i = 0; i < 2; ++i) {
    const DigitalOutput& d = Outputs[i];
    const uint32_t base = OutputBase(i);
    if (!Comm.WriteParamByte(base, d.Mode, Address) ||
        !Comm.WriteParamByte(base + kConditionAt, static_cast<uint8_t>(states[i].code), Address) ||
        !Comm.WriteParamFloat(base + kLowerAt, d.Lower, Address) ||
        !Comm.WriteParamFloat(base + kUpperAt, d.Upper, Address) ||
        !Comm.WriteParamFloat(base + kDeadbandAt, d.Deadband, Address)) {
      return WriteError();
    }
  }
  Comm.FoundAddress = Address.DstNet;
  // Reached only when every write above has succeeded, as is the success box.
  Comm.BroadcastReset();
  platform::GetUi().MessageBox("All values valid and saved to device successfully", "Values Saved",
                               platform::MB_OK | platform::MB_ICONINFORMATION);
  return true;
}

// Back to display units, whatever the outcome.
void AnalogOutputSteps::ShowAfterSave(const SaveState* states) {
  for (int i = 0; i < 2; ++i) {
    DigitalOutput& d = Outputs[i];
    const SaveState& s = states[i];
    // Relies on the same LRV and range the check converted with, so 25 percent of a range of 200
    // from 0 returns to 50.
    if (s.lowerConverted) d.Lower = SwitchFromPercent(d.Lower);
    if (s.upperConverted) d.Upper = SwitchFromPercent(d.Upper);
    if (s.deadbandConverted) d.Deadband = DeadbandFromPercent(d.Deadband);
    // Also catches a deadband typed below the minimum when an earlier rule failed and CheckOutput
    // never got to correct it.
    if (d.Deadband < MinDeadband) d.Deadband = MinDeadband;
    FormatOutputTexts(i);
  }
  // Formatting the numbers anew replaces typed forms, so an output value entered as "4" is shown
  // as "4.00".
  Comm.AoLrvText = FormatFixed(XmtrApp().AoAtLrv, 1, 2);
  Comm.AoUrvText = FormatFixed(XmtrApp().AoAtUrv, 1, 2);
  Comm.LrvText = FormatFixed(Comm.LrvValue, 1, P1Decimals());
  Comm.UrvText = FormatFixed(Comm.UrvValue, 1, P1Decimals());
}
