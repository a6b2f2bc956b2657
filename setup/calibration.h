#pragma once
// The field calibration dialog (134, "Calibration"): the device's recalibration
// script of P1 with the live reading, zero and restore of the factory calibration.
// It reads the settings and the connection when it opens, so any window can run it.

#include <memory>

#include "setup/calibration_steps.h"
#include "setup/steps_dialog.h"

namespace Ui {
class cCalibration;
}

class cCalibration : public StepsDialog<CalibrationSteps> {
  Q_OBJECT

 public:
  explicit cCalibration(QWidget* parent = nullptr);
  ~cCalibration() override;

  bool DoDataExchange(bool save) override;

  Ui::cCalibration& Controls() { return *ui_; }

 protected:
  void ReadingColorChanged() override;
  // Focus gained by "Apply".
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::cCalibration> ui_;
};
