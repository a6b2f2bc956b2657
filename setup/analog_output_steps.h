#pragma once
// The analog output dialog's members and steps, without widgets: the pressure range
// the output spans, the output values at its ends, the transmitter alarm, the two
// digital outputs, the zero and the reset to factory settings, and the save with its
// rules. AnalogOutput adds the widgets and mirrors Controls into them; tests drive
// the steps against the simulated K9300 by setting field texts in Controls.

#include <array>
#include <cstdint>
#include <string>

#include "platform/window_hooks.h"
#include "xmtrlink/xmtr_comm.h"

class AnalogOutputSteps : public platform::WindowHooks {
 public:
  // The ten numbers the user types, in the order the exchange takes them.
  enum Editable {
    kLrv, kUrv, kAoAtLrv, kAoAtUrv,
    kDo1Lower, kDo1Upper, kDo1Deadband, kDo2Lower, kDo2Upper, kDo2Deadband,
    kEditableCount
  };
  // The radios of a digital output.
  enum ModeRadio { kClosedRadio, kOpenRadio, kInactiveRadio };

  static constexpr uint8_t kOutputModule = 0x43;
  static constexpr uint8_t kPressureModule = 0x40;
  static constexpr float kTolerance = 0.00013f;

  // An edit field or a list as the steps see it.
  struct Control {
    std::string Text;
    bool Visible = true;
    bool Enabled = true;
  };
  struct DigitalOutputControls {
    Control Lower, Upper, Deadband;
    std::string LowerLabel, UpperLabel, DeadbandLabel;
    Control Condition;        // the condition list
    int ConditionIndex = -1;  // -1: no selection
    bool WhenVisible = true;  // the "when" label
    int Checked = kInactiveRadio;
    std::string Caption;
  };
  // Everything the window shows. The texts of the ten editable fields are what the
  // user typed until the next exchange takes them in.
  struct ControlsModel {
    std::string Measurement;
    Control Lrv, Urv, Lsl, Usl, MinSpan;
    int AlarmHiChecked = 0;
    Control Alarm;
    int VoltsChecked = 0;
    Control AoAtLrv, AoAtUrv;
    std::array<DigitalOutputControls, 2> Outputs;
    std::string PressureCaption, OutputCaption;
    bool SaveEnabled = false, ResetEnabled = false;
  };

  // One digital output's settings. Switch values and deadband are in display units
  // while in the dialog and in percent of the pressure range on the device.
  struct DigitalOutput {
    uint8_t Mode = 0;           // 0 open, 1 closed, 255 inactive
    uint8_t ConditionRead = 0;  // the code read from the device
    float Lower = 0, Upper = 0, Deadband = 0;
    std::string LowerText, UpperText, DeadbandText, MinDeadbandText;
    bool DeadbandCorrected = false;
  };

  AnalogOutputSteps();
  virtual ~AnalogOutputSteps() = default;
  AnalogOutputSteps(const AnalogOutputSteps&) = delete;
  AnalogOutputSteps& operator=(const AnalogOutputSteps&) = delete;

  // ---- Handlers ----------------------------------------------------------------
  void OnInitDialog();
  void OnBnClickedAlarmHi();
  void OnBnClickedAlarmInactive();
  void OnBnClickedVolts();
  void OnBnClickedCurrent();
  void OnBnClickedDo1Closed() { OnModeRadio(0, kClosedRadio); }
  void OnBnClickedDo1Open() { OnModeRadio(0, kOpenRadio); }
  void OnBnClickedDo1Inactive() { OnModeRadio(0, kInactiveRadio); }
  void OnBnClickedDo2Closed() { OnModeRadio(1, kClosedRadio); }
  void OnBnClickedDo2Open() { OnModeRadio(1, kOpenRadio); }
  void OnBnClickedDo2Inactive() { OnModeRadio(1, kInactiveRadio); }
  // index is the list's new selection.
  void OnCbnSelchangeDo1Condition(int index) { OnConditionChange(0, index); }
  void OnCbnSelchangeDo2Condition(int index) { OnConditionChange(1, index); }
  void OnBnClickedZero();
  void OnBnClickedResetDefaults();
  void OnBnClickedSaveValues();
  // True when the dialog may close.
  bool OnBnClickedClose();
  // The user typed in one of the ten fields.
  void OnEnChange(Editable field);

  // ---- Members -------------------------------------------------------------------
  cXmtrComm Comm;
  stAddress Address {};
  uint8_t BoardAddress = 40;
  uint16_t WorkingBlockBase = 0, FactoryBlockBase = 0;
  int OutputIsCurrent = 1;
  uint32_t AoLrvAddress = 0x2A30, AoUrvAddress = 0x2A34;
  int AlarmOn = 0;
  std::string AlarmText;
  uint8_t TransferMode = 0;
  float SqrtCutoff = 1.0f;
  std::array<DigitalOutput, 2> Outputs;
  uint8_t& Do1Mode = Outputs[0].Mode;
  uint8_t& Do2Mode = Outputs[1].Mode;
  float RawLrv = 0, RawUrv = 0;
  std::string LslText, UslText;
  float RoundedLsl = 0, RoundedUsl = 0;
  float MinSpanRatio = 0, MinSpan = 0, MinDeadband = 0;
  std::string MinSpanText;
  std::array<bool, kEditableCount> EditedFlags {};
  bool ValuesEdited = false;
  // The opening read everything and made its corrections: Save and Reset Defaults work.
  bool Opened = false;

  ControlsModel Controls;

  // The number behind an editable field.
  float& Number(Editable field);
  std::string& NumberText(Editable field);

  // Condition codes of the list positions; -1 for a code the list does not hold.
  static int ConditionCode(int index);
  static int ConditionIndex(int code);

 protected:
  // Hooks the window fills in. TakeControls copies the texts of the ten editable
  // fields from the widgets into Controls (radios and lists reach Controls through
  // their handlers); ShowControls copies Controls into the widgets.
  virtual void TakeControls() {}
  virtual void ShowControls() {}

  // Controls -> members (save) or members -> Controls; false when a field is no number.
  // Saving takes only the fields the user typed in since the last exchange.
  bool DoDataExchange(bool save);
  // Takes the controls in; the numbers the user did not type keep their full
  // precision, and only a field the user typed in can be refused.
  bool ReadControlsKeepingUnedited();
  void WriteControls() { DoDataExchange(false); }

 private:
  struct SaveState;

  bool Open();
  bool ReadError();
  bool WriteError();
  float Lsl() const;
  float Usl() const;
  int P1Decimals() const { return Comm.P1PrecisionDecimals; }
  float Range() const { return Comm.UrvValue - Comm.LrvValue; }
  uint32_t OutputBase(int output) const { return WorkingBlockBase + (output == 0 ? 0x80u : 0xA0u); }
  float SwitchFromPercent(float percent) const;
  float DeadbandFromPercent(float percent) const;
  void FormatOutputTexts(int output);
  void LayOutOutput(int output);
  void ShowConditionEdits(int output, int index);
  void SetInactive(int output);
  bool CorrectOutputAtOpening(int output);
  bool WriteDeadbandCorrection(int output);
  bool ReadOutputValues();
  void OnModeRadio(int output, ModeRadio radio);
  void OnConditionChange(int output, int index);
  bool CheckAndWrite(SaveState* states);
  bool CheckRangeAndOutput();
  bool CheckOutput(int output, SaveState& state);
  bool WriteAll(const SaveState* states);
  void ShowAfterSave(const SaveState* states);
};
