#pragma once
// The configuration dialog's members and steps, without widgets: the live readings
// of P1, P2 and the internal temperature with their status, units, damping and
// zero, and the data collection into a text file. cConfigDlg binds the members to
// its controls; tests drive the steps against the simulated transmitter.
// "Exchange" copies the controls into the members, "show" the members into the
// controls.

#include <cstdint>
#include <optional>
#include <string>

#include "modulelink/frame.h"
#include "setup/dialog_controls.h"
#include "setup/recal_texts.h"
#include "xmtrlink/xmtr_comm.h"

// Control ids of dialog 133.
enum ConfigControlId : int {
  IDC_CFG_RESET_MINMAX = 1004,
  IDC_CFG_P1_PRECISION = 1005,
  IDC_CFG_P1_ACCURACY = 1006,
  IDC_CFG_P2_PRECISION = 1007,
  IDC_CFG_P2_ACCURACY = 1008,
  IDC_CFG_DEG_C = 1009,
  IDC_CFG_P1_UNIT_CODE = 1011,
  IDC_CFG_P2_UNIT_CODE = 1012,
  IDC_CFG_READ = 1014,
  IDC_CFG_DEG_F = 1015,
  IDC_CFG_START = 1016,
  IDC_CFG_STOP_COLLECT = 1017,
  IDC_CFG_ZERO = 1018,
  IDC_CFG_STOP_READ = 1020,
  IDC_CFG_FILE = 1026,
  IDC_CFG_P1_SPIN = 1029,
  IDC_CFG_P2_SPIN = 1030,
  IDC_CFG_OUTPUT_PATH = 1042,
  IDC_CFG_SAMPLE_COUNT = 1046,
  IDC_CFG_SAMPLES_TAKEN = 1049,
  IDC_CFG_P1_DAMP_VALUE = 1056,
  IDC_CFG_P1_DAMP_SET = 1057,
  IDC_CFG_P2_DAMP_VALUE = 1058,
  IDC_CFG_APPEND = 1059,
  IDC_CFG_P2_DAMP_SET = 1061,
  IDC_CFG_P1_DAMP_ON = 1066,
  IDC_CFG_P2_DAMP_ON = 1067,
  IDC_CFG_INTERVAL = 1082,
  IDC_CFG_P1_EXPONENTIAL = 1118,
  IDC_CFG_P1_SMART = 1119,
  IDC_CFG_P2_EXPONENTIAL = 1120,
  IDC_CFG_P2_SMART = 1121,
  // Every control of the second pressure channel: its frame, caption, labels,
  // fields, spin, status line and damping controls.
  IDC_CFG_P2_CONTROLS = 0x7001,
};

class ConfigDlgSteps : public DialogControls {
 public:
  enum class Field { P1, P2, Temperature };

  ConfigDlgSteps();
  ~ConfigDlgSteps() override = default;

  // The opening sequence: settings, address block, product, damping, units, sensors.
  // Reads that fail leave their controls as they were, and one box says so.
  void OnInitDialog();
  // Each false when one of its reads brought no good reply.
  bool ReadTemperatureUnits();
  bool ReadAndShowStatus();
  // Writes the temperature unit code; a write the device does not take keeps the
  // code the device holds (after one box). False then.
  bool WriteTemperatureUnits(int code);
  // The status display of one pressure channel (0 P1, 1 P2); liveP1 gives status
  // 19 of P1 the live loop's text.
  void ShowChannelStatus(int channel, bool liveP1 = false);

  // ---- Handlers ----------------------------------------------------------------
  void OnBnClickedRead();
  void OnBnClickedStop();
  void OnBnClickedClose();
  void OnBnClickedZero();
  void OnDeltaposP1Units(int delta);
  void OnDeltaposP2Units(int delta);
  void OnBnClickedP1Precision();
  void OnBnClickedP1Accuracy();
  void OnBnClickedP2Precision();
  void OnBnClickedP2Accuracy();
  void OnBnClickedDegC();
  void OnBnClickedDegF();
  void OnBnClickedP1DampingOn();
  void OnBnClickedP2DampingOn();
  void OnBnClickedP1DampingSet();
  void OnBnClickedP2DampingSet();
  void OnBnClickedP1Exponential();
  void OnBnClickedP1Smart();
  void OnBnClickedP2Exponential();
  void OnBnClickedP2Smart();
  // Data collection.
  void OnBnClickedFile();
  void OnBnClickedAppend();
  void OnBnClickedStart();

  std::optional<unsigned> FieldColor(Field field) const { return colors_[static_cast<int>(field)]; }

  // ---- Members -----------------------------------------------------------------
  cXmtrComm Comm;
  stAddress Address {};
  std::string QpiAddressText;  // "QPIAddress" as read at opening
  uint8_t ModuleNumber = 0;
  int ChannelP1 = 1, ChannelP2 = 0, Channel3 = 0, ChannelTemp = 1;
  int WithMinMax = 1;
  uint8_t P1Display = 1, P2Display = 1;
  uint8_t StopRequested = 0;
  int ResetMinMaxCheck = 0;
  int P1DampOn = 0, P2DampOn = 0;
  std::string P1StatusText, P2StatusText;

  // Data collection.
  uint32_t IntervalSeconds = 1;
  int32_t SampleCount = 100;
  int32_t SamplesTaken = 0;
  std::string OutputPath;
  int AppendToFile = 0;
  Frame CollectRequest {};
  Frame CollectReply {};

  static constexpr uint32_t kMaxIntervalSeconds = 300;
  // How long the wait between samples sleeps before it looks at the window again.
  static constexpr unsigned kWaitSliceMs = 50;

 protected:
  virtual void FieldColorChanged(Field) {}

 private:
  void SetFieldColor(Field field, unsigned color);
  // The destination module converted from "QPIAddress" (0 when it is not accepted).
  uint8_t QpiModule() const;
  // Damping "On" of a channel: writes the box's new state; a failed write puts it back.
  void DampingOn(int channel);
  void DampingSet(int channel);
  // "Exponential" (type 0) or "Smart" (1) of a channel: written; when the write is
  // not confirmed, the radios show the type the device holds.
  void WriteDampType(int channel, uint8_t type);
  void ShowDampType(int channel, bool smart);
  void ReportZeroResult();
  // A unit spin of channel 0 (P1) or 1 (P2): the next unit code, written and read back.
  void ChangeUnits(int channel, int delta);
  // "°C" (code 1) or "°F" (code 0): written, then the status and units read back.
  void ChangeTemperatureUnits(int code, int checked, int cleared);
  // The °C/°F radios by TempUnitCode: "°F" for 0, "°C" for any other.
  void ShowTemperatureUnit();
  // The unit codes of every selected channel written with code set to wanted; when the
  // device does not take them, code keeps what the device holds and the box says so once.
  bool WriteUnitCode(int& code, int wanted);
  // A write the device did not take is said once, with the dialog's box for it.
  bool WriteTaken(bool written, const char* failure = kDeviceWriteError);
  // Sleeps ms in slices, draining the window's messages between them; false as soon
  // as a stop is requested.
  bool WaitUnlessStopped(uint64_t ms);
  // Drains the window's messages; a pending quit counts as a stop.
  void Pump();
  // One collection exchange and its decoding into texts and store entry index;
  // false (nothing stored) when no whole reply with general status 0 came.
  bool TakeSample(int index);
  void BuildCollectRequest();
  void WriteSamples(const std::string& p2Label, int stored);

  std::optional<unsigned> colors_[3];
};
