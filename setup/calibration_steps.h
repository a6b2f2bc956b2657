#pragma once
// The field calibration dialog's members and steps, without widgets: the device's
// recalibration script of P1 point by point with the live P1 reading, finish,
// zero and restore of the factory calibration. cCalibration binds the members to
// its controls; tests drive the steps against the simulated transmitter. The
// steps read the settings and the connection when the dialog opens, so any window
// can open it.

#include <optional>
#include <string>

#include "modulelink/frame.h"
#include "setup/dialog_controls.h"
#include "xmtrlink/xmtr_comm.h"

// Control ids of dialog 134.
enum CalibrationControlId : int {
  IDC_CAL_START_RECAL = 1006,
  IDC_CAL_FINISH_RECAL = 1016,
  IDC_CAL_NEXT_POINT = 1017,
  IDC_CAL_SAVE_POINT = 1018,
  IDC_CAL_RESTORE = 1019,
  IDC_CAL_ZERO = 1020,
  IDC_CAL_READING = 1022,
  IDC_CAL_MAX_VALUE = 1023,
  IDC_CAL_CURRENT_POINT = 1024,
  IDC_CAL_POINT_COUNT = 1025,
  IDC_CAL_MIN_VALUE = 1026,
  IDC_CAL_APPLY = 1027,
  IDC_CAL_STATUS = 1046,
};

class CalibrationSteps : public DialogControls {
 public:
  CalibrationSteps();
  ~CalibrationSteps() override = default;

  void OnInitDialog();

  // ---- Handlers ----------------------------------------------------------------
  void OnBnClickedStartRecal();
  void OnBnClickedSavePoint();
  void OnBnClickedNextPoint();
  void OnBnClickedFinishRecal();
  void OnBnClickedZero();
  void OnBnClickedRestoreFactoryDefaults();
  void OnBnClickedClose();
  void OnEnSetfocusApply();

  std::optional<unsigned> ReadingColor() const { return readingColor_; }

  // Points saved since the last "Start Recal", for every opening of the dialog.
  static int SavedPointCount;

  // ---- Members -----------------------------------------------------------------
  cXmtrComm Comm;
  stAddress CalAddress {0, 0x80, 0x80, 40, 0xF0, 0};
  int StopReading = 0;
  std::string CalStatusText;

 protected:
  virtual void ReadingColorChanged() {}

 private:
  enum class PassKind { Start, NextPoint };
  // Live passes until StopReading is set; at least one.
  void LiveLoop(PassKind kind);
  void HandlePassStatus(PassKind kind);
  void SetReadingColor(unsigned color);
  // The box of a recalibration status when it is one of codes; false when none shows.
  bool ShowStatusBox(int status, bool (*shown)(int));
  // Reports a script request that got no good reply; true when it did.
  bool ReportFailedExchange();

  std::optional<unsigned> readingColor_;
  // The status whose box the live passes showed last; a box shows again only
  // after another status came between.
  int boxedStatus_ = -1;
};
